// Finding a fisheye lens's image circle in one frame: the bright disc that
// the lens draws on the sensor, surrounded by the dark of the unlit sensor.
// Works on one 8-bit plane (a grey or Y plane, one byte of packed pixels, or
// the average of the first three bytes of RGB-like pixels); knows no engine,
// no lens model and no view.
//
// Coordinates are input pixel positions as everywhere else in the library:
// (x, y) with whole numbers names the centre of pixel (x, y), y grows
// downward, so a circle drawn symmetrically in a W x H frame has its centre
// at ((W - 1) / 2, (H - 1) / 2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dewarping {

// How a pixel's value is read from its bytes.
enum class PlaneRead {
    kByte,           // the byte at byteOffset within the pixel
    kAverageOfThree  // (b0 + b1 + b2) / 3: luma enough for RGB, BGR, RGBA, ...
};

// One plane of 8-bit samples, read-only. Only the first width * bytesPerPixel
// bytes of each row are read; the stride padding behind them never is.
struct CirclePlane {
    const std::uint8_t* pixels = nullptr;  // first byte of the top row
    std::ptrdiff_t rowStride = 0;          // bytes from one row to the next, >= width * bpp
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;  // 1 .. 16; 1 for grey or Y planes
    PlaneRead read = PlaneRead::kByte;
    int byteOffset = 0;  // kByte: which byte of a pixel, 0 .. bytesPerPixel - 1
};

enum class CircleStatus {
    kFound,
    kInvalidPlane,    // null pixels, a side below 32, a short stride, bad bytes per pixel or byte
    kUniformFrame,    // no contrast at all: nothing to find
    kNoDarkSurround,  // the frame's corners and border are not a dark surround
    kNoCircle         // a surround, but its boundary is no circle (too few rim points agree)
};

struct ImageCircle {
    double centerX = 0;
    double centerY = 0;
    double radius = 0;
    // 0 .. 1: the share of the visible rim that fits the circle, times a
    // contrast score across the rim, times a fit-residual score.
    double confidence = 0;
};

struct CircleSearch {
    CircleStatus status = CircleStatus::kInvalidPlane;
    ImageCircle circle;  // meaningful only with kFound
};

// Finds the image circle. Single-threaded; allocates a box-averaged working
// copy (at most 512 samples on the long side, unless the frame is a strip
// narrower than 32 samples of that size). About 7 ms for a 2992 x 2992 grey
// plane, 15 ms for RGB pixels averaged.
CircleSearch FindImageCircle(const CirclePlane& plane);

}  // namespace dewarping
