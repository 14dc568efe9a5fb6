// Our Update next to OpenCV's cv::remap on the same table, for each view
// family, both qualities, 3/4 bytes per pixel, one thread and all threads, in
// a hot loop and with 30 ms idle gaps between frames (as a 30 fps stream
// has). Prints one line per case with the ratio OpenCV time / our time
// (above 1: we are faster) and a memory floor: a plain gather of 4-byte
// pixels through the same table.
//
// OpenCV gets the table converted to its fixed-point maps: CV_16SC2 integer
// parts plus CV_16UC1 fraction index (its INTER_BITS = 5 is our 1/32 pixel)
// for INTER_LINEAR, CV_16SC2 whole pixels for INTER_NEAREST. Our 3 -> 4 pass
// is compared with cv::remap 3 -> 3 followed by cv::cvtColor to 4 bytes.
//
// One thread: the calling thread is pinned to one processor, which the band
// runner counts as one band, and cv::setNumThreads(1). Timing is manual
// (median of the runs); nothing here is a test.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

#include "dewarping.h"
#include "engine_access.h"
#include "pinned_thread.h"
#include "remap/band_runner.h"
#include "remap/packed_table.h"
#include "remap/remap_table.h"
#include "warp_table.h"

namespace {

using dewarping_bench::EngineOf;
using Clock = std::chrono::steady_clock;

struct Family {
    const char* name;
    ePosition position;
    eView view;
    bool syntheticIfEmpty;  // fill a warp when the builder left no source
};

const Family kFamilies[] = {
    {"quad", POSITION_CEILING, VIEW_QUAD, true},
    {"double-panorama", POSITION_CEILING, VIEW_DOUBLE_PANORAMA, false},
    {"wall-panorama", POSITION_WALL, VIEW_SINGLE_PANORAMA, false},
    {"wall-2rect", POSITION_WALL, VIEW_PANORAMA_2RECT, true},
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds per call of each function, median. Hot: blocks of calls of
// one function in a row (its workers stay warm), the functions taking turns
// block by block so that a busy machine slows all alike; the first call of
// each block is not counted. Idle: every call follows a sleep of gapMs.
std::vector<double> TimeTogether(const std::vector<std::function<void()>>& fs, int gapMs) {
    const int blocks = gapMs > 0 ? 24 : 10;
    const int perBlock = gapMs > 0 ? 1 : 16;
    std::vector<std::vector<double>> t(fs.size());
    for (int b = 0; b < blocks; ++b) {
        for (std::size_t k = 0; k < fs.size(); ++k) {
            if (gapMs == 0) fs[k]();
            for (int i = 0; i < perBlock; ++i) {
                if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
                const auto a = Clock::now();
                fs[k]();
                t[k].push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
            }
        }
    }
    std::vector<double> medians;
    for (auto& v : t) medians.push_back(Median(v));
    return medians;
}

struct Maps {
    cv::Mat map1, map2;
};

Maps ToOpenCv(const dewarping::RemapTable& t, int w, int h, bool bilinear) {
    Maps m;
    m.map1.create(h, w, CV_16SC2);
    if (bilinear) m.map2.create(h, w, CV_16UC1);
    for (int r = 0; r < h; ++r) {
        auto* xy = m.map1.ptr<short>(r);
        for (int c = 0; c < w; ++c) {
            const std::int32_t x = t.xTable[static_cast<std::size_t>(r) * w + c];
            const std::int32_t y = t.yTable[static_cast<std::size_t>(r) * w + c];
            const int xi = bilinear ? x >> 5 : x, yi = bilinear ? y >> 5 : y;
            xy[2 * c] = cv::saturate_cast<short>(xi);
            xy[2 * c + 1] = cv::saturate_cast<short>(yi);
            if (bilinear) {
                m.map2.ptr<unsigned short>(r)[c] =
                    static_cast<unsigned short>((y & 31) * 32 + (x & 31));
            }
        }
    }
    return m;
}

// The memory floor: one 4-byte load and store per output pixel.
struct Gather {
    const std::uint32_t* in;
    std::uint32_t* out;
    const dewarping::RemapTable* t;
    int inWidth;
    int inHeight;
    int width;
    bool bilinear;
};

std::uint32_t GatherRows(const dewarping::BandJob* job) {
    const auto& g = *static_cast<const Gather*>(job->params);
    const int shift = g.bilinear ? 5 : 0;
    const std::uint32_t last = static_cast<std::uint32_t>(g.inWidth) * g.inHeight - 1;
    const std::size_t end = static_cast<std::size_t>(job->endRow) * g.width;
    const std::int32_t* xs = g.t->xTable.data();
    const std::int32_t* ys = g.t->yTable.data();
    for (std::size_t i = static_cast<std::size_t>(job->firstRow) * g.width; i < end; ++i) {
        const std::uint32_t at =
            static_cast<std::uint32_t>((ys[i] >> shift) * g.inWidth + (xs[i] >> shift));
        g.out[i] = g.in[at < last ? at : last];
    }
    return 0;
}

void RunCase(const Family& f, int w, int h, int quality, int inBpp, int outBpp) {
    std::vector<unsigned char> in(static_cast<std::size_t>(w) * h * inBpp);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>((i * 2654435761u) >> 11);
    std::vector<unsigned char> out(static_cast<std::size_t>(w) * h * outBpp);
    tagBuffer inBuf{in.data(), w, h, inBpp};
    tagBuffer outBuf{out.data(), w, h, outBpp};
    CDewarping dw;
    dw.Initialize();
    dw.SetCameraPosition(f.position);
    dw.SetViewQuality(quality);
    dw.SetViewType(f.view);
    dw.SetInputParams(&inBuf);
    dw.SetOutputParams(&outBuf);
    const DewarpResult r = dw.Update();
    if (r != RESULT_SUCCESS) {
        std::printf("%-16s %4dx%-4d q%d %d->%d: Update failed (%u)\n", f.name, w, h, quality, inBpp,
                    outBpp, r);
        return;
    }
    dewarping::RemapTable& table = EngineOf(dw)->remap;
    const bool bilinear = quality != 0;
    std::size_t markers = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        markers += (table.xTable[i] | table.yTable[i]) == 0;
    }
    const bool synthetic = f.syntheticIfEmpty && markers * 2 > static_cast<std::size_t>(w) * h;
    if (synthetic) {
        dewarping_bench::FillWarpTable(table, w, h, bilinear);
        dewarping::Repack(table);
    }

    const Maps maps = ToOpenCv(table, w, h, bilinear);
    const cv::Mat src(h, w, inBpp == 4 ? CV_8UC4 : CV_8UC3, in.data());
    cv::Mat tmp, dst;
    const int interp = bilinear ? cv::INTER_LINEAR : cv::INTER_NEAREST;
    auto opencv = [&] {
        cv::remap(src, tmp, maps.map1, maps.map2, interp, cv::BORDER_CONSTANT);
        if (inBpp == 3 && outBpp == 4) {
            cv::cvtColor(tmp, dst, cv::COLOR_BGR2BGRA);
        }
    };
    auto ours = [&] { dw.Update(); };

    std::vector<std::uint32_t> in32(static_cast<std::size_t>(w) * h, 7), out32(in32.size());
    const Gather g{in32.data(), out32.data(), &table, w, h, w, bilinear};

    for (int threads : {1, 0}) {
        PinnedToOne pin(threads == 1);
        cv::setNumThreads(threads == 1 ? 1 : -1);
        dewarping::BandOptions floorBands;
        floorBands.processors = threads == 1 ? 1 : -1;
        auto floor = [&] { dewarping::RunBands(h, GatherRows, &g, floorBands); };
        for (int gap : {0, 30}) {
            const std::vector<double> m = TimeTogether({ours, opencv, floor}, gap);
            const double a = m[0], b = m[1], fl = m[2];
            std::printf(
                "%-16s %4dx%-4d %-8s %d->%d %-7s %-4s ours %7.3f ms  opencv %7.3f ms  "
                "ratio %5.2fx  floor %6.3f ms (ours %4.2fx floor)%s\n",
                f.name, w, h, bilinear ? "bilinear" : "nearest", inBpp, outBpp,
                threads == 1 ? "1thr" : "all", gap ? "idle" : "hot", a, b, b / a, fl, a / fl,
                synthetic ? "  [synthetic warp table]" : "");
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --quick: the quad view at 3 bytes in only; a family name: that family.
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const char* only = argc > 1 && !quick ? argv[1] : nullptr;
    std::printf("processors: %d usable (hardware_concurrency %u), OpenCV %s, %d threads\n",
                dewarping::CountProcessors(), std::thread::hardware_concurrency(), CV_VERSION,
                cv::getNumThreads());
    const int sizes[][2] = {{1280, 960}, {1920, 1080}};
    const int bpp[][2] = {{3, 3}, {3, 4}, {4, 4}};
    for (const Family& f : kFamilies) {
        for (const auto& s : sizes) {
            for (int quality : {1, 0}) {
                for (const auto& b : bpp) {
                    if (quick && (f.view != VIEW_QUAD || b[0] == 4)) continue;
                    if (only != nullptr && std::strcmp(only, f.name) != 0) continue;
                    RunCase(f, s[0], s[1], quality, b[0], b[1]);
                }
            }
        }
    }
    return 0;
}
