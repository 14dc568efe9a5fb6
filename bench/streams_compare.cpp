// What a host sees of the library's threads, one stream and many, next to
// OpenCV in the same run: VIEW_QUAD of a ceiling camera, 1280 x 960 RGB in,
// 1920 x 1080 out, each object set up through the public API as a host does
// (host_streams.h) and driven by Update in a loop.
//
//   all CPUs, one stream: one object alone in a fresh process (this program
//       runs itself again for it), its Update against cv::remap (+ cvtColor
//       for 4-byte output) with OpenCV's default threads, for bilinear
//       3 -> 4 and 3 -> 3 and nearest 3 -> 4 and 3 -> 3; back to back, and
//       with a 20 ms sleep before every frame (a paced stream). Median time
//       per frame, both taking turns block by block, and the ratio OpenCV /
//       ours (above 1: we are faster);
//   saturated: N objects (bilinear 3 -> 4), each on its own host thread
//       calling back to back, N = 1, 2, 4, 8, 15, 32, 64: aggregate frames/s
//       as a share of the machine's limit, processors / the one-processor
//       time of a frame (thread CPU time of Update with a thread limit of 1,
//       on a thread pinned to one processor, median), and the 99th
//       percentile of Update's latency;
//   paced: N objects at 30 frames/s each, phases spread over the period,
//       N = 1, 4, 16, 32, 64: the process's CPU time per frame (getrusage,
//       so workers that wake, spin or sleep count) as a multiple of the
//       one-processor time, and the 99th percentile of Update's latency;
//   idle: 64 initialised objects that are not called: the process's CPU
//       time per second.
//
// Every stream has its own output and table; the input frame is shared and
// read only. The machine's load average is printed with the figures: on a
// shared machine run it several times. Nothing here is a test.
//
//   dewarping_streams_compare            # about a minute
//   dewarping_streams_compare --quick    # shorter phases, about 25 s
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "host_streams.h"
#include "pinned_thread.h"

namespace {

using dewarping_bench::CpuSeconds;
using dewarping_bench::CvMaps;
using dewarping_bench::CvStream;
using dewarping_bench::HostStream;
using dewarping_bench::LoadAverage;
using dewarping_bench::Percentile;
using dewarping_bench::ThreadCpuSeconds;

using Clock = std::chrono::steady_clock;
constexpr int kMaxStreams = 64;
const int kSaturatedCounts[] = {1, 2, 4, 8, 15, 32, 64};
const int kPacedCounts[] = {1, 4, 16, 32, 64};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int Processors() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    return sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : 1;
}

// Median seconds per call of each function. Back to back (gapMs 0): blocks
// of calls of one function in a row, the functions taking turns block by
// block so that a busy machine slows all alike, the first call of a block
// not counted. Paced: every call follows a sleep of gapMs, taking turns.
std::vector<double> TimeTogether(const std::vector<std::function<void()>>& fs, int gapMs,
                                 bool quick) {
    const int blocks = gapMs > 0 ? (quick ? 20 : 60) : (quick ? 20 : 60);
    const int perBlock = gapMs > 0 ? 1 : 20;
    std::vector<std::vector<double>> t(fs.size());
    for (int b = 0; b < blocks; ++b) {
        for (std::size_t k = 0; k < fs.size(); ++k) {
            if (gapMs == 0) fs[k]();
            for (int i = 0; i < perBlock; ++i) {
                if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
                const auto a = Clock::now();
                fs[k]();
                t[k].push_back(Seconds(Clock::now() - a));
            }
        }
    }
    std::vector<double> medians;
    for (auto& v : t) medians.push_back(Percentile(v, 0.5));
    return medians;
}

// The all-CPU figures, in a process of their own (no other object, thread
// or pool state of this run).
int OneStreamAlone(bool quick) {
    std::vector<unsigned char> input = dewarping_bench::HostInput();
    CvMaps maps;
    if (!dewarping_bench::ProbeMaps(maps)) return 1;
    const cv::Mat src(dewarping_bench::kInH, dewarping_bench::kInW, CV_8UC3, input.data());
    cv::setNumThreads(-1);
    const struct {
        const char* name;
        int quality;
        int outBytes;
    } cases[] = {{"bilinear 3->4", 1, 4},
                 {"bilinear 3->3", 1, 3},
                 {"nearest  3->4", 0, 4},
                 {"nearest  3->3", 0, 3}};
    std::printf("all CPUs, one stream alone in its process (OpenCV %s, %d threads), load %s\n",
                CV_VERSION, cv::getNumThreads(), LoadAverage().c_str());
    std::printf("  %-14s %10s %10s %8s   %10s %10s %8s\n", "", "ours", "OpenCV", "ratio",
                "ours 20ms", "OpenCV", "ratio");
    for (const auto& c : cases) {
        HostStream ours;
        if (!ours.Open(input.data(), c.quality, c.outBytes)) return 1;
        CvStream cv;
        cv.maps = &maps;
        cv.src = src;
        cv.bilinear = c.quality != 0;
        cv.outBytes = c.outBytes;
        if (c.quality == 0 && c.outBytes == 3) {
            // The maps are right: nearest 3 -> 3 gives OpenCV's bytes.
            ours.dw.Update();
            cv.Run();
            const bool same =
                cv.tmp.isContinuous() && std::equal(ours.out.begin(), ours.out.end(), cv.tmp.data);
            std::printf("  (OpenCV's nearest 3->3 output is %s ours)\n",
                        same ? "byte for byte" : "NOT");
        }
        const std::vector<std::function<void()>> fs = {[&] { ours.dw.Update(); },
                                                       [&] { cv.Run(); }};
        const std::vector<double> hot = TimeTogether(fs, 0, quick);
        const std::vector<double> idle = TimeTogether(fs, 20, quick);
        std::printf("  %-14s %7.3f ms %7.3f ms %7.2fx   %7.3f ms %7.3f ms %7.2fx\n", c.name,
                    1e3 * hot[0], 1e3 * hot[1], hot[1] / hot[0], 1e3 * idle[0], 1e3 * idle[1],
                    idle[1] / idle[0]);
        std::fflush(stdout);
    }
    return 0;
}

// Median thread CPU time of one call of f, in seconds, pinned to one processor.
double OneProcessorTime(const std::function<void()>& f, int runs) {
    PinnedToOne pin(true);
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
};

Result Summarise(const std::vector<std::vector<double>>& latency, double seconds, double cpu) {
    std::vector<double> all;
    for (const auto& v : latency) all.insert(all.end(), v.begin(), v.end());
    Result r;
    const double frames = static_cast<double>(std::max<std::size_t>(1, all.size()));
    r.fps = frames / seconds;
    r.cpuPerFrame = cpu / frames;
    r.p99 = Percentile(all, 0.99);
    return r;
}

// N threads calling f(i) back to back for `seconds`.
Result Saturated(int n, double seconds, const std::function<void(int)>& f) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::vector<double>> latency(static_cast<std::size_t>(n));
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            auto& lat = latency[static_cast<std::size_t>(i)];
            lat.reserve(200000);
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            while (!stop.load(std::memory_order_relaxed)) {
                const auto a = Clock::now();
                f(i);
                lat.push_back(Seconds(Clock::now() - a));
            }
        });
    }
    while (ready.load() < n) std::this_thread::yield();
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    go.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (auto& t : threads) t.join();
    return Summarise(latency, Seconds(Clock::now() - t0), CpuSeconds() - cpu0);
}

// N threads calling f(i) at 30 frames/s each, stream i starting i/N of a
// period after the first, for `seconds`.
Result Paced(int n, double seconds, const std::function<void(int)>& f) {
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 30));
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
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
                lat.push_back(Seconds(Clock::now() - a));
            }
        });
    }
    for (auto& t : threads) t.join();
    return Summarise(latency, seconds, CpuSeconds() - cpu0);
}

// Runs this program again for the one-stream figures, so that its object is
// alone in its process.
void RunAlone(bool quick) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return;
    const std::string command =
        "'" + std::string(self) + "' --one-stream-alone" + (quick ? " --quick" : "");
    std::fflush(stdout);
    if (std::system(command.c_str()) != 0) std::printf("the one-stream run failed\n");
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, alone = false, onlyAlone = false, skipAlone = false;
    for (int i = 1; i < argc; ++i) {
        quick |= std::strcmp(argv[i], "--quick") == 0;
        alone |= std::strcmp(argv[i], "--one-stream-alone") == 0;
        onlyAlone |= std::strcmp(argv[i], "--one-stream") == 0;
        skipAlone |= std::strcmp(argv[i], "--streams") == 0;
    }
    if (alone) return OneStreamAlone(quick);
    if (!skipAlone) RunAlone(quick);
    if (onlyAlone) return 0;

    const double saturatedSeconds = quick ? 0.4 : 1.0;
    const double pacedSeconds = quick ? 1.0 : 2.0;
    const int processors = Processors();
    std::printf("\nmany streams: %d processors, load average at start %s\n", processors,
                LoadAverage().c_str());

    std::vector<unsigned char> input = dewarping_bench::HostInput();
    std::vector<std::unique_ptr<HostStream>> streams;
    for (int i = 0; i < kMaxStreams; ++i) {
        streams.push_back(std::make_unique<HostStream>());
        if (!streams.back()->Open(input.data(), 1, 4)) return 1;
    }

    // Idle: initialised objects that are not called cost nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double idle0 = CpuSeconds();
    const auto idleT0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idleCpu = (CpuSeconds() - idle0) / Seconds(Clock::now() - idleT0);
    std::printf("idle: %d initialised objects use %.3f ms of CPU per second\n", kMaxStreams,
                1e3 * idleCpu);

    HostStream& first = *streams[0];
    first.dw.SetThreadLimit(1);
    const double one = OneProcessorTime([&] { first.dw.Update(); }, 100);
    first.dw.SetThreadLimit(0);
    const double limit = processors / one;
    std::printf(
        "one processor, one frame (bilinear 3->4): %.3f ms; machine limit %.0f "
        "frames/s\n\n",
        1e3 * one, limit);

    auto ours = [&](int i) { streams[static_cast<std::size_t>(i)]->dw.Update(); };
    std::printf("saturated (each stream on its own thread, back to back)\n");
    std::printf("%4s %9s %7s %9s %9s\n", "N", "frames/s", "%limit", "cpu/frame", "p99");
    for (const int n : kSaturatedCounts) {
        const Result a = Saturated(n, saturatedSeconds, ours);
        std::printf("%4d %9.0f %6.0f%% %8.2fx %6.3f ms\n", n, a.fps, 100 * a.fps / limit,
                    a.cpuPerFrame / one, 1e3 * a.p99);
        std::fflush(stdout);
    }

    std::printf(
        "\npaced at 30 frames/s per stream (cpu/frame as a multiple of the "
        "one-processor time)\n");
    std::printf("%4s %10s %7s %10s\n", "N", "cpu/frame", "x one", "p99");
    for (const int n : kPacedCounts) {
        const Result a = Paced(n, pacedSeconds, ours);
        std::printf("%4d %7.3f ms %6.2fx %7.3f ms\n", n, 1e3 * a.cpuPerFrame, a.cpuPerFrame / one,
                    1e3 * a.p99);
        std::fflush(stdout);
    }
    std::printf("\nload average at end %s\n", LoadAverage().c_str());
    return 0;
}
