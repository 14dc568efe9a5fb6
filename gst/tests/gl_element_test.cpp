// glfisheyedewarp against fisheyedewarp: the same videotestsrc frames through
// both, glupload ! glfisheyedewarp ! gldownload on one side, the CPU element
// on the other, every output frame equal byte for byte; the same mouse drag
// given to both moves their cameras alike; a stop and a second run in the
// same element draw the same frames again (the GL objects released with the
// context and built again). Headless: EGL on Mesa's software device
// (GST_GL_PLATFORM=egl GST_GL_WINDOW=egl-device, set by the build). The
// elements are registered statically; coreelements, videotestsrc, app and
// opengl come from a folder of links the build makes. Where GL cannot be had
// (no EGL device, no GL plugin) every test is skipped with the reason.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/navigation.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fisheyedewarp.h"
#include "glfisheyedewarp.h"

namespace {

// One frame's picture rows, packed (the strides of the two sides may differ).
using Frame = std::vector<unsigned char>;

struct Outcome {
    std::vector<Frame> frames;
    std::string error;  // the bus's error, if any
    std::string ptz;    // the element's ptz property at the end
};

// Every error posted, in the bus's order. After a failed state change the
// error may still be on its way (the bin answers the state query first), so
// the first is waited for up to `wait`.
std::string BusError(GstElement* pipeline, GstClockTime wait = 0) {
    GstBus* bus = gst_element_get_bus(pipeline);
    std::string text;
    while (GstMessage* m = gst_bus_timed_pop_filtered(bus, text.empty() ? wait : 0,
                                                      GST_MESSAGE_ERROR)) {
        GError* e = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(m, &e, &debug);
        text += std::string(text.empty() ? "" : "; ") + e->message + " (" + (debug ? debug : "") + ")";
        g_error_free(e);
        g_free(debug);
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    return text;
}

Frame Packed(GstSample* sample) {
    GstVideoInfo info;
    gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
    GstVideoFrame f;
    Frame out;
    if (!gst_video_frame_map(&f, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return out;
    const int row = GST_VIDEO_INFO_WIDTH(&info) * 4;
    for (int y = 0; y < GST_VIDEO_INFO_HEIGHT(&info); ++y) {
        const auto* p = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&f, 0)) +
                        y * GST_VIDEO_FRAME_PLANE_STRIDE(&f, 0);
        out.insert(out.end(), p, p + row);
    }
    gst_video_frame_unmap(&f);
    return out;
}

// A mouse drag over the output, as a video sink sends it upstream.
void Drag(GstElement* element, double x0, double y0, double x1, double y1) {
    GstPad* pad = gst_element_get_static_pad(element, "src");
    gst_pad_send_event(pad, gst_navigation_event_new_mouse_button_press(
                                1, x0, y0, GST_NAVIGATION_MODIFIER_NONE));
    gst_pad_send_event(pad, gst_navigation_event_new_mouse_move(
                                (x0 + x1) / 2, (y0 + y1) / 2, GST_NAVIGATION_MODIFIER_NONE));
    gst_pad_send_event(pad, gst_navigation_event_new_mouse_move(x1, y1, GST_NAVIGATION_MODIFIER_NONE));
    gst_pad_send_event(pad, gst_navigation_event_new_mouse_button_release(
                                1, x1, y1, GST_NAVIGATION_MODIFIER_NONE));
    gst_object_unref(pad);
}

// Runs `description` (an element named dw, an appsink named out) to its
// end: prerolled first, the drag (if any) sent while the first frame waits
// in the sink, so that every frame after it has the drag played.
Outcome RunPipeline(const std::string& description, bool drag = false, int runs = 1) {
    Outcome run;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        run.error = error->message;
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return run;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstElement* dw = gst_bin_get_by_name(GST_BIN(pipeline), "dw");
    for (int r = 0; r < runs && run.error.empty(); ++r) {
        if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
            gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND) !=
                GST_STATE_CHANGE_SUCCESS) {
            run.error = BusError(pipeline, 10 * GST_SECOND);
            if (run.error.empty()) run.error = "the pipeline did not preroll";
            gst_element_set_state(pipeline, GST_STATE_NULL);
            break;
        }
        if (drag) Drag(dw, 100, 80, 140, 110);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        while (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 30 * GST_SECOND)) {
            run.frames.push_back(Packed(s));
            gst_sample_unref(s);
        }
        const std::string e = BusError(pipeline);
        if (!e.empty()) run.error = e;
        gchar* ptz = nullptr;
        g_object_get(dw, "ptz", &ptz, nullptr);
        run.ptz = ptz ? ptz : "";
        g_free(ptz);
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    gst_object_unref(dw);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return run;
}

class GlElement : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GL itself: a frame up to a context's texture and back, in a child
        // process (a broken GL setup can crash inside libgstgl), forked
        // before GStreamer starts any thread.
        const pid_t child = fork();
        if (child == 0) _exit(ProbeGl() ? 0 : 1);
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            unavailable_ = "no GL context (GST_GL_PLATFORM=";
            unavailable_ += g_getenv("GST_GL_PLATFORM") ? g_getenv("GST_GL_PLATFORM") : "";
            unavailable_ += " GST_GL_WINDOW=";
            unavailable_ += g_getenv("GST_GL_WINDOW") ? g_getenv("GST_GL_WINDOW") : "";
            unavailable_ += "; the probe ";
            unavailable_ += WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                              : std::string("was killed");
            unavailable_ += ")";
        }
        gst_init(nullptr, nullptr);
        gst_fisheye_dewarp_register(nullptr);
        gst_gl_fisheye_dewarp_register(nullptr);
        for (const char* f : {"glupload", "gldownload", "videotestsrc", "appsink"})
            if (!gst_element_factory_find(f)) {
                unavailable_ = std::string("GStreamer's ") + f + " is not installed";
                return;
            }
    }
    static bool ProbeGl() {
        gst_init(nullptr, nullptr);
        GError* error = nullptr;
        GstElement* probe = gst_parse_launch(
            "videotestsrc num-buffers=1 ! glupload ! gldownload ! fakesink", &error);
        if (error) g_error_free(error);
        if (probe == nullptr) return false;
        gst_element_set_state(probe, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(probe);
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool ok = m != nullptr && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        if (m) gst_message_unref(m);
        gst_object_unref(bus);
        gst_element_set_state(probe, GST_STATE_NULL);
        gst_object_unref(probe);
        return ok;
    }
    void SetUp() override {
        if (!unavailable_.empty()) GTEST_SKIP() << "GL unavailable: " << unavailable_;
    }
    static std::string unavailable_;
};
std::string GlElement::unavailable_;

struct Case {
    const char* name;
    const char* input;       // the source's caps
    const char* properties;  // of both elements
};

constexpr int kFrames = 3;

std::string Source(const char* input) {
    return "videotestsrc num-buffers=" + std::to_string(kFrames) + " pattern=smpte ! " + input;
}
std::string CpuPipeline(const Case& c) {
    return Source(c.input) + " ! fisheyedewarp name=dw " + c.properties +
           " ! video/x-raw,format=RGBA ! appsink name=out sync=false";
}
std::string GlPipeline(const Case& c) {
    return Source(c.input) + " ! glupload ! glfisheyedewarp name=dw " + c.properties +
           " ! gldownload ! video/x-raw,format=RGBA ! appsink name=out sync=false";
}

void ExpectSame(const Outcome& cpu, const Outcome& gl, const char* name) {
    ASSERT_EQ(cpu.error, "") << name;
    ASSERT_EQ(gl.error, "") << name;
    ASSERT_EQ(cpu.frames.size(), gl.frames.size()) << name;
    ASSERT_FALSE(cpu.frames.empty()) << name;
    for (std::size_t i = 0; i < cpu.frames.size(); ++i) {
        ASSERT_EQ(cpu.frames[i].size(), gl.frames[i].size()) << name << " frame " << i;
        std::size_t differ = 0, first = 0;
        for (std::size_t k = 0; k < cpu.frames[i].size(); ++k)
            if (cpu.frames[i][k] != gl.frames[i][k] && differ++ == 0) first = k;
        EXPECT_EQ(differ, 0u) << name << " frame " << i << ": first at byte " << first;
    }
}

// Views, mountings, sampling, output sizes, a lens and both input formats:
// RGBA (glupload's own) and NV12 (an R8 and an RG8 texture, converted by the
// library's shader as the CPU converts it).
const Case kCases[] = {
    {"quad", "video/x-raw,format=RGBA,width=640,height=480", "view=quad"},
    {"quad-nearest-sized", "video/x-raw,format=RGBA,width=640,height=480",
     "view=quad quality=nearest width=502 height=334"},
    {"360-3rect", "video/x-raw,format=RGBA,width=480,height=480", "view=360-3rect"},
    {"double-panorama", "video/x-raw,format=RGBA,width=640,height=480",
     "view=double-panorama width=800 height=400 pan-speed=90"},
    {"wall-panorama", "video/x-raw,format=RGBA,width=640,height=480",
     "mount=wall:panorama width=640 height=240"},
    {"single-ptz", "video/x-raw,format=RGBA,width=640,height=480",
     "view=single ptz=0:0.3,0.5,2.5"},
    {"lens", "video/x-raw,format=RGBA,width=640,height=480",
     "view=quad projection=equisolid fisheye-fov=200 radius=250"},
    {"filter-nearest", "video/x-raw,format=RGBA,width=640,height=480",
     "view=360-8rect filter=nearest"},
    {"nv12-quad", "video/x-raw,format=NV12,width=640,height=480", "view=quad"},
    {"nv12-bt709-full", "video/x-raw,format=NV12,width=640,height=480,colorimetry=1:3:5:1",
     "view=360-8rect width=720 height=400"},
};

TEST_F(GlElement, FramesEqualTheCpuElementsByteForByte) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectSame(RunPipeline(CpuPipeline(c)), RunPipeline(GlPipeline(c)), c.name);
    }
}

// What the GPU does not sample (bicubic, the antialiased pyramid) is an
// element error that says so, never a crash or a wrong picture.
TEST_F(GlElement, WhatTheShadersLackIsAnError) {
    for (const char* properties : {"view=quad filter=bicubic", "view=quad antialias=true"}) {
        const Case c = {"unsupported", "video/x-raw,format=RGBA,width=320,height=240", properties};
        const Outcome gl = RunPipeline(GlPipeline(c));
        EXPECT_NE(gl.error.find("on the GPU"), std::string::npos) << properties << ": " << gl.error;
    }
}

// A drag over the first quad camera, sent while the first frame waits in the
// sink: both elements turn that camera alike, and the frames after it differ
// from the first.
TEST_F(GlElement, MouseDragMovesTheCamerasAsOnTheCpu) {
    const Case c = {"drag", "video/x-raw,format=RGBA,width=640,height=480", "view=quad"};
    const Outcome cpu = RunPipeline(CpuPipeline(c), true);
    const Outcome gl = RunPipeline(GlPipeline(c), true);
    ExpectSame(cpu, gl, c.name);
    EXPECT_EQ(cpu.ptz, gl.ptz);
    ASSERT_EQ(gl.frames.size(), static_cast<std::size_t>(kFrames));
    EXPECT_NE(gl.frames.front(), gl.frames.back()) << "the drag moved nothing";
    const Outcome still = RunPipeline(GlPipeline(c));
    EXPECT_NE(still.ptz, gl.ptz);
}

// Stopped and started again, the element builds its GL objects in the new
// context and draws what the CPU element draws in its own second run (the
// source's noise block goes on from where it stopped, so the CPU runs twice
// too).
TEST_F(GlElement, SecondRunAfterStopDrawsTheSame) {
    const Case cases[] = {
        {"again-nv12", "video/x-raw,format=NV12,width=320,height=240", "view=360-3rect"},
        {"again-rgba", "video/x-raw,format=RGBA,width=640,height=480", "view=quad"},
    };
    for (const Case& c : cases) {
        const Outcome gl = RunPipeline(GlPipeline(c), false, 2);
        const Outcome cpu = RunPipeline(CpuPipeline(c), false, 2);
        ASSERT_EQ(gl.frames.size(), 2u * kFrames) << c.name;
        ExpectSame(cpu, gl, c.name);
    }
}

}  // namespace
