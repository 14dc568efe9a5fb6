// Stand-alone image resize, nearest or bilinear, 1 to 4 bytes per pixel.
// Every byte of a pixel is treated alike, a fourth one included.
#pragma once

#include <cstdint>

#include "dewarping.h"

namespace dewarping {

// Checks and runs the resize. Needs no engine state.
DewarpResult ResizeImage(const tagBuffer* source, tagBuffer* destination, int bilinear);

// Both fill an output of nint(inputWidth * scaleX) x nint(inputHeight * scaleY)
// pixels of bytesPerPixel bytes (rows packed). They return false, having
// written nothing, when their scratch memory cannot be allocated.
//
// Nearest: pixel corners aligned, output column x reads input column
// floor(x / scaleX), clamped to the last column; rows alike.
bool ResizeNearest(const std::uint8_t* input, int inputWidth, int inputHeight, int bytesPerPixel,
                   std::uint8_t* output, double scaleX, double scaleY);
// Bilinear: pixel centres aligned, coefficients in 1/2048, horizontally
// resized rows cached between output rows.
bool ResizeBilinear(const std::uint8_t* input, int inputWidth, int inputHeight, int bytesPerPixel,
                    std::uint8_t* output, double scaleX, double scaleY);

}  // namespace dewarping
