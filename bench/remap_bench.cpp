// Per-frame cost of the composite remap pass on a quad-view-sized table
// (a smooth in-frame warp, like the perspective cells produce), one thread
// and all threads, next to a memcpy of the same output size as the floor.
// Items are output pixels: Google Benchmark prints them as items/s (Mpix/s
// after dividing by 1e6).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "remap/band_runner.h"
#include "remap/fixed_point.h"
#include "remap/remap_passes.h"

namespace {

using dewarping::Sampling;

const int kSizes[][2] = {{1280, 960}, {1920, 1080}};

// Four cells, each a gentle barrel warp of one quarter of the input, entries
// kept at least one pixel inside the frame.
dewarping::RemapTable MakeWarpTable(int w, int h, bool bilinear) {
    dewarping::RemapTable t;
    t.width = w;
    t.height = h;
    t.xTable.resize(static_cast<std::size_t>(w) * h);
    t.yTable.resize(t.xTable.size());
    const int cw = w / 2, ch = h / 2;
    const double unit = bilinear ? dewarping::kSubpixelScale : 1.0;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const double u = (c % cw) / double(cw) - 0.5, v = (r % ch) / double(ch) - 0.5;
            const double k = 1.0 - 0.35 * (u * u + v * v);
            double x = (c / cw) * cw + cw * (0.5 + u * k) + 0.37 * (r % 7);
            double y = (r / ch) * ch + ch * (0.5 + v * k) + 0.21 * (c % 5);
            x = std::fmin(std::fmax(x, 1.0), w - 2.0);
            y = std::fmin(std::fmax(y, 1.0), h - 2.0);
            t.xTable[static_cast<std::size_t>(r) * w + c] = static_cast<std::int32_t>(x * unit);
            t.yTable[static_cast<std::size_t>(r) * w + c] = static_cast<std::int32_t>(y * unit);
        }
    }
    return t;
}

// Args: size index, bilinear (0/1), output bytes per pixel, threads (0 = all).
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
    const dewarping::RemapTable table = MakeWarpTable(w, h, bilinear);
    const dewarping::InputFrame inFrame{in.data(), w, h, 3};
    const dewarping::OutputFrame outFrame{out.data(), w, h, outBpp};
    const Sampling s = bilinear ? Sampling::kBilinear : Sampling::kNearest;
    for (auto _ : state) {
        dewarping::RemapComposite(s, inFrame, outFrame, table, bands);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w) * h);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h) +
                   (bilinear ? " bilinear" : " nearest") + " 3->" + std::to_string(outBpp) +
                   (state.range(3) == 0 ? " all threads" : " 1 thread"));
}

void RemapArgs(benchmark::internal::Benchmark* b) {
    for (int size = 0; size < 2; ++size) {
        for (int bilinear = 1; bilinear >= 0; --bilinear) {
            for (int outBpp : {3, 4}) {
                for (int threads : {1, 0}) b->Args({size, bilinear, outBpp, threads});
            }
        }
    }
}
BENCHMARK(BM_RemapComposite)->Apply(RemapArgs)->UseRealTime()->Unit(benchmark::kMillisecond);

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
