// One stream's Update when frames come paced, as a video host calls it
// between decoding and encoding, against the same Update back to back:
// VIEW_QUAD of a ceiling camera, 1280 x 960 in and out, bilinear, for
// I420 -> I420 (a decoder's frame into an encoder's) and RGB24 -> RGB24.
//
//   back to back: Update after Update;
//   paced:        a gap of G milliseconds between the end of one Update and
//                 the start of the next (the thread sleeps, as a host does
//                 while it decodes and encodes), for G = 1, 3, 7, 20 and 30.
//
// Per row: the median and 90th percentile of Update's wall time and the
// process's CPU time per frame (getrusage over the run, so workers that
// spin or wake count; the gaps' sleep costs nothing), also as a multiple of
// the one-processor time of a frame (thread CPU time of Update back to back
// with a thread limit of 1 on a thread pinned to one processor, median),
// with the library's threads and with a thread limit of 1 (the calling
// thread alone).
// Nothing here is a test; the machine's load is printed with the figures.
//
//   dewarping_paced_compare            # about half a minute
//   dewarping_paced_compare --quick    # fewer frames

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "dewarping.h"
#include "pinned_thread.h"

namespace {

using dewarping_bench::CpuSeconds;
using dewarping_bench::LoadAverage;
using dewarping_bench::Percentile;
using dewarping_bench::ThreadCpuSeconds;

using Clock = std::chrono::steady_clock;
constexpr int kW = 1280, kH = 960;

// A frame of the format with its planes packed one after the other, filled
// with a smooth pattern (the content does not change the cost).
struct HostFrame {
    std::vector<unsigned char> bytes;
    tagFrame frame{};

    explicit HostFrame(ePixelFormat format) {
        const bool yuv = format == PIXEL_FORMAT_I420;
        const std::size_t luma = static_cast<std::size_t>(kW) * kH;
        bytes.resize(yuv ? luma * 3 / 2 : luma * 3);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>((i % kW) / 5 + (i / kW) / 3);
        }
        frame.width = kW;
        frame.height = kH;
        frame.format = format;
        frame.planes[0] = bytes.data();
        if (yuv) {
            frame.strides[0] = kW;
            frame.planes[1] = bytes.data() + luma;
            frame.planes[2] = bytes.data() + luma + luma / 4;
            frame.strides[1] = frame.strides[2] = kW / 2;
        } else {
            frame.strides[0] = kW * 3;
        }
    }
};

struct Stream {
    CDewarping dw;
    HostFrame in, out;

    explicit Stream(ePixelFormat format) : in(format), out(format) {
        dw.Initialize();
        dw.SetCameraPosition(POSITION_CEILING);
        dw.SetViewQuality(1);
        dw.SetViewType(VIEW_QUAD);
        dw.SetInputFrame(&in.frame);
        dw.SetOutputFrame(&out.frame);
    }
};

struct Row {
    double median = 0, p90 = 0, cpu = 0;  // seconds
};

// `frames` Updates, each `gapMs` after the end of the previous one (0: back
// to back).
Row Measure(Stream& s, int frames, double gapMs) {
    for (int i = 0; i < 5; ++i) s.dw.Update();  // tables built, pool started
    std::vector<double> t;
    t.reserve(static_cast<std::size_t>(frames));
    const auto gap = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(gapMs));
    const double cpu0 = CpuSeconds();
    for (int i = 0; i < frames; ++i) {
        if (gapMs > 0) std::this_thread::sleep_for(gap);
        const auto a = Clock::now();
        s.dw.Update();
        t.push_back(std::chrono::duration<double>(Clock::now() - a).count());
    }
    Row r;
    r.cpu = (CpuSeconds() - cpu0) / frames;
    r.median = Percentile(t, 0.5);
    r.p90 = Percentile(t, 0.9);
    return r;
}

// Median thread CPU time of one Update with a thread limit of 1, pinned.
double OneProcessorTime(Stream& s) {
    PinnedToOne pin(true);
    s.dw.SetThreadLimit(1);
    std::vector<double> t;
    for (int i = 0; i < 60; ++i) {
        const double a = ThreadCpuSeconds();
        s.dw.Update();
        t.push_back(ThreadCpuSeconds() - a);
    }
    s.dw.SetThreadLimit(0);
    return Percentile(t, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int frames = quick ? 100 : 300;
    std::printf("VIEW_QUAD 1280x960 bilinear, %d frames per row, load %s\n", frames,
                LoadAverage().c_str());
    std::printf("%-14s %-24s %9s %9s %11s %7s\n", "format", "calls", "median", "p90", "cpu/frame",
                "x one");
    const struct {
        ePixelFormat format;
        const char* name;
    } formats[] = {{PIXEL_FORMAT_I420, "I420 -> I420"}, {PIXEL_FORMAT_RGB24, "RGB24 -> RGB24"}};
    for (const auto& f : formats) {
        Stream s(f.format);
        s.dw.Update();
        const double one = OneProcessorTime(s);
        for (const int limit : {0, 1}) {
            s.dw.SetThreadLimit(limit);
            for (const double gap : {0.0, 1.0, 3.0, 7.0, 20.0, 30.0}) {
                if (quick && gap == 30.0) continue;
                const Row r = Measure(s, gap >= 20 ? frames / 3 : frames, gap);
                char calls[48];
                std::snprintf(calls, sizeof calls, "%s%s", limit == 1 ? "1 thread, " : "",
                              gap == 0 ? "back to back" : "");
                if (gap > 0) {
                    std::snprintf(calls + std::strlen(calls), sizeof calls - std::strlen(calls),
                                  "gap %.0f ms", gap);
                }
                std::printf("%-14s %-24s %7.3f ms %6.3f ms %8.3f ms %6.2fx\n", f.name, calls,
                            1e3 * r.median, 1e3 * r.p90, 1e3 * r.cpu, r.cpu / one);
            }
        }
    }
    std::printf("load after %s\n", LoadAverage().c_str());
    return 0;
}
