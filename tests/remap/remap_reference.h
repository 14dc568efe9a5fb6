// Plain-loop oracle for the remap passes, written from the sampling rules and
// not from the kernels: it works on a copy of the input in which the
// composite passes' black pixel (0, 0) is really written, reads neighbours
// one by one with the edge clamp, skips neighbours of weight 0, and walks the
// double panorama strip position by position.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/plan_passes.h"
#include "support/guarded_buffer.h"

namespace dewarping_test {

// Pixels are tightly packed: a row is width * bpp bytes with no padding, and bytes holds exactly
// height such rows, zeroed at construction.
struct Image {
    int width = 0;
    int height = 0;
    int bpp = 3;
    std::vector<std::uint8_t> bytes;

    Image() = default;
    Image(int w, int h, int b) : width(w), height(h), bpp(b), bytes(std::size_t(w) * h * b) {}
    // There is no bounds check, so callers clamp or test x and y first. With width 5 and bpp 3,
    // pixel (2, 1) starts at byte (5 + 2) * 3 = 21.
    std::uint8_t* At(int x, int y) { return &bytes[(std::size_t(y) * width + x) * bpp]; }
    const std::uint8_t* At(int x, int y) const {
        return &bytes[(std::size_t(y) * width + x) * bpp];
    }
};

// The same seed and size give the same bytes, so a failing case can be repeated.
inline void FillRandom(std::vector<std::uint8_t>& v, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
}

// The two nearest kinds sample alike in RefSample; only the bilinear pair differs, in how it
// treats the frame's edges.
enum class RefKind { kNearest, kBilinear, kWallNearest, kWallBilinear };

inline int RefClamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// One sample into out[0..2]; src is the frame as the pass sees it.
inline void RefSample(RefKind kind, const Image& src, std::int32_t x, std::int32_t y,
                      std::uint8_t* out) {
    const int w = src.width, h = src.height;
    // Black goes in first, so every early return below means "no source".
    out[0] = out[1] = out[2] = 0;
    if (kind == RefKind::kNearest || kind == RefKind::kWallNearest) {
        if (x < 0 || x > w - 1 || y < 0 || y > h - 1) return;
        std::memcpy(out, src.At(x, y), 3);
        return;
    }
    // Only the exact pair (0, 0) marks no source; (1, 0) still blends, with pixel (0, 0) as one of
    // its neighbours.
    if (kind == RefKind::kBilinear && x == 0 && y == 0) return;
    // Entries carry 5 fraction bits. The shift rounds down, so the fraction stays in 0 .. 31 for
    // negative entries too: x = -40 gives xi = -2 and fx = 24.
    const int xi = x >> 5, fx = x - 32 * xi;
    const int yi = y >> 5, fy = y - 32 * yi;
    // Keeps the whole 2 x 2 neighbourhood off the outermost pixels: at w = 10, xi runs from 1 to 7
    // and columns 1 to 8 are read. A side under 4 pixels has no such entry, so everything is
    // black.
    if (kind == RefKind::kWallBilinear && !(x >= 32 && xi < w - 2 && y >= 32 && yi < h - 2)) {
        return;
    }
    // The weights sum to 1024: fx = 8, fy = 16 gives 384, 128, 384, 128.
    const int wts[4] = {(32 - fx) * (32 - fy), fx * (32 - fy), (32 - fx) * fy, fx * fy};
    const int nx[4] = {xi, xi + 1, xi, xi + 1};
    const int ny[4] = {yi, yi, yi + 1, yi + 1};
    for (int k = 0; k < 3; ++k) {
        // 512 is half of 1024, so the shift by 10 rounds to nearest. Four neighbours of 255 still
        // give 255, so the result needs no clamp.
        int sum = 512;
        for (int n = 0; n < 4; ++n) {
            if (wts[n] == 0) continue;
            sum += wts[n] * src.At(RefClamp(nx[n], 0, w - 1), RefClamp(ny[n], 0, h - 1))[k];
        }
        out[k] = static_cast<std::uint8_t>(sum >> 10);
    }
}

// Only three bytes come from the sample; a fourth output byte is always 255, whatever the input's
// fourth byte held.
inline void RefPut(Image& out, int c, int r, const std::uint8_t* v) {
    std::uint8_t* d = out.At(c, r);
    std::memcpy(d, v, 3);
    if (out.bpp == 4) d[3] = 255;
}

// Works on a copy, so the caller's input stays as it was, and blends that touch the corner see
// black as well.
inline Image Blackened(const Image& in) {
    Image b = in;
    b.At(0, 0)[0] = b.At(0, 0)[1] = b.At(0, 0)[2] = 0;
    return b;
}

inline RefKind CellKind(dewarping::Filter s) {
    return s == dewarping::Filter::kBilinear ? RefKind::kBilinear : RefKind::kNearest;
}

// Composite (stripRows 0) and wall composite: out holds the initial bytes.
inline void RefComposite(dewarping::Filter s, int stripRows, const Image& in,
                         const dewarping::RemapTable& t, Image& out) {
    const Image b = Blackened(in);
    for (int r = 0; r < out.height; ++r) {
        RefKind kind = CellKind(s);
        // Strip rows read the blackened copy too, so a nearest entry (0, 0) gives black here.
        if (r < stripRows) {
            kind =
                s == dewarping::Filter::kBilinear ? RefKind::kWallBilinear : RefKind::kWallNearest;
        }
        for (int c = 0; c < out.width; ++c) {
            std::uint8_t v[3];
            // Indexed by the table's width, which may exceed the output's.
            const std::size_t i = std::size_t(r) * t.width + c;
            RefSample(kind, b, t.xTable[i], t.yTable[i], v);
            RefPut(out, c, r, v);
        }
    }
}

inline void RefWallPanorama(dewarping::Filter s, const Image& in, const dewarping::RemapTable& t,
                            Image& out) {
    // Samples the input as it is, without Blackened: a nearest entry (0, 0) yields the real corner
    // pixel.
    const RefKind kind =
        s == dewarping::Filter::kBilinear ? RefKind::kWallBilinear : RefKind::kWallNearest;
    for (int r = 0; r < out.height; ++r) {
        for (int c = 0; c < out.width; ++c) {
            std::uint8_t v[3];
            const std::size_t i = std::size_t(r) * t.width + c;
            RefSample(kind, in, t.xTable[i], t.yTable[i], v);
            RefPut(out, c, r, v);
        }
    }
}

// shift = columns along the strip of 2W positions.
inline void RefDoublePanorama(dewarping::Filter s, int shift, const Image& in,
                              const dewarping::RemapTable& t, Image& out) {
    const Image b = Blackened(in);
    // An odd last output row is not written.
    const int w = out.width, h2 = out.height / 2;
    for (int r = 0; r < h2; ++r) {
        for (int p = 0; p < 2 * w; ++p) {
            // The strip's first w positions come from the table's top half, the rest from its
            // bottom half. The index uses the output width, so the table must be exactly that
            // wide.
            const std::size_t i = p < w ? std::size_t(r) * w + p : std::size_t(r + h2) * w + p - w;
            // With w = 8 and shift = 3, p = 6 lands at q = 9, bottom half column 1, and p = 14
            // wraps to q = 1 in the top half. The shift must not be negative, as % would keep the
            // sign.
            const int q = (p + shift) % (2 * w);
            std::uint8_t v[3];
            RefSample(CellKind(s), b, t.xTable[i], t.yTable[i], v);
            if (q < w) {
                RefPut(out, q, r, v);
            } else {
                RefPut(out, q - w, r + h2, v);
            }
        }
    }
}

inline dewarping::RemapTable MakeTable(int w, int h) {
    dewarping::RemapTable t;
    t.xTable.assign(std::size_t(w) * h, 0);
    t.yTable.assign(std::size_t(w) * h, 0);
    t.width = w;
    t.height = h;
    t.ready = true;
    return t;
}

// A table mixing in-frame entries, markers, edge entries, raw out-of-frame
// and hostile values, for the encoding of `bilinear`.
inline void FillRandomTable(dewarping::RemapTable& t, int inW, int inH, bool bilinear,
                            std::uint32_t seed) {
    std::mt19937 rng(seed);
    const int scale = bilinear ? 32 : 1;
    auto pick = [&](int size) -> std::int32_t {
        const int kind = static_cast<int>(rng() % 16);
        if (kind < 10) return static_cast<std::int32_t>(rng() % std::uint32_t(size * scale));
        if (kind == 10) return 0;
        if (kind == 11) return (size - 1) * scale + static_cast<int>(rng() % scale);
        // The last two pixels, where the right or lower neighbour reaches or passes the edge: 256
        // .. 319 for size 10 in bilinear units.
        if (kind == 12) return (size - 2) * scale + static_cast<int>(rng() % (2 * scale));
        if (kind == 13) return -static_cast<std::int32_t>(rng() % 100);
        if (kind == 14) return size * scale + static_cast<std::int32_t>(rng() % 100);
        return static_cast<std::int32_t>(rng());  // anything at all
    };
    for (std::size_t i = 0; i < t.xTable.size(); ++i) {
        // pick seldom gives 0 on both axes at once, so about one entry in 20 is forced to the
        // no-source pair.
        if (rng() % 20 == 0) {
            t.xTable[i] = t.yTable[i] = 0;
            continue;
        }
        t.xTable[i] = pick(inW);
        t.yTable[i] = pick(inH);
    }
}

// The pointer is separate from the image, so a guarded copy of the pixels can be passed with the
// image's dimensions.
inline dewarping::InputFrame InOf(const std::uint8_t* p, const Image& i) {
    return dewarping::InputFrame{p, i.width, i.height, i.bpp};
}
inline dewarping::OutputFrame OutOf(std::uint8_t* p, const Image& o) {
    return dewarping::OutputFrame{p, o.width, o.height, o.bpp};
}

// Frames in guarded memory: input read-only check, output fault on overrun.
struct GuardedFrames {
    GuardedBuffer input;
    GuardedBuffer output;
    // The output starts from outInit, so bytes a pass leaves alone can still be compared.
    GuardedFrames(const Image& in, const Image& outInit, bool guardBefore = false)
        : input(in.bytes.size(), guardBefore), output(outInit.bytes.size(), guardBefore) {
        std::memcpy(input.data(), in.bytes.data(), in.bytes.size());
        std::memcpy(output.data(), outInit.bytes.data(), outInit.bytes.size());
    }
    bool InputUnchanged(const Image& in) const {
        return std::memcmp(input.data(), in.bytes.data(), in.bytes.size()) == 0;
    }
    // like supplies the dimensions and must match the size of outInit; its pixels are all
    // overwritten.
    Image Output(const Image& like) const {
        Image o = like;
        std::memcpy(o.bytes.data(), output.data(), o.bytes.size());
        return o;
    }
};

}  // namespace dewarping_test
