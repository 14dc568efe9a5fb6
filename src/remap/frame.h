// Plain descriptions of the host's frames as the passes see them: one plane
// of interleaved 8-bit channels, rows `stride` bytes apart. A kernel walks an
// output row and reads input rows through the stride, so padded rows and
// other layouts need no change to its loops. Offsets into a plane are
// std::ptrdiff_t: a frame may hold more than 2^31 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dewarping {

template <class Byte>
struct Plane {
    Byte* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;  // interleaved channels, one byte each
    // Bytes from the start of one row to the next, at least width *
    // bytesPerPixel; 0 stands for exactly that (rows packed without gaps).
    std::ptrdiff_t stride = 0;
    // The value of each channel where there is no source; the input's black
    // is what its corner pixel (0, 0) reads as under the composite rules.
    std::uint8_t black[4] = {0, 0, 0, 0};

    std::ptrdiff_t RowStride() const {
        return stride != 0 ? stride : static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
    }
    Byte* Row(int row) const { return pixels + row * RowStride(); }
};

using InputFrame = Plane<const std::uint8_t>;  // read only
using OutputFrame = Plane<std::uint8_t>;

// Pixel formats of a whole frame. Packed ones use plane 0 only; NV12 has a Y
// plane and an interleaved U, V plane, I420 a Y, a U and a V plane; chroma
// planes are half the width and height, each sample sited at the centre of
// a 2 x 2 block of luma pixels.
enum class FrameFormat { kRgb24, kBgr24, kRgba, kBgra, kGray8, kNv12, kI420 };

constexpr int kFrameFormatCount = 7;

// Planes a format has: 1, 2 or 3.
constexpr int PlaneCount(FrameFormat f) {
    return f == FrameFormat::kNv12 ? 2 : f == FrameFormat::kI420 ? 3 : 1;
}

// Bytes per pixel of plane `plane` of a format.
constexpr int PlaneBytesPerPixel(FrameFormat f, int plane) {
    switch (f) {
        case FrameFormat::kRgb24:
        case FrameFormat::kBgr24:
            return 3;
        case FrameFormat::kRgba:
        case FrameFormat::kBgra:
            return 4;
        case FrameFormat::kNv12:
            return plane == 0 ? 1 : 2;
        case FrameFormat::kGray8:
        case FrameFormat::kI420:
            break;
    }
    return 1;
}

constexpr bool IsYuv(FrameFormat f) { return f == FrameFormat::kNv12 || f == FrameFormat::kI420; }
constexpr bool IsPacked(FrameFormat f) {
    return f == FrameFormat::kRgb24 || f == FrameFormat::kBgr24 || f == FrameFormat::kRgba ||
           f == FrameFormat::kBgra;
}
// Byte of red in a packed pixel (blue sits at 2 - RedIndex).
constexpr int RedIndex(FrameFormat f) {
    return f == FrameFormat::kBgr24 || f == FrameFormat::kBgra ? 2 : 0;
}

// A frame of any format: planes[0 .. PlaneCount) are set, the chroma planes at
// (width + 1) / 2 x (height + 1) / 2. Each plane carries its own black (Y 16
// or 0 by range, U and V 128, RGB and grey 0).
template <class Byte>
struct Image {
    FrameFormat format = FrameFormat::kRgb24;
    int width = 0;  // luma / pixel size
    int height = 0;
    Plane<Byte> planes[3];
};

using InputImage = Image<const std::uint8_t>;
using OutputImage = Image<std::uint8_t>;

}  // namespace dewarping
