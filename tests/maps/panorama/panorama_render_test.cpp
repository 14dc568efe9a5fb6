// End to end through CDewarping: an input frame whose pixels encode their own
// coordinates, rendered at quality 0 (nearest sampling) through Update, must
// decode back into exactly the table entries the layout step wrote. Entries
// outside the frame and the no-source pair decode as black, i.e. (0, 0).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dewarping.h"
#include "engine/engine.h"
#include "remap/packed_table.h"
#include "support/engine_access.h"

namespace {

using dewarping_test::EngineOf;

// Bytes 0 and 1: the low bits of x and y; byte 2: their high bits. Pixel
// (0, 0) encodes as black, which is also how the no-source pair renders.
void Encode(unsigned char *p, int x, int y) {
    p[0] = static_cast<unsigned char>(x & 0xFF);
    p[1] = static_cast<unsigned char>(y & 0xFF);
    p[2] = static_cast<unsigned char>((x >> 8) | ((y >> 8) << 4));
}

void Decode(const unsigned char *p, int &x, int &y) {
    x = p[0] | ((p[2] & 0x0F) << 8);
    y = p[1] | ((p[2] >> 4) << 8);
}

struct RenderCase {
    const char *name;
    ePosition position;
    int view;
    int inW, inH, inBpp;
    int outW, outH, outBpp;
    bool maxResolution;
};

std::ostream &operator<<(std::ostream &os, const RenderCase &c) { return os << c.name; }

class CoordinateFrame : public ::testing::TestWithParam<RenderCase> {};

TEST_P(CoordinateFrame, DecodesToTheTableEntries) {
    const RenderCase &c = GetParam();
    std::vector<unsigned char> in(static_cast<std::size_t>(c.inW) * c.inH * c.inBpp, 0x77);
    for (int y = 0; y < c.inH; ++y) {
        for (int x = 0; x < c.inW; ++x) {
            Encode(&in[(static_cast<std::size_t>(y) * c.inW + x) * c.inBpp], x, y);
        }
    }
    std::vector<unsigned char> out(static_cast<std::size_t>(c.outW) * c.outH * c.outBpp, 0xAB);
    tagBuffer inBuf{in.data(), c.inW, c.inH, c.inBpp};
    tagBuffer outBuf{out.data(), c.outW, c.outH, c.outBpp};

    CDewarping dw;
    dw.Initialize();
    if (c.maxResolution) dw.SetCameraMaxResolution(2560, 2048);
    dw.SetCameraPosition(c.position);
    dw.SetViewQuality(0);
    ASSERT_EQ(dw.SetInputParams(&inBuf), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputParams(&outBuf), RESULT_SUCCESS);
    dw.SetViewType(VIEW_360);
    dewarping::DewarpEngine *e = EngineOf(dw);
    e->viewType = c.view;  // as a preset does for views SetViewType refuses
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    ASSERT_TRUE(e->remap.ready);

    const dewarping::RemapTable &t = e->remap;
    int samples = 0;
    for (int r = 0; r < c.outH; ++r) {
        for (int col = 0; col < c.outW; ++col) {
            const std::size_t i = static_cast<std::size_t>(r) * c.outW + col;
            int wantX = t.xTable[i], wantY = t.yTable[i];
            if (wantX < 0 || wantX >= c.inW || wantY < 0 || wantY >= c.inH) wantX = wantY = 0;
            samples += wantX != 0 || wantY != 0;
            int x = -1, y = -1;
            Decode(&out[i * c.outBpp], x, y);
            ASSERT_EQ(x, wantX) << "output (" << col << ", " << r << ")";
            ASSERT_EQ(y, wantY) << "output (" << col << ", " << r << ")";
            if (c.outBpp == 4) {
                ASSERT_EQ(out[i * 4 + 3], 255);
            }
        }
    }
    // Real samples, not only black (the overview alone is a ninth of 360 + 8).
    EXPECT_GT(samples, c.outW * c.outH / 20);

    // Ready: a second Update only renders, so a changed entry shows as is
    // (packed again, as the library does after every change to the entries).
    const std::size_t probe = static_cast<std::size_t>(c.outH / 4) * c.outW + c.outW / 2;
    e->remap.xTable[probe] = 5;
    e->remap.yTable[probe] = 7;
    dewarping::Repack(e->remap);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    int x = -1, y = -1;
    Decode(&out[probe * c.outBpp], x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Views, CoordinateFrame,
    ::testing::Values(RenderCase{"ceiling double panorama", POSITION_CEILING, VIEW_DOUBLE_PANORAMA,
                                 1280, 960, 3, 1024, 768, 3, false},
                      RenderCase{"floor double panorama", POSITION_FLOOR, VIEW_DOUBLE_PANORAMA, 640,
                                 480, 4, 640, 480, 4, false},
                      RenderCase{"stretched double panorama", POSITION_CEILING,
                                 VIEW_DOUBLE_PANORAMA, 1920, 1080, 3, 1280, 960, 4, true},
                      RenderCase{"wall single panorama", POSITION_WALL, VIEW_SINGLE_PANORAMA, 1280,
                                 720, 3, 960, 720, 3, false},
                      RenderCase{"stretched wall single panorama", POSITION_WALL,
                                 VIEW_SINGLE_PANORAMA, 1920, 1080, 4, 1280, 960, 3, true},
                      RenderCase{"360 + 3 overview", POSITION_CEILING, VIEW_360_3RECT, 1280, 960, 3,
                                 1280, 960, 4, false},
                      RenderCase{"360 + 8 overview", POSITION_FLOOR, VIEW_360_8RECT, 1920, 1080, 3,
                                 1280, 960, 3, false},
                      RenderCase{"wall panorama + 2", POSITION_WALL, VIEW_PANORAMA_2RECT, 1280, 720,
                                 3, 1280, 720, 3, false},
                      RenderCase{"wall panorama + 3", POSITION_WALL, VIEW_PANORAMA_3RECT, 1920,
                                 1080, 4, 1280, 960, 4, false}));

// A view whose grid leaves columns over, built after one that covered the
// whole output: the left-over columns render black, not the earlier view.
TEST(CoordinateFrameViews, NoStaleColumnsAfterAViewChange) {
    const int inW = 1280, inH = 960, outW = 1280, outH = 960;
    std::vector<unsigned char> in(static_cast<std::size_t>(inW) * inH * 3);
    for (int y = 0; y < inH; ++y) {
        for (int x = 0; x < inW; ++x)
            Encode(&in[(static_cast<std::size_t>(y) * inW + x) * 3], x, y);
    }
    std::vector<unsigned char> out(static_cast<std::size_t>(outW) * outH * 3, 0xAB);
    tagBuffer inBuf{in.data(), inW, inH, 3};
    tagBuffer outBuf{out.data(), outW, outH, 3};
    CDewarping dw;
    dw.Initialize();
    dw.SetCameraPosition(POSITION_CEILING);
    dw.SetViewQuality(0);
    ASSERT_EQ(dw.SetInputParams(&inBuf), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputParams(&outBuf), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetViewType(VIEW_DOUBLE_PANORAMA), RESULT_SUCCESS);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    int x = 0, y = 0;
    Decode(&out[(static_cast<std::size_t>(100) * outW + 1279) * 3], x, y);
    ASSERT_NE(x, 0);  // the panorama samples the last column

    dewarping::DewarpEngine *e = EngineOf(dw);
    e->viewType = VIEW_360_8RECT;  // cells 426 wide: columns 1278, 1279 are left over
    e->remap.ready = false;
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    for (int r = 0; r < outH; ++r) {
        for (int c : {1278, 1279}) {
            const unsigned char *p = &out[(static_cast<std::size_t>(r) * outW + c) * 3];
            ASSERT_EQ(p[0] | p[1] | p[2], 0) << "(" << c << ", " << r << ")";
        }
    }
}

}  // namespace
