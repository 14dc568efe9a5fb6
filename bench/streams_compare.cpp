// Many streams in one process, as a video-wall host runs them: N host
// threads, each with its own CDewarping (VIEW_QUAD, 1280 x 960, 3 -> 4 bytes,
// bilinear), next to N threads each running cv::remap + cv::cvtColor on an
// equivalent map, for N = 1, 2, 4, 8, 15, 16, 32, 64.
//
//   saturated: every stream calls back to back for a while; aggregate
//              frames/s, ours (the library's default, and capped at one
//              thread per object) and OpenCV's (its default threading, and
//              cv::setNumThreads(1));
//   paced:     every stream at 30 frames/s, phases spread evenly over the
//              frame period; CPU time per frame (getrusage, the whole
//              process) and the 99th percentile of Update's latency, ours
//              (default, and the CPU time capped at one thread per object:
//              what a frame costs with cold caches) and OpenCV's with one
//              thread per stream;
//   idle:      64 initialised objects that are not called: the process's
//              CPU time per second.
//
// The one-processor time of a frame is measured in the same run (thread CPU
// time of Update on a thread pinned to one processor with a thread limit of
// 1, median), and the machine's limit is processors / that time. Every
// stream has its own output, table (ours) or maps (OpenCV's); the input
// frame is shared and read only. Nothing here is a test.
//
//   dewarping_streams_compare            # about a minute and a half
//   dewarping_streams_compare --quick    # shorter phases, about half a minute
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "dewarping.h"
#include "engine/engine.h"
#include "remap/band_runner.h"
#include "remap/packed_table.h"
#include "remap/remap_table.h"
#include "warp_table.h"

namespace {

using dewarping_bench::CpuSeconds;
using dewarping_bench::LoadAverage;
using dewarping_bench::Percentile;
using dewarping_bench::ThreadCpuSeconds;

using Clock = std::chrono::steady_clock;
constexpr int kW = 1280, kH = 960;
constexpr int kMaxStreams = 64;
const int kStreamCounts[] = {1, 2, 4, 8, 15, 16, 32, 64};

dewarping::DewarpEngine* EngineOf(const CDewarping& dw) {
    static_assert(sizeof(CDewarping) == sizeof(dewarping::DewarpEngine*), "one pointer");
    dewarping::DewarpEngine* e = nullptr;
    std::memcpy(&e, static_cast<const void*>(&dw), sizeof e);
    return e;
}

struct OurStream {
    CDewarping dw;
    std::vector<unsigned char> out;
    tagBuffer inBuf{};
    tagBuffer outBuf{};
};

struct CvStream {
    cv::Mat map1, map2, tmp, dst;
};

struct Streams {
    std::vector<unsigned char> input;
    cv::Mat src;
    bool synthetic = false;
    std::vector<std::unique_ptr<OurStream>> ours;
    std::vector<std::unique_ptr<CvStream>> cv;
};

bool MakeOurs(Streams& s, OurStream& o) {
    o.out.assign(static_cast<std::size_t>(kW) * kH * 4, 0);
    o.inBuf = {s.input.data(), kW, kH, 3};
    o.outBuf = {o.out.data(), kW, kH, 4};
    o.dw.Initialize();
    o.dw.SetCameraPosition(POSITION_CEILING);
    o.dw.SetViewQuality(1);
    o.dw.SetViewType(VIEW_QUAD);
    o.dw.SetInputParams(&o.inBuf);
    o.dw.SetOutputParams(&o.outBuf);
    if (o.dw.Update() != RESULT_SUCCESS) return false;
    if (s.synthetic) {
        dewarping::RemapTable& t = EngineOf(o.dw)->remap;
        dewarping_bench::FillWarpTable(t, kW, kH, true);
        dewarping::Repack(t);
    }
    return true;
}

// OpenCV's fixed-point maps for the same table: CV_16SC2 integer parts and
// the CV_16UC1 index of the 1/32-pixel fraction (its INTER_BITS = 5).
void ToOpenCv(const dewarping::RemapTable& t, CvStream& c) {
    c.map1.create(kH, kW, CV_16SC2);
    c.map2.create(kH, kW, CV_16UC1);
    for (int r = 0; r < kH; ++r) {
        auto* xy = c.map1.ptr<short>(r);
        for (int col = 0; col < kW; ++col) {
            const std::int32_t x = t.xTable[static_cast<std::size_t>(r) * kW + col];
            const std::int32_t y = t.yTable[static_cast<std::size_t>(r) * kW + col];
            xy[2 * col] = cv::saturate_cast<short>(x >> 5);
            xy[2 * col + 1] = cv::saturate_cast<short>(y >> 5);
            c.map2.ptr<unsigned short>(r)[col] = static_cast<unsigned short>((y & 31) * 32 + (x & 31));
        }
    }
}

void RunOpenCv(const Streams& s, CvStream& c) {
    cv::remap(s.src, c.tmp, c.map1, c.map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::cvtColor(c.tmp, c.dst, cv::COLOR_BGR2BGRA);
}

class PinnedToOne {
public:
    PinnedToOne() {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~PinnedToOne() { sched_setaffinity(0, sizeof saved_, &saved_); }

private:
    cpu_set_t saved_;
};

// Median thread CPU time of one call of f, in seconds, pinned to one processor.
double OneProcessorTime(const std::function<void()>& f, int runs) {
    PinnedToOne pin;
    f();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double a = ThreadCpuSeconds();
        f();
        t.push_back(ThreadCpuSeconds() - a);
    }
    return Percentile(t, 0.5);
}

struct Result {
    double fps = 0;
    double cpuPerFrame = 0;  // seconds
    double p99 = 0;          // seconds
    long frames = 0;
};

// N threads calling f(i) back to back for `seconds`.
Result Saturated(int n, double seconds, const std::function<void(int)>& f) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<long> frames(static_cast<std::size_t>(n), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            long k = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                f(i);
                ++k;
            }
            frames[static_cast<std::size_t>(i)] = k;
        });
    }
    while (ready.load() < n) std::this_thread::yield();
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    go.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    Result r;
    for (long k : frames) r.frames += k;
    r.fps = static_cast<double>(r.frames) / elapsed;
    r.cpuPerFrame = (CpuSeconds() - cpu0) / static_cast<double>(std::max(1L, r.frames));
    return r;
}

// N threads calling f(i) at 30 frames/s each, stream i starting i/N of a
// period after the first, for `seconds`.
Result Paced(int n, double seconds, const std::function<void(int)>& f) {
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 30));
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::vector<double>> latency(static_cast<std::size_t>(n));
    std::vector<std::thread> threads;
    const double cpu0 = CpuSeconds();
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            auto next = start + period * i / n;
            auto& lat = latency[static_cast<std::size_t>(i)];
            lat.reserve(static_cast<std::size_t>(seconds * 30) + 2);
            for (; next < end; next += period) {
                std::this_thread::sleep_until(next);
                const auto a = Clock::now();
                f(i);
                lat.push_back(std::chrono::duration<double>(Clock::now() - a).count());
            }
        });
    }
    for (auto& t : threads) t.join();
    const double cpu = CpuSeconds() - cpu0;
    std::vector<double> all;
    for (auto& v : latency) all.insert(all.end(), v.begin(), v.end());
    Result r;
    r.frames = static_cast<long>(all.size());
    r.fps = static_cast<double>(r.frames) / seconds;
    r.cpuPerFrame = cpu / static_cast<double>(std::max(1L, r.frames));
    r.p99 = Percentile(all, 0.99);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const double saturatedSeconds = quick ? 0.3 : 1.0;
    const double pacedSeconds = quick ? 1.0 : 2.0;
    const int processors = dewarping::CountProcessors();
    std::printf("processors %d, OpenCV %s (%d threads), load average at start %s\n", processors,
                CV_VERSION, cv::getNumThreads(), LoadAverage().c_str());

    Streams s;
    s.input.resize(static_cast<std::size_t>(kW) * kH * 3);
    for (std::size_t i = 0; i < s.input.size(); ++i)
        s.input[i] = static_cast<unsigned char>((i * 2654435761u) >> 11);
    s.src = cv::Mat(kH, kW, CV_8UC3, s.input.data());
    {
        // The quad view of the default cameras; a synthetic warp of the same
        // shape where it leaves most of the output without a source.
        OurStream probe;
        if (!MakeOurs(s, probe)) {
            std::printf("Update failed\n");
            return 1;
        }
        const dewarping::RemapTable& t = EngineOf(probe.dw)->remap;
        std::size_t markers = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(kW) * kH; ++i) {
            markers += (t.xTable[i] | t.yTable[i]) == 0;
        }
        s.synthetic = markers * 2 > static_cast<std::size_t>(kW) * kH;
    }
    for (int i = 0; i < kMaxStreams; ++i) {
        s.ours.push_back(std::make_unique<OurStream>());
        if (!MakeOurs(s, *s.ours.back())) {
            std::printf("Update failed\n");
            return 1;
        }
        s.cv.push_back(std::make_unique<CvStream>());
        ToOpenCv(EngineOf(s.ours.back()->dw)->remap, *s.cv.back());
    }
    if (s.synthetic) std::printf("[synthetic warp table]\n");

    // Idle: initialised objects that are not called cost nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double idle0 = CpuSeconds();
    const auto idleT0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idleCpu = (CpuSeconds() - idle0) /
                           std::chrono::duration<double>(Clock::now() - idleT0).count();
    std::printf("idle: %d initialised objects use %.3f ms of CPU per second\n", kMaxStreams,
                1e3 * idleCpu);

    OurStream& first = *s.ours[0];
    first.dw.SetThreadLimit(1);
    const double one = OneProcessorTime([&] { first.dw.Update(); }, 60);
    first.dw.SetThreadLimit(0);
    cv::setNumThreads(1);
    const double cvOne = OneProcessorTime([&] { RunOpenCv(s, *s.cv[0]); }, 60);
    const double limit = processors / one;
    std::printf("one processor, one frame: ours %.3f ms, OpenCV %.3f ms (%.2fx); machine limit "
                "%.0f frames/s\n\n",
                1e3 * one, 1e3 * cvOne, cvOne / one, limit);

    auto ours = [&](int i) { s.ours[static_cast<std::size_t>(i)]->dw.Update(); };
    auto opencv = [&](int i) { RunOpenCv(s, *s.cv[static_cast<std::size_t>(i)]); };

    std::printf("saturated, frames/s\n");
    std::printf("%4s %8s %8s %8s %8s %8s %7s %7s %9s\n", "N", "ours", "ours-1t", "cv-dflt",
                "cv-1t", "cv-best", "ratio", "%limit", "cpu/frame");
    for (const int n : kStreamCounts) {
        const Result a = Saturated(n, saturatedSeconds, ours);
        for (int i = 0; i < n; ++i) s.ours[static_cast<std::size_t>(i)]->dw.SetThreadLimit(1);
        const Result a1 = Saturated(n, saturatedSeconds, ours);
        for (int i = 0; i < n; ++i) s.ours[static_cast<std::size_t>(i)]->dw.SetThreadLimit(0);
        cv::setNumThreads(-1);
        const Result b = Saturated(n, saturatedSeconds, opencv);
        cv::setNumThreads(1);
        const Result b1 = Saturated(n, saturatedSeconds, opencv);
        const double best = std::max(b.fps, b1.fps);
        std::printf("%4d %8.0f %8.0f %8.0f %8.0f %8.0f %6.2fx %6.0f%% %6.2f/%.2f\n", n, a.fps,
                    a1.fps, b.fps, b1.fps, best, a.fps / best, 100 * a.fps / limit,
                    a.cpuPerFrame / one, b1.cpuPerFrame / one);
        std::fflush(stdout);
    }

    std::printf("\npaced at 30 frames/s per stream (cpu/frame and p99 also as multiples of the "
                "one-processor time)\n");
    std::printf("%4s %10s %7s %10s %7s %12s %7s %10s %12s %7s\n", "N", "cpu/frame", "x one",
                "p99", "x one", "ours-1t cpu", "x one", "1t p99", "cv-1t cpu/fr", "x one");
    cv::setNumThreads(1);
    for (const int n : kStreamCounts) {
        const Result a = Paced(n, pacedSeconds, ours);
        for (int i = 0; i < n; ++i) s.ours[static_cast<std::size_t>(i)]->dw.SetThreadLimit(1);
        const Result a1 = Paced(n, pacedSeconds, ours);
        for (int i = 0; i < n; ++i) s.ours[static_cast<std::size_t>(i)]->dw.SetThreadLimit(0);
        const Result b = Paced(n, pacedSeconds, opencv);
        std::printf("%4d %8.3fms %6.2fx %8.3fms %6.2fx %10.3fms %6.2fx %8.3fms %10.3fms %6.2fx\n",
                    n, 1e3 * a.cpuPerFrame, a.cpuPerFrame / one, 1e3 * a.p99, a.p99 / one,
                    1e3 * a1.cpuPerFrame, a1.cpuPerFrame / one, 1e3 * a1.p99,
                    1e3 * b.cpuPerFrame, b.cpuPerFrame / one);
        std::fflush(stdout);
    }
    std::printf("\nload average at end %s\n", LoadAverage().c_str());
    return 0;
}
