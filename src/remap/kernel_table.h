// The per-frame kernels, as one table per instruction set. The scalar
// kernels are the reference and fill every entry; each instruction-set file
// (span_kernels_avx2.cpp with plane_kernels_avx2.cpp, the NEON pair, ...)
// fills the entries it has and leaves the others null. Kernels() lays the
// sets this processor runs over the scalar table once, at first use, so a
// missing entry falls back to scalar. Every entry of every set gives the
// same bytes as the scalar one (tests/remap/*_kernels_simd_test.cpp).
//
// Entries that stay null in every table, the scalar one included:
//  - span and packedSpan under SampleRule::kBilinearEdge, a chroma-only
//    rule that no packed-pixel table row is read under;
//  - yuvToPackedStreaming for 3-byte pixels everywhere, and for every
//    layout where no set this processor runs has streaming stores (the
//    scalar table has none: the caller then takes yuvToPacked).
//
// A new instruction set is one value of KernelIsa, one file (or a span and
// a plane file) with a Fill*Kernels filling a KernelTable, and one row in
// kInstructionSets (kernel_table.cpp); a new sampling rule is one value of
// SampleRule and its scalar kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plan/sampling.h"
#include "remap/plane_kernels.h"
#include "remap/span_kernel.h"

namespace dewarping {

// The instruction sets, each with its row in kInstructionSets.
enum class KernelIsa {
    kScalar,
    kAvx2,
    kNeon,
    kCount  // not a set: their number
};

// "scalar", "AVX2", "NEON".
const char* KernelIsaName(KernelIsa isa);

// True when this processor (and operating system) can run the AVX2 kernels.
bool CpuHasAvx2();

// True on aarch64, where NEON is part of the architecture.
bool CpuHasNeon();

struct KernelTable {
    // Packed 3- and 4-byte pixels through split entries and through packed
    // words: [rule][input bytes per pixel - 3][output bytes per pixel - 3].
    // Null under kBilinearEdge.
    SpanKernel span[kSampleRuleCount][2][2] = {};
    PackedSpanKernel packedSpan[kSampleRuleCount][2][2] = {};
    // One plane of 1 or 2 bytes per pixel: [rule][bytes per pixel - 1].
    PlaneSampler plane[kSampleRuleCount][2] = {};
    // YUV blocks to packed RGB: [bytes per pixel - 3][red index / 2][step - 1];
    // the streaming variants write 4-byte rows past the caches (null for
    // 3-byte rows, and in the scalar table).
    YuvToPackedRows yuvToPacked[2][2][2] = {};
    YuvToPackedRows yuvToPackedStreaming[2][2][2] = {};
    BlockChromaDeriver blockChroma = nullptr;

    SpanKernel Span(SampleRule rule, int inBpp, int outBpp) const {
        return span[static_cast<int>(rule)][inBpp - 3][outBpp - 3];
    }
    PackedSpanKernel PackedSpan(SampleRule rule, int inBpp, int outBpp) const {
        return packedSpan[static_cast<int>(rule)][inBpp - 3][outBpp - 3];
    }
    PlaneSampler Plane(SampleRule rule, int bpp) const {
        return plane[static_cast<int>(rule)][bpp - 1];
    }
    YuvToPackedRows YuvToPacked(int bpp, int redIndex, int step) const {
        return yuvToPacked[bpp - 3][redIndex / 2][step - 1];
    }
    YuvToPackedRows YuvToPackedStreaming(int bpp, int redIndex, int step) const {
        return yuvToPackedStreaming[bpp - 3][redIndex / 2][step - 1];
    }
};

// The fastest kernel of every entry this processor runs: filled once, at
// first use (safe from any thread), never null but for the entries named
// above.
const KernelTable& Kernels();

// One instruction set's own entries (null where it has none), or null when
// the set is not built in or this processor cannot run it. kScalar is full
// but for the entries named above.
const KernelTable* KernelsOf(KernelIsa isa);

// The fillers, one per instruction set; each fills only what it has and
// leaves the other entries as they are.
void FillScalarKernels(KernelTable& table);
void FillAvx2Kernels(KernelTable& table);  // does nothing where AVX2 is not built
void FillNeonKernels(KernelTable& table);  // does nothing where NEON is not built

// Their plane halves, in plane_kernels.cpp, plane_kernels_avx2.cpp and
// plane_kernels_neon.cpp; the span files' fillers call them.
void FillScalarPlaneKernels(KernelTable& table);
void FillAvx2PlaneKernels(KernelTable& table);
void FillNeonPlaneKernels(KernelTable& table);

}  // namespace dewarping
