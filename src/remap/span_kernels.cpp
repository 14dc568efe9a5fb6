// The instantiated scalar span kernels, the run-time choice between them and
// the AVX2 ones, and the checks every table pass shares.
#include <cassert>

#include "remap/remap_kernels.h"

namespace dewarping {
namespace {

bool IsPixelSize(int bytesPerPixel) { return bytesPerPixel == 3 || bytesPerPixel == 4; }

template <int InBpp, int OutBpp>
SpanKernel PickFor(SpanKind kind) {
    switch (kind) {
        case SpanKind::kNearest:
            return RemapSpanNearest<InBpp, OutBpp>;
        case SpanKind::kBilinear:
            return RemapSpanBilinear<InBpp, OutBpp>;
        case SpanKind::kWallNearest:
            return RemapSpanWallNearest<InBpp, OutBpp>;
        case SpanKind::kWallBilinear:
            return RemapSpanWallBilinear<InBpp, OutBpp>;
    }
    return RemapSpanNearest<InBpp, OutBpp>;
}

SpanKernel PickScalar(SpanKind kind, int inBpp, int outBpp) {
    assert(IsPixelSize(inBpp) && IsPixelSize(outBpp));
    if (inBpp == 4) return outBpp == 4 ? PickFor<4, 4>(kind) : PickFor<4, 3>(kind);
    return outBpp == 4 ? PickFor<3, 4>(kind) : PickFor<3, 3>(kind);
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

SpanKernel PickSpanKernel(SpanKind kind, int inBpp, int outBpp, KernelIsa isa) {
    if (isa == KernelIsa::kScalar) return PickScalar(kind, inBpp, outBpp);
    return CpuHasAvx2() ? PickSpanKernelAvx2(kind, inBpp, outBpp) : nullptr;
}

SpanKernel PickSpanKernel(SpanKind kind, int inBpp, int outBpp) {
    const SpanKernel fast = PickSpanKernel(kind, inBpp, outBpp, KernelIsa::kAvx2);
    return fast != nullptr ? fast : PickScalar(kind, inBpp, outBpp);
}

bool MakeRemapParams(const InputFrame& in, const OutputFrame& out, const RemapTable& table,
                     RemapParams* params) {
    const bool framesOk = in.pixels != nullptr && out.pixels != nullptr && in.width > 0 &&
                          in.height > 0 && out.width > 0 && out.height > 0 &&
                          IsPixelSize(in.bytesPerPixel) && IsPixelSize(out.bytesPerPixel);
    // 1- and 2-byte frames and outputs beyond the table are refused by Update.
    assert(framesOk);
    if (!framesOk) return false;
    const std::size_t entries = static_cast<std::size_t>(out.width) * out.height;
    const bool tableOk = table.width == out.width && table.xTable.size() >= entries &&
                         table.yTable.size() >= entries;
    assert(tableOk);
    if (!tableOk) return false;
    *params = RemapParams{in.pixels,        in.width,          in.height,
                          in.bytesPerPixel, out.pixels,        out.width,
                          out.height,       out.bytesPerPixel, &table};
    return true;
}

}  // namespace dewarping
