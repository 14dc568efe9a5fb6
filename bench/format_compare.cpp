// The format-converting passes next to OpenCV on the same table (bilinear),
// one thread and all threads, in one run:
//
//  - NV12 -> NV12: ours against cv::remap of the Y plane and of the
//    interleaved UV plane (CV_8UC2), each with its own maps in OpenCV's
//    fastest form (CV_16SC2 integer parts + CV_16UC1 fraction index); the
//    chroma maps are made at chroma resolution from the luma table the way
//    our pass derives its chroma positions (not timed);
//  - NV12 -> RGBA: ours against cv::cvtColor NV12 -> RGBA followed by
//    cv::remap of the RGBA frame, and against our own RGB24 -> RGBA pass on
//    the same table.
//
// Two tables per input size: the one VIEW_QUAD builds (ceiling, bilinear,
// the object set up with NV12 frames, as a host does), and a synthetic
// quad-like warp whose four cells each cover a quarter of the whole frame
// (with a jitter of a fraction of a pixel between neighbours), which reads
// more of a large input than any view does.
//
// The table is packed as the engine packs it for the tagBuffer passes after
// each rebuild (inputs up to 2048 pixels a side); objects set by frames keep
// the entries only, so the RGB24 -> RGBA pass is also timed on the entries,
// as a frame-set object runs it.
//
// Also counts the heap allocations made during the timed passes (operator
// new is counted in this program): a pass allocating per frame, or holding a
// full-frame intermediate, shows up there. Timing: median of blocks of calls,
// the functions taking turns so that a busy machine slows all alike; on one
// thread also the calling thread's processor time (CLOCK_THREAD_CPUTIME_ID),
// which a machine shared with other work disturbs less than the wall clock.
// Usage: dewarping_format_compare [repeats]
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

#include "color/yuv_rgb.h"
#include "engine_access.h"
#include "remap/band_runner.h"
#include "remap/kernel_table.h"
#include "remap/packed_table.h"
#include "remap/plane_kernels.h"
#include "support/plan_passes.h"
#include "remap/remap_table.h"
#include "warp_table.h"
#include "pinned_thread.h"

namespace {
std::atomic<long> gAllocations{0};
}

void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n == 0 ? 1 : n);
}
// The replaced operator new takes its memory from malloc, so free is the
// matching release; GCC's optimiser cannot see that through the replacement.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using Clock = std::chrono::steady_clock;
using dewarping::FrameFormat;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ThreadMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Times {
    double wall, cpu;  // medians, ms
};

std::vector<Times> TimeTogether(const std::vector<std::function<void()>>& fs) {
    const int blocks = 12, perBlock = 8;
    std::vector<std::vector<double>> wall(fs.size()), cpu(fs.size());
    for (int b = 0; b < blocks; ++b) {
        for (std::size_t k = 0; k < fs.size(); ++k) {
            fs[k]();
            for (int i = 0; i < perBlock; ++i) {
                const auto a = Clock::now();
                const double c = ThreadMs();
                fs[k]();
                cpu[k].push_back(ThreadMs() - c);
                wall[k].push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
            }
        }
    }
    std::vector<Times> m;
    for (std::size_t k = 0; k < fs.size(); ++k) m.push_back({Median(wall[k]), Median(cpu[k])});
    return m;
}

// OpenCV's fixed-point maps from entries in 1/32 pixel.
void ToOpenCv(const std::int32_t* xs, const std::int32_t* ys, int w, int h, cv::Mat* map1,
              cv::Mat* map2) {
    map1->create(h, w, CV_16SC2);
    map2->create(h, w, CV_16UC1);
    for (int r = 0; r < h; ++r) {
        auto* xy = map1->ptr<short>(r);
        auto* f = map2->ptr<unsigned short>(r);
        for (int c = 0; c < w; ++c) {
            const std::int32_t x = xs[static_cast<std::size_t>(r) * w + c];
            const std::int32_t y = ys[static_cast<std::size_t>(r) * w + c];
            xy[2 * c] = cv::saturate_cast<short>(x >> 5);
            xy[2 * c + 1] = cv::saturate_cast<short>(y >> 5);
            f[c] = static_cast<unsigned short>((y & 31) * 32 + (x & 31));
        }
    }
}

// An NV12 frame in one buffer (Y rows, then UV rows), as cvtColor wants it.
struct Nv12 {
    int w, h;
    std::vector<std::uint8_t> bytes;
    Nv12(int width, int height) : w(width), h(height), bytes(std::size_t(width) * height * 3 / 2) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        }
    }
    template <class Byte>
    dewarping::Image<Byte> View() const {
        dewarping::Image<Byte> im;
        im.format = FrameFormat::kNv12;
        im.width = w;
        im.height = h;
        Byte* p = const_cast<Byte*>(bytes.data());
        im.planes[0] = dewarping::Plane<Byte>{p, w, h, 1, w, {16, 16, 16, 16}};
        im.planes[1] =
            dewarping::Plane<Byte>{p + std::size_t(w) * h, w / 2, h / 2, 2, w, {128, 128, 128, 128}};
        return im;
    }
};

void Print(const char* what, int inW, int inH, int w, int h, bool one, Times ours, Times theirs,
           const char* theirName, long allocs) {
    std::printf("%-11s %4dx%-4d -> %4dx%-4d %-4s ours %7.3f ms  %-21s %7.3f ms  ratio %5.2fx",
                what, inW, inH, w, h, one ? "1thr" : "all", ours.wall, theirName, theirs.wall,
                theirs.wall / ours.wall);
    if (one) {
        std::printf("  | cpu: ours %7.3f  theirs %7.3f  ratio %5.2fx", ours.cpu, theirs.cpu,
                    theirs.cpu / ours.cpu);
    }
    std::printf("  | allocations: %ld\n", allocs);
    std::fflush(stdout);
}

// The table VIEW_QUAD builds for a ceiling camera, bilinear, between NV12
// frames of these sizes; false when the object refuses them.
bool QuadViewTable(int inW, int inH, int w, int h, dewarping::RemapTable* table) {
    std::vector<unsigned char> in(std::size_t(inW) * inH * 3 / 2, 128), out(std::size_t(w) * h * 3 / 2);
    tagFrame inFrame{inW, inH, PIXEL_FORMAT_NV12, {in.data(), in.data() + std::size_t(inW) * inH, nullptr},
                     {inW, inW, 0}, COLOR_MATRIX_BT601, COLOR_RANGE_LIMITED};
    tagFrame outFrame{w, h, PIXEL_FORMAT_NV12, {out.data(), out.data() + std::size_t(w) * h, nullptr},
                      {w, w, 0}, COLOR_MATRIX_BT601, COLOR_RANGE_LIMITED};
    CDewarping dw;
    dw.Initialize();
    if (dw.SetCameraPosition(POSITION_CEILING) != RESULT_SUCCESS ||
        dw.SetViewQuality(1) != RESULT_SUCCESS || dw.SetViewType(VIEW_QUAD) != RESULT_SUCCESS ||
        dw.SetInputFrame(&inFrame) != RESULT_SUCCESS || dw.SetOutputFrame(&outFrame) != RESULT_SUCCESS ||
        dw.Update() != RESULT_SUCCESS) {
        return false;
    }
    const dewarping::RemapTable& built = dewarping_bench::EngineOf(dw)->remap;
    table->xTable = built.xTable;
    table->yTable = built.yTable;
    table->width = w;
    table->height = h;
    return true;
}

void RunSize(int inW, int inH, int w, int h, bool quadView) {
    dewarping::RemapTable table;
    if (quadView) {
        if (!QuadViewTable(inW, inH, w, h, &table)) {
            std::printf("VIEW_QUAD refused %dx%d -> %dx%d\n", inW, inH, w, h);
            return;
        }
    } else {
        dewarping_bench::FillWarpTable(table, w, h, inW, inH, true);
    }
    table.ready = true;
    dewarping::PackTable(table, dewarping_test::CompositeKinds(dewarping::Filter::kBilinear), inW, inH);
    std::printf("table %dx%d from %dx%d, %s: packed words %s\n", w, h, inW, inH,
                quadView ? "VIEW_QUAD's" : "synthetic warp", table.packed.current ? "yes" : "no");
    dewarping::RemapTable entries = table;
    dewarping::DropPacking(entries);
    const dewarping::ColorCoeffs cc =
        dewarping::DeriveColorCoeffs(dewarping::ColorMatrix::kBt601, dewarping::ColorRange::kLimited);

    // OpenCV's maps: luma from the table, chroma from our derived positions.
    cv::Mat lumaMap1, lumaMap2, chromaMap1, chromaMap2;
    ToOpenCv(table.xTable.data(), table.yTable.data(), w, h, &lumaMap1, &lumaMap2);
    std::vector<std::int32_t> cx(std::size_t(w / 2) * (h / 2)), cy(cx.size());
    for (int r = 0; r < h / 2; ++r) {
        const std::size_t up = std::size_t(2 * r) * w, down = up + w;
        dewarping::DeriveBlockChroma(dewarping::SampleRule::kBilinearClamped,
                                     table.xTable.data() + up, table.yTable.data() + up,
                                     table.xTable.data() + down, table.yTable.data() + down, w / 2,
                                     inW, inH, cx.data() + std::size_t(r) * (w / 2),
                                     cy.data() + std::size_t(r) * (w / 2));
    }
    ToOpenCv(cx.data(), cy.data(), w / 2, h / 2, &chromaMap1, &chromaMap2);

    const Nv12 in(inW, inH);
    Nv12 out(w, h);
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4), rgb(std::size_t(inW) * inH * 3, 77);
    const dewarping::InputImage inImg = in.View<const std::uint8_t>();
    const dewarping::OutputImage outImg = out.View<std::uint8_t>();
    dewarping::OutputImage rgbaImg;
    rgbaImg.format = FrameFormat::kRgba;
    rgbaImg.width = w;
    rgbaImg.height = h;
    rgbaImg.planes[0] = dewarping::OutputFrame{rgba.data(), w, h, 4, 0, {0, 0, 0, 0}};
    const dewarping::InputFrame rgbIn{rgb.data(), inW, inH, 3};
    const dewarping::OutputFrame rgbaOut{rgba.data(), w, h, 4};

    const cv::Mat cvY(inH, inW, CV_8UC1, const_cast<std::uint8_t*>(in.bytes.data()));
    const cv::Mat cvUv(inH / 2, inW / 2, CV_8UC2,
                       const_cast<std::uint8_t*>(in.bytes.data()) + std::size_t(inW) * inH);
    const cv::Mat cvNv12(inH * 3 / 2, inW, CV_8UC1, const_cast<std::uint8_t*>(in.bytes.data()));
    cv::Mat outY(h, w, CV_8UC1), outUv(h / 2, w / 2, CV_8UC2), cvRgba, cvRgbaOut;

    for (bool one : {true, false}) {
        PinnedToOne pin(one);
        cv::setNumThreads(one ? 1 : -1);
        dewarping::BandOptions bands;
        bands.processors = one ? 1 : -1;
        // Counted from the tenth call on: the first calls of a run may start
        // the band runner's workers, once for the life of the process.
        long allocs = 0;
        int calls = 0;
        auto nv12 = [&] {
            const long a = gAllocations.load();
            dewarping_test::RemapComposite(dewarping::Filter::kBilinear, inImg, outImg, cc, table,
                                      bands);
            if (++calls > 10) allocs += gAllocations.load() - a;
        };
        auto cvNv12Remap = [&] {
            cv::remap(cvY, outY, lumaMap1, lumaMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
            cv::remap(cvUv, outUv, chromaMap1, chromaMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                      cv::Scalar(128, 128));
        };
        std::vector<Times> m = TimeTogether({nv12, cvNv12Remap});
        Print("nv12->nv12", inW, inH, w, h, one, m[0], m[1], "cv::remap Y + UV", allocs);

        allocs = 0;
        calls = 0;
        auto toRgba = [&] {
            const long a = gAllocations.load();
            dewarping_test::RemapComposite(dewarping::Filter::kBilinear, inImg, rgbaImg, cc, table,
                                      bands);
            if (++calls > 10) allocs += gAllocations.load() - a;
        };
        auto cvToRgba = [&] {
            cv::cvtColor(cvNv12, cvRgba, cv::COLOR_YUV2RGBA_NV12);
            cv::remap(cvRgba, cvRgbaOut, lumaMap1, lumaMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        };
        auto rgbToRgba = [&] {
            dewarping_test::RemapComposite(dewarping::Filter::kBilinear, rgbIn, rgbaOut, table, bands);
        };
        auto rgbToRgbaEntries = [&] {
            dewarping_test::RemapComposite(dewarping::Filter::kBilinear, rgbIn, rgbaOut, entries, bands);
        };
        m = TimeTogether({toRgba, cvToRgba, rgbToRgba, rgbToRgbaEntries});
        Print("nv12->rgba", inW, inH, w, h, one, m[0], m[1], "cvtColor + cv::remap", allocs);
        Print("nv12->rgba", inW, inH, w, h, one, m[0], m[2], "our rgb24->rgba", allocs);
        Print("nv12->rgba", inW, inH, w, h, one, m[0], m[3], "rgb24->rgba, entries", allocs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    std::printf("processors: %d usable (hardware_concurrency %u), OpenCV %s, AVX2 %s\n",
                dewarping::CountProcessors(), std::thread::hardware_concurrency(), CV_VERSION,
                dewarping::CpuHasAvx2() ? "yes" : "no");
    {
        // OpenCV's thread pool counts the processors when first used: use it
        // once here, before any phase pins this thread to one processor.
        cv::Mat a(64, 64, CV_8UC1, cv::Scalar(1)), b;
        cv::setNumThreads(-1);
        cv::GaussianBlur(a, b, cv::Size(3, 3), 0);
        std::printf("OpenCV threads: %d\n", cv::getNumThreads());
    }
    for (int r = 0; r < repeats; ++r) {
        std::printf("-- run %d of %d\n", r + 1, repeats);
        for (bool quadView : {true, false}) {
            RunSize(1280, 960, 1920, 1080, quadView);
            RunSize(2992, 2992, 1920, 1080, quadView);
        }
    }
    return 0;
}
