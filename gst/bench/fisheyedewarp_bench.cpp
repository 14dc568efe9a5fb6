// What fisheyedewarp costs per frame beyond the library's own pass, and how
// much it allocates per frame. The element's transform_frame is called on
// mapped frames exactly as GstVideoFilter calls it, interleaved with the
// library alone (CDewarping::Update on the same frames), and the medians are
// compared; on both sides three output buffers take turns, as a pool's do
// behind a sink. A counter behind malloc counts every
// allocation of the process (element, library and its worker threads) during the element's frames.
// Nothing here asserts time.
//
// Usage: fisheyedewarp_bench [view [in-format out-format [WxH [frames [threads]]]]]
//        e.g. fisheyedewarp_bench quad RGB RGBx 1280x960 300 1
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dewarping.h"
#include "fisheyedewarp.h"

// glibc's own allocator, under the names it exports for wrappers like this.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {
std::atomic<long> gAllocations{0};
std::atomic<bool> gCounting{false};
void Count() {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
}
}  // namespace

extern "C" void* malloc(size_t n) {
    Count();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    Count();
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    Count();
    return __libc_realloc(p, n);
}
extern "C" void* memalign(size_t a, size_t n) {
    Count();
    return __libc_memalign(a, n);
}
extern "C" int posix_memalign(void** p, size_t a, size_t n) {
    Count();
    *p = __libc_memalign(a, n);
    return *p ? 0 : 12;  // ENOMEM
}
extern "C" void* aligned_alloc(size_t a, size_t n) {
    Count();
    return __libc_memalign(a, n);
}

namespace {

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const char* view = argc > 1 ? argv[1] : "quad";
    const char* inFormat = argc > 2 ? argv[2] : "RGB";
    const char* outFormat = argc > 3 ? argv[3] : "RGBx";
    int w = 1280, h = 960;
    if (argc > 4 && std::sscanf(argv[4], "%dx%d", &w, &h) != 2) return 2;
    const int frames = argc > 5 ? std::atoi(argv[5]) : 300;
    const int threads = argc > 6 ? std::atoi(argv[6]) : 0;

    gst_init(&argc, &argv);
    gst_fisheye_dewarp_register(nullptr);
    GstElement* element = gst_element_factory_make("fisheyedewarp", nullptr);
    gst_util_set_object_arg(G_OBJECT(element), "view", view);
    g_object_set(element, "threads", threads, nullptr);
    GstHarness* harness = gst_harness_new_with_element(element, "sink", "src");
    const std::string caps =
        ",width=" + std::to_string(w) + ",height=" + std::to_string(h) + ",framerate=30/1";
    gst_harness_set_sink_caps_str(harness,
                                  ("video/x-raw,format=" + std::string(outFormat) + caps).c_str());
    gst_harness_set_src_caps_str(harness,
                                 ("video/x-raw,format=" + std::string(inFormat) + caps).c_str());

    GstVideoFilter* filter = GST_VIDEO_FILTER(element);
    GstVideoFilterClass* klass = GST_VIDEO_FILTER_GET_CLASS(filter);
    GstVideoInfo inInfo, outInfo;
    GstBuffer* in = nullptr;
    {
        GstVideoInfo info;
        GstCaps* c =
            gst_caps_from_string(("video/x-raw,format=" + std::string(inFormat) + caps).c_str());
        gst_video_info_from_caps(&info, c);
        gst_caps_unref(c);
        in = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
        GstMapInfo m;
        gst_buffer_map(in, &m, GST_MAP_WRITE);
        for (gsize i = 0; i < m.size; ++i) m.data[i] = static_cast<guint8>(i * 2654435761u >> 24);
        gst_buffer_unmap(in, &m);
    }
    // One frame through the harness negotiates and builds the tables.
    gst_harness_push(harness, gst_buffer_ref(in));
    GstBuffer* first = gst_harness_pull(harness);
    if (!first) {
        std::fprintf(stderr, "the element refused the first frame\n");
        return 1;
    }
    gst_buffer_unref(first);
    inInfo = filter->in_info;
    outInfo = filter->out_info;
    // Output buffers take turns, as those of a pool do behind a sink.
    constexpr int kOutputs = 3;
    GstBuffer* outs[kOutputs];
    GstVideoFrame outFrames[kOutputs];
    for (int i = 0; i < kOutputs; ++i) {
        outs[i] = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&outInfo), nullptr);
        gst_video_frame_map(&outFrames[i], &outInfo, outs[i], GST_MAP_WRITE);
    }
    GstVideoFrame inFrame;
    gst_video_frame_map(&inFrame, &inInfo, in, GST_MAP_READ);

    // The library alone on the same frames, configured as the element is.
    CDewarping dw;
    dw.Initialize();
    dw.SetCameraPosition(POSITION_CEILING);
    dw.SetViewQuality(1);
    dw.SetThreadLimit(threads);
    gint viewValue = 0;
    g_object_get(element, "view", &viewValue, nullptr);
    // The preset-only views: the element's own cameras, through SetPreset.
    const eView v = static_cast<eView>(viewValue);
    if (v == VIEW_360_8RECT || v == VIEW_PANORAMA_3RECT) {
        dw.SetViewType(v == VIEW_360_8RECT ? VIEW_QUAD : VIEW_PANORAMA_2RECT);
        gchar* ptz = nullptr;
        g_object_get(element, "ptz", &ptz, nullptr);
        tagPTZ_VALUE preset[8] = {};
        int n = 0, index = 0;
        for (const char* p = ptz; p && n < 8 &&
                                  std::sscanf(p, "%d:%lf,%lf,%lf", &index, &preset[n].pan,
                                              &preset[n].tilt, &preset[n].zoom) == 4;
             ++n) {
            p = std::strchr(p, ';');
            if (!p) {
                ++n;
                break;
            }
            ++p;
        }
        g_free(ptz);
        dw.SetPreset(v, preset);
    } else {
        dw.SetViewType(v);
    }
    // The same planes and strides as the element hands over.
    auto record = [](GstVideoFrame& f) {
        tagFrame r = {};
        r.width = GST_VIDEO_FRAME_WIDTH(&f);
        r.height = GST_VIDEO_FRAME_HEIGHT(&f);
        const GstVideoFormat gf = GST_VIDEO_FRAME_FORMAT(&f);
        r.format = gf == GST_VIDEO_FORMAT_RGB                                   ? PIXEL_FORMAT_RGB24
                   : gf == GST_VIDEO_FORMAT_BGR                                 ? PIXEL_FORMAT_BGR24
                   : gf == GST_VIDEO_FORMAT_RGBA || gf == GST_VIDEO_FORMAT_RGBx ? PIXEL_FORMAT_RGBA
                   : gf == GST_VIDEO_FORMAT_BGRA || gf == GST_VIDEO_FORMAT_BGRx ? PIXEL_FORMAT_BGRA
                   : gf == GST_VIDEO_FORMAT_GRAY8                               ? PIXEL_FORMAT_GRAY8
                   : gf == GST_VIDEO_FORMAT_NV12                                ? PIXEL_FORMAT_NV12
                                                                                : PIXEL_FORMAT_I420;
        for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&f) && p < 3; ++p) {
            r.planes[p] = static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&f, p));
            r.strides[p] = GST_VIDEO_FRAME_PLANE_STRIDE(&f, p);
        }
        return r;
    };
    // The library alone cycles through as many output buffers as the element.
    GstBuffer* screens[kOutputs];
    GstVideoFrame screenFrames[kOutputs];
    tagFrame fouts[kOutputs];
    for (int i = 0; i < kOutputs; ++i) {
        screens[i] = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&outInfo), nullptr);
        gst_video_frame_map(&screenFrames[i], &outInfo, screens[i], GST_MAP_WRITE);
        fouts[i] = record(screenFrames[i]);
    }
    const tagFrame fin = record(inFrame);
    dw.SetInputFrame(&fin);
    dw.SetOutputFrame(&fouts[0]);
    dw.Update();

    for (int i = 0; i < 5; ++i) klass->transform_frame(filter, &inFrame, &outFrames[i % kOutputs]);
    std::vector<double> lib, elem, diff;
    long allocations = 0;
    for (int i = 0; i < frames; ++i) {
        // Alternate which side goes first, so that neither always finds the
        // caches warm from the other.
        double tl = 0, te = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (i % 2 == 0)) {
                const double t0 = Seconds();
                dw.SetInputFrame(&fin);
                dw.SetOutputFrame(&fouts[i % kOutputs]);
                dw.Update();
                tl = Seconds() - t0;
            } else {
                gAllocations = 0;
                gCounting = true;
                const double t0 = Seconds();
                const GstFlowReturn r =
                    klass->transform_frame(filter, &inFrame, &outFrames[i % kOutputs]);
                te = Seconds() - t0;
                gCounting = false;
                allocations += gAllocations.load();
                if (r != GST_FLOW_OK) {
                    std::fprintf(stderr, "transform_frame: %s\n", gst_flow_get_name(r));
                    return 1;
                }
            }
        }
        lib.push_back(tl);
        elem.push_back(te);
        diff.push_back(te - tl);
    }
    const double l = Median(lib), e = Median(elem);
    std::printf(
        "view %s, %s %dx%d -> %s %dx%d, %d frames, threads %d (0: all), %u logical "
        "processors\n",
        view, inFormat, w, h, outFormat, GST_VIDEO_INFO_WIDTH(&outInfo),
        GST_VIDEO_INFO_HEIGHT(&outInfo), frames, threads, g_get_num_processors());
    std::printf("  library Update alone      %8.3f ms (median)\n", l * 1e3);
    std::printf("  element transform_frame   %8.3f ms (median)\n", e * 1e3);
    std::printf("  element beyond the pass   %+8.3f ms = %+.1f %%\n", (e - l) * 1e3,
                (e - l) / l * 100);
    std::printf("  allocations per frame     %8.2f (process-wide, during transform_frame)\n",
                static_cast<double>(allocations) / frames);

    gst_video_frame_unmap(&inFrame);
    for (int i = 0; i < kOutputs; ++i) {
        gst_video_frame_unmap(&screenFrames[i]);
        gst_buffer_unref(screens[i]);
    }
    for (int i = 0; i < kOutputs; ++i) {
        gst_video_frame_unmap(&outFrames[i]);
        gst_buffer_unref(outs[i]);
    }
    gst_buffer_unref(in);
    gst_harness_teardown(harness);
    gst_object_unref(element);
    return 0;
}
