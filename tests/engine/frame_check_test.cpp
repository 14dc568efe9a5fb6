// The checks a tagFrame must pass, as a table of records that break one rule
// each, built from a valid frame of every format.
#include "engine/frame_check.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using dewarping::CheckFrameRecord;
using dewarping::FrameRole;
using dewarping::FramesOverlap;

// A frame of the format over one buffer, planes back to back, each row padded
// by pad bytes.
struct HostFrame {
    // Owns the memory that frame.planes points into, so it must not be resized afterwards. Moving
    // a HostFrame keeps the pointers valid; a copy's planes would still point into the original's
    // buffer.
    std::vector<unsigned char> bytes;
    tagFrame frame{};
};

HostFrame MakeFrame(ePixelFormat format, int width, int height, int pad) {
    HostFrame h;
    h.frame.width = width;
    h.frame.height = height;
    h.frame.format = format;
    std::size_t offsets[3] = {};
    // Two passes, because the planes can only be pointed into the buffer once its full size is
    // known. For I420 at 16 x 16 without padding the offsets are 0, 256 and 320, and the total is
    // 384.
    std::size_t total = 0;
    for (int k = 0; k < dewarping::PlaneCount(format); ++k) {
        const auto e = dewarping::PlaneExtentOf(format, width, height, k);
        h.frame.strides[k] = e.rowBytes + pad;
        offsets[k] = total;
        total += static_cast<std::size_t>(h.frame.strides[k]) * e.rows;
    }
    h.bytes.assign(total, 0);
    for (int k = 0; k < dewarping::PlaneCount(format); ++k) {
        h.frame.planes[k] = h.bytes.data() + offsets[k];
    }
    return h;
}

const ePixelFormat kFormats[] = {PIXEL_FORMAT_RGB24, PIXEL_FORMAT_BGR24, PIXEL_FORMAT_RGBA,
                                 PIXEL_FORMAT_BGRA,  PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_NV12,
                                 PIXEL_FORMAT_I420};

TEST(FrameCheck, PlaneExtentsOfEveryFormat) {
    struct Case {
        ePixelFormat format;
        int planes;
        dewarping::PlaneExtent extents[3];
    };
    // A 640 x 480 frame.
    const Case cases[] = {
        {PIXEL_FORMAT_RGB24, 1, {{1920, 480}, {}, {}}},
        {PIXEL_FORMAT_BGRA, 1, {{2560, 480}, {}, {}}},
        {PIXEL_FORMAT_GRAY8, 1, {{640, 480}, {}, {}}},
        {PIXEL_FORMAT_NV12, 2, {{640, 480}, {640, 240}, {}}},
        {PIXEL_FORMAT_I420, 3, {{640, 480}, {320, 240}, {320, 240}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dewarping::PlaneCount(c.format), c.planes) << c.format;
        // Goes through all three slots even for fewer planes: past the last one the extent must be
        // zero. The second NV12 plane has 640 bytes per row, 320 pairs of U and V.
        for (int k = 0; k < 3; ++k) {
            const auto e = dewarping::PlaneExtentOf(c.format, 640, 480, k);
            EXPECT_EQ(e.rowBytes, c.extents[k].rowBytes) << c.format << " plane " << k;
            EXPECT_EQ(e.rows, c.extents[k].rows) << c.format << " plane " << k;
        }
    }
}

TEST(FrameCheck, ValidFramesOfEveryFormatPass) {
    for (ePixelFormat format : kFormats) {
        for (int pad : {0, 1, 64}) {
            // 16 is the smallest width that passes, as 15 is refused below. A pad of 1 shows that
            // strides need no alignment.
            HostFrame h = MakeFrame(format, 16, 16, pad);
            EXPECT_EQ(CheckFrameRecord(&h.frame, FrameRole::kInput), RESULT_SUCCESS) << format;
            EXPECT_EQ(CheckFrameRecord(&h.frame, FrameRole::kOutput), RESULT_SUCCESS) << format;
        }
    }
    // Unused planes are not looked at.
    HostFrame h = MakeFrame(PIXEL_FORMAT_RGB24, 32, 32, 0);
    // On a plane in use, a negative stride would be refused, and so would a range running past the
    // top of the address space.
    h.frame.strides[1] = -5;
    h.frame.planes[2] = reinterpret_cast<unsigned char*>(UINTPTR_MAX);
    EXPECT_EQ(CheckFrameRecord(&h.frame, FrameRole::kInput), RESULT_SUCCESS);
}

TEST(FrameCheck, EachBrokenRuleHasItsCode) {
    struct Case {
        const char* what;
        ePixelFormat format;
        // Changes the record after the buffer was built, so the two may no longer agree. The check
        // has to judge the record alone, without reading pixels.
        std::function<void(tagFrame&)> breakIt;
        FrameRole role;
        DewarpResult expected;
    };
    // Some records break a second rule as a side effect, which fixes the order of checks. At width
    // 8192 or 17 the stride is still 16, yet the size error must win. 8192 * 4096 is 33554432
    // pixels, over the output limit of 33177600, although neither side is too long by itself. The
    // I420 chroma row needs 16 / 2 = 8 bytes, so a stride of 7 is one short.
    const Case cases[] = {
        {"unknown format 0", PIXEL_FORMAT_RGB24, [](tagFrame& f) { f.format = ePixelFormat(0); },
         FrameRole::kInput, RESULT_INVALID_COLOR_FORMAT},
        {"unknown format 8", PIXEL_FORMAT_RGB24, [](tagFrame& f) { f.format = ePixelFormat(8); },
         FrameRole::kInput, RESULT_INVALID_COLOR_FORMAT},
        {"unknown matrix", PIXEL_FORMAT_NV12, [](tagFrame& f) { f.matrix = eColorMatrix(2); },
         FrameRole::kInput, RESULT_INVALID_COLOR_FORMAT},
        {"unknown range", PIXEL_FORMAT_NV12, [](tagFrame& f) { f.range = eColorRange(-1); },
         FrameRole::kOutput, RESULT_INVALID_COLOR_FORMAT},
        {"too narrow", PIXEL_FORMAT_RGB24, [](tagFrame& f) { f.width = 15; },
         FrameRole::kInput, RESULT_INVALID_IMAGE_RANGE},
        {"too high", PIXEL_FORMAT_GRAY8, [](tagFrame& f) { f.height = 8193; },
         FrameRole::kInput, RESULT_INVALID_IMAGE_RANGE},
        {"negative width", PIXEL_FORMAT_GRAY8, [](tagFrame& f) { f.width = INT_MIN; },
         FrameRole::kOutput, RESULT_INVALID_IMAGE_RANGE},
        {"output over 7680 x 4320 pixels", PIXEL_FORMAT_GRAY8,
         [](tagFrame& f) { f.width = 8192; f.height = 4096; }, FrameRole::kOutput,
         RESULT_INVALID_IMAGE_RANGE},
        {"odd NV12 width", PIXEL_FORMAT_NV12, [](tagFrame& f) { f.width = 17; },
         FrameRole::kInput, RESULT_INVALID_IMAGE_RANGE},
        {"odd I420 height", PIXEL_FORMAT_I420, [](tagFrame& f) { f.height = 17; },
         FrameRole::kOutput, RESULT_INVALID_IMAGE_RANGE},
        {"null luma plane", PIXEL_FORMAT_NV12, [](tagFrame& f) { f.planes[0] = nullptr; },
         FrameRole::kInput, RESULT_NULL_POINTER},
        {"null V plane", PIXEL_FORMAT_I420, [](tagFrame& f) { f.planes[2] = nullptr; },
         FrameRole::kOutput, RESULT_NULL_POINTER},
        {"stride one byte short", PIXEL_FORMAT_RGBA, [](tagFrame& f) { f.strides[0] -= 1; },
         FrameRole::kInput, RESULT_INVALID_INPUT},
        {"chroma stride short", PIXEL_FORMAT_I420, [](tagFrame& f) { f.strides[1] = 7; },
         FrameRole::kInput, RESULT_INVALID_INPUT},
        {"negative stride", PIXEL_FORMAT_GRAY8, [](tagFrame& f) { f.strides[0] = -16; },
         FrameRole::kOutput, RESULT_INVALID_INPUT},
        {"range wraps the address space", PIXEL_FORMAT_RGB24,
         [](tagFrame& f) {
             // The pointer alone would not do: with the normal stride of 48 the plane takes 768
             // bytes, which fit in the 1000 left. The huge stride carries the later rows past the
             // end.
             f.strides[0] = INT_MAX;
             f.planes[0] = reinterpret_cast<unsigned char*>(UINTPTR_MAX - 1000);
         },
         FrameRole::kInput, RESULT_INVALID_INPUT},
    };
    for (const Case& c : cases) {
        // The unbroken 16 x 16 frame passes in both roles, so the code returned comes from what
        // breakIt changed.
        HostFrame h = MakeFrame(c.format, 16, 16, 0);
        c.breakIt(h.frame);
        EXPECT_EQ(CheckFrameRecord(&h.frame, c.role), c.expected) << c.what;
    }
    EXPECT_EQ(CheckFrameRecord(nullptr, FrameRole::kInput), RESULT_NULL_POINTER);
}

TEST(FrameCheck, OverlapOfAnyPlanePair) {
    HostFrame in = MakeFrame(PIXEL_FORMAT_I420, 32, 32, 8);
    HostFrame out = MakeFrame(PIXEL_FORMAT_NV12, 32, 32, 8);
    EXPECT_FALSE(FramesOverlap(in.frame, out.frame));

    // The output's chroma plane inside the input's V plane.
    tagFrame bad = out.frame;
    // Plane 1 of one frame meets plane 2 of the other, so comparing only planes of equal index
    // would miss it.
    bad.planes[1] = in.frame.planes[2] + 3;
    EXPECT_TRUE(FramesOverlap(in.frame, bad));

    // Touching ranges do not overlap: a plane ends where its last row's
    // bytes end, so an output may start right after them.
    tagFrame gray{};
    gray.width = 16;
    gray.height = 16;
    gray.format = PIXEL_FORMAT_GRAY8;
    gray.strides[0] = 16;
    // Room for the 32 x 32 luma plane, 1024 bytes, followed directly by the 16 x 16 grey one, 256
    // bytes.
    std::vector<unsigned char> buffer(32 * 31 + 32 + 256);
    tagFrame luma = gray;
    luma.width = 32;
    luma.height = 32;
    luma.strides[0] = 32;
    luma.planes[0] = buffer.data();
    gray.planes[0] = buffer.data() + 32 * 31 + 32;
    EXPECT_FALSE(FramesOverlap(luma, gray));
    // Now starts at byte 1023, the luma plane's last, so a single shared byte already counts as
    // overlap.
    gray.planes[0] -= 1;
    EXPECT_TRUE(FramesOverlap(luma, gray));
}

}  // namespace
