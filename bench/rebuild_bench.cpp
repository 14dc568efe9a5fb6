// Table building cost of the perspective rectangles, apart from the per-frame
// passes: a full rebuild of every perspective cell of VIEW_QUAD at 1280 x 960
// and of VIEW_360_8RECT at 1920 x 1080 (the overview cell of the latter is not
// perspective and not counted), and one sub-view rebuild of a 640 x 480 cell,
// which is what each step of a mouse drag costs. Items are table entries
// written. The builder spreads its tile rows over every processor; run under
// `taskset -c 0` for the one-thread figure. BM_UpdateRebuildQuad1280x960
// measures the same through the public object, one frame pass included.
// The BM_Lens* cases repeat the rebuilds through a calibrated lens (exact
// nodes every 16 pixels, checked tiles, splits where they miss), among them
// VIEW_QUAD at 3840 x 2160 from a 2992 x 2992 frame.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dewarping.h"
#include "layouts/layout_steps.h"
#include "layouts/view_layouts.h"
#include "lens/lens_record.h"
#include "lens/mounting.h"
#include "maps/perspective/perspective_view.h"
#include "remap/remap_table.h"

namespace {

using dewarping::CompositeViewState;
using dewarping::RemapTable;
using dewarping::ViewRect;

RemapTable MakeTable(int w, int h) {
    RemapTable t;
    t.xTable.assign(dewarping::kTableCapacity, 0);
    t.yTable.assign(dewarping::kTableCapacity, 0);
    t.width = w;
    t.height = h;
    return t;
}

CompositeViewState MakeState() {
    CompositeViewState s;
    s.position = POSITION_CEILING;
    for (int k = 0; k < dewarping::kCompositeCameraCount; ++k) {
        s.cameras[k] = {k * 0.125, 0.5 + 0.03 * (k % 4), 1.0 + 0.1 * (k % 3), 0, 0};
    }
    return s;
}

// Arg: quality (0 whole pixels, 1 1/32 pixel).
void BM_RebuildQuad1280x960(benchmark::State& state) {
    const unsigned quality = static_cast<unsigned>(state.range(0));
    RemapTable table = MakeTable(1280, 960);
    CompositeViewState s = MakeState();
    const auto encoding = dewarping::CellUnit(*dewarping::FindViewLayout(VIEW_QUAD),
                            dewarping::FilterForQuality(static_cast<int>(quality)));
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) {
            const ViewRect rect = {(k % 2) * 640, (k / 2) * 480, 640, 480};
            dewarping::BuildPerspectiveView(s.mapState, table, false, 1.0f, 1280, 960, 640, 480,
                                            s.cameras[k], rect, POSITION_CEILING, encoding, k);
        }
        benchmark::DoNotOptimize(table.xTable.data());
    }
    state.SetItemsProcessed(state.iterations() * 4 * 640 * 480);
    state.SetLabel(std::string("4 cells 640x480, input 1280x960, quality ") +
                   std::to_string(quality));
}
BENCHMARK(BM_RebuildQuad1280x960)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rebuild8Rect1920x1080(benchmark::State& state) {
    const unsigned quality = static_cast<unsigned>(state.range(0));
    RemapTable table = MakeTable(1920, 1080);
    CompositeViewState s = MakeState();
    static constexpr int kColumn[8] = {0, 1, 2, 0, 2, 0, 1, 2};
    static constexpr int kRow[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    const auto encoding =
        dewarping::CellUnit(*dewarping::FindViewLayout(VIEW_360_8RECT),
                            dewarping::FilterForQuality(static_cast<int>(quality)));
    for (auto _ : state) {
        for (int k = 0; k < 8; ++k) {
            const ViewRect rect = {kColumn[k] * 640, kRow[k] * 360, 640, 360};
            dewarping::BuildPerspectiveView(s.mapState, table, false, 1.0f, 1920, 1080, 640, 360,
                                            s.cameras[8 + k], rect, POSITION_CEILING, encoding, k);
        }
        benchmark::DoNotOptimize(table.xTable.data());
    }
    state.SetItemsProcessed(state.iterations() * 8 * 640 * 360);
    state.SetLabel(std::string("8 cells 640x360, input 1920x1080, quality ") +
                   std::to_string(quality));
}
BENCHMARK(BM_Rebuild8Rect1920x1080)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One quad cell after its camera moved, through the PTZ path's entry point.
void BM_RebuildSubView640x480(benchmark::State& state) {
    RemapTable table = MakeTable(1280, 960);
    CompositeViewState s = MakeState();
    double pan = 0;
    for (auto _ : state) {
        pan += 0.001;  // a drag: every rebuild sees a new direction
        s.cameras[1].pan = pan;
        dewarping::RebuildSubView(s, dewarping::Filter::kBilinear, 1, false, 1.0f, VIEW_QUAD, 1280, 960, 1280, 960, table);
        benchmark::DoNotOptimize(table.xTable.data());
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    state.SetLabel("quad cell 640x480 of 1280x960, quality 1");
}
BENCHMARK(BM_RebuildSubView640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

// A host's 1280 x 960 quad view from a 1280 x 960 frame, bilinear, frames
// accepted and not yet rendered.
struct QuadHost {
    std::vector<std::uint8_t> in = std::vector<std::uint8_t>(1280 * 960 * 3, 128);
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(1280 * 960 * 4);
    tagBuffer inBuffer{in.data(), 1280, 960, 3};
    tagBuffer outBuffer{out.data(), 1280, 960, 4};
    CDewarping dw;

    QuadHost() {
        dw.Initialize();
        dw.SetCameraPosition(POSITION_CEILING);
        dw.SetViewQuality(1);
        dw.SetViewType(VIEW_QUAD);
        dw.SetInputParams(&inBuffer);
        dw.SetOutputParams(&outBuffer);
    }
};

// The host's view of a drag: SetPtzPosition on a rendering quad view, which
// rebuilds the cell and packs the table again for the next frame's pass.
void BM_SetPtzPosition640x480(benchmark::State& state) {
    QuadHost host;
    host.dw.Update();
    double pan = 0;
    for (auto _ : state) {
        pan += 0.001;
        tagPTZ_VALUE move{pan, 0.5, 1.0, 0, 0};
        host.dw.SetPtzPosition(VIEW_QUAD, 1, &move);
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    state.SetLabel("CDewarping quad cell 640x480 of 1280x960, quality 1");
}
BENCHMARK(BM_SetPtzPosition640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host's view of a full quad rebuild: Update() after a setter marked the
// tables stale (layout, four perspective cells, then one bilinear frame pass).
void BM_UpdateRebuildQuad1280x960(benchmark::State& state) {
    QuadHost host;
    int quality = 1;
    for (auto _ : state) {
        quality = quality == 1 ? 2 : 1;  // both bilinear; each change forces a rebuild
        host.dw.SetViewQuality(quality);
        host.dw.Update();
        benchmark::DoNotOptimize(host.out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1280 * 960);
    state.SetLabel("CDewarping quad 1280x960, rebuild + one frame");
}
BENCHMARK(BM_UpdateRebuildQuad1280x960)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two host-side costs the rebuild work is judged by, through the public
// object only. A host's frames (SetInputFrame/SetOutputFrame, RGB24) or
// tagBuffers of any accepted pair, ceiling mounting, bilinear.
struct Host {
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    CDewarping dw;
    bool ok = false;

    Host(int inW, int inH, int outW, int outH, bool byFrame, eView view)
        : in(static_cast<std::size_t>(inW) * inH * 3, 128),
          out(static_cast<std::size_t>(outW) * outH * 4) {
        dw.Initialize();
        dw.SetViewQuality(1);
        if (byFrame) {
            tagFrame i{};
            i.width = inW;
            i.height = inH;
            i.format = PIXEL_FORMAT_RGB24;
            i.planes[0] = in.data();
            i.strides[0] = inW * 3;
            tagFrame o = i;
            o.width = outW;
            o.height = outH;
            o.planes[0] = out.data();
            o.strides[0] = outW * 3;
            ok = dw.SetInputFrame(&i) == RESULT_SUCCESS && dw.SetOutputFrame(&o) == RESULT_SUCCESS;
        } else {
            tagBuffer i{in.data(), inW, inH, 3};
            tagBuffer o{out.data(), outW, outH, 4};
            ok = dw.SetInputParams(&i) == RESULT_SUCCESS &&
                 dw.SetOutputParams(&o) == RESULT_SUCCESS;
        }
        ok = ok && dw.SelectView(POSITION_CEILING, view) == RESULT_SUCCESS &&
             dw.Update() == RESULT_SUCCESS;
    }
};

// SetPtzPosition of one quad camera on a rendering view: the cell's rebuild
// (and, for tagBuffers, the packed words the next pass reads). Args: input
// width, height, output width, height, 1 for frames / 0 for tagBuffers.
void BM_GoalQuadSetPtzPosition(benchmark::State& state) {
    const int inW = static_cast<int>(state.range(0)), inH = static_cast<int>(state.range(1));
    const int outW = static_cast<int>(state.range(2)), outH = static_cast<int>(state.range(3));
    const bool byFrame = state.range(4) != 0;
    Host host(inW, inH, outW, outH, byFrame, VIEW_QUAD);
    if (!host.ok) {
        state.SkipWithError("set-up refused");
        return;
    }
    double pan = 0;
    for (auto _ : state) {
        pan += 0.001;
        tagPTZ_VALUE move{pan, 0.5, 1.0, 0, 0};
        host.dw.SetPtzPosition(VIEW_QUAD, 1, &move);
    }
    state.SetLabel(std::string(byFrame ? "frames " : "tagBuffer ") + std::to_string(inW) + "x" +
                   std::to_string(inH) + " -> " + std::to_string(outW) + "x" +
                   std::to_string(outH) + ", quad camera 1 moved");
}
BENCHMARK(BM_GoalQuadSetPtzPosition)
    ->Args({1280, 960, 1920, 1080, 1})
    ->Args({1280, 960, 1280, 960, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// SetPreset of VIEW_360_8RECT and the Update after it: the layout (overview
// and eight perspective cells), packing for tagBuffers, one frame pass.
// Args as above.
void BM_Goal8RectPresetUpdate(benchmark::State& state) {
    const int inW = static_cast<int>(state.range(0)), inH = static_cast<int>(state.range(1));
    const int outW = static_cast<int>(state.range(2)), outH = static_cast<int>(state.range(3));
    const bool byFrame = state.range(4) != 0;
    Host host(inW, inH, outW, outH, byFrame, VIEW_360_8RECT);
    if (!host.ok) {
        state.SkipWithError("set-up refused");
        return;
    }
    tagPTZ_VALUE presets[2][8];
    for (int k = 0; k < 8; ++k) {
        presets[0][k] = {k * 0.125, 0.5, 1.0, 0, 0};
        presets[1][k] = {k * 0.125 + 0.01, 0.55, 1.2, 0, 0};
    }
    int which = 0;
    for (auto _ : state) {
        which ^= 1;
        host.dw.SetPreset(VIEW_360_8RECT, presets[which]);
        host.dw.Update();
        benchmark::DoNotOptimize(host.out.data());
    }
    state.SetLabel(std::string(byFrame ? "frames " : "tagBuffer ") + std::to_string(inW) + "x" +
                   std::to_string(inH) + " -> " + std::to_string(outW) + "x" +
                   std::to_string(outH) + ", SetPreset + Update");
}
BENCHMARK(BM_Goal8RectPresetUpdate)
    ->Args({1920, 1080, 1920, 1080, 0})
    ->Args({1920, 1080, 1920, 1080, 1})
    ->Args({1280, 960, 1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same rebuilds with a calibrated lens set: an equisolid 200-degree lens
// filling the input's height, mounted 3 degrees off level.
dewarping::LensSetting LensFor(int inputWidth, int inputHeight) {
    dewarping::LensRecord r{};
    r.projection = dewarping::kRecordEquisolid;
    r.centerX = inputWidth / 2.0 - 3.5;
    r.centerY = inputHeight / 2.0 + 2.25;
    r.radius = inputHeight * 0.48;
    r.fieldOfView = 200;
    r.pixelFactor = 1;
    dewarping::LensSetting s;
    s.calibrated = dewarping::MakeLens(r, s.lens) == dewarping::LensFault::kNone;
    s.mount = dewarping::MountRotation(3, -1);
    return s;
}

void BM_LensRebuild8Rect1920x1080(benchmark::State& state) {
    RemapTable table = MakeTable(1920, 1080);
    CompositeViewState s = MakeState();
    s.mapState.lens = LensFor(1920, 1080);
    static constexpr int kColumn[8] = {0, 1, 2, 0, 2, 0, 1, 2};
    static constexpr int kRow[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    const auto encoding = dewarping::CellUnit(*dewarping::FindViewLayout(VIEW_360_8RECT),
                            dewarping::FilterForQuality(static_cast<int>(1)));
    for (auto _ : state) {
        for (int k = 0; k < 8; ++k) {
            const ViewRect rect = {kColumn[k] * 640, kRow[k] * 360, 640, 360};
            dewarping::BuildPerspectiveView(s.mapState, table, false, 1.0f, 1920, 1080, 640, 360,
                                            s.cameras[8 + k], rect, POSITION_CEILING, encoding, k);
        }
        benchmark::DoNotOptimize(table.xTable.data());
    }
    state.SetItemsProcessed(state.iterations() * 8 * 640 * 360);
    state.SetLabel("lens: 8 cells 640x360, input 1920x1080, quality 1");
}
BENCHMARK(BM_LensRebuild8Rect1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LensRebuildQuad3840x2160(benchmark::State& state) {
    RemapTable table;
    dewarping::SizeTable(table, 3840, 2160);  // an output frame's own table
    CompositeViewState s = MakeState();
    s.mapState.lens = LensFor(2992, 2992);
    const auto encoding = dewarping::CellUnit(*dewarping::FindViewLayout(VIEW_QUAD),
                            dewarping::FilterForQuality(static_cast<int>(1)));
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) {
            const ViewRect rect = {(k % 2) * 1920, (k / 2) * 1080, 1920, 1080};
            dewarping::BuildPerspectiveView(s.mapState, table, false, 1.0f, 2992, 2992, 1920,
                                            1080, s.cameras[k], rect, POSITION_CEILING, encoding,
                                            k);
        }
        benchmark::DoNotOptimize(table.xTable.data());
    }
    state.SetItemsProcessed(state.iterations() * 3840 * 2160);
    state.SetLabel("lens: 4 cells 1920x1080 from 2992x2992, quality 1");
}
BENCHMARK(BM_LensRebuildQuad3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LensSetPtzPosition640x480(benchmark::State& state) {
    QuadHost host;
    tagLens lens{};
    lens.projection = LENS_PROJECTION_EQUISOLID;
    lens.centerX = 636.5;
    lens.centerY = 482.25;
    lens.radius = 460;
    lens.fieldOfView = 200;
    lens.pixelFactor = 1;
    host.dw.SetLens(&lens);
    host.dw.SetMountCorrection(3, -1);
    host.dw.Update();
    double pan = 0;
    for (auto _ : state) {
        pan += 0.001;
        tagPTZ_VALUE move{pan, 0.5, 1.0, 0, 0};
        host.dw.SetPtzPosition(VIEW_QUAD, 1, &move);
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    state.SetLabel("lens: CDewarping quad cell 640x480 of 1280x960, quality 1");
}
BENCHMARK(BM_LensSetPtzPosition640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
