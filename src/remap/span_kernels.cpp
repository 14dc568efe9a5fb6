// The instantiated scalar span kernels, the run-time choice between them and
// the AVX2 (x86-64) or NEON (aarch64) ones, and the checks every table pass shares.
#include <cassert>
#include <limits>

#include "remap/kernel_choice.h"
#include "remap/remap_kernels.h"

namespace dewarping {
namespace {

bool IsPixelSize(int bytesPerPixel) { return bytesPerPixel == 3 || bytesPerPixel == 4; }

// A row's bytes fit the stride, and the stride fits the 32-bit factor the
// AVX2 kernels multiply rows by (their products are 64-bit).
template <class Byte>
bool StrideFits(const Plane<Byte>& f) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(f.width) * f.bytesPerPixel;
    const std::ptrdiff_t stride = f.RowStride();
    return stride >= row && stride <= std::numeric_limits<std::int32_t>::max();
}

// The composite kernels blend the input's corner as black and the AVX2 ones
// write the output's black for the no-source pair: the two must agree.
bool SameBlack(const InputFrame& in, const OutputFrame& out) {
    return in.black[0] == out.black[0] && in.black[1] == out.black[1] &&
           in.black[2] == out.black[2];
}

// The scalar kernels behind the two pointer signatures.
template <SampleRule Kind, int InBpp, int OutBpp>
struct ScalarFamily {
    static void Split(const RemapParams& p, const std::int32_t* xs, const std::int32_t* ys,
                      std::ptrdiff_t n, std::uint8_t* dst) {
        RemapSpan<Kind, InBpp, OutBpp>(p, SplitEntries{xs, ys}, n, dst);
    }
    static void Packed(const RemapParams& p, const std::uint32_t* words, std::ptrdiff_t n,
                       std::uint8_t* dst) {
        RemapSpan<Kind, InBpp, OutBpp>(p, PackedWords{words}, n, dst);
    }
};

template <class K>
K PickScalar(SampleRule kind, int inBpp, int outBpp) {
    assert(IsPixelSize(inBpp) && IsPixelSize(outBpp));
    return ChooseKernel<ScalarFamily, K>(kind, inBpp, outBpp);
}

bool DetectAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // Checks the CPUID bit and that the operating system saves the YMM state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

bool CpuHasAvx2() {
    static const bool has = DetectAvx2();
    return has;
}

bool CpuHasNeon() {
#if defined(__aarch64__)
    return true;
#else
    return false;
#endif
}

SpanKernel PickSpanKernel(SampleRule kind, int inBpp, int outBpp, KernelIsa isa) {
    if (isa == KernelIsa::kScalar) return PickScalar<SpanKernel>(kind, inBpp, outBpp);
    if (isa == KernelIsa::kNeon) return CpuHasNeon() ? PickSpanKernelNeon(kind, inBpp, outBpp) : nullptr;
    return CpuHasAvx2() ? PickSpanKernelAvx2(kind, inBpp, outBpp) : nullptr;
}

SpanKernel PickSpanKernel(SampleRule kind, int inBpp, int outBpp) {
    SpanKernel fast = PickSpanKernel(kind, inBpp, outBpp, KernelIsa::kAvx2);
    if (fast == nullptr) fast = PickSpanKernel(kind, inBpp, outBpp, KernelIsa::kNeon);
    return fast != nullptr ? fast : PickScalar<SpanKernel>(kind, inBpp, outBpp);
}

PackedSpanKernel PickPackedSpanKernel(SampleRule kind, int inBpp, int outBpp, KernelIsa isa) {
    if (isa == KernelIsa::kScalar) return PickScalar<PackedSpanKernel>(kind, inBpp, outBpp);
    if (isa == KernelIsa::kNeon) {
        return CpuHasNeon() ? PickPackedSpanKernelNeon(kind, inBpp, outBpp) : nullptr;
    }
    return CpuHasAvx2() ? PickPackedSpanKernelAvx2(kind, inBpp, outBpp) : nullptr;
}

PackedSpanKernel PickPackedSpanKernel(SampleRule kind, int inBpp, int outBpp) {
    PackedSpanKernel fast = PickPackedSpanKernel(kind, inBpp, outBpp, KernelIsa::kAvx2);
    if (fast == nullptr) fast = PickPackedSpanKernel(kind, inBpp, outBpp, KernelIsa::kNeon);
    return fast != nullptr ? fast : PickScalar<PackedSpanKernel>(kind, inBpp, outBpp);
}

TableReader MakeTableReader(SampleRule kind, const RemapParams& p, bool usePacked) {
    TableReader r;
    if (usePacked) {
        r.packed = PickPackedSpanKernel(kind, p.input.bytesPerPixel, p.output.bytesPerPixel);
        r.words = p.table->packed.words.data();
    } else {
        r.split = PickSpanKernel(kind, p.input.bytesPerPixel, p.output.bytesPerPixel);
        r.xs = p.table->xTable.data();
        r.ys = p.table->yTable.data();
    }
    return r;
}

bool MakeRemapParams(const InputFrame& in, const OutputFrame& out, const RemapTable& table,
                     RemapParams* params) {
    const bool framesOk = in.pixels != nullptr && out.pixels != nullptr && in.width > 0 &&
                          in.height > 0 && out.width > 0 && out.height > 0 &&
                          IsPixelSize(in.bytesPerPixel) && IsPixelSize(out.bytesPerPixel) &&
                          StrideFits(in) && StrideFits(out) && SameBlack(in, out);
    // 1- and 2-byte frames and outputs beyond the table are refused by Update.
    assert(framesOk);
    if (!framesOk) return false;
    const std::size_t entries = static_cast<std::size_t>(out.width) * out.height;
    const bool tableOk = table.width == out.width && table.xTable.size() >= entries &&
                         table.yTable.size() >= entries;
    assert(tableOk);
    if (!tableOk) return false;
    *params = RemapParams{in, out, &table};
    params->input.stride = in.RowStride();
    params->output.stride = out.RowStride();
    return true;
}

}  // namespace dewarping
