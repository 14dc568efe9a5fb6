// Finding the image circle in a 2992 x 2992 frame (an inscribed circle over a
// dark surround, the test's synthetic scene), one thread: grey plane, and
// the averaged first three bytes of RGB pixels. Google Benchmark reports the
// time per search.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../tests/support/circle_frames.h"
#include "calibration/circle_finder.h"

namespace {

const std::vector<std::uint8_t>& GreyFrame() {
    static const std::vector<std::uint8_t> frame = [] {
        dewarping_test::CircleScene sc;
        sc.width = sc.height = 2992;
        sc.centerX = 1508.0;  // a few dozen pixels off the middle, as real units are
        sc.centerY = 1481.5;
        sc.radius = 1460;
        sc.rimWidth = 4;
        sc.noise = 4;
        return dewarping_test::MakeCircleFrame(sc);
    }();
    return frame;
}

void Check(const dewarping::CircleSearch& found, benchmark::State& state) {
    if (found.status != dewarping::CircleStatus::kFound) state.SkipWithError("circle not found");
}

void BM_FindCircleGrey2992(benchmark::State& state) {
    const std::vector<std::uint8_t>& grey = GreyFrame();
    dewarping::CirclePlane plane;
    plane.pixels = grey.data();
    plane.rowStride = 2992;
    plane.width = plane.height = 2992;
    for (auto _ : state) {
        const dewarping::CircleSearch found = dewarping::FindImageCircle(plane);
        benchmark::DoNotOptimize(found);
        Check(found, state);
    }
}
BENCHMARK(BM_FindCircleGrey2992)->Unit(benchmark::kMillisecond);

void BM_FindCircleRgb2992(benchmark::State& state) {
    const std::vector<std::uint8_t>& grey = GreyFrame();
    std::vector<std::uint8_t> rgb(grey.size() * 3);
    for (std::size_t i = 0; i < grey.size(); ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
    dewarping::CirclePlane plane;
    plane.pixels = rgb.data();
    plane.rowStride = 2992 * 3;
    plane.width = plane.height = 2992;
    plane.bytesPerPixel = 3;
    plane.read = dewarping::PlaneRead::kAverageOfThree;
    for (auto _ : state) {
        const dewarping::CircleSearch found = dewarping::FindImageCircle(plane);
        benchmark::DoNotOptimize(found);
        Check(found, state);
    }
}
BENCHMARK(BM_FindCircleRgb2992)->Unit(benchmark::kMillisecond);

}  // namespace
