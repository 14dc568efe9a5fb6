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

}  // namespace dewarping
