// What a video host runs, for the comparison benchmarks: a CDewarping set up
// through the public API only (Initialize, camera, quality, VIEW_QUAD,
// SetInputFrame/SetOutputFrame with packed BGR in and BGR or BGRA out, then
// Update in a loop; the tagBuffer setters take no 1080p output of a 1280 x
// 960 input), and next to it the same work for OpenCV: cv::remap on maps
// that sample the very source pixels the object samples, read back through
// the public API (a nearest-neighbour Update of a frame whose every pixel
// spells its own coordinates), followed by cv::cvtColor where the output has
// 4 bytes a pixel.
//
// The maps carry whole-pixel positions; the bilinear map's fractions are 0,
// which costs cv::remap the same as any others (it looks the weights up).
// Pixels without a source get a position outside the frame, so OpenCV fills
// them with its border as the library fills them with black.
#pragma once

#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "dewarping.h"

namespace dewarping_bench {

constexpr int kInW = 1280, kInH = 960;     // a fisheye camera's frame
constexpr int kOutW = 1920, kOutH = 1080;  // shown on a 1080p screen

// The input every stream reads (shared, read only): a smooth pattern.
inline std::vector<unsigned char> HostInput() {
    std::vector<unsigned char> in(static_cast<std::size_t>(kInW) * kInH * 3);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::size_t p = i / 3;
        in[i] = static_cast<unsigned char>((p % kInW) / 5 + (p / kInW) / 3 + 40 * (i % 3));
    }
    return in;
}

// One stream of the library as a host sets it up.
struct HostStream {
    CDewarping dw;
    std::vector<unsigned char> out;
    tagFrame inFrame{};
    tagFrame outFrame{};

    // false when a call failed (printed).
    bool Open(unsigned char* input, int quality, int outBytes) {
        out.assign(static_cast<std::size_t>(kOutW) * kOutH * outBytes, 0);
        inFrame.width = kInW;
        inFrame.height = kInH;
        inFrame.format = PIXEL_FORMAT_BGR24;
        inFrame.planes[0] = input;
        inFrame.strides[0] = kInW * 3;
        outFrame.width = kOutW;
        outFrame.height = kOutH;
        outFrame.format = outBytes == 4 ? PIXEL_FORMAT_BGRA : PIXEL_FORMAT_BGR24;
        outFrame.planes[0] = out.data();
        outFrame.strides[0] = kOutW * outBytes;
        dw.Initialize();
        const bool ok = dw.SetCameraPosition(POSITION_CEILING) == RESULT_SUCCESS &&
                        dw.SetViewQuality(quality) == RESULT_SUCCESS &&
                        dw.SetViewType(VIEW_QUAD) == RESULT_SUCCESS &&
                        dw.SetInputFrame(&inFrame) == RESULT_SUCCESS &&
                        dw.SetOutputFrame(&outFrame) == RESULT_SUCCESS &&
                        dw.Update() == RESULT_SUCCESS;
        if (!ok) std::printf("setting up the stream failed\n");
        return ok;
    }
};

// OpenCV's fixed-point maps of the quad view: CV_16SC2 positions and, for
// INTER_LINEAR, the CV_16UC1 fraction index.
struct CvMaps {
    cv::Mat xy, fraction;
};

inline bool ProbeMaps(CvMaps& maps) {
    std::vector<unsigned char> code(static_cast<std::size_t>(kInW) * kInH * 3);
    for (int y = 0; y < kInH; ++y) {
        for (int x = 0; x < kInW; ++x) {
            const std::uint32_t v = (static_cast<std::uint32_t>(y) << 11 | x) + 1;  // 0: no source
            unsigned char* p = &code[(static_cast<std::size_t>(y) * kInW + x) * 3];
            p[0] = static_cast<unsigned char>(v);
            p[1] = static_cast<unsigned char>(v >> 8);
            p[2] = static_cast<unsigned char>(v >> 16);
        }
    }
    HostStream probe;
    if (!probe.Open(code.data(), 0, 3)) return false;
    maps.xy.create(kOutH, kOutW, CV_16SC2);
    maps.fraction = cv::Mat::zeros(kOutH, kOutW, CV_16UC1);
    for (int r = 0; r < kOutH; ++r) {
        short* xy = maps.xy.ptr<short>(r);
        for (int c = 0; c < kOutW; ++c) {
            const unsigned char* p = &probe.out[(static_cast<std::size_t>(r) * kOutW + c) * 3];
            const std::uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
            xy[2 * c] = static_cast<short>(v == 0 ? -16 : static_cast<int>((v - 1) & 2047));
            xy[2 * c + 1] = static_cast<short>(v == 0 ? -16 : static_cast<int>((v - 1) >> 11));
        }
    }
    return true;
}

// One stream of OpenCV's: remap (and the channel expansion) into its own
// output, on the maps.
struct CvStream {
    const CvMaps* maps = nullptr;
    cv::Mat src, tmp, dst;
    bool bilinear = true;
    int outBytes = 4;

    void Run() {
        if (bilinear) {
            cv::remap(src, tmp, maps->xy, maps->fraction, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        } else {
            cv::remap(src, tmp, maps->xy, cv::noArray(), cv::INTER_NEAREST, cv::BORDER_CONSTANT);
        }
        if (outBytes == 4) cv::cvtColor(tmp, dst, cv::COLOR_BGR2BGRA);
    }
};

}  // namespace dewarping_bench
