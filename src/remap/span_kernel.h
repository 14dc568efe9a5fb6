// The record every remap pass shares with its kernels, and the span kernel:
// the routine that samples a run of consecutive table entries into
// consecutive output pixels. Each rule but the chroma-only kBilinearEdge
// exists for the four pairs of 3 and 4 bytes per pixel, as plain C++ and, on
// x86-64 processors that have it, as AVX2, on aarch64 as NEON; all give the
// same bytes. The variants are chosen through remap/kernel_table.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plan/sampling.h"
#include "remap/frame.h"
#include "remap/remap_table.h"

namespace dewarping {

// The shared, read-only record of one pass: the two planes, their strides
// resolved (never 0 here), and the table, whose row stride is the output
// width. Both planes hold 3 or 4 bytes per pixel and the same black.
struct RemapParams {
    InputFrame input;
    OutputFrame output;
    const RemapTable* table;
};

// Samples n entries xs[0..n), ys[0..n) into n output pixels from dst on.
using SpanKernel = void (*)(const RemapParams& params, const std::int32_t* xs,
                            const std::int32_t* ys, std::ptrdiff_t n, std::uint8_t* dst);

// The same from packed words (column | row << 16), as PackTable makes them.
using PackedSpanKernel = void (*)(const RemapParams& params, const std::uint32_t* words,
                                  std::ptrdiff_t n, std::uint8_t* dst);

}  // namespace dewarping
