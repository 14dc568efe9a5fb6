// Every input/output format pair through every pass and both samplings,
// against a plain-loop oracle written here from the sampling rules, the
// chroma siting and colour definitions (docs/color.md), in double precision:
// converted channels within one level, copied ones exact. Frames are small,
// their rows padded by odd amounts, every plane ends at a guard page right
// after its last row's pixels, the input must stay unchanged and the output's
// padding untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "color/yuv_rgb.h"
#include "support/plan_passes.h"
#include "remap/remap_reference.h"
#include "support/guarded_buffer.h"

namespace {

using dewarping::ColorMatrix;
using dewarping::ColorRange;
using dewarping::FrameFormat;
using dewarping::RemapTable;
using dewarping::Filter;
using dewarping_test::GuardedBuffer;

// Filler for the gap between the end of a row's pixels and the next row. It is written into the
// output before a pass runs and compared afterwards, so a pass that stores past the row's width is
// noticed even though that memory is writable.
constexpr std::uint8_t kPad = 0xA5;

bool Yuv(FrameFormat f) { return f == FrameFormat::kNv12 || f == FrameFormat::kI420; }
// Bytes per pixel of a plane, which is also the number of channels Sample writes. The NV12 chroma
// plane holds U and V side by side, hence 2. The default covers Gray8 and the three separate
// planes of I420.
int Channels(FrameFormat f, int plane) {
    switch (f) {
        case FrameFormat::kRgb24:
        case FrameFormat::kBgr24:
            return 3;
        case FrameFormat::kRgba:
        case FrameFormat::kBgra:
            return 4;
        case FrameFormat::kNv12:
            return plane == 0 ? 1 : 2;
        default:
            return 1;
    }
}
int Planes(FrameFormat f) {
    return f == FrameFormat::kNv12 ? 2 : f == FrameFormat::kI420 ? 3 : 1;
}
bool Bgr(FrameFormat f) { return f == FrameFormat::kBgr24 || f == FrameFormat::kBgra; }
// Looking at plane 0 is enough to tell the packed RGB formats apart: they have 3 or 4 channels
// there, while Gray8, NV12 and I420 have 1.
bool PackedRgb(FrameFormat f) { return Channels(f, 0) >= 3; }

// The enum value is the index, so this list must keep the order of FrameFormat and grow with it.
// The strings become part of the parameterised test names, where GoogleTest accepts letters,
// digits and underscores.
const char* Name(FrameFormat f) {
    const char* n[] = {"Rgb24", "Bgr24", "Rgba", "Bgra", "Gray8", "Nv12", "I420"};
    return n[static_cast<int>(f)];
}

// One plane in guarded memory, rows `stride` bytes apart.
struct TestPlane {
    int w = 0, h = 0, ch = 1;
    std::ptrdiff_t stride = 0;
    std::unique_ptr<GuardedBuffer> mem;
    // x may equal w: the result is then the first padding byte of the row, which is what
    // FillPadding uses. On the last row that address is already past the buffer and must not be
    // touched.
    std::uint8_t* At(int x, int y) { return mem->data() + y * stride + x * ch; }
    const std::uint8_t* At(int x, int y) const { return mem->data() + y * stride + x * ch; }
};

struct TestFrame {
    FrameFormat format;
    int w, h;
    TestPlane p[3];
    std::uint8_t black[3][4] = {};

    // Fills the planes with reproducible random bytes, row padding included. yOffset is the luma
    // of black for the range under test, 16 for limited and 0 for full; it affects only the black
    // values and not the random pixels.
    TestFrame(FrameFormat f, int width, int height, int pad, int yOffset, std::uint32_t seed)
        : format(f), w(width), h(height) {
        std::mt19937 rng(seed);
        for (int k = 0; k < Planes(f); ++k) {
            TestPlane& q = p[k];
            // Chroma sizes round up, so an odd luma width or height keeps a chroma sample for its
            // last column or row: 21 luma columns give 11 chroma columns.
            q.w = k == 0 ? w : (w + 1) / 2;
            q.h = k == 0 ? h : (h + 1) / 2;
            q.ch = Channels(f, k);
            // The extra 2 * k gives the planes different amounts of padding. An I420 input 26 wide
            // with pad 3 has strides 29, 18 and 20, so a pass that reuses one plane's stride for
            // another reads the wrong rows.
            q.stride = static_cast<std::ptrdiff_t>(q.w) * q.ch + pad + 2 * k;
            // The last row carries no padding. The buffer therefore ends with the last pixel, and
            // the guard page behind it catches an access beyond the picture.
            const std::size_t bytes = (q.h - 1) * q.stride + q.w * q.ch;
            q.mem = std::make_unique<GuardedBuffer>(bytes);
            for (std::size_t i = 0; i < bytes; ++i) q.mem->data()[i] = static_cast<std::uint8_t>(rng());
            const bool chroma = Yuv(f) && k > 0;
            // Black as the passes expect it per plane: 128 for chroma, which means no colour, the
            // range's offset for Y, and 0 for RGB and grey.
            const std::uint8_t b = chroma ? 128 : (Yuv(f) ? static_cast<std::uint8_t>(yOffset) : 0);
            for (int c = 0; c < 4; ++c) black[k][c] = b;
        }
    }
    // Stops one row early because the last row has no padding; filling there would run into the
    // guard page.
    void FillPadding(std::uint8_t v) {
        for (int k = 0; k < Planes(format); ++k) {
            TestPlane& q = p[k];
            for (int y = 0; y + 1 < q.h; ++y) {
                std::memset(q.At(q.w, y), v, q.stride - q.w * q.ch);
            }
        }
    }
    // Copies whole buffers, padding included, so comparing two results also reveals a write into
    // the gaps between rows.
    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> all;
        for (int k = 0; k < Planes(format); ++k) {
            all.insert(all.end(), p[k].mem->data(), p[k].mem->data() + p[k].mem->size());
        }
        return all;
    }
    // Instantiated with a const byte for inputs and a plain one for outputs. The view points into
    // this frame's buffers without owning them, so the frame must outlive it.
    template <class Byte>
    dewarping::Image<Byte> View() const {
        dewarping::Image<Byte> im;
        im.format = format;
        im.width = w;
        im.height = h;
        for (int k = 0; k < Planes(format); ++k) {
            auto& q = im.planes[k];
            q.pixels = p[k].mem->data();
            q.width = p[k].w;
            q.height = p[k].h;
            q.bytesPerPixel = p[k].ch;
            q.stride = p[k].stride;
            std::memcpy(q.black, black[k], 4);
        }
        return im;
    }
};

// ---- The oracle -----------------------------------------------------------

enum class Rule { kMarked, kRaw, kClamped, kInset, kEdge };

// Channels of one plane sampled at an entry under a rule.
void Sample(Rule rule, const TestPlane& q, const std::uint8_t* black, std::int64_t x,
            std::int64_t y, int* out) {
    // The caller's out array needs room for as many channels as the plane has: 4 for RGBA, 2 for
    // NV12 chroma.
    const int n = q.ch;
    auto put = [&](const std::uint8_t* s) {
        for (int k = 0; k < n; ++k) out[k] = s[k];
    };
    // These two rules take entries in whole pixels, the others in 1/32 pixel. Under kMarked the
    // entry (0, 0) means that no source exists and gives black; under kRaw it is the ordinary
    // upper left pixel.
    if (rule == Rule::kMarked || rule == Rule::kRaw) {
        const bool inside = x >= 0 && x < q.w && y >= 0 && y < q.h;
        if (!inside || (rule == Rule::kMarked && x == 0 && y == 0)) return put(black);
        return put(q.At(int(x), int(y)));
    }
    // Floor, not truncation, keeps the fraction within 0 to 31 for negative positions as well: x =
    // -5 gives xi = -1 and fx = 27, while plain division would give pixel 0 and a negative weight.
    const std::int64_t xi = static_cast<std::int64_t>(std::floor(x / 32.0));
    const std::int64_t yi = static_cast<std::int64_t>(std::floor(y / 32.0));
    const int fx = int(x - 32 * xi), fy = int(y - 32 * yi);
    // Keeps both neighbours at least one pixel away from the border. With a width of 26, x may run
    // from 32 to 767: xi is then 1 to 23, and its right neighbour is at most 24.
    if (rule == Rule::kInset && !(x >= 32 && xi <= q.w - 3 && y >= 32 && yi <= q.h - 3)) {
        return put(black);
    }
    // Negative positions are black here, but positions past the right or lower side fall through
    // and repeat the last column or row through the clamps below.
    if (rule == Rule::kEdge && (x < 0 || y < 0)) return put(black);
    // The four weights add up to 32 * 32 = 1024. For fx = 8 and fy = 16 they are 384, 128, 384 and
    // 128.
    const int wts[4] = {(32 - fx) * (32 - fy), fx * (32 - fy), (32 - fx) * fy, fx * fy};
    const std::int64_t nx[4] = {xi, xi + 1, xi, xi + 1}, ny[4] = {yi, yi, yi + 1, yi + 1};
    for (int k = 0; k < n; ++k) {
        // Half of 1024, so that the division at the end rounds to the nearest level instead of
        // down.
        int sum = 512;
        for (int m = 0; m < 4; ++m) {
            if (wts[m] == 0) continue;
            const int cx = int(std::clamp<std::int64_t>(nx[m], 0, q.w - 1));
            const int cy = int(std::clamp<std::int64_t>(ny[m], 0, q.h - 1));
            // Under kClamped the pixel (0, 0) counts as black even when a neighbour merely clamps
            // to it. An entry far up and left is thus fully black, and (16, 0) blends half black
            // with half of pixel (1, 0).
            const bool corner = rule == Rule::kClamped && cx == 0 && cy == 0;
            sum += wts[m] * (corner ? black[k] : q.At(cx, cy)[k]);
        }
        out[k] = sum / 1024;
    }
}

struct Entry {
    std::int64_t x = 0, y = 0;
};

// Chroma position of a luma entry in 1/32 pixel: chroma sample j sits at the
// centre of luma pixels 2j and 2j + 1.
std::int64_t ToChroma32(std::int64_t l32) {
    // In 1/32 pixel, the centre of luma pixels 2j and 2j + 1 is 64j + 16 and must map to 32j. Luma
    // 80, halfway between pixels 2 and 3, gives 32, which is chroma sample 1. Luma 0 gives -8, so
    // results can be negative and need floor.
    return static_cast<std::int64_t>(std::floor((l32 - 16) / 2.0));
}

// Tells whether the luma at an entry comes from the picture rather than from black, so that chroma
// can follow the same decision. The tests must agree with those in Sample. kClamped ends in the
// default because BlockChroma treats it separately.
bool LumaSamples(Rule r, Entry e, int w, int h) {
    switch (r) {
        case Rule::kMarked:
            return e.x >= 0 && e.x < w && e.y >= 0 && e.y < h && (e.x != 0 || e.y != 0);
        case Rule::kRaw:
            return e.x >= 0 && e.x < w && e.y >= 0 && e.y < h;
        case Rule::kInset:
            // Integer division matches the floor used in Sample because the comparison with 32
            // comes first and has already ruled out negative values.
            return e.x >= 32 && e.x / 32 <= w - 3 && e.y >= 32 && e.y / 32 <= h - 3;
        default:
            return true;
    }
}

// U, V of a YUV input for an output chroma block of entries e[0..4) (upper
// left, upper right, lower left, lower right).
void BlockChroma(Rule r, const TestFrame& in, const Entry* e, int* uv) {
    // Neutral chroma is set up front: the early returns below leave it in place for a block that
    // counts as black.
    uv[0] = uv[1] = 128;
    // Nearest chroma is read with kRaw even when the luma rule is kMarked. Luma (1, 0) halves to
    // chroma (0, 0), which is a real sample there and must not be mistaken for the marker.
    Rule cr = Rule::kRaw;
    Entry c;
    if (r == Rule::kMarked || r == Rule::kRaw) {
        // Nearest sampling takes the chroma of the whole block from its upper left entry; the
        // other three have no influence, even if they are black or point elsewhere.
        if (!LumaSamples(r, e[0], in.w, in.h)) return;
        c = {e[0].x / 2, e[0].y / 2};
    } else {
        std::int64_t sx = 0, sy = 0;
        for (int k = 0; k < 4; ++k) {
            Entry q = e[k];
            // Clamping happens before averaging, so an entry far outside the picture cannot drag
            // the mean away from the others. If one of the four lands on the corner (0, 0), the
            // whole block becomes neutral.
            if (r == Rule::kClamped) {
                q.x = std::clamp<std::int64_t>(q.x, 0, (in.w - 1) * 32);
                q.y = std::clamp<std::int64_t>(q.y, 0, (in.h - 1) * 32);
                if (q.x == 0 && q.y == 0) return;
            } else if (!LumaSamples(r, q, in.w, in.h)) {
                return;
            }
            sx += q.x;
            sy += q.y;
        }
        // The mean of the four positions, rounded by the added 2, is converted to chroma units.
        // For x values 64, 96, 64 and 96 the sum is 320, the mean 80 and the chroma position 32.
        c = {ToChroma32(static_cast<std::int64_t>(std::floor((sx + 2) / 4.0))),
             ToChroma32(static_cast<std::int64_t>(std::floor((sy + 2) / 4.0)))};
        // The inset rule cannot be repeated on the chroma plane: luma 32 is accepted but maps to
        // chroma 8, which kInset would turn black. The luma test has already decided, so kEdge
        // just interpolates.
        cr = r == Rule::kClamped ? Rule::kClamped : Rule::kEdge;
    }
    // For NV12 this one call writes both U and V, as its plane has two channels. For I420 it
    // writes U alone and the next line adds V.
    Sample(cr, in.p[1], in.black[1], c.x, c.y, uv);
    if (in.format == FrameFormat::kI420) Sample(cr, in.p[2], in.black[2], c.x, c.y, uv + 1);
}

// The colour definitions in double precision.
struct Matrix {
    // kr and kb are the luma weights of red and blue; green gets the remainder. sy and sc scale
    // luma and chroma from the full 0 to 255 span to the chosen range.
    double kr, kb, yOffset, sy, sc;
};
Matrix MatrixOf(ColorMatrix m, ColorRange r) {
    const bool limited = r == ColorRange::kLimited;
    return m == ColorMatrix::kBt601
               ? Matrix{0.299, 0.114, limited ? 16.0 : 0.0, limited ? 219 / 255.0 : 1,
                        limited ? 224 / 255.0 : 1}
               : Matrix{0.2126, 0.0722, limited ? 16.0 : 0.0, limited ? 219 / 255.0 : 1,
                        limited ? 224 / 255.0 : 1};
}
// Rounds halves upwards and clamps. The clamp is needed even for valid colours: full-range blue
// gives U = 128 + 127.5, which would round to 256.
int Round255(double v) { return static_cast<int>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }
double Luma(const Matrix& m, const int* rgb) {
    return m.kr * rgb[0] + (1 - m.kr - m.kb) * rgb[1] + m.kb * rgb[2];
}
// Expects R, G, B order whatever the frame's byte order is. The divisors bring B - Y and R - Y to
// the span of plus or minus 127.5 before the range's chroma scale is applied.
void ToYuv(const Matrix& m, const int* rgb, int* yuv) {
    const double l = Luma(m, rgb);
    yuv[0] = Round255(m.yOffset + m.sy * l);
    yuv[1] = Round255(128 + m.sc * (rgb[2] - l) / (2 * (1 - m.kb)));
    yuv[2] = Round255(128 + m.sc * (rgb[0] - l) / (2 * (1 - m.kr)));
}
// The inverse of ToYuv. Green is solved from the luma equation with the unrounded red and blue, so
// clamping must wait until the end; clamping red or blue earlier would shift green. Limited-range
// Y = 235 with neutral chroma gives 255 in the three channels.
void ToRgb(const Matrix& m, const int* yuv, int* rgb) {
    const double l = (yuv[0] - m.yOffset) / m.sy;
    const double b = l + (yuv[1] - 128) * 2 * (1 - m.kb) / m.sc;
    const double r = l + (yuv[2] - 128) * 2 * (1 - m.kr) / m.sc;
    const double g = (l - m.kr * r - m.kb * b) / (1 - m.kr - m.kb);
    rgb[0] = Round255(r);
    rgb[1] = Round255(g);
    rgb[2] = Round255(b);
}

// What one output pixel is made of: RGB, grey or Y, before conversion to the
// output; `kind` says which.
enum class Src { kRgb, kGrey, kYuv };
// For kGrey and kYuv just v[0] is meaningful and the rest stays 0. The chroma of a YUV pixel is
// found per block by BlockChroma.
struct Pixel {
    Src kind;
    int v[3];
};

// What a pass is expected to read for each output pixel. The unit of an entry depends on its row's
// rule: whole pixels for kMarked and kRaw, 1/32 pixel otherwise.
struct Geometry {
    std::vector<Entry> entries;  // output order, out.w * out.h
    std::vector<Rule> rowRule;   // per output row
    std::vector<bool> written;   // per output row
};

// The entries of the 2 x 2 block holding output pixel (c, r): upper left,
// upper right, lower left, lower right. A block cut by the frame's right or
// lower edge (an odd width, or an odd number of rows written) repeats its
// last column or row.
void BlockEntries(const Geometry& g, int W, int c, int r, Entry* e) {
    // The count serves as the row limit, which holds because the one row that can be unwritten is
    // the last. With 13 rows of a double panorama, 12 are written and blocks end at row 11.
    const int rows = static_cast<int>(std::count(g.written.begin(), g.written.end(), true));
    const int c0 = c - c % 2, r0 = r - r % 2;
    // At width 21, column 20 has no right partner, so c1 becomes 20 as well and its entry is used
    // twice in the block.
    const int c1 = std::min(c0 + 1, W - 1), r1 = std::min(r0 + 1, rows - 1);
    e[0] = g.entries[std::size_t(r0) * W + c0];
    e[1] = g.entries[std::size_t(r0) * W + c1];
    e[2] = g.entries[std::size_t(r1) * W + c0];
    e[3] = g.entries[std::size_t(r1) * W + c1];
}

// Brings packed pixels into R, G, B order so that the conversions need not know the byte order. A
// sampled alpha is dropped.
Pixel SamplePixel(Rule r, const TestFrame& in, Entry e) {
    Pixel px{};
    int s[4];
    if (PackedRgb(in.format)) {
        Sample(r, in.p[0], in.black[0], e.x, e.y, s);
        px.kind = Src::kRgb;
        px.v[0] = Bgr(in.format) ? s[2] : s[0];
        px.v[1] = s[1];
        px.v[2] = Bgr(in.format) ? s[0] : s[2];
    } else if (in.format == FrameFormat::kGray8) {
        Sample(r, in.p[0], in.black[0], e.x, e.y, s);
        px.kind = Src::kGrey;
        px.v[0] = s[0];
    } else {
        Sample(r, in.p[0], in.black[0], e.x, e.y, s);
        px.kind = Src::kYuv;
        px.v[0] = s[0];
    }
    return px;
}

// The expected output planes (packed rows, no padding) and which channels
// went through a conversion (tolerance one level) or were copied (exact).
struct Expected {
    std::vector<std::vector<int>> planes;  // per plane: w * h * ch, -1 where untouched
    bool converted = false;
};

Expected Oracle(const TestFrame& in, const TestFrame& out, const Geometry& g, const Matrix& m,
                const Matrix& greyM) {
    Expected ex;
    // Reordering RGB channels, or moving chroma between NV12 and I420, involves no colour
    // arithmetic and must be exact. The other changes of format round, and there the
    // double-precision result may differ by a level.
    ex.converted = !(PackedRgb(in.format) && PackedRgb(out.format)) &&
                   !(Yuv(in.format) && Yuv(out.format)) && in.format != out.format;
    // -1 lies outside the channel range, so the comparison can recognise bytes that the pass is
    // not expected to write.
    for (int k = 0; k < Planes(out.format); ++k) {
        ex.planes.emplace_back(std::size_t(out.p[k].w) * out.p[k].h * out.p[k].ch, -1);
    }
    const int W = out.w;
    for (int r = 0; r < out.h; ++r) {
        if (!g.written[r]) continue;
        for (int c = 0; c < W; ++c) {
            const Entry e = g.entries[std::size_t(r) * W + c];
            const Rule rule = g.rowRule[r];
            Pixel px = SamplePixel(rule, in, e);
            int* d = &ex.planes[0][(std::size_t(r) * W + c) * out.p[0].ch];
            if (PackedRgb(out.format)) {
                int rgb[3];
                if (px.kind == Src::kRgb) {
                    std::copy(px.v, px.v + 3, rgb);
                } else if (px.kind == Src::kGrey) {
                    rgb[0] = rgb[1] = rgb[2] = px.v[0];
                } else {
                    // The chroma of the pixel's 2 x 2 block, as a YUV output
                    // samples it, under the rule of the block's upper row.
                    int yuv[3] = {px.v[0], 0, 0};
                    Entry be[4];
                    BlockEntries(g, W, c, r, be);
                    // The upper row's rule matters where a block straddles the strip of the
                    // bilinear wall composite: row 5 takes its luma under kClamped, but its chroma
                    // under the kInset rule of row 4.
                    BlockChroma(g.rowRule[r - r % 2], in, be, yuv + 1);
                    ToRgb(m, yuv, rgb);
                }
                d[0] = Bgr(out.format) ? rgb[2] : rgb[0];
                d[1] = rgb[1];
                d[2] = Bgr(out.format) ? rgb[0] : rgb[2];
                // Output alpha is opaque whatever the input holds, including an RGBA input's own
                // alpha and pixels drawn black.
                if (out.p[0].ch == 4) d[3] = 255;
            } else if (out.format == FrameFormat::kGray8) {
                if (px.kind == Src::kRgb) {
                    d[0] = Round255(Luma(greyM, px.v));
                } else if (px.kind == Src::kGrey) {
                    d[0] = px.v[0];
                } else {
                    // Grey uses the full span, so the range is undone first: limited Y = 16
                    // becomes 0 and 235 becomes 255. Chroma plays no part.
                    d[0] = Round255((px.v[0] - m.yOffset) / m.sy);
                }
            } else {
                if (px.kind == Src::kRgb) {
                    int yuv[3];
                    ToYuv(m, px.v, yuv);
                    d[0] = yuv[0];
                } else if (px.kind == Src::kGrey) {
                    // The opposite step: with limited range, grey 255 becomes Y = 235 and grey 128
                    // becomes 126.
                    d[0] = Round255(m.yOffset + m.sy * px.v[0]);
                } else {
                    d[0] = px.v[0];
                }
            }
        }
    }
    if (!Yuv(out.format)) return ex;
    // Chroma blocks: entries and rule of the block's upper row.
    for (int cr = 0; cr < out.p[1].h; ++cr) {
        for (int cc = 0; cc < out.p[1].w; ++cc) {
            const int r0 = 2 * cr, c0 = 2 * cc;
            Entry e[4];
            BlockEntries(g, W, c0, r0, e);
            const Rule rule = g.rowRule[r0];
            // A grey input has no colour, so neither branch below changes these neutral values.
            int uv[2] = {128, 128};
            if (PackedRgb(in.format)) {
                // The rounded mean of the four sampled pixels, converted.
                int sum[3] = {2, 2, 2};
                for (int k = 0; k < 4; ++k) {
                    // k / 2 picks the row of the entry, so RGB pixels are sampled under their own
                    // row's rule before averaging. This differs from YUV inputs, whose chroma
                    // follows the upper row alone.
                    const Pixel px = SamplePixel(g.rowRule[r0 + k / 2], in, e[k]);
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += px.v[ch];
                }
                const int mean[3] = {sum[0] / 4, sum[1] / 4, sum[2] / 4};
                int yuv[3];
                ToYuv(m, mean, yuv);
                uv[0] = yuv[1];
                uv[1] = yuv[2];
            } else if (Yuv(in.format)) {
                BlockChroma(rule, in, e, uv);
            }
            const std::size_t i = std::size_t(cr) * out.p[1].w + cc;
            if (out.format == FrameFormat::kNv12) {
                ex.planes[1][2 * i] = uv[0];
                ex.planes[1][2 * i + 1] = uv[1];
            } else {
                ex.planes[1][i] = uv[0];
                ex.planes[2][i] = uv[1];
            }
        }
    }
    return ex;
}

// ---- The passes, geometry for the oracle ------------------------------------

enum class PassId { kComposite, kWallComposite, kDoublePanorama, kWallPanorama, kScale, kCopy };

struct PassCase {
    PassId id;
    Filter sampling;
    const char* name;
    double rotation = 0;  // double panorama: an even and an odd column shift
};

const PassCase kPasses[] = {
    {PassId::kComposite, Filter::kNearest, "composite nearest"},
    {PassId::kComposite, Filter::kBilinear, "composite bilinear"},
    {PassId::kWallComposite, Filter::kNearest, "wall composite nearest"},
    {PassId::kWallComposite, Filter::kBilinear, "wall composite bilinear"},
    {PassId::kDoublePanorama, Filter::kNearest, "double panorama nearest", 2.2},
    {PassId::kDoublePanorama, Filter::kBilinear, "double panorama bilinear", 2.2},
    {PassId::kDoublePanorama, Filter::kNearest, "double panorama nearest, odd shift", 2.07},
    {PassId::kDoublePanorama, Filter::kBilinear, "double panorama bilinear, odd shift", 2.07},
    {PassId::kWallPanorama, Filter::kNearest, "wall panorama nearest"},
    {PassId::kWallPanorama, Filter::kBilinear, "wall panorama bilinear"},
    {PassId::kScale, Filter::kNearest, "whole circle scaled"},
    {PassId::kCopy, Filter::kNearest, "whole circle copy"},
};

constexpr int kStripRows = 5;  // odd: one row pair straddles the strip's edge

// Restates where each pass reads, independently of the pass itself. Rows start out as written and
// under kRaw, which is what scaling and copying keep; the other passes replace the rule.
Geometry GeometryOf(const PassCase& pc, const RemapTable& t, int inW, int inH, int W, int H) {
    Geometry g;
    g.entries.resize(std::size_t(W) * H);
    g.rowRule.assign(H, Rule::kRaw);
    g.written.assign(H, true);
    const bool bil = pc.sampling == Filter::kBilinear;
    auto at = [&](std::size_t i) { return Entry{t.xTable[i], t.yTable[i]}; };
    switch (pc.id) {
        case PassId::kComposite:
        case PassId::kWallComposite:
            for (int r = 0; r < H; ++r) {
                const bool strip = pc.id == PassId::kWallComposite && r < kStripRows;
                // The strip changes the rule for bilinear sampling alone; nearest sampling uses
                // kMarked above and below its edge.
                g.rowRule[r] = bil ? (strip ? Rule::kInset : Rule::kClamped) : Rule::kMarked;
                for (int c = 0; c < W; ++c) g.entries[std::size_t(r) * W + c] = at(std::size_t(r) * W + c);
            }
            break;
        case PassId::kWallPanorama:
            for (int r = 0; r < H; ++r) {
                // A wall panorama has no marker, so with nearest sampling an entry of (0, 0) shows
                // the upper left pixel instead of black.
                g.rowRule[r] = bil ? Rule::kInset : Rule::kRaw;
                for (int c = 0; c < W; ++c) g.entries[std::size_t(r) * W + c] = at(std::size_t(r) * W + c);
            }
            break;
        case PassId::kDoublePanorama: {
            const int shift = dewarping::DoublePanoramaShift(pc.rotation, W);
            const int h2 = H / 2;
            if (H % 2 != 0) g.written[H - 1] = false;  // the leftover row has its own call
            for (int r = 0; r < H; ++r) g.rowRule[r] = bil ? Rule::kClamped : Rule::kMarked;
            for (int r = 0; r < h2; ++r) {
                // Row r of the upper half and row r of the lower half form one ring of 2 * W
                // columns, which is rotated by the shift. With W = 22 and a shift of 3, position
                // 42 (lower half, column 20) moves to 45 % 44 = 1, the upper half's column 1.
                for (int p = 0; p < 2 * W; ++p) {
                    const std::size_t i = p < W ? std::size_t(r) * W + p : std::size_t(r + h2) * W + p - W;
                    const int q = (p + shift) % (2 * W);
                    const int orow = q < W ? r : r + h2, ocol = q < W ? q : q - W;
                    g.entries[std::size_t(orow) * W + ocol] = at(i);
                }
            }
            break;
        }
        case PassId::kScale:
        case PassId::kCopy: {
            // Scale steps in fixed point with 15 fraction bits, rounded down. From 26 to 22
            // columns the step is 38725, a little under 1.182.
            const std::int64_t sx = (std::int64_t(inW) << 15) / W, sy = (std::int64_t(inH) << 15) / H;
            for (int r = 0; r < H; ++r) {
                for (int c = 0; c < W; ++c) {
                    Entry e{c, r};
                    if (pc.id == PassId::kScale) {
                        // Columns are sampled from c + 1 but rows from r, so the first column
                        // reads input column 1 while the first row reads row 0. The cap is needed
                        // when the step is exact: 44 columns scaled to 22 would otherwise read
                        // column 44.
                        e = {std::min<std::int64_t>(((c + 1) * sx) >> 15, inW - 1),
                             std::min<std::int64_t>((r * sy) >> 15, inH - 1)};
                    }
                    g.entries[std::size_t(r) * W + c] = e;
                }
            }
            break;
        }
    }
    return g;
}

// Uses the same PassId values as GeometryOf. A new pass needs a case in both, or the oracle would
// describe something other than what ran.
void RunPass(const PassCase& pc, const dewarping::InputImage& in, const dewarping::OutputImage& out,
             const dewarping::ColorCoeffs& cc, const RemapTable& t) {
    dewarping::BandOptions bands;
    bands.processors = 3;
    switch (pc.id) {
        case PassId::kComposite:
            return dewarping_test::RemapComposite(pc.sampling, in, out, cc, t, bands);
        case PassId::kWallComposite:
            return dewarping_test::RemapWallComposite(pc.sampling, kStripRows, in, out, cc, t, bands);
        case PassId::kDoublePanorama:
            return dewarping_test::RemapDoublePanorama(pc.sampling, pc.rotation, in, out, cc, t, bands);
        case PassId::kWallPanorama:
            return dewarping_test::RemapWallPanorama(pc.sampling, in, out, cc, t, bands);
        case PassId::kScale:
            return dewarping_test::ScaleWholeCircle(in, out, cc, bands);
        case PassId::kCopy:
            return dewarping_test::PassthroughCopy(in, out, cc, bands);
    }
}

using Pair = std::tuple<FrameFormat, FrameFormat>;

class FormatPass : public testing::TestWithParam<Pair> {};

// The coefficients the engine hands the pass: the YUV side's matrix and
// range, BT.601 full range between RGB and grey.
struct Tags {
    ColorMatrix matrix;
    ColorRange range;
};

TEST(FormatPassCases, DoublePanoramaShiftsAreEvenAndOdd) {
    // Keeps the two rotations useful at the even test width of 22. If both gave the same parity,
    // the passes would still match the oracle, but one alignment of the shift against the 2 x 2
    // chroma blocks would go untested.
    EXPECT_EQ(dewarping::DoublePanoramaShift(2.2, 22) % 2, 0);
    EXPECT_EQ(dewarping::DoublePanoramaShift(2.07, 22) % 2, 1);
}

TEST_P(FormatPass, MatchesOracle) {
    const auto [inF, outF] = GetParam();
    const bool yuvSide = Yuv(inF) || Yuv(outF);
    std::vector<Tags> tags = {{ColorMatrix::kBt601, ColorRange::kLimited}};
    if (yuvSide) {
        tags.push_back({ColorMatrix::kBt601, ColorRange::kFull});
        tags.push_back({ColorMatrix::kBt709, ColorRange::kLimited});
        tags.push_back({ColorMatrix::kBt709, ColorRange::kFull});
    } else {
        tags[0].range = ColorRange::kFull;
    }
    // A fixed seed per format pair makes failures repeatable. It is then incremented for each
    // frame and table, so that they differ from one another within a run.
    std::uint32_t seed = static_cast<std::uint32_t>(static_cast<int>(inF) * 16 + static_cast<int>(outF));
    for (const Tags& tg : tags) {
        const dewarping::ColorCoeffs cc = dewarping::DeriveColorCoeffs(tg.matrix, tg.range);
        const Matrix m = MatrixOf(tg.matrix, tg.range);
        const Matrix greyM = MatrixOf(tg.matrix, ColorRange::kFull);
        const int yOff = tg.range == ColorRange::kLimited ? 16 : 0;
        for (const PassCase& pc : kPasses) {
            // Colour variants only on one pass: the sampling does not depend on them.
            if (&tg != &tags[0] && pc.id != PassId::kComposite) continue;
          // Outputs without subsampled chroma also at an odd size, where
          // chroma blocks of a YUV input are cut by the frame's edges.
          for (int odd = 0; odd < (Yuv(outF) || pc.id == PassId::kCopy ? 1 : 2); ++odd) {
            const int inW = 26, inH = 20;
            // A copy needs equal input and output sizes. The other passes write 22 x 14, or 21 x
            // 13 in the odd round.
            const int W = pc.id == PassId::kCopy ? inW : 22 - odd;
            const int H = pc.id == PassId::kCopy ? inH : 14 - odd;
            TestFrame in(inF, inW, inH, 3, yOff, seed++);
            TestFrame out(outF, W, H, 5, yOff, seed++);
            out.FillPadding(kPad);
            const std::vector<std::uint8_t> inBytes = in.Bytes();
            RemapTable t = dewarping_test::MakeTable(W, H);
            // The sampling is passed on because the table's unit depends on it: GeometryOf reads
            // the same entries as 1/32 pixel for bilinear and as whole pixels for nearest.
            dewarping_test::FillRandomTable(t, inW, inH, pc.sampling == Filter::kBilinear, seed++);
            RunPass(pc, in.View<const std::uint8_t>(), out.View<std::uint8_t>(), cc, t);
            const Geometry g = GeometryOf(pc, t, inW, inH, W, H);
            const Expected ex = Oracle(in, out, g, m, greyM);
            const int tol = ex.converted ? 1 : 0;
            // Checked before the output is compared, because the oracle samples the input after
            // the pass has run and would otherwise work from altered pixels.
            ASSERT_EQ(in.Bytes(), inBytes) << "input written";
            for (int k = 0; k < Planes(outF); ++k) {
                const TestPlane& q = out.p[k];
                for (int y = 0; y < q.h; ++y) {
                    for (int x = 0; x < q.w * q.ch; ++x) {
                        const int want = ex.planes[k][std::size_t(y) * q.w * q.ch + x];
                        const int got = q.mem->data()[y * q.stride + x];
                        // Skips rows that the pass leaves to another call, such as the last one of
                        // a double panorama of odd height.
                        if (want < 0) continue;
                        ASSERT_LE(std::abs(got - want), tol)
                            << pc.name << " " << W << "x" << H << " plane " << k << " row " << y << " byte " << x
                            << " got " << got << " want " << want << " matrix "
                            << int(tg.matrix) << " range " << int(tg.range);
                    }
                    // The last row has no padding to inspect; a write beyond it hits the guard
                    // page instead.
                    if (y + 1 < q.h) {
                        for (std::ptrdiff_t b = q.w * q.ch; b < q.stride; ++b) {
                            ASSERT_EQ(q.mem->data()[y * q.stride + b], kPad)
                                << pc.name << " padding written, plane " << k << " row " << y;
                        }
                    }
                }
            }
          }
        }
    }
}

// A YUV input drawn as RGB is, byte for byte, the same pass's YUV output
// converted pixel by pixel with the chroma of its 2 x 2 block.
TEST(FormatPassChroma, RgbOutputIsTheYuvOutputConverted) {
    // The expected pixels below come from the library's own YuvToRgb with these coefficients, so
    // no tolerance is needed. That also exposes one-level differences which the comparison with
    // the oracle lets through.
    const dewarping::ColorCoeffs cc = dewarping::DeriveColorCoeffs(ColorMatrix::kBt709, ColorRange::kLimited);
    std::uint32_t seed = 900;
    for (FrameFormat inF : {FrameFormat::kNv12, FrameFormat::kI420}) {
        for (const PassCase& pc : kPasses) {
            const int inW = 26, inH = 20;
            const int W = pc.id == PassId::kCopy ? inW : 22, H = pc.id == PassId::kCopy ? inH : 14;
            TestFrame in(inF, inW, inH, 3, 16, seed++);
            // I420 keeps U and V in separate planes, so the loop below can read them with At(c /
            // 2, r / 2).
            TestFrame yuv(FrameFormat::kI420, W, H, 5, 16, seed++);
            TestFrame rgb(FrameFormat::kBgra, W, H, 5, 16, seed++);
            RemapTable t = dewarping_test::MakeTable(W, H);
            dewarping_test::FillRandomTable(t, inW, inH, pc.sampling == Filter::kBilinear, seed++);
            // Both runs share the input and the table, so the two outputs can differ only through
            // the output format.
            RunPass(pc, in.View<const std::uint8_t>(), yuv.View<std::uint8_t>(), cc, t);
            RunPass(pc, in.View<const std::uint8_t>(), rgb.View<std::uint8_t>(), cc, t);
            const int rows = pc.id == PassId::kDoublePanorama ? H - H % 2 : H;
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < W; ++c) {
                    const dewarping::RgbPixel want =
                        dewarping::YuvToRgb(cc, *yuv.p[0].At(c, r), *yuv.p[1].At(c / 2, r / 2),
                                            *yuv.p[2].At(c / 2, r / 2));
                    // BGRA stores blue first, so index 2 is red and index 0 is blue.
                    const std::uint8_t* got = rgb.p[0].At(c, r);
                    ASSERT_TRUE(got[2] == want.r && got[1] == want.g && got[0] == want.b &&
                                got[3] == 255)
                        << pc.name << " " << Name(inF) << " pixel " << c << ", " << r;
                }
            }
        }
    }
}

// Counts through the enum values from 0, so a format added to the enum is tested automatically,
// but it must also be known to Name, Channels and Planes.
std::vector<Pair> AllPairs() {
    std::vector<Pair> v;
    for (int i = 0; i < dewarping::kFrameFormatCount; ++i) {
        for (int o = 0; o < dewarping::kFrameFormatCount; ++o) {
            v.emplace_back(static_cast<FrameFormat>(i), static_cast<FrameFormat>(o));
        }
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(AllPairs, FormatPass, testing::ValuesIn(AllPairs()),
                         [](const testing::TestParamInfo<Pair>& p) {
                             // Gives names such as Rgb24ToNv12. They must be unique within the
                             // suite, which holds as long as the formats have different names.
                             return std::string(Name(std::get<0>(p.param))) + "To" +
                                    Name(std::get<1>(p.param));
                         });

}  // namespace
