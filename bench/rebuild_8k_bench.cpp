// What an 8K host sees when it changes the configuration: an 8192 x 8192
// NV12 frame into a 7680 x 4320 NV12 output through the frame interface,
// the first Update() after a setter marked the tables stale (the layout's
// table rebuild, then one frame pass), for every view. BM_Frame8K is the
// same Update() without the rebuild: the pass alone, to subtract.
// Args: view, threads (SetThreadLimit: 0 = every processor). Nothing here
// asserts time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dewarping.h"

namespace {

constexpr int kInSide = 8192;
constexpr int kOutW = 7680;
constexpr int kOutH = 4320;

struct Host8K {
    std::vector<std::uint8_t> in =
        std::vector<std::uint8_t>(static_cast<std::size_t>(kInSide) * kInSide * 3 / 2);
    std::vector<std::uint8_t> out =
        std::vector<std::uint8_t>(static_cast<std::size_t>(kOutW) * kOutH * 3 / 2);
    CDewarping dw;
    bool ok = false;

    Host8K(int view, int threads) {
        for (std::size_t i = 0; i < in.size(); ++i) {
            in[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        }
        const ePosition position =
            view == VIEW_SINGLE_PANORAMA || view == VIEW_PANORAMA_2RECT ||
                    view == VIEW_PANORAMA_3RECT
                ? POSITION_WALL
                : POSITION_CEILING;
        dw.Initialize();
        dw.SetThreadLimit(threads);
        dw.SetCameraPosition(position);
        dw.SetViewQuality(1);
        const tagFrame inFrame = Nv12(in.data(), kInSide, kInSide);
        const tagFrame outFrame = Nv12(out.data(), kOutW, kOutH);
        ok = dw.SetInputFrame(&inFrame) == RESULT_SUCCESS &&
             dw.SetOutputFrame(&outFrame) == RESULT_SUCCESS;
        // SetViewType refuses the views above VIEW_PANORAMA_2RECT; a preset
        // takes them once some view was set.
        if (view > VIEW_PANORAMA_2RECT) {
            tagPTZ_VALUE presets[8] = {};
            for (int k = 0; k < 8; ++k) presets[k] = {0.125 * k, 0.5, 1.0, 0, 0};
            ok = ok && dw.SetViewType(VIEW_360) == RESULT_SUCCESS &&
                 dw.SetPreset(static_cast<eView>(view), presets) == RESULT_SUCCESS;
        } else {
            ok = ok && dw.SetViewType(static_cast<eView>(view)) == RESULT_SUCCESS;
        }
        ok = ok && dw.Update() == RESULT_SUCCESS;
    }

    static tagFrame Nv12(std::uint8_t* p, int w, int h) {
        tagFrame f{};
        f.width = w;
        f.height = h;
        f.format = PIXEL_FORMAT_NV12;
        f.planes[0] = p;
        f.planes[1] = p + static_cast<std::size_t>(w) * h;
        f.strides[0] = w;
        f.strides[1] = w;
        return f;
    }
};

const char* ViewName(int view) {
    switch (view) {
        case VIEW_360: return "360 scaled";
        case VIEW_SINGLE_PANORAMA: return "wall panorama";
        case VIEW_DOUBLE_PANORAMA: return "double panorama";
        case VIEW_QUAD: return "quad";
        case VIEW_SINGLE_RECTANGLE: return "single rectangle";
        case VIEW_360_3RECT: return "360 + 3";
        case VIEW_PANORAMA_2RECT: return "panorama + 2";
        case VIEW_360_8RECT: return "360 + 8";
        case VIEW_PANORAMA_3RECT: return "panorama + 3";
        default: return "?";
    }
}

std::string Label(const benchmark::State& state, const char* what) {
    const int threads = static_cast<int>(state.range(1));
    return std::string(ViewName(static_cast<int>(state.range(0)))) + ", " + what + ", " +
           (threads == 0 ? std::string("all threads") : std::to_string(threads) + " threads");
}

// The first Update() after a configuration change. Qualities 1 and 2 are
// both bilinear: each change only marks the tables stale.
void BM_Rebuild8K(benchmark::State& state) {
    Host8K host(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!host.ok) {
        state.SkipWithError("setup refused");
        return;
    }
    int quality = 1;
    for (auto _ : state) {
        quality = quality == 1 ? 2 : 1;
        host.dw.SetViewQuality(quality);
        if (host.dw.Update() != RESULT_SUCCESS) state.SkipWithError("Update failed");
        benchmark::DoNotOptimize(host.out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kOutW) * kOutH);
    state.SetLabel(Label(state, "rebuild + one frame"));
}

void BM_Frame8K(benchmark::State& state) {
    Host8K host(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!host.ok) {
        state.SkipWithError("setup refused");
        return;
    }
    for (auto _ : state) {
        if (host.dw.Update() != RESULT_SUCCESS) state.SkipWithError("Update failed");
        benchmark::DoNotOptimize(host.out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kOutW) * kOutH);
    state.SetLabel(Label(state, "one frame"));
}

void EveryView(benchmark::internal::Benchmark* b) {
    for (int threads : {0, 2}) {
        for (int view : {VIEW_DOUBLE_PANORAMA, VIEW_SINGLE_PANORAMA, VIEW_PANORAMA_2RECT,
                         VIEW_PANORAMA_3RECT, VIEW_QUAD, VIEW_360_3RECT, VIEW_SINGLE_RECTANGLE,
                         VIEW_360_8RECT, VIEW_360}) {
            b->Args({view, threads});
        }
    }
}

BENCHMARK(BM_Rebuild8K)->Apply(EveryView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame8K)->Apply(EveryView)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
