// The tagFrame members: frames of any size with padded rows, mixed with the
// tagBuffer setters, and refused frames that leave the previous one working.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dewarping.h"
#include "engine/engine.h"
#include "support/engine_access.h"

namespace {

std::vector<unsigned char> Pattern(std::size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    std::uint32_t s = seed * 2654435761u + 1;
    for (auto& b : v) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(s >> 24);
    }
    return v;
}

// A packed-colour frame whose rows are `pad` bytes longer than their pixels;
// the padding holds a marker that must never show up nor be overwritten.
struct PaddedFrame {
    PaddedFrame(ePixelFormat format, int width, int height, int bpp, int pad, unsigned seed)
        : rowBytes(width * bpp),
          stride(width * bpp + pad),
          bytes(Pattern(static_cast<std::size_t>(stride) * height, seed)) {
        for (int r = 0; r < height; ++r) {
            for (int k = rowBytes; k < stride; ++k)
                bytes[static_cast<std::size_t>(r) * stride + k] = kMarker;
        }
        frame.width = width;
        frame.height = height;
        frame.format = format;
        frame.planes[0] = bytes.data();
        frame.strides[0] = stride;
    }
    // The pixels without the padding, rows packed.
    std::vector<unsigned char> Packed() const {
        std::vector<unsigned char> v;
        for (int r = 0; r < frame.height; ++r) {
            const auto* row = bytes.data() + static_cast<std::size_t>(r) * stride;
            v.insert(v.end(), row, row + rowBytes);
        }
        return v;
    }
    bool PaddingIntact() const {
        for (int r = 0; r < frame.height; ++r) {
            for (int k = rowBytes; k < stride; ++k) {
                if (bytes[static_cast<std::size_t>(r) * stride + k] != kMarker) return false;
            }
        }
        return true;
    }
    static constexpr unsigned char kMarker = 0xA5;
    int rowBytes;
    int stride;
    std::vector<unsigned char> bytes;
    tagFrame frame{};
};

struct ViewCase {
    ePosition position;
    eView view;
    int quality;
};

const ViewCase kViews[] = {
    {POSITION_CEILING, VIEW_360, 1},
    {POSITION_CEILING, VIEW_QUAD, 1},
    {POSITION_FLOOR, VIEW_QUAD, 0},
    {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 1},
    {POSITION_FLOOR, VIEW_360_3RECT, 0},
    {POSITION_CEILING, VIEW_SINGLE_RECTANGLE, 0},
    {POSITION_WALL, VIEW_SINGLE_PANORAMA, 1},
    {POSITION_WALL, VIEW_PANORAMA_2RECT, 0},
    {POSITION_WALL, VIEW_SINGLE_RECTANGLE, 1},
};

void Configure(CDewarping& dw, const ViewCase& c) {
    dw.SetCameraPosition(c.position);
    dw.SetViewQuality(c.quality);
    ASSERT_EQ(dw.SetViewType(c.view), RESULT_SUCCESS);
}

// At a size both setters accept, padded frames give the tagBuffer path's
// bytes, and the output's padding stays as it was.
TEST(Frames, PaddedFramesGiveThePackedBytesOfEveryView) {
    for (const ViewCase& c : kViews) {
        for (int outBpp : {3, 4}) {
            PaddedFrame in(PIXEL_FORMAT_RGB24, 640, 480, 3, 13, 1);
            PaddedFrame out(outBpp == 3 ? PIXEL_FORMAT_RGB24 : PIXEL_FORMAT_RGBA, 640, 480, outBpp,
                            36, 2);
            std::vector<unsigned char> packedIn = in.Packed();
            std::vector<unsigned char> expected(static_cast<std::size_t>(640) * 480 * outBpp);
            CDewarping legacy;
            legacy.Initialize();
            Configure(legacy, c);
            tagBuffer inBuf{packedIn.data(), 640, 480, 3};
            tagBuffer outBuf{expected.data(), 640, 480, outBpp};
            ASSERT_EQ(legacy.SetInputParams(&inBuf), RESULT_SUCCESS);
            ASSERT_EQ(legacy.SetOutputParams(&outBuf), RESULT_SUCCESS);
            ASSERT_EQ(legacy.Update(), RESULT_SUCCESS);

            CDewarping dw;
            dw.Initialize();
            Configure(dw, c);
            ASSERT_EQ(dw.SetInputFrame(&in.frame), RESULT_SUCCESS);
            ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
            ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
            EXPECT_EQ(out.Packed(), expected) << "view " << c.view << " position " << c.position;
            EXPECT_TRUE(out.PaddingIntact()) << "view " << c.view;
            EXPECT_TRUE(in.PaddingIntact());
        }
    }
}

// The table's form follows what the pass reads, not which setter set a side:
// a packed-pixel input is read through the packed words whichever way the
// output was set (12 bytes per output pixel with the entries), a grey or YUV
// input through the entries alone (8 bytes); the bytes stay those of the
// tagBuffer path.
TEST(Frames, TableFormFollowsWhatThePassReads) {
    const ViewCase c{POSITION_CEILING, VIEW_QUAD, 1};
    PaddedFrame in(PIXEL_FORMAT_RGB24, 640, 480, 3, 0, 4);
    std::vector<unsigned char> packedIn = in.Packed();
    std::vector<unsigned char> expected(static_cast<std::size_t>(640) * 480 * 3);
    CDewarping dw;
    dw.Initialize();
    Configure(dw, c);
    tagBuffer inBuf{packedIn.data(), 640, 480, 3};
    tagBuffer outBuf{expected.data(), 640, 480, 3};
    ASSERT_EQ(dw.SetInputParams(&inBuf), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputParams(&outBuf), RESULT_SUCCESS);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    const dewarping::RemapTable& table = dewarping_test::EngineOf(dw)->remap;
    ASSERT_FALSE(table.packed.words.empty());  // the tagBuffer pass reads the packed copy

    for (int pass = 0; pass < 2; ++pass) {  // a drag between frames must not pack again
        PaddedFrame out(PIXEL_FORMAT_RGB24, 1280, 720, 3, 12, 5);
        ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
        if (pass == 1) {
            tagPTZ_VALUE v{0.3, 0.6, 1.5, 0, 0};
            ASSERT_EQ(dw.SetPtzPosition(VIEW_QUAD, 1, &v), RESULT_SUCCESS);
        }
        ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
        EXPECT_EQ(table.packed.words.size(), std::size_t{1280} * 720);
        EXPECT_TRUE(table.packed.current);
    }
    {
        // A grey input frame: the plane kernels read the entries, the packed
        // copy goes.
        PaddedFrame grey(PIXEL_FORMAT_GRAY8, 640, 480, 1, 3, 7);
        PaddedFrame out(PIXEL_FORMAT_RGB24, 1280, 720, 3, 12, 5);
        ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetInputFrame(&grey.frame), RESULT_SUCCESS);
        ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
        EXPECT_EQ(table.packed.words.capacity(), 0u);
        const std::size_t held =
            (table.xTable.capacity() + table.yTable.capacity()) * sizeof(std::int32_t);
        EXPECT_EQ(held, std::size_t{8} * 1280 * 720);
        ASSERT_EQ(dw.SetInputParams(&inBuf), RESULT_SUCCESS);
    }
    // Same bytes as the tagBuffer path, which read the packed words.
    PaddedFrame out(PIXEL_FORMAT_RGB24, 640, 480, 3, 0, 6);
    ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
    tagPTZ_VALUE v{};
    CDewarping fresh;
    fresh.Initialize();
    Configure(fresh, c);
    ASSERT_EQ(fresh.SetInputParams(&inBuf), RESULT_SUCCESS);
    ASSERT_EQ(fresh.SetOutputParams(&outBuf), RESULT_SUCCESS);
    ASSERT_EQ(dw.GetPtzPosition(VIEW_QUAD, 1, &v), RESULT_SUCCESS);
    ASSERT_EQ(fresh.SetPtzPosition(VIEW_QUAD, 1, &v), RESULT_SUCCESS);
    ASSERT_EQ(fresh.Update(), RESULT_SUCCESS);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    EXPECT_EQ(out.Packed(), expected);
}

// Sizes no size list holds, every view: the whole output is written.
TEST(Frames, AnySizeRendersEveryView) {
    struct Size {
        int inW, inH, outW, outH;
    };
    const Size sizes[] = {{1920, 1920, 1280, 720},
                          {4000, 3000, 640, 360},
                          {16, 16, 16, 16},
                          {801, 599, 333, 77},
                          {640, 480, 2880, 1620}};
    for (const Size& s : sizes) {
        PaddedFrame in(PIXEL_FORMAT_BGR24, s.inW, s.inH, 3, 4, 3);
        for (const ViewCase& c : kViews) {
            PaddedFrame out(PIXEL_FORMAT_BGRA, s.outW, s.outH, 4, 8, 4);
            // Alpha 255 is written into every pixel: a marker of 0 in byte 3
            // shows any pixel the pass skipped.
            for (int r = 0; r < s.outH; ++r) {
                for (int x = 0; x < s.outW; ++x)
                    out.bytes[static_cast<std::size_t>(r) * out.stride + x * 4 + 3] = 0;
            }
            CDewarping dw;
            dw.Initialize();
            Configure(dw, c);
            ASSERT_EQ(dw.SetInputFrame(&in.frame), RESULT_SUCCESS);
            ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
            ASSERT_EQ(dw.Update(), RESULT_SUCCESS) << s.inW << "x" << s.inH << " view " << c.view;
            int unwritten = 0;
            for (int r = 0; r < s.outH; ++r) {
                for (int x = 0; x < s.outW; ++x) {
                    unwritten +=
                        out.bytes[static_cast<std::size_t>(r) * out.stride + x * 4 + 3] != 255;
                }
            }
            EXPECT_EQ(unwritten, 0) << s.inW << "x" << s.inH << " -> " << s.outW << "x" << s.outH
                                    << " view " << c.view << " position " << c.position;
            EXPECT_TRUE(out.PaddingIntact());
        }
    }
}

// The double panorama's two strips leave an odd height's last row over: it
// is black, also after a view that had drawn there.
TEST(Frames, OddHeightDoublePanoramaEndsInABlackRow) {
    PaddedFrame in(PIXEL_FORMAT_RGB24, 800, 600, 3, 0, 11);
    PaddedFrame out(PIXEL_FORMAT_RGB24, 333, 77, 3, 0, 12);
    CDewarping dw;
    dw.Initialize();
    Configure(dw, {POSITION_CEILING, VIEW_QUAD, 1});
    ASSERT_EQ(dw.SetInputFrame(&in.frame), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetViewType(VIEW_DOUBLE_PANORAMA), RESULT_SUCCESS);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    const unsigned char* last = out.bytes.data() + static_cast<std::size_t>(76) * out.stride;
    EXPECT_EQ(std::vector<unsigned char>(last, last + 333 * 3),
              std::vector<unsigned char>(333 * 3, 0));
}

// A refused frame returns its code, writes nothing and leaves the previous
// frames in force: the next Update gives the same bytes as before.
TEST(Frames, RefusedFramesKeepThePreviousConfiguration) {
    PaddedFrame in(PIXEL_FORMAT_RGB24, 1000, 1000, 3, 0, 5);
    PaddedFrame out(PIXEL_FORMAT_RGBA, 720, 400, 4, 0, 6);
    CDewarping dw;
    dw.Initialize();
    Configure(dw, {POSITION_CEILING, VIEW_QUAD, 1});
    ASSERT_EQ(dw.SetInputFrame(&in.frame), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    const std::vector<unsigned char> before = out.bytes;

    std::vector<unsigned char> elsewhere(4 * 1024 * 1024, 0x11);
    struct Refusal {
        const char* what;
        bool input;
        tagFrame frame;
        DewarpResult expected;
    };
    auto with = [](tagFrame f, auto change) {
        change(f);
        return f;
    };
    const Refusal refusals[] = {
        {"output over the input", false,
         with(out.frame, [&](tagFrame& f) { f.planes[0] = in.bytes.data() + 4000; }),
         RESULT_INVALID_INPUT},
        {"input over the output", true,
         with(in.frame, [&](tagFrame& f) { f.planes[0] = out.bytes.data() + 64; }),
         RESULT_INVALID_INPUT},
        {"short stride", false, with(out.frame, [](tagFrame& f) { f.strides[0] = 719 * 4; }),
         RESULT_INVALID_INPUT},
        {"odd NV12", true,
         with(in.frame,
              [&](tagFrame& f) {
                  f.format = PIXEL_FORMAT_NV12;
                  f.width = 999;
                  f.planes[0] = elsewhere.data();
                  f.planes[1] = elsewhere.data() + 1000 * 1000;
              }),
         RESULT_INVALID_IMAGE_RANGE},
        {"too large an output", false,
         with(out.frame,
              [&](tagFrame& f) {
                  f.width = 8192;
                  f.height = 8192;
              }),
         RESULT_INVALID_IMAGE_RANGE},
        {"unknown format", true, with(in.frame, [](tagFrame& f) { f.format = ePixelFormat(99); }),
         RESULT_INVALID_COLOR_FORMAT},
    };
    for (const Refusal& r : refusals) {
        const DewarpResult got = r.input ? dw.SetInputFrame(&r.frame) : dw.SetOutputFrame(&r.frame);
        EXPECT_EQ(got, r.expected) << r.what;
        EXPECT_EQ(out.bytes, before) << r.what;
        EXPECT_EQ(dw.Update(), RESULT_SUCCESS) << r.what;
        EXPECT_EQ(out.bytes, before) << r.what;
    }
    EXPECT_EQ(dw.SetInputFrame(nullptr), RESULT_NULL_POINTER);
    EXPECT_EQ(dw.SetOutputFrame(nullptr), RESULT_NULL_POINTER);

    CDewarping none;
    EXPECT_EQ(none.SetInputFrame(&in.frame), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(none.SetOutputFrame(&out.frame), RESULT_NOT_INITIALIZED);
}

// Each side is whichever setter set it last; the tagBuffer setters keep their
// size lists, checked against the current input however it was set.
TEST(Frames, MixingTheTwoPairs) {
    PaddedFrame in(PIXEL_FORMAT_RGB24, 640, 480, 3, 0, 7);
    std::vector<unsigned char> outPixels(static_cast<std::size_t>(640) * 480 * 4);
    tagBuffer outBuf{outPixels.data(), 640, 480, 4};
    CDewarping dw;
    dw.Initialize();
    Configure(dw, {POSITION_CEILING, VIEW_QUAD, 1});
    ASSERT_EQ(dw.SetInputFrame(&in.frame), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputParams(&outBuf), RESULT_SUCCESS);  // 640 x 480 is on the list
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);

    // An input no list holds: the tagBuffer output setter refuses any size
    // for it, as it would for such a tagBuffer input.
    PaddedFrame odd(PIXEL_FORMAT_RGB24, 700, 500, 3, 0, 8);
    ASSERT_EQ(dw.SetInputFrame(&odd.frame), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetOutputParams(&outBuf), RESULT_INVALID_IMAGE_RANGE);

    // A tagFrame output after a tagBuffer input, and back to a tagBuffer
    // output of a size beyond its table limit: only the whole circle draws.
    std::vector<unsigned char> inPixels = Pattern(static_cast<std::size_t>(2560) * 2048 * 3, 9);
    tagBuffer bigIn{inPixels.data(), 2560, 2048, 3};
    ASSERT_EQ(dw.SetInputParams(&bigIn), RESULT_SUCCESS);
    PaddedFrame bigOut(PIXEL_FORMAT_RGBA, 2560, 2048, 4, 0, 10);
    ASSERT_EQ(dw.SetOutputFrame(&bigOut.frame), RESULT_SUCCESS);
    EXPECT_EQ(dw.Update(), RESULT_SUCCESS);  // a table of the output's own size
    tagBuffer bigOutBuf{bigOut.bytes.data(), 2560, 2048, 4};
    ASSERT_EQ(dw.SetOutputParams(&bigOutBuf), RESULT_SUCCESS);
    EXPECT_EQ(dw.Update(), RESULT_INVALID_IMAGE_RANGE);
    ASSERT_EQ(dw.SetViewType(VIEW_360), RESULT_SUCCESS);
    EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
}

}  // namespace
