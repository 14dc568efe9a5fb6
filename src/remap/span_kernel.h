// The record every remap pass shares with its kernels, and the choice of a
// span kernel: the routine that samples a run of consecutive table entries
// into consecutive output pixels. Each kind exists for the four pairs of 3
// and 4 bytes per pixel, as plain C++ and, on x86-64 processors that have it,
// as AVX2; both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "remap/frame.h"
#include "remap/remap_table.h"

namespace dewarping {

// The shared, read-only record of one pass. Frames are rows packed without
// gaps; the table's row stride is the output width.
struct RemapParams {
    const std::uint8_t* inputPixels;
    int inputWidth;          // pixels, >= 1
    int inputHeight;         // pixels, >= 1
    int inputBytesPerPixel;  // 3 or 4
    std::uint8_t* outputPixels;
    int outputWidth;
    int outputHeight;
    int outputBytesPerPixel;  // 3 or 4
    const RemapTable* table;
};

// Samples n entries xs[0..n), ys[0..n) into n output pixels from dst on.
using SpanKernel = void (*)(const RemapParams& params, const std::int32_t* xs,
                            const std::int32_t* ys, std::ptrdiff_t n, std::uint8_t* dst);

enum class SpanKind {
    kNearest,       // composite and double panorama, whole pixels
    kBilinear,      // composite and double panorama, 1/32 pixel
    kWallNearest,   // wall panorama, raw whole pixels
    kWallBilinear,  // wall panorama, raw 1/32 pixel
};

enum class KernelIsa { kScalar, kAvx2 };

// True when this processor (and operating system) can run the AVX2 kernels.
bool CpuHasAvx2();

// The fastest variant this processor runs, for a bpp pair (3 or 4 each).
SpanKernel PickSpanKernel(SpanKind kind, int inBpp, int outBpp);

// A given instruction set's variant; nullptr when it is not built or not
// supported here. Tests compare the variants byte for byte.
SpanKernel PickSpanKernel(SpanKind kind, int inBpp, int outBpp, KernelIsa isa);

// The AVX2 variants (span_kernels_avx2.cpp); nullptr where not built.
SpanKernel PickSpanKernelAvx2(SpanKind kind, int inBpp, int outBpp);

// Checks the frames and the table against each other and fills the record.
// False (draw nothing) for frames that are empty, not 3 or 4 bytes per
// pixel, or a table that does not cover the output with its row stride.
bool MakeRemapParams(const InputFrame& in, const OutputFrame& out, const RemapTable& table,
                     RemapParams* params);

}  // namespace dewarping
