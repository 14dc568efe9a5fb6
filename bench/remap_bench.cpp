// Per-frame cost of the composite remap pass on a quad-view-sized table
// (a smooth in-frame warp, like the perspective cells produce), one thread
// and all threads, next to a memcpy of the same output size as the floor.
// Items are output pixels: Google Benchmark prints them as items/s (Mpix/s
// after dividing by 1e6).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "remap/band_runner.h"
#include "remap/fixed_point.h"
#include "remap/kernel_table.h"
#include "support/plan_passes.h"
#include "remap/packed_table.h"
#include "remap/span_kernel.h"
#include "warp_table.h"

namespace {

using dewarping::Filter;

const int kSizes[][2] = {{1280, 960}, {1920, 1080}};

dewarping::RemapTable MakeWarpTable(int w, int h, bool bilinear) {
    dewarping::RemapTable t;
    dewarping_bench::FillWarpTable(t, w, h, bilinear);
    return t;
}

// Args: size index, bilinear (0/1), output bytes per pixel, threads (0 = all),
// table read as packed words (1) or as the full entries (0).
void BM_RemapComposite(benchmark::State& state) {
    const int w = kSizes[state.range(0)][0], h = kSizes[state.range(0)][1];
    const bool bilinear = state.range(1) != 0;
    const int outBpp = static_cast<int>(state.range(2));
    dewarping::BandOptions bands;
    bands.processors = state.range(3) == 0 ? -1 : static_cast<int>(state.range(3));
    std::vector<std::uint8_t> in(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * outBpp);
    dewarping::RemapTable table = MakeWarpTable(w, h, bilinear);
    const dewarping::InputFrame inFrame{in.data(), w, h, 3};
    const dewarping::OutputFrame outFrame{out.data(), w, h, outBpp};
    const Filter s = bilinear ? Filter::kBilinear : Filter::kNearest;
    const bool packed = state.range(4) != 0;
    if (packed) dewarping::PackTable(table, dewarping_test::CompositeKinds(s), w, h);
    for (auto _ : state) {
        dewarping_test::RemapComposite(s, inFrame, outFrame, table, bands);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w) * h);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h) +
                   (bilinear ? " bilinear" : " nearest") + " 3->" + std::to_string(outBpp) +
                   (state.range(3) == 0 ? " all threads" : " 1 thread") +
                   (packed ? ", packed" : ", full entries"));
}

void RemapArgs(benchmark::internal::Benchmark* b) {
    for (int size = 0; size < 2; ++size) {
        for (int bilinear = 1; bilinear >= 0; --bilinear) {
            for (int outBpp : {3, 4}) {
                for (int threads : {1, 0}) {
                    for (int packed : {0, 1}) b->Args({size, bilinear, outBpp, threads, packed});
                }
            }
        }
    }
}
BENCHMARK(BM_RemapComposite)->Apply(RemapArgs)->UseRealTime()->Unit(benchmark::kMillisecond);

// One span kernel over a whole 1280 x 960 table on one thread: scalar
// against the machine's vector kernel. Args: kind, in bpp, out bpp, isa (0
// scalar, 1 the vector kernel: AVX2 on x86-64, NEON on aarch64).
void BM_SpanKernel(benchmark::State& state) {
    const int w = 1280, h = 960;
    const auto kind = static_cast<dewarping::SampleRule>(state.range(0));
    const int inBpp = static_cast<int>(state.range(1)), outBpp = static_cast<int>(state.range(2));
#if defined(__aarch64__)
    constexpr auto kVector = dewarping::KernelIsa::kNeon;
#else
    constexpr auto kVector = dewarping::KernelIsa::kAvx2;
#endif
    const dewarping::KernelTable* kernels =
        dewarping::KernelsOf(state.range(3) != 0 ? kVector : dewarping::KernelIsa::kScalar);
    const dewarping::SpanKernel kernel =
        kernels != nullptr ? kernels->Span(kind, inBpp, outBpp) : nullptr;
    if (kernel == nullptr) {
        state.SkipWithError("not available here");
        return;
    }
    const bool bilinear = kind == dewarping::SampleRule::kBilinearClamped ||
                          kind == dewarping::SampleRule::kBilinearInset;
    std::vector<std::uint8_t> in(static_cast<std::size_t>(w) * h * inBpp, 77);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * outBpp);
    const dewarping::RemapTable table = MakeWarpTable(w, h, bilinear);
    dewarping::RemapParams p{};
    p.input = dewarping::InputFrame{in.data(), w, h, inBpp, static_cast<std::ptrdiff_t>(w) * inBpp};
    p.output = dewarping::OutputFrame{out.data(), w, h, outBpp, static_cast<std::ptrdiff_t>(w) * outBpp};
    p.table = &table;
    for (auto _ : state) {
        kernel(p, table.xTable.data(), table.yTable.data(), static_cast<std::ptrdiff_t>(w) * h,
               out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w) * h);
}
BENCHMARK(BM_SpanKernel)
    ->ArgsProduct({{0, 1, 2, 3}, {3, 4}, {3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Args: size index, bytes per pixel.
void BM_MemcpyFloor(benchmark::State& state) {
    const int w = kSizes[state.range(0)][0], h = kSizes[state.range(0)][1];
    const std::size_t bytes = static_cast<std::size_t>(w) * h * state.range(1);
    std::vector<std::uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w) * h);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + " memcpy " +
                   std::to_string(state.range(1)) + " B/px");
}
BENCHMARK(BM_MemcpyFloor)
    ->Args({0, 3})
    ->Args({0, 4})
    ->Args({1, 3})
    ->Args({1, 4})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
