// The footprint sums of area_pyramid.h by instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plan/sampling.h"
#include "remap/area_pyramid.h"
#include "remap/frame.h"

namespace dewarping {

// AreaRefine's whole loop compiled for AVX2, the sums of a footprint whose
// taps are consecutive (none clamped) and whose loads stay in their rows
// taken in vector registers: four pixels (sixteen bytes of a 1-byte plane)
// a load, widened to 16 bits, multiplied-and-added with the column weights,
// the rows weighted in 32 bits; the same sums, hence the same bytes. Only
// where CpuHasAvx2(); false, doing nothing, where AVX2 is not built in.
bool AreaRefineAvx2(const AreaPyramid& p, int planeIndex, const InputFrame& base,
                    SampleRule rule, const std::int32_t* xs, const std::int32_t* ys,
                    const std::uint32_t* footprints, bool chroma, std::ptrdiff_t n, int channels,
                    std::uint8_t* dst, int dstBpp);

}  // namespace dewarping
