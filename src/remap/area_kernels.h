// The footprint sums of area_pyramid.h by instruction set.
#pragma once

#include <cstdint>

#include "plan/sampling.h"
#include "remap/area_pyramid.h"
#include "remap/frame.h"

namespace dewarping {

// The weighted sums of channels [0, channels) over nx x ny taps of level f:
// columns x0 .. x0 + nx - 1 (consecutive, none clamped) weighing wx, rows
// iy[] weighing wy. False, writing nothing, where this set cannot (the
// caller then takes the plain loop); the same sums where it can. Only where
// CpuHasAvx2().
bool AreaSumsAvx2(const InputFrame& f, int channels, int x0, int nx, const int* wx,
                  const int* iy, const int* wy, int ny, std::int32_t* sums);

// AreaRefine's whole loop compiled for AVX2 with these sums inline: the same
// bytes. False, doing nothing, where AVX2 is not built in.
bool AreaRefineAvx2(const AreaPyramid& p, int planeIndex, const InputFrame& base,
                    SampleRule rule, const std::int32_t* xs, const std::int32_t* ys,
                    const std::uint32_t* footprints, bool chroma, std::ptrdiff_t n, int channels,
                    std::uint8_t* dst, int dstBpp);

}  // namespace dewarping
