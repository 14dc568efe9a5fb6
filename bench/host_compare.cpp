// What a host sees on one processor: CDewarping::Update through the public
// interface (the object set up as a host sets it up, frames of each format
// pair, both qualities) next to OpenCV doing the same job with its fastest
// fixed-point maps, in one run. Prints one line per case: our time, theirs,
// and the ratio (theirs / ours; above 1 we are faster).
//
// OpenCV's job per case: cv::remap of each plane the output needs, with
// CV_16SC2 integer parts plus CV_16UC1 fraction index (INTER_BITS = 5 is our
// 1/32 pixel; whole pixels for nearest) converted from our own table, black
// outside; a conversion between formats by cv::cvtColor, before the remap
// (on the input) or after it (on the output), whichever is faster. Maps are
// made before timing.
//
// The whole process is pinned to one processor before anything is created,
// so the library's band pool sees one processor; cv::setNumThreads(1).
// Timing: the median of blocks of frames, the two sides taking turns.
// Usage: dewarping_host_compare [frames per block]
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "dewarping.h"
#include "engine_access.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInW = 1280, kInH = 960, kOutW = 1920, kOutH = 1080;

double MedianMs(const std::function<void()>& f, int frames, int blocks, std::vector<double>& out) {
    out.clear();
    for (int b = 0; b < blocks; ++b) {
        const auto t0 = Clock::now();
        for (int i = 0; i < frames; ++i) f();
        out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames);
    }
    std::sort(out.begin(), out.end());
    return out[out.size() / 2];
}

// Host frames of a format, planes in one buffer with packed rows.
struct HostFrame {
    std::vector<std::uint8_t> bytes;
    tagFrame frame{};
    HostFrame(int format, int w, int h) {
        frame.format = static_cast<ePixelFormat>(format);
        frame.width = w;
        frame.height = h;
        frame.matrix = COLOR_MATRIX_BT601;
        frame.range = COLOR_RANGE_LIMITED;
        const bool yuv = format == PIXEL_FORMAT_NV12 || format == PIXEL_FORMAT_I420;
        const int bpp = format == PIXEL_FORMAT_RGBA ? 4 : yuv ? 1 : 3;
        const std::size_t luma = static_cast<std::size_t>(w) * h * bpp;
        bytes.resize(yuv ? luma * 3 / 2 : luma);
        std::mt19937 rng(7);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
        frame.planes[0] = bytes.data();
        frame.strides[0] = w * bpp;
        if (format == PIXEL_FORMAT_NV12) {
            frame.planes[1] = bytes.data() + luma;
            frame.strides[1] = w;
        } else if (format == PIXEL_FORMAT_I420) {
            frame.planes[1] = bytes.data() + luma;
            frame.planes[2] = bytes.data() + luma + luma / 4;
            frame.strides[1] = frame.strides[2] = w / 2;
        }
    }
    cv::Mat Plane(int k, int type) const {
        const int w = k == 0 ? frame.width : frame.width / 2;
        const int h = k == 0 ? frame.height : frame.height / 2;
        return cv::Mat(h, w, type, frame.planes[k], static_cast<std::size_t>(frame.strides[k]));
    }
};

// OpenCV's maps from our table: at luma resolution, and at chroma
// resolution from each 2 x 2 block's top-left entry (timing only).
struct Maps {
    cv::Mat xy, frac, xyChroma, fracChroma;
};

Maps MapsOf(const CDewarping& dw, bool bilinear) {
    const dewarping::RemapTable& t = dewarping_bench::EngineOf(dw)->remap;
    Maps m;
    const int unit = bilinear ? 32 : 1;
    auto fill = [&](int w, int h, int step, int shift, cv::Mat& xy, cv::Mat& frac) {
        xy.create(h, w, CV_16SC2);
        frac.create(h, w, CV_16UC1);
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                const std::size_t i = static_cast<std::size_t>(r * step) * t.width + c * step;
                const int x = (t.xTable[i] >> shift) - (shift != 0 && bilinear ? 8 : 0);
                const int y = (t.yTable[i] >> shift) - (shift != 0 && bilinear ? 8 : 0);
                xy.at<cv::Vec2s>(r, c) = cv::Vec2s(static_cast<short>(x / unit),
                                                   static_cast<short>(y / unit));
                frac.at<std::uint16_t>(r, c) =
                    static_cast<std::uint16_t>(bilinear ? (y & 31) * 32 + (x & 31) : 0);
            }
        }
    };
    fill(t.width, t.height, 1, 0, m.xy, m.frac);
    fill(t.width / 2, t.height / 2, 2, 1, m.xyChroma, m.fracChroma);
    return m;
}

struct Case {
    const char* name;
    int inFormat, outFormat;
    int quality;
};

void Remap(const cv::Mat& src, cv::Mat& dst, const cv::Mat& xy, const cv::Mat& frac,
           bool bilinear) {
    cv::remap(src, dst, xy, bilinear ? frac : cv::Mat(), bilinear ? cv::INTER_LINEAR : cv::INTER_NEAREST,
              cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

void RunCase(const Case& c, int frames) {
    CDewarping dw;
    dw.Initialize();
    dw.SetCameraPosition(POSITION_CEILING);
    dw.SetViewType(VIEW_QUAD);
    dw.SetViewQuality(c.quality);
    HostFrame in(c.inFormat, kInW, kInH), out(c.outFormat, kOutW, kOutH);
    if (dw.SetInputFrame(&in.frame) != RESULT_SUCCESS ||
        dw.SetOutputFrame(&out.frame) != RESULT_SUCCESS || dw.Update() != RESULT_SUCCESS) {
        std::printf("%-28s setup failed\n", c.name);
        return;
    }
    const bool bil = c.quality != 0;
    const Maps m = MapsOf(dw, bil);
    const bool yuvIn = c.inFormat == PIXEL_FORMAT_NV12 || c.inFormat == PIXEL_FORMAT_I420;
    const bool yuvOut = c.outFormat == PIXEL_FORMAT_NV12 || c.outFormat == PIXEL_FORMAT_I420;

    // OpenCV's candidates for the same job; the fastest one is compared.
    std::vector<std::pair<const char*, std::function<void()>>> theirs;
    cv::Mat tmpIn, tmpOut, y, uv, u, v, rgb;
    if (!yuvIn && !yuvOut) {
        const int inType = c.inFormat == PIXEL_FORMAT_RGBA ? CV_8UC4 : CV_8UC3;
        const int outType = c.outFormat == PIXEL_FORMAT_RGBA ? CV_8UC4 : CV_8UC3;
        const cv::Mat src = in.Plane(0, inType);
        cv::Mat dst = out.Plane(0, outType);
        if (inType == outType) {
            theirs.push_back({"cv::remap", [&, src, dst]() mutable { Remap(src, dst, m.xy, m.frac, bil); }});
        } else {
            theirs.push_back({"cv::remap + cvtColor", [&, src, dst]() mutable {
                                  Remap(src, tmpOut, m.xy, m.frac, bil);
                                  cv::cvtColor(tmpOut, dst, cv::COLOR_RGB2RGBA);
                              }});
        }
    } else if (yuvIn && !yuvOut) {
        // NV12 -> RGBA: convert the input then remap, or remap the planes
        // then convert the output.
        const cv::Mat whole(kInH * 3 / 2, kInW, CV_8UC1, in.bytes.data());
        cv::Mat dst = out.Plane(0, CV_8UC4);
        theirs.push_back({"cvtColor + cv::remap", [&, whole, dst]() mutable {
                              cv::cvtColor(whole, tmpIn, cv::COLOR_YUV2RGBA_NV12);
                              Remap(tmpIn, dst, m.xy, m.frac, bil);
                          }});
        const cv::Mat ySrc = in.Plane(0, CV_8UC1), uvSrc = in.Plane(1, CV_8UC2);
        cv::Mat nv12Out(kOutH * 3 / 2, kOutW, CV_8UC1);
        theirs.push_back({"cv::remap Y, UV + cvtColor", [&, ySrc, uvSrc, dst, nv12Out]() mutable {
                              cv::Mat yd = nv12Out.rowRange(0, kOutH);
                              cv::Mat uvd(kOutH / 2, kOutW / 2, CV_8UC2, nv12Out.ptr(kOutH));
                              Remap(ySrc, yd, m.xy, m.frac, bil);
                              Remap(uvSrc, uvd, m.xyChroma, m.fracChroma, bil);
                              cv::cvtColor(nv12Out, dst, cv::COLOR_YUV2RGBA_NV12);
                          }});
    } else if (c.inFormat == PIXEL_FORMAT_NV12 && c.outFormat == PIXEL_FORMAT_NV12) {
        const cv::Mat ySrc = in.Plane(0, CV_8UC1), uvSrc = in.Plane(1, CV_8UC2);
        cv::Mat yd = out.Plane(0, CV_8UC1), uvd = out.Plane(1, CV_8UC2);
        theirs.push_back({"cv::remap Y, UV", [&, ySrc, uvSrc, yd, uvd]() mutable {
                              Remap(ySrc, yd, m.xy, m.frac, bil);
                              Remap(uvSrc, uvd, m.xyChroma, m.fracChroma, bil);
                          }});
    } else {
        const cv::Mat ys = in.Plane(0, CV_8UC1), us = in.Plane(1, CV_8UC1), vs = in.Plane(2, CV_8UC1);
        cv::Mat yd = out.Plane(0, CV_8UC1), ud = out.Plane(1, CV_8UC1), vd = out.Plane(2, CV_8UC1);
        theirs.push_back({"cv::remap Y, U, V", [&, ys, us, vs, yd, ud, vd]() mutable {
                              Remap(ys, yd, m.xy, m.frac, bil);
                              Remap(us, ud, m.xyChroma, m.fracChroma, bil);
                              Remap(vs, vd, m.xyChroma, m.fracChroma, bil);
                          }});
    }

    std::vector<double> scratch;
    const int blocks = 15;
    double ours = 1e9, best = 1e9;
    const char* bestName = "";
    // Two rounds, each side taking turns, the lowest median of each kept.
    for (int round = 0; round < 2; ++round) {
        ours = std::min(ours, MedianMs([&] { dw.Update(); }, frames, blocks, scratch));
        for (auto& t : theirs) {
            const double ms = MedianMs(t.second, frames, blocks, scratch);
            if (ms < best) {
                best = ms;
                bestName = t.first;
            }
        }
    }
    std::printf("%-28s ours %7.3f ms   %-26s %7.3f ms   ratio %5.2fx\n", c.name, ours, bestName,
                best, best / ours);
}

// The tagBuffer interface: SetInputParams / SetOutputParams, 3 or 4 bytes,
// at a size pair it accepts.
void RunBufferCase(const char* name, int inBpp, int outBpp, int quality, int frames) {
    constexpr int kInW = 1280, kInH = 960, kOutW = 1024, kOutH = 768;
    CDewarping dw;
    dw.Initialize();
    dw.SetCameraPosition(POSITION_CEILING);
    dw.SetViewType(VIEW_QUAD);
    dw.SetViewQuality(quality);
    std::vector<std::uint8_t> inBytes(static_cast<std::size_t>(kInW) * kInH * inBpp);
    std::vector<std::uint8_t> outBytes(static_cast<std::size_t>(kOutW) * kOutH * outBpp);
    std::mt19937 rng(3);
    for (std::uint8_t& b : inBytes) b = static_cast<std::uint8_t>(rng());
    tagBuffer in{inBytes.data(), kInW, kInH, inBpp};
    tagBuffer out{outBytes.data(), kOutW, kOutH, outBpp};
    if (dw.SetInputParams(&in) != RESULT_SUCCESS || dw.SetOutputParams(&out) != RESULT_SUCCESS ||
        dw.Update() != RESULT_SUCCESS) {
        std::printf("%-28s setup failed\n", name);
        return;
    }
    const bool bil = quality != 0;
    const Maps m = MapsOf(dw, bil);
    const cv::Mat src(kInH, kInW, inBpp == 4 ? CV_8UC4 : CV_8UC3, inBytes.data());
    cv::Mat dst(kOutH, kOutW, outBpp == 4 ? CV_8UC4 : CV_8UC3, outBytes.data());
    cv::Mat tmp;
    std::function<void()> theirs = [&] {
        if (inBpp == outBpp) {
            Remap(src, dst, m.xy, m.frac, bil);
        } else {
            Remap(src, tmp, m.xy, m.frac, bil);
            cv::cvtColor(tmp, dst, inBpp == 3 ? cv::COLOR_RGB2RGBA : cv::COLOR_RGBA2RGB);
        }
    };
    std::vector<double> scratch;
    double ours = 1e9, best = 1e9;
    for (int round = 0; round < 2; ++round) {
        ours = std::min(ours, MedianMs([&] { dw.Update(); }, frames, 15, scratch));
        best = std::min(best, MedianMs(theirs, frames, 15, scratch));
    }
    std::printf("%-28s ours %7.3f ms   %-26s %7.3f ms   ratio %5.2fx\n", name, ours,
                inBpp == outBpp ? "cv::remap" : "cv::remap + cvtColor", best, best / ours);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // One processor for the whole process, before anything starts a thread.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    cv::setNumThreads(1);
    std::printf("one processor, VIEW_QUAD ceiling, %dx%d -> %dx%d, public interface\n", kInW, kInH,
                kOutW, kOutH);
    const Case cases[] = {
        {"rgb24 -> rgba    bilinear", PIXEL_FORMAT_RGB24, PIXEL_FORMAT_RGBA, 1},
        {"rgb24 -> rgb24   bilinear", PIXEL_FORMAT_RGB24, PIXEL_FORMAT_RGB24, 1},
        {"rgba  -> rgba    bilinear", PIXEL_FORMAT_RGBA, PIXEL_FORMAT_RGBA, 1},
        {"nv12  -> rgba    bilinear", PIXEL_FORMAT_NV12, PIXEL_FORMAT_RGBA, 1},
        {"nv12  -> nv12    bilinear", PIXEL_FORMAT_NV12, PIXEL_FORMAT_NV12, 1},
        {"i420  -> i420    bilinear", PIXEL_FORMAT_I420, PIXEL_FORMAT_I420, 1},
        {"rgb24 -> rgb24   nearest", PIXEL_FORMAT_RGB24, PIXEL_FORMAT_RGB24, 0},
        {"rgb24 -> rgba    nearest", PIXEL_FORMAT_RGB24, PIXEL_FORMAT_RGBA, 0},
        {"nv12  -> rgba    nearest", PIXEL_FORMAT_NV12, PIXEL_FORMAT_RGBA, 0},
        {"nv12  -> nv12    nearest", PIXEL_FORMAT_NV12, PIXEL_FORMAT_NV12, 0},
        {"i420  -> i420    nearest", PIXEL_FORMAT_I420, PIXEL_FORMAT_I420, 0},
    };
    for (const Case& c : cases) RunCase(c, frames);
    std::printf("tagBuffer, VIEW_QUAD ceiling, 1280x960 -> 1024x768\n");
    RunBufferCase("buffer 3 -> 4    bilinear", 3, 4, 1, frames);
    RunBufferCase("buffer 3 -> 3    bilinear", 3, 3, 1, frames);
    RunBufferCase("buffer 3 -> 3    nearest", 3, 3, 0, frames);
    return 0;
}
