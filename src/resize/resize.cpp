// Image resize by nearest pixel or bilinearly, for any pair of sizes.
//
// Both paths first build per-column and per-row tables in floating point,
// then run integer work per pixel. Nearest aligns pixel corners: output
// column x reads input column floor(x / scale). Bilinear aligns pixel
// centres: output column x sits at input position (x + 0.5) / scale - 0.5,
// whose two neighbours get weights in 1/2048 (11 fraction bits). A row is
// first resized horizontally into 32-bit sums (weight 2048 per unit), then
// two such rows are blended vertically:
//   t = (b * (H >> 4)) >> 16  for each of the two rows,
//   out = (t0 + t1 + 2) >> 2,
// i.e. 22 fraction bits brought down to bytes in steps that keep every
// product inside 32 bits, rounded half up at the end. Since the source row
// never decreases from one output row to the next, the two horizontally
// resized rows of the previous output row are kept and reused.
//
// Positions before the first pixel take the first pixel (weight 0 on the
// missing neighbour); from the column whose right neighbour would lie past
// the last pixel on, the last pixel is taken alone and its neighbour is not
// read. Rows are clamped into the image the same way.
#include "resize/resize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace dewarping {
namespace {

constexpr int kCoefBits = 11;
constexpr int kCoefOne = 1 << kCoefBits;  // 2048: weight of a whole pixel
// The vertical blend: drop 4 bits of the horizontal sum, 16 after the
// multiply, and the last 2 with a rounding half.
constexpr int kVerticalPreShift = 4;
constexpr int kVerticalPostShift = 16;
constexpr int kFinalShift = 2;
constexpr int kFinalRound = 1 << (kFinalShift - 1);
constexpr std::size_t kRowAlignElements = 16;

// Nearest integer, halves away from zero.
int Nint(double v) { return static_cast<int>(std::lround(v)); }

std::int32_t Coefficient(float weight) {
    const long c = std::lround(static_cast<double>(weight) * kCoefOne);
    return static_cast<std::int32_t>(std::clamp<long>(c, std::numeric_limits<std::int16_t>::min(),
                                                      std::numeric_limits<std::int16_t>::max()));
}

std::size_t RoundUpToRowAlign(std::size_t n) {
    return (n + kRowAlignElements - 1) / kRowAlignElements * kRowAlignElements;
}

// Scratch of the bilinear path in one allocation. The coefficient pairs
// hold values limited to the signed 16-bit range.
struct BilinearScratch {
    std::int32_t* columnIndex;  // per output element: source element index
    std::int32_t* columnCoef;   // per output element: a0, a1
    std::int32_t* rowIndex;     // per output row: source row, unclamped
    std::int32_t* rowCoef;      // per output row: b0, b1
    std::int32_t* rows[2];      // horizontally resized rows r0 and r1
};

// Horizontal pass of one source row into h: elements before `twoTapEnd`
// blend two neighbours, the rest take their own pixel at full weight.
void ResizeHorizontalPass(const std::uint8_t* row, const BilinearScratch& s, int elements,
                          int twoTapEnd, int bytesPerPixel, std::int32_t* h) {
    int j = 0;
    for (; j < twoTapEnd; ++j) {
        const std::int32_t e = s.columnIndex[j];
        h[j] = row[e] * s.columnCoef[2 * j] + row[e + bytesPerPixel] * s.columnCoef[2 * j + 1];
    }
    for (; j < elements; ++j) h[j] = row[s.columnIndex[j]] * kCoefOne;
}

}  // namespace

bool ResizeNearest(const std::uint8_t* input, int inputWidth, int inputHeight, int bytesPerPixel,
                   std::uint8_t* output, double scaleX, double scaleY) {
    const int outWidth = Nint(inputWidth * scaleX);
    const int outHeight = Nint(inputHeight * scaleY);
    const double ix = 1.0 / scaleX;
    const double iy = 1.0 / scaleY;

    std::vector<std::int32_t> columnOffset;
    try {
        columnOffset.resize(static_cast<std::size_t>(outWidth));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int x = 0; x < outWidth; ++x) {
        const int sx = std::min(static_cast<int>(std::floor(x * ix)), inputWidth - 1);
        columnOffset[x] = sx * bytesPerPixel;
    }

    const std::size_t inStride = static_cast<std::size_t>(inputWidth) * bytesPerPixel;
    const std::size_t outStride = static_cast<std::size_t>(outWidth) * bytesPerPixel;
    for (int y = 0; y < outHeight; ++y) {
        const int sy = std::min(static_cast<int>(std::floor(y * iy)), inputHeight - 1);
        const std::uint8_t* src = input + static_cast<std::size_t>(sy) * inStride;
        std::uint8_t* dst = output + static_cast<std::size_t>(y) * outStride;
        for (int x = 0; x < outWidth; ++x) {
            const std::uint8_t* p = src + columnOffset[x];
            for (int k = 0; k < bytesPerPixel; ++k) dst[k] = p[k];
            dst += bytesPerPixel;
        }
    }
    return true;
}

bool ResizeBilinear(const std::uint8_t* input, int inputWidth, int inputHeight, int bytesPerPixel,
                    std::uint8_t* output, double scaleX, double scaleY) {
    const int outWidth = Nint(inputWidth * scaleX);
    const int outHeight = Nint(inputHeight * scaleY);
    const double ix = 1.0 / scaleX;
    const double iy = 1.0 / scaleY;
    const int elements = outWidth * bytesPerPixel;
    const std::size_t rowElements = RoundUpToRowAlign(static_cast<std::size_t>(elements));

    std::vector<std::int32_t> memory;
    try {
        memory.resize(3 * static_cast<std::size_t>(elements) +
                      3 * static_cast<std::size_t>(outHeight) + 2 * rowElements);
    } catch (const std::bad_alloc&) {
        return false;
    }
    BilinearScratch s;
    s.columnIndex = memory.data();
    s.columnCoef = s.columnIndex + elements;
    s.rowIndex = s.columnCoef + 2 * static_cast<std::size_t>(elements);
    s.rowCoef = s.rowIndex + outHeight;
    s.rows[0] = s.rowCoef + 2 * static_cast<std::size_t>(outHeight);
    s.rows[1] = s.rows[0] + rowElements;

    // Columns. xmax: the first output column whose right neighbour would lie
    // outside the row; from there on only the pixel itself is read.
    int xmax = outWidth;
    for (int dx = 0; dx < outWidth; ++dx) {
        float fx = static_cast<float>((dx + 0.5) * ix - 0.5);
        int sx = static_cast<int>(std::floor(fx));
        fx -= static_cast<float>(sx);
        if (sx < 0) {
            sx = 0;
            fx = 0.0f;
        }
        if (sx + 1 >= inputWidth) {
            xmax = std::min(xmax, dx);
            sx = inputWidth - 1;
            fx = 0.0f;
        }
        const std::int32_t a0 = Coefficient(1.0f - fx);
        const std::int32_t a1 = Coefficient(fx);
        for (int k = 0; k < bytesPerPixel; ++k) {
            const int j = dx * bytesPerPixel + k;
            s.columnIndex[j] = sx * bytesPerPixel + k;
            s.columnCoef[2 * j] = a0;
            s.columnCoef[2 * j + 1] = a1;
        }
    }

    // Rows: the source row stays unclamped here; the clamp comes per row.
    for (int dy = 0; dy < outHeight; ++dy) {
        float fy = static_cast<float>((dy + 0.5) * iy - 0.5);
        const int sy = static_cast<int>(std::floor(fy));
        fy -= static_cast<float>(sy);
        s.rowIndex[dy] = sy;
        s.rowCoef[2 * dy] = Coefficient(1.0f - fy);
        s.rowCoef[2 * dy + 1] = Coefficient(fy);
    }

    const std::size_t inStride = static_cast<std::size_t>(inputWidth) * bytesPerPixel;
    const int twoTapEnd = xmax * bytesPerPixel;
    auto pass = [&](int row, std::int32_t* h) {
        ResizeHorizontalPass(input + static_cast<std::size_t>(row) * inStride, s, elements,
                             twoTapEnd, bytesPerPixel, h);
    };
    int previous0 = -1;  // rows held by rows[0] and rows[1]; none at the start
    int previous1 = -1;
    for (int dy = 0; dy < outHeight; ++dy) {
        const int sy = s.rowIndex[dy];
        const int r0 = std::clamp(sy, 0, inputHeight - 1);
        const int r1 = std::clamp(sy + 1, 0, inputHeight - 1);
        if (r0 == previous0 || r0 == previous1) {
            if (r0 != previous0) {
                std::copy(s.rows[1], s.rows[1] + elements, s.rows[0]);
            }
            if (r1 != previous1) pass(r1, s.rows[1]);
        } else {
            pass(r0, s.rows[0]);
            pass(r1, s.rows[1]);
        }
        previous0 = r0;
        previous1 = r1;

        const std::int32_t b0 = s.rowCoef[2 * dy];
        const std::int32_t b1 = s.rowCoef[2 * dy + 1];
        const std::int32_t* h0 = s.rows[0];
        const std::int32_t* h1 = s.rows[1];
        std::uint8_t* dst = output + static_cast<std::size_t>(dy) * elements;
        for (int j = 0; j < elements; ++j) {
            const std::int32_t t0 = (b0 * (h0[j] >> kVerticalPreShift)) >> kVerticalPostShift;
            const std::int32_t t1 = (b1 * (h1[j] >> kVerticalPreShift)) >> kVerticalPostShift;
            dst[j] = static_cast<std::uint8_t>((t0 + t1 + kFinalRound) >> kFinalShift);
        }
    }
    return true;
}

DewarpResult ResizeImage(const tagBuffer* source, tagBuffer* destination, int bilinear) {
    // Without the descriptors there is nothing to read the checks from.
    if (source == nullptr || destination == nullptr) return RESULT_NULL_POINTER;
    if (source->bytesPerPixel != destination->bytesPerPixel) return RESULT_INVALID_COLOR_FORMAT;
    const int bpp = source->bytesPerPixel;
    if (bpp < 1 || bpp > 4) return RESULT_INVALID_IMAGE_RANGE;
    if (source->pixels == nullptr) return RESULT_NULL_POINTER;
    if (destination->pixels == nullptr) return RESULT_NULL_POINTER;

    // Sizes: positive, and every byte count of either image addressable with
    // the 32-bit element indices of the tables.
    const int inW = source->width, inH = source->height;
    const int outW = destination->width, outH = destination->height;
    if (inW <= 0 || inH <= 0 || outW <= 0 || outH <= 0) return RESULT_INVALID_IMAGE_RANGE;
    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
    const std::int64_t inBytes = static_cast<std::int64_t>(inW) * inH * bpp;
    const std::int64_t outBytes = static_cast<std::int64_t>(outW) * outH * bpp;
    if (inBytes > kLimit || outBytes > kLimit) return RESULT_INVALID_IMAGE_RANGE;

    const double scaleX = static_cast<double>(outW) / inW;
    const double scaleY = static_cast<double>(outH) / inH;
    // The paths derive the output size from the factors; it must give back
    // the buffer's size, or they would write past it.
    if (Nint(inW * scaleX) != outW || Nint(inH * scaleY) != outH) {
        return RESULT_INVALID_IMAGE_RANGE;
    }
    const bool done =
        bilinear != 0
            ? ResizeBilinear(source->pixels, inW, inH, bpp, destination->pixels, scaleX, scaleY)
            : ResizeNearest(source->pixels, inW, inH, bpp, destination->pixels, scaleX, scaleY);
    return done ? RESULT_SUCCESS : RESULT_INVALID_IMAGE_RANGE;
}

}  // namespace dewarping
