// The element through GstHarness: negotiation, frames byte for byte against
// the library called directly, passthrough, properties while playing,
// navigation events and refused settings.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/navigation.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dewarping.h"
#include "fisheyedewarp.h"
#include "names.h"
#include "ptz_text.h"

namespace {

// Makes the element factory available to the whole program. GoogleTest runs SetUp once, before the
// first test, so each gst_element_factory_make("fisheyedewarp") in the tests finds the factory
// that is linked into this binary.
class GstEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        gst_init(nullptr, nullptr);
        // The null plugin means that no plugin file is involved. The ASSERT matters because
        // without the factory a Harness would be built around a null element.
        ASSERT_TRUE(gst_fisheye_dewarp_register(nullptr));
    }
};
::testing::Environment* const kGst = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// Size of the input frame in most tests, and the input size that Reference() has built in, so
// Reference() can judge frames of this size alone. Rows of 640 x 3 = 1920 bytes are a multiple of
// four, so tightly packed vectors match GStreamer's default strides. Half of each side, 320 x 240,
// is one quarter of the quad views.
constexpr int kW = 640, kH = 480;

// Gives the same bytes for the same seed on every run, since the output of mt19937 is fixed by the
// C++ standard. Neighbouring pixels are unrelated in noise, so a picture sampled from a slightly
// wrong place differs in its bytes. The cast keeps the low eight bits of each draw.
std::vector<unsigned char> Noise(std::size_t bytes, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(bytes);
    for (unsigned char& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

// What the library makes of `in` when called directly.
std::vector<unsigned char> Reference(ePosition position, eView view,
                                     const std::vector<unsigned char>& in, int inBpp, int outW,
                                     int outH, int outBpp, const char* ptz = nullptr,
                                     const tagLens* lens = nullptr, double mountTilt = 0,
                                     double mountRoll = 0) {
    // Builds a new library object for each call, so no camera or lens carries over from an earlier
    // reference. The checks are EXPECTs: a setting the library refuses fails the calling test, yet
    // the function still runs to its end and returns a vector of the full output size.
    CDewarping dw;
    dw.Initialize();
    if (lens) {
        EXPECT_EQ(dw.SetLens(lens), RESULT_SUCCESS);
    }
    EXPECT_EQ(dw.SetMountCorrection(mountTilt, mountRoll), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetCameraPosition(position), RESULT_SUCCESS);
    // Has to agree with the quality the element uses when the property is left alone, because the
    // harnesses compared with this result do not set it. The test that sets quality 0 expects
    // different bytes.
    EXPECT_EQ(dw.SetViewQuality(1), RESULT_SUCCESS);
    std::vector<unsigned char> out(static_cast<std::size_t>(outW) * outH * outBpp);
    // tagBuffer holds a plain pointer, hence the const_cast on the input. Both buffers are handed
    // over by address, so the vectors must keep their storage until Update() has run.
    tagBuffer ib = {const_cast<unsigned char*>(in.data()), kW, kH, inBpp};
    tagBuffer ob = {out.data(), outW, outH, outBpp};
    EXPECT_EQ(dw.SetInputParams(&ib), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetOutputParams(&ob), RESULT_SUCCESS);
    // The eight-rectangle view is entered from the quad through SetPreset, with no SetViewType for
    // the view itself. The cameras stand an eighth of a turn apart, for example k = 5 at pan
    // 0.625, all at tilt 0.498 and zoom 1.66. The element's own starting cameras for this view
    // must match these numbers.
    if (view == VIEW_360_8RECT) {
        EXPECT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
        tagPTZ_VALUE preset[8] = {};
        for (int k = 0; k < 8; ++k) preset[k] = {k / 8.0, 0.498, 1.66, 0, 0};
        EXPECT_EQ(dw.SetPreset(view, preset), RESULT_SUCCESS);
    } else {
        EXPECT_EQ(dw.SetViewType(view), RESULT_SUCCESS);
    }
    dewarp_host::PtzList list;
    // Each entry is laid over the camera the view already has: the current values are read first
    // and just the given fields replaced. With "3:0.9" the entry has one field, so camera 3 gets
    // pan 0.9 and keeps its tilt and zoom.
    if (ptz) {
        EXPECT_TRUE(dewarp_host::ParsePtz(ptz, list));
        for (int i = 0; i < list.count; ++i) {
            const dewarp_host::PtzEntry& e = list.entries[i];
            tagPTZ_VALUE v = {0, 0, 0, 0, 0};
            EXPECT_EQ(dw.GetPtzPosition(view, e.index, &v), RESULT_SUCCESS);
            v.pan = e.pan;
            if (e.fields > 1) v.tilt = e.tilt;
            if (e.fields > 2) v.zoom = e.zoom;
            EXPECT_EQ(dw.SetPtzPosition(view, e.index, &v), RESULT_SUCCESS);
        }
    }
    EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
    return out;
}

// Caps("RGB", 640, 480) gives "video/x-raw,format=RGB,width=640,height=480,framerate=30/1". The
// frame rate is part of both sides' caps, so it cannot be what makes a negotiation fail.
std::string Caps(const char* format, int w, int h) {
    return std::string("video/x-raw,format=") + format + ",width=" + std::to_string(w) +
           ",height=" + std::to_string(h) + ",framerate=30/1";
}

// A harness around one element with a bus to read its messages.
struct Harness {
    // Both pointers are owned by the struct and released in its destructor, so a Harness must not
    // be copied.
    GstHarness* h;
    GstBus* bus;
    // properties: "name=value name=value", as on a gst-launch line.
    explicit Harness(const char* properties = "") {
        GstElement* e = gst_element_factory_make("fisheyedewarp", nullptr);
        // The split is at each space and knows nothing of quotes, so a value cannot contain a
        // space. An empty string gives an empty array and leaves all properties at their defaults;
        // a piece without "=" is skipped.
        gchar** items = g_strsplit(properties, " ", -1);
        for (gchar** item = items; *item; ++item) {
            gchar* eq = std::strchr(*item, '=');
            if (!eq) continue;
            *eq = '\0';
            // The value starts after the first "=", and one pair of surrounding quotes is taken
            // off, so ptz="1:0.3,0.7" arrives as 1:0.3,0.7.
            std::string value = eq + 1;
            if (value.size() >= 2 && value.front() == '"')
                value = value.substr(1, value.size() - 2);
            // Converts the text to the property's own type as gst-launch does, so an enum can be
            // given by its nick (view=quad) or by its number. Each property is set by a separate
            // call, in the order of the text.
            gst_util_set_object_arg(G_OBJECT(e), *item, value.c_str());
        }
        g_strfreev(items);
        // The harness takes its own reference to the element, so the one held here is dropped
        // right after. The element lives until gst_harness_teardown.
        h = gst_harness_new_with_element(e, "sink", "src");
        gst_object_unref(e);
        // There is no pipeline around the element, so it needs a bus of its own for its warnings
        // and errors to be kept. The bus is attached after the properties are set; what would be
        // posted before that is not seen by Messages().
        bus = gst_bus_new();
        gst_element_set_bus(h->element, bus);
    }
    ~Harness() {
        gst_harness_teardown(h);
        gst_object_unref(bus);
    }
    GstElement* element() { return h->element; }
    // Setting the input caps sends the caps event that starts negotiation. If the downstream caps
    // came second, the element would already have chosen an output against an open peer.
    void Caps(const std::string& in, const std::string& out) {
        gst_harness_set_sink_caps_str(h, out.c_str());  // before the input caps negotiate
        gst_harness_set_src_caps_str(h, in.c_str());
    }
    // The bytes are copied into a new buffer, so the same vector can be pushed again and again,
    // and the push takes over the buffer. Frames pushed without a time all carry time 0, which
    // keeps anything driven by stream time still.
    GstFlowReturn Push(const std::vector<unsigned char>& frame, GstClockTime pts = 0) {
        GstBuffer* b = gst_buffer_new_memdup(frame.data(), frame.size());
        GST_BUFFER_PTS(b) = pts;
        GST_BUFFER_DURATION(b) = GST_SECOND / 30;
        return gst_harness_push(h, b);
    }
    // The bytes of the next output buffer.
    std::vector<unsigned char> Pull() {
        // The pull waits for a buffer and gives null when its timeout passes. That becomes an
        // empty vector, so a missing frame shows as a wrong size or wrong bytes in the test and
        // not as a crash.
        GstBuffer* b = gst_harness_pull(h);
        std::vector<unsigned char> v;
        if (!b) return v;
        GstMapInfo m;
        gst_buffer_map(b, &m, GST_MAP_READ);
        v.assign(m.data, m.data + m.size);
        gst_buffer_unmap(b, &m);
        gst_buffer_unref(b);
        return v;
    }
    std::vector<unsigned char> PushPull(const std::vector<unsigned char>& frame,
                                        GstClockTime pts = 0) {
        EXPECT_EQ(Push(frame, pts), GST_FLOW_OK);
        return Pull();
    }
    // Texts of the messages of one type posted so far.
    std::vector<std::string> Messages(GstMessageType type) {
        // Takes the messages off the bus, so a second call counts what was posted since the first.
        // Popping with a filter also discards the messages of other types it passes on the way.
        // The type must be error or warning, as everything except an error is parsed as a warning.
        std::vector<std::string> texts;
        while (GstMessage* m = gst_bus_pop_filtered(bus, type)) {
            GError* e = nullptr;
            gchar* debug = nullptr;
            if (type == GST_MESSAGE_ERROR)
                gst_message_parse_error(m, &e, &debug);
            else
                gst_message_parse_warning(m, &e, &debug);
            texts.push_back(e ? e->message : "");
            g_clear_error(&e);
            g_free(debug);
            gst_message_unref(m);
        }
        return texts;
    }
    // Reads the cameras back as text, in a copy that is freed here. A null string and an empty one
    // both come out as "", the value expected for a view without cameras.
    std::string Ptz() {
        gchar* s = nullptr;
        g_object_get(h->element, "ptz", &s, nullptr);
        std::string v = s ? s : "";
        g_free(s);
        return v;
    }
    // Enum properties are returned through an int. The -1 stays in place if the property cannot be
    // read, so the comparison with a real value fails.
    int Enum(const char* name) {
        int v = -1;
        g_object_get(h->element, name, &v, nullptr);
        return v;
    }
    // The next navigation event that came out upstream, if any; other
    // upstream events (reconfigure, QoS) are skipped.
    GstEvent* PullNavigation() {
        // Events that are skipped are released here; the one returned belongs to the caller, who
        // must unref it. The call does not wait, so null means that nothing is queued at this
        // moment.
        while (GstEvent* e = gst_harness_try_pull_upstream_event(h)) {
            if (GST_EVENT_TYPE(e) == GST_EVENT_NAVIGATION) return e;
            gst_event_unref(e);
        }
        return nullptr;
    }
    // Sends a navigation event upstream into the element, as a sink would.
    // True when the event was used here or upstream.
    bool Navigate(GstEvent* e) { return gst_harness_push_upstream_event(h, e); }
    // Press, five moves along a straight line, release. From x = 480 to 470 the moves are at 478,
    // 476, 474, 472 and 470, so the last one lies on the end point and the release adds no further
    // distance. Each event is expected to be used, so the drag must start on something that can be
    // dragged.
    void Drag(double x0, double y0, double x1, double y1) {
        EXPECT_TRUE(Navigate(
            gst_navigation_event_new_mouse_button_press(1, x0, y0, GST_NAVIGATION_MODIFIER_NONE)));
        const int steps = 5;
        for (int i = 1; i <= steps; ++i)
            EXPECT_TRUE(Navigate(gst_navigation_event_new_mouse_move(
                x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps,
                GST_NAVIGATION_MODIFIER_BUTTON1_MASK)));
        EXPECT_TRUE(Navigate(gst_navigation_event_new_mouse_button_release(
            1, x1, y1, GST_NAVIGATION_MODIFIER_NONE)));
    }
};

// Compares cameras as numbers where the text would be too strict or too hard to read. When parsing
// fails the text is printed and the list returned cannot be relied on.
dewarp_host::PtzList Cameras(const std::string& text) {
    dewarp_host::PtzList l;
    EXPECT_TRUE(dewarp_host::ParsePtz(text.c_str(), l)) << text;
    return l;
}

// ---------------------------------------------------------------- frames

struct FrameCase {
    // One conversion to check. The input is kW x kH in each case, and a null ptz leaves the
    // cameras where the view puts them.
    ePosition position;
    eView view;
    const char* inFormat;
    const char* outFormat;
    int outW, outH;
    const char* ptz;
};

class Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frames, EqualTheLibraryCalledDirectly) {
    const FrameCase& c = GetParam();
    // Takes the bytes per pixel from the length of the name: "RGB" gives 3, "RGBx" and "BGRA" give
    // 4. This holds for the packed formats in the table; a planar format such as NV12 would be
    // counted wrongly.
    const int inBpp = std::strlen(c.inFormat) == 3 ? 3 : 4;
    const int outBpp = std::strlen(c.outFormat) == 3 ? 3 : 4;
    // The view is set before the position, so a wall view is briefly paired with the default
    // ceiling mounting. No frame has been pushed yet, and the pair is judged at the first one.
    std::string props =
        "view=" + std::to_string(c.view) + " position=" + std::to_string(c.position);
    if (c.ptz) props += std::string(" ptz=\"") + c.ptz + "\"";
    Harness h(props.c_str());
    h.Caps(Caps(c.inFormat, kW, kH), Caps(c.outFormat, c.outW, c.outH));
    const std::vector<unsigned char> in = Noise(kW * kH * inBpp, 3);
    const std::vector<unsigned char> got = h.PushPull(in);
    const std::vector<unsigned char> want =
        Reference(c.position, c.view, in, inBpp, c.outW, c.outH, outBpp, c.ptz);
    // The sizes are compared first and end the test when they differ. The contents are compared
    // inside EXPECT_TRUE, which keeps the pixel bytes out of the failure report.
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    // A second frame through the same configuration: the same bytes again.
    EXPECT_TRUE(h.PushPull(in, GST_SECOND / 30) == want);
    EXPECT_TRUE(h.Messages(GST_MESSAGE_ERROR).empty());
}

const char* PositionName(ePosition p) {
    return p == POSITION_CEILING ? "Ceiling" : p == POSITION_FLOOR ? "Floor" : "Wall";
}

INSTANTIATE_TEST_SUITE_P(
    Views, Frames,
    ::testing::Values(
        FrameCase{POSITION_CEILING, VIEW_QUAD, "RGB", "RGBx", kW, kH, nullptr},
        FrameCase{POSITION_CEILING, VIEW_QUAD, "BGRx", "BGR", kW, kH, "1:0.3,0.7,2.5;3:0.9"},
        FrameCase{POSITION_CEILING, VIEW_360_3RECT, "RGBA", "RGBA", kW, kH, nullptr},
        FrameCase{POSITION_CEILING, VIEW_DOUBLE_PANORAMA, "RGB", "RGB", kW, kH, "0:0.1"},
        FrameCase{POSITION_CEILING, VIEW_360, "RGB", "RGB", 320, 240, nullptr},
        FrameCase{POSITION_CEILING, VIEW_360, "RGB", "RGBx", kW, kH, nullptr},
        FrameCase{POSITION_FLOOR, VIEW_SINGLE_RECTANGLE, "BGR", "BGRA", 480, 360, "0:0.2,0.3,3"},
        FrameCase{POSITION_CEILING, VIEW_360_8RECT, "RGB", "RGB", kW, kH, "5:0.7,0.2,4"},
        FrameCase{POSITION_WALL, VIEW_SINGLE_PANORAMA, "RGB", "RGB", kW, kH, nullptr},
        FrameCase{POSITION_WALL, VIEW_PANORAMA_2RECT, "RGBx", "RGB", 320, 240, "1:0.6,0.4,2"}),
    [](const ::testing::TestParamInfo<FrameCase>& info) {
        // Test names may hold letters and digits but no punctuation, so formats are joined by
        // "To". The index at the end keeps names unique even for two cases that differ in nothing
        // but their ptz text, which is left out of the name.
        return std::string(PositionName(info.param.position)) + "View" +
               std::to_string(info.param.view) + info.param.inFormat + "To" + info.param.outFormat +
               std::to_string(info.param.outW) + "Case" + std::to_string(info.index);
    });

// ---------------------------------------------------------------- caps

std::string Negotiated(Harness& h) {
    // Reads the caps that reached the harness's sink pad, which are the ones the element chose for
    // its output. No caps there means that negotiation did not succeed, reported as "", for
    // example against "RGB 320x240" for a success.
    GstCaps* caps = gst_pad_get_current_caps(h.h->sinkpad);
    if (!caps) return "";
    GstVideoInfo info;
    gst_video_info_from_caps(&info, caps);
    gst_caps_unref(caps);
    return std::string(GST_VIDEO_INFO_NAME(&info)) + " " +
           std::to_string(GST_VIDEO_INFO_WIDTH(&info)) + "x" +
           std::to_string(GST_VIDEO_INFO_HEIGHT(&info));
}

TEST(Caps, OutputFollowsInputPropertiesOrDownstream) {
    const std::vector<unsigned char> in = Noise(kW * kH * 3, 5);
    {  // Downstream open: the input's format and size.
        // No sink caps are set on the harness here, which leaves the downstream side open to any
        // format and size.
        Harness h;
        gst_harness_set_src_caps_str(h.h, Caps("BGR", kW, kH).c_str());
        h.PushPull(in);
        EXPECT_EQ(Negotiated(h), "BGR 640x480");
    }
    {  // Properties decide where downstream leaves the size open.
        Harness h("width=320 height=240");
        gst_harness_set_sink_caps_str(h.h, "video/x-raw,format=RGBx");
        gst_harness_set_src_caps_str(h.h, Caps("RGB", kW, kH).c_str());
        // The size has to be that of RGBx at the property's size: 320 x 240 x 4 = 307200 bytes,
        // although the input is RGB at 640 x 480.
        EXPECT_EQ(h.PushPull(in).size(), 320u * 240 * 4);
        EXPECT_EQ(Negotiated(h), "RGBx 320x240");
    }
    {  // Downstream's fixed size wins over the input's.
        Harness h;
        h.Caps(Caps("RGB", kW, kH), Caps("RGBA", 480, 360));
        EXPECT_EQ(h.PushPull(in).size(), 480u * 360 * 4);
        EXPECT_EQ(Negotiated(h), "RGBA 480x360");
    }
}

TEST(Caps, SizeChangeWhilePlayingRenegotiates) {
    Harness h;
    gst_harness_set_src_caps_str(h.h, Caps("RGB", kW, kH).c_str());
    const std::vector<unsigned char> in = Noise(kW * kH * 3, 6);
    EXPECT_EQ(h.PushPull(in).size(), 640u * 480 * 3);
    // No new input caps follow this change, so the element itself has to renegotiate before the
    // next frame. The output drops from 921600 to 230400 bytes, and the frame that is in flight
    // when the sizes change must already have the new size.
    g_object_set(h.element(), "width", 320, "height", 240, nullptr);
    EXPECT_EQ(h.PushPull(in).size(), 320u * 240 * 3);
    EXPECT_EQ(Negotiated(h), "RGB 320x240");
}

TEST(Caps, WidthAndHeightArePreferencesDownstreamMayOverrule) {
    const std::vector<unsigned char> in = Noise(kW * kH * 3, 17);
    // Downstream fixed at 800 x 600: that size, with a warning, no error.
    Harness h("width=320 height=240");
    // The properties ask for 320 x 240 and downstream takes nothing but 800 x 600. The single
    // warning counted below covers both the negotiation and the first frame.
    h.Caps(Caps("RGB", kW, kH), Caps("RGB", 800, 600));
    EXPECT_EQ(h.PushPull(in).size(), 800u * 600 * 3);
    EXPECT_EQ(Negotiated(h), "RGB 800x600");
    EXPECT_EQ(h.Messages(GST_MESSAGE_WARNING).size(), 1u);
    // A new width while playing against the same fixed caps: the stream
    // goes on at downstream's size, warned once.
    g_object_set(h.element(), "width", 400, nullptr);
    // Two frames are pushed after the change and one warning is expected in total, so the element
    // must remember that it has already reported this mismatch and not repeat it at each frame.
    EXPECT_EQ(h.Push(in), GST_FLOW_OK);
    EXPECT_EQ(h.Pull().size(), 800u * 600 * 3);
    EXPECT_EQ(h.Push(in), GST_FLOW_OK);
    EXPECT_EQ(h.Pull().size(), 800u * 600 * 3);
    EXPECT_EQ(h.Messages(GST_MESSAGE_WARNING).size(), 1u);
    EXPECT_TRUE(h.Messages(GST_MESSAGE_ERROR).empty());
    // Downstream fixes the height only: the width is the property's.
    Harness half("width=320 height=240");
    // The sides are settled separately: the height 300 comes from downstream and overrules the
    // property's 240, while the open width takes the property's 320.
    half.Caps(Caps("RGB", kW, kH), "video/x-raw,format=RGB,height=300");
    EXPECT_EQ(half.PushPull(in).size(), 320u * 300 * 3);
    EXPECT_EQ(Negotiated(half), "RGB 320x300");
    EXPECT_TRUE(half.Messages(GST_MESSAGE_ERROR).empty());
}

// Sizes the library refuses never get through negotiation: where the other
// side is open a size it takes is chosen, else the link fails there, not at
// the first frame.
struct LimitCase {
    // The props and both caps are std::string because some are built at run time and must outlive
    // the expression that made them; the other fields point to literals.
    const char* name;
    std::string props, in, out;  // out: downstream's caps
    const char* negotiated;      // empty: refused
};

TEST(Caps, SizesTheLibraryRefusesAreNotNegotiated) {
    const std::string open = "video/x-raw";
    const LimitCase cases[] = {
        {"odd NV12 input", "", Caps("NV12", 641, 480), open, ""},
        {"odd I420 input", "", Caps("I420", 640, 479), open, ""},
        {"input over INPUT_MAX_SIDE", "", Caps("RGB", INPUT_MAX_SIDE + 1, 64), open, ""},
        {"input under FRAME_MIN_SIDE", "", Caps("RGB", 64, FRAME_MIN_SIDE - 1), open, ""},
        {"odd I420 output fixed downstream", "", Caps("RGB", kW, kH), Caps("I420", 501, 333), ""},
        {"output over OUTPUT_MAX_SIDE", "", Caps("RGB", kW, kH),
         Caps("RGB", OUTPUT_MAX_SIDE + 2, 64), ""},
        {"output under FRAME_MIN_SIDE", "", Caps("RGB", kW, kH), Caps("RGB", 8, 64), ""},
        // Open downstream: rounded down to even for 4:2:0.
        {"odd input into I420", "", Caps("RGB", 641, 479), "video/x-raw,format=I420",
         "I420 640x478"},
        {"odd width property into NV12", "width=501 height=333", Caps("NV12", kW, kH), open,
         "NV12 500x332"},
        // 8192 x 8192 asked: scaled to OUTPUT_MAX_PIXELS = 7680 x 4320,
        // the square of side sqrt(33177600) = 5760.
        {"property over OUTPUT_MAX_PIXELS", "width=8192 height=8192", Caps("RGB", 64, 48), open,
         "RGB 5760x5760"},
        // 8192 x 4320 in: scaled by sqrt(7680 / 8192) = 0.96825 to 7931 x 4182.
        {"input of more than OUTPUT_MAX_PIXELS", "", Caps("RGB", 8192, 4320), open,
         "RGB 7931x4182"},
        {"sides at the limits", "", Caps("GRAY8", FRAME_MIN_SIDE, INPUT_MAX_SIDE),
         Caps("GRAY8", OUTPUT_MAX_SIDE, FRAME_MIN_SIDE), "GRAY8 8192x16"},
    };
    // A new harness for each row, since caps and properties left from one row would change the
    // next. No frames are pushed: the rows check negotiation alone, and "" matches a row where no
    // output caps were set.
    for (const LimitCase& c : cases) {
        Harness h(c.props.c_str());
        h.Caps(c.in, c.out);
        EXPECT_EQ(Negotiated(h), c.negotiated) << c.name;
        // Whatever happened, no frame fails in the library.
        for (const std::string& e : h.Messages(GST_MESSAGE_ERROR))
            EXPECT_EQ(e.find("Dewarping failed"), std::string::npos) << c.name << ": " << e;
    }
}

TEST(Caps, SizeTheLibraryRefusesIsAClearError) {
    // More than 7680 x 4320 pixels out.
    const int w = 8192, h0 = 4096;
    // Each side is within the limits, but 8192 x 4096 = 33554432 pixels is more than 7680 x 4320 =
    // 33177600. Downstream fixes the size, so the element cannot scale it down as it does when
    // downstream is open.
    Harness h;
    h.Caps(Caps("RGB", 64, 48), Caps("RGB", w, h0));
    // Any failing flow return is accepted. What is pinned down is that one error is posted and
    // that its text contains the size, 8192x4096.
    EXPECT_NE(h.Push(Noise(64 * 48 * 3, 1)), GST_FLOW_OK);
    const std::vector<std::string> errors = h.Messages(GST_MESSAGE_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    const std::string size = std::to_string(w) + "x" + std::to_string(h0);
    EXPECT_NE(errors[0].find(size), std::string::npos) << errors[0];
}

// ---------------------------------------------------------------- passthrough

TEST(Passthrough, WholeFrameAtEqualCapsPassesTheBufferOn) {
    Harness h("view=360");
    h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
    GstBuffer* in = gst_buffer_new_memdup(Noise(kW * kH * 3, 2).data(), kW * kH * 3);
    // The extra reference keeps the buffer alive after the push has taken the first one. With it
    // the address cannot be reused for a new buffer, so equal pointers below prove that the same
    // buffer came out.
    gst_buffer_ref(in);
    EXPECT_EQ(gst_harness_push(h.h, in), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(h.h);
    EXPECT_EQ(out, in);
    EXPECT_TRUE(gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(h.element())));
    gst_buffer_unref(out);
    gst_buffer_unref(in);
    // Another view leaves passthrough at once, and coming back restores it.
    const std::vector<unsigned char> frame = Noise(kW * kH * 3, 4);
    // Properties take effect at the next frame, so the passthrough flag is read after a push each
    // time. The frame must match the library's quad first, which shows that the element left
    // passthrough before handling it and not after.
    g_object_set(h.element(), "view", VIEW_QUAD, nullptr);
    EXPECT_TRUE(h.PushPull(frame) == Reference(POSITION_CEILING, VIEW_QUAD, frame, 3, kW, kH, 3));
    EXPECT_FALSE(gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(h.element())));
    g_object_set(h.element(), "view", VIEW_360, nullptr);
    EXPECT_TRUE(h.PushPull(frame) == frame);
    EXPECT_TRUE(gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(h.element())));
}

// ---------------------------------------------------------------- properties

TEST(Properties, ChangesWhilePlayingTakeEffectAtTheNextFrame) {
    Harness h;
    h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
    const std::vector<unsigned char> in = Noise(kW * kH * 3, 8);
    EXPECT_TRUE(h.PushPull(in) == Reference(POSITION_CEILING, VIEW_QUAD, in, 3, kW, kH, 3));
    // The harness sets no properties, so these checks also fix the defaults: a ceiling mounting
    // and the quad with its four cameras.
    EXPECT_EQ(Cameras(h.Ptz()).count, 4);
    g_object_set(h.element(), "ptz", "2:0.6,0.8,3", nullptr);
    EXPECT_TRUE(h.PushPull(in) ==
                Reference(POSITION_CEILING, VIEW_QUAD, in, 3, kW, kH, 3, "2:0.6,0.8,3"));
    const dewarp_host::PtzList cams = Cameras(h.Ptz());
    // The text lists all cameras of the view in order, so entry 2 is camera 2 although the text
    // that was set named just that one.
    EXPECT_DOUBLE_EQ(cams.entries[2].pan, 0.6);
    EXPECT_DOUBLE_EQ(cams.entries[2].tilt, 0.8);
    EXPECT_DOUBLE_EQ(cams.entries[2].zoom, 3.0);
    g_object_set(h.element(), "view", VIEW_DOUBLE_PANORAMA, nullptr);
    EXPECT_TRUE(h.PushPull(in) ==
                Reference(POSITION_CEILING, VIEW_DOUBLE_PANORAMA, in, 3, kW, kH, 3));
    // The double panorama has one entry with one field, a pan that starts at 0.5. The camera set
    // on the quad before does not carry over to this view.
    EXPECT_EQ(h.Ptz(), "0:0.5");
    // Both values go into one call because the element judges the pair: a wall panorama does not
    // fit a ceiling, and the quad shown before is refused on a wall.
    g_object_set(h.element(), "position", POSITION_WALL, "view", VIEW_SINGLE_PANORAMA, nullptr);
    EXPECT_TRUE(h.PushPull(in) == Reference(POSITION_WALL, VIEW_SINGLE_PANORAMA, in, 3, kW, kH, 3));
    g_object_set(h.element(), "quality", 0, nullptr);
    const std::vector<unsigned char> nearest = h.PushPull(in);
    // The reference is made at quality 1. The bytes must differ here, which shows that the quality
    // property reaches the library.
    EXPECT_FALSE(nearest == Reference(POSITION_WALL, VIEW_SINGLE_PANORAMA, in, 3, kW, kH, 3));
    EXPECT_TRUE(h.Messages(GST_MESSAGE_WARNING).empty());
}

TEST(Properties, PresetViewsKeepTheirCamerasThroughOtherChanges) {
    Harness h("view=360-8rect ptz=\"5:0.7,0.2,4\"");
    h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
    const std::vector<unsigned char> in = Noise(kW * kH * 3, 12);
    h.PushPull(in);
    // The text is kept to compare whole after the quality change. Eight entries show that all
    // cameras are reported and not just camera 5, and its zoom of 4 shows that the starting ptz
    // was laid over the preset.
    const std::string cameras = h.Ptz();
    EXPECT_EQ(Cameras(cameras).count, 8);
    EXPECT_DOUBLE_EQ(Cameras(cameras).entries[5].zoom, 4.0);
    g_object_set(h.element(), "quality", 0, nullptr);
    h.PushPull(in);
    EXPECT_EQ(h.Ptz(), cameras);
    // The whole frame has no cameras; passthrough says so too.
    g_object_set(h.element(), "view", VIEW_360, nullptr);
    EXPECT_TRUE(h.PushPull(in) == in);
    EXPECT_EQ(h.Ptz(), "");
}

TEST(Properties, PanSpeedTurnsTheDoublePanoramaByStreamTime) {
    // 90 degrees per second is a quarter turn, 0.25 of pan, for each second of buffer time. The
    // frame at 0 s starts the clock and leaves 0.5; at 1 s the pan is 0.75, and at 2 s it reaches
    // 1.0, which wraps to 0. The test takes no real time, since the buffers carry the times.
    Harness h("view=double-panorama pan-speed=90");
    h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
    const std::vector<unsigned char> in = Noise(kW * kH * 3, 9);
    h.PushPull(in, 0);
    EXPECT_EQ(h.Ptz(), "0:0.5");
    h.PushPull(in, GST_SECOND);
    EXPECT_NEAR(Cameras(h.Ptz()).entries[0].pan, 0.75, 1e-9);
    const std::vector<unsigned char> got = h.PushPull(in, 2 * GST_SECOND);
    EXPECT_NEAR(Cameras(h.Ptz()).entries[0].pan, 0.0, 1e-9);
    EXPECT_TRUE(got == Reference(POSITION_CEILING, VIEW_DOUBLE_PANORAMA, in, 3, kW, kH, 3, "0:0"));
}

TEST(Properties, RefusedViewAtStartIsAnElementError) {
    Harness h("view=panorama");  // a wall view on the default ceiling mounting
    h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
    // The element accepts the property and the caps, and the refusal comes with the first frame.
    // There is no earlier good configuration to fall back on at that point, so it is an error and
    // not a warning.
    EXPECT_EQ(h.Push(Noise(kW * kH * 3, 1)), GST_FLOW_ERROR);
    const std::vector<std::string> errors = h.Messages(GST_MESSAGE_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("panorama"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("ceiling"), std::string::npos) << errors[0];
}

TEST(Properties, RefusedChangesWhilePlayingWarnAndKeepTheLastGoodConfiguration) {
    Harness h("ptz=\"1:0.3,0.7,2.5\"");
    h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
    const std::vector<unsigned char> in = Noise(kW * kH * 3, 10);
    const std::vector<unsigned char> good =
        Reference(POSITION_CEILING, VIEW_QUAD, in, 3, kW, kH, 3, "1:0.3,0.7,2.5");
    EXPECT_TRUE(h.PushPull(in) == good);
    const std::string cameras = h.Ptz();

    g_object_set(h.element(), "view", VIEW_PANORAMA_2RECT, nullptr);  // a wall view
    EXPECT_TRUE(h.PushPull(in) == good);
    EXPECT_EQ(h.Messages(GST_MESSAGE_WARNING).size(), 1u);
    // The property itself goes back to the view that is shown, so an application reading it learns
    // the real state and the refused value is not tried again at later frames.
    EXPECT_EQ(h.Enum("view"), VIEW_QUAD);
    EXPECT_EQ(h.Ptz(), cameras);

    // Position and view together, refused: the cameras survive the way back.
    g_object_set(h.element(), "position", POSITION_WALL, "view", VIEW_QUAD, nullptr);
    EXPECT_TRUE(h.PushPull(in) == good);
    EXPECT_EQ(h.Messages(GST_MESSAGE_WARNING).size(), 1u);
    EXPECT_EQ(h.Enum("position"), POSITION_CEILING);
    EXPECT_EQ(h.Ptz(), cameras);

    // Each refused text, and what the warning says of it.
    const std::pair<const char*, const char*> refused[] = {
        {"garbage", "is not"},
        {"0:0.5,x", "is not"},
        {"7:0.5", "camera 7 does not exist on view quad (its cameras are 0 to 3)"},
        {"9:0.1,0.2,3", "camera 9 does not exist on view quad (its cameras are 0 to 3)"},
        {"0:nan", "is not"}};
    // "7:0.5" is well formed, since indexes up to 7 are allowed in the text, and fails because the
    // quad ends at camera 3. In "0:0.5,x" the first number is good but must not be applied, so a
    // text is taken whole or not at all. Each text must give exactly one warning.
    for (const auto& [bad, says] : refused) {
        g_object_set(h.element(), "ptz", bad, nullptr);
        EXPECT_TRUE(h.PushPull(in) == good) << bad;
        const std::vector<std::string> warnings = h.Messages(GST_MESSAGE_WARNING);
        ASSERT_EQ(warnings.size(), 1u) << bad;
        EXPECT_NE(warnings[0].find(says), std::string::npos) << warnings[0];
        EXPECT_EQ(h.Ptz(), cameras) << bad;
    }
    EXPECT_TRUE(h.Messages(GST_MESSAGE_ERROR).empty());
}

TEST(Properties, MountingAndViewAskedTogetherChangeInOneStep) {
    Harness h;
    h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
    const std::vector<unsigned char> in = Noise(kW * kH * 3, 16);
    const std::vector<unsigned char> quad = Reference(POSITION_CEILING, VIEW_QUAD, in, 3, kW, kH, 3);
    EXPECT_TRUE(h.PushPull(in) == quad);
    // Ceiling quad to wall panorama: each half alone is a pair no camera
    // shows. Asked within one setting call (here held open across a frame
    // by freezing the notifications, as g_object_set() does for its
    // properties), the frame between still shows the quad, and the next
    // the panorama, with no warning.
    g_object_freeze_notify(G_OBJECT(h.element()));
    g_object_set(h.element(), "position", POSITION_WALL, nullptr);
    EXPECT_TRUE(h.PushPull(in) == quad);
    g_object_set(h.element(), "view", VIEW_SINGLE_PANORAMA, nullptr);
    g_object_thaw_notify(G_OBJECT(h.element()));
    EXPECT_TRUE(h.PushPull(in) == Reference(POSITION_WALL, VIEW_SINGLE_PANORAMA, in, 3, kW, kH, 3));
    EXPECT_TRUE(h.Messages(GST_MESSAGE_WARNING).empty());

    // The mount property gives both in one string, and reads them back.
    struct MountCase {
        const char* text;
        ePosition position;
        eView view;
    };
    // The order of the rows matters. ":panorama" names no mounting and keeps the one in force,
    // which is the wall from the row before it. The last row leaves floor and quad, the pair the
    // refused texts further down are compared with.
    const MountCase cases[] = {{"ceiling:360-3rect", POSITION_CEILING, VIEW_360_3RECT},
                               {"wall:panorama-2rect", POSITION_WALL, VIEW_PANORAMA_2RECT},
                               {":panorama", POSITION_WALL, VIEW_SINGLE_PANORAMA},
                               {"floor:quad", POSITION_FLOOR, VIEW_QUAD}};
    for (const MountCase& c : cases) {
        g_object_set(h.element(), "mount", c.text, nullptr);
        EXPECT_TRUE(h.PushPull(in) == Reference(c.position, c.view, in, 3, kW, kH, 3)) << c.text;
        gchar* mount = nullptr;
        g_object_get(h.element(), "mount", &mount, nullptr);
        // The text read back is complete even when the text set was not: after ":panorama" it is
        // "wall:panorama".
        EXPECT_EQ(std::string(mount), std::string(dewarp_host::NameOfPosition(c.position)) + ":" +
                                          dewarp_host::NameOfView(c.view));
        g_free(mount);
        EXPECT_EQ(h.Enum("position"), c.position) << c.text;
        EXPECT_EQ(h.Enum("view"), c.view) << c.text;
    }
    EXPECT_TRUE(h.Messages(GST_MESSAGE_WARNING).empty());
    // A text that is not a mounting and a view changes nothing and says so.
    for (const char* bad : {"wall", "wall:nothing", "attic:quad", ":", "floor:quad:x"}) {
        g_object_set(h.element(), "mount", bad, nullptr);
        EXPECT_TRUE(h.PushPull(in) == Reference(POSITION_FLOOR, VIEW_QUAD, in, 3, kW, kH, 3))
            << bad;
        EXPECT_EQ(h.Messages(GST_MESSAGE_WARNING).size(), 1u) << bad;
    }
    EXPECT_TRUE(h.Messages(GST_MESSAGE_ERROR).empty());
}

TEST(Properties, OutOfRangeValuesAreRefusedByTheirSpecs) {
    GstElement* e = gst_element_factory_make("fisheyedewarp", nullptr);
    ASSERT_NE(e, nullptr);
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_DOUBLE);
    g_value_set_double(&v, 1e6);
    GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(e), "pan-speed");
    // g_param_value_validate returns true when it had to change the value to fit the property's
    // range, so true here means that 1e6 was outside it. The spec belongs to the class and is not
    // released.
    EXPECT_TRUE(g_param_value_validate(param, &v));  // clamped: out of range
    g_value_unset(&v);
    gst_object_unref(e);
}

// ---------------------------------------------------------------- lens

tagLens Lens(int projection, double cx, double cy, double radius, double fov) {
    // The empty braces zero the coefficients and the table, which the callers fill in as needed.
    // The pixel factor has to be set explicitly, as its neutral value is 1 and not 0.
    tagLens l = {};
    l.projection = projection;
    l.centerX = cx;
    l.centerY = cy;
    l.radius = radius;
    l.fieldOfView = fov;
    l.pixelFactor = 1;
    return l;
}

// The lens of each property line, as the library takes it; the derived
// centre and radius are worked out by hand for 640 x 480.
struct LensCase {
    const char* props;
    tagLens lens;
    double tilt, roll;
};

std::vector<LensCase> LensCases() {
    std::vector<LensCase> cases;
    // With no centre or radius given, the element derives them from the frame: (640 - 1) / 2 =
    // 319.5, (480 - 1) / 2 = 239.5, and half the shorter side, 240. The field of view stays at its
    // default of 180.
    cases.push_back({"projection=equidistant", Lens(1, 319.5, 239.5, 240, 180), 0, 0});
    cases.push_back({"projection=equisolid center-x=330 center-y=230 radius=250 fisheye-fov=190",
                     Lens(2, 330, 230, 250, 190), 0, 0});
    LensCase poly = {
        "projection=polynomial lens-coefficients=\"-0.05,0.01\" pixel-factor=1.25 "
        "mount-tilt=12 mount-roll=-5",
        Lens(5, 319.5, 239.5, 240, 180), 12, -5};
    poly.lens.k[0] = -0.05;
    poly.lens.k[1] = 0.01;
    poly.lens.pixelFactor = 1.25;
    cases.push_back(poly);
    LensCase table = {"projection=table lens-table=\"30:0.3;60:0.55;95:0.8\"",
                      Lens(6, 319.5, 239.5, 240, 180), 0, 0};
    table.lens.tablePoints = 3;
    table.lens.table[0] = {30, 0.3};
    table.lens.table[1] = {60, 0.55};
    table.lens.table[2] = {95, 0.8};
    cases.push_back(table);
    return cases;
}

TEST(Lens, FramesEqualTheLibraryWithTheSameLens) {
    const std::vector<unsigned char> in = Noise(kW * kH * 3, 14);
    const std::vector<unsigned char> builtIn =
        Reference(POSITION_CEILING, VIEW_QUAD, in, 3, kW, kH, 3);
    for (const LensCase& c : LensCases()) {
        Harness h(c.props);
        h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
        const std::vector<unsigned char> got = h.PushPull(in);
        EXPECT_TRUE(got == Reference(POSITION_CEILING, VIEW_QUAD, in, 3, kW, kH, 3, nullptr,
                                     &c.lens, c.tilt, c.roll))
            << c.props;
        // The lens must also change the picture. Without this check the test would pass if the
        // element and the reference both ignored their lens settings.
        EXPECT_FALSE(got == builtIn) << c.props;
        EXPECT_TRUE(h.Messages(GST_MESSAGE_ERROR).empty()) << c.props;
    }
}

// Lenses refused, and the field the message names (the library's
// GetLastErrorDetail, or the element's own parse).
struct RefusedLens {
    // The text to look for includes the opening bracket and the colon where the library names the
    // field, so a field name elsewhere in the message does not match by chance.
    const char* props;
    const char* says;
};
const RefusedLens kRefusedLenses[] = {
    {"projection=orthographic fisheye-fov=200", "(fieldOfView: "},  // beyond the law's hemisphere
    {"projection=table lens-table=\"30:0.3;60:0.25;95:0.8\"", "(table: "},  // radius not increasing
    {"projection=table lens-table=\"30:0.3;60:0.5\"", "(table: "},  // ends short of 90 degrees
    {"projection=polynomial lens-coefficients=\"0.1,x\"", "lens-coefficients is not"},
};

TEST(Lens, RefusedLensAtStartIsAnElementError) {
    for (const RefusedLens& c : kRefusedLenses) {
        Harness h(c.props);
        h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
        EXPECT_EQ(h.Push(Noise(kW * kH * 3, 1)), GST_FLOW_ERROR) << c.props;
        const std::vector<std::string> errors = h.Messages(GST_MESSAGE_ERROR);
        ASSERT_EQ(errors.size(), 1u) << c.props;
        EXPECT_NE(errors[0].find("refused"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
    }
}

TEST(Lens, ChangesWhilePlayingRefusalsKeepTheLastGoodLens) {
    // The second lens, equisolid with its own centre, radius and a field of view of 190. These
    // differ from the defaults, so a fallback to the defaults would show in the bytes.
    const LensCase c = LensCases()[1];
    Harness h(c.props);
    h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
    const std::vector<unsigned char> in = Noise(kW * kH * 3, 15);
    const std::vector<unsigned char> good =
        Reference(POSITION_CEILING, VIEW_QUAD, in, 3, kW, kH, 3, nullptr, &c.lens);
    EXPECT_TRUE(h.PushPull(in) == good);

    for (const RefusedLens& c : kRefusedLenses) {
        const char* props = c.props;
        // Used just to turn the property text into typed values. It gets no caps and no frames, so
        // the refused lens is not judged in this harness and its messages do not mix with those of
        // h.
        Harness parsed(props);  // the refused values, as properties
        // All four are copied for each case, so a property the case does not name goes to its
        // default and nothing is left from the case before. The centre and the radius are not
        // copied and stay as first set. No frame flows between the four calls, so the lens is
        // judged once.
        for (const char* name : {"projection", "fisheye-fov", "lens-table", "lens-coefficients"}) {
            GValue v = G_VALUE_INIT;
            g_object_get_property(G_OBJECT(parsed.element()), name, &v);
            g_object_set_property(G_OBJECT(h.element()), name, &v);
            g_value_unset(&v);
        }
        EXPECT_TRUE(h.PushPull(in) == good) << props;
        const std::vector<std::string> warnings = h.Messages(GST_MESSAGE_WARNING);
        ASSERT_EQ(warnings.size(), 1u) << props;
        EXPECT_NE(warnings[0].find(c.says), std::string::npos) << warnings[0];
        // The lens goes back as a whole: the field of view must be 190 again even though the
        // copied value was different.
        EXPECT_EQ(h.Enum("projection"), LENS_PROJECTION_EQUISOLID) << props;
        double fov = 0;
        g_object_get(h.element(), "fisheye-fov", &fov, nullptr);
        EXPECT_EQ(fov, 190.0) << props;
    }

    // The mount correction turns the lens's views.
    g_object_set(h.element(), "mount-tilt", 20.0, nullptr);
    const std::vector<unsigned char> tilted = h.PushPull(in);
    EXPECT_FALSE(tilted == good);
    EXPECT_TRUE(tilted ==
                Reference(POSITION_CEILING, VIEW_QUAD, in, 3, kW, kH, 3, nullptr, &c.lens, 20));

    // Back to the built-in model: its bytes exactly.
    g_object_set(h.element(), "projection", 0, nullptr);
    // The centre, the radius and the mount tilt of 20 are still set here, and the reference has
    // none of them. The built-in model must therefore ignore them all to give these bytes.
    EXPECT_TRUE(h.PushPull(in) == Reference(POSITION_CEILING, VIEW_QUAD, in, 3, kW, kH, 3));
    EXPECT_TRUE(h.Messages(GST_MESSAGE_WARNING).empty());
    EXPECT_TRUE(h.Messages(GST_MESSAGE_ERROR).empty());
}

// ---------------------------------------------------------------- navigation

struct Navigated {
    // Pushes one frame before the test body runs, because the view is configured with a frame:
    // from then on the ptz text lists the cameras and pointer positions can be matched to
    // rectangles.
    Harness h;
    std::vector<unsigned char> in = Noise(kW * kH * 3, 11);
    explicit Navigated(const char* props) : h(props) {
        h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
        h.PushPull(in);
    }
};

TEST(Navigation, DragMovesOnlyTheCameraUnderThePointer) {
    Navigated n("view=quad");
    const dewarp_host::PtzList before = Cameras(n.h.Ptz());
    // (480, 120) is the centre of the top-right cell, which spans x from 320 to 639 and y from 0
    // to 239 and belongs to camera 1. The pointer stays inside the cell all the way to (470, 140).
    n.h.Drag(480, 120, 470, 140);  // inside the top-right rectangle
    const std::vector<unsigned char> out = n.h.PushPull(n.in);
    const dewarp_host::PtzList after = Cameras(n.h.Ptz());
    for (int i = 0; i < 4; ++i) {
        const bool moved = after.entries[i].pan != before.entries[i].pan ||
                           after.entries[i].tilt != before.entries[i].tilt;
        EXPECT_EQ(moved, i == 1) << "camera " << i;
    }
    // Dragged down, the picture follows: the camera looks up, towards the
    // rim of a ceiling camera's circle.
    EXPECT_GT(after.entries[1].tilt, before.entries[1].tilt);
    // The reference is built from the cameras as text. FormatPtz writes numbers that read back to
    // the same double, so the detour loses nothing and the bytes can be compared exactly.
    EXPECT_TRUE(out == Reference(POSITION_CEILING, VIEW_QUAD, n.in, 3, kW, kH, 3,
                                 dewarp_host::FormatPtz(after).c_str()));
    // Nothing of the drag went upstream.
    EXPECT_EQ(n.h.PullNavigation(), nullptr);
}

TEST(Navigation, WheelZoomsTheCameraUnderThePointer) {
    Navigated n("view=360-3rect");
    const dewarp_host::PtzList before = Cameras(n.h.Ptz());
    // The bottom-left quarter is sub-view 1; its centre stays still.
    EXPECT_TRUE(n.h.Navigate(
        gst_navigation_event_new_mouse_scroll(160, 360, 0, 3, GST_NAVIGATION_MODIFIER_NONE)));
    n.h.PushPull(n.in);
    const dewarp_host::PtzList after = Cameras(n.h.Ptz());
    // Twelve steps double the zoom, so three steps multiply it by 2^0.25, about 1.189. The pointer
    // is at the centre of the rectangle, so the view does not turn and the pan stays. The tilt is
    // not compared: it is a fraction of a range that widens with the zoom, so its number changes
    // while the direction does not.
    EXPECT_NEAR(after.entries[1].zoom, before.entries[1].zoom * std::pow(2.0, 3.0 / 12), 1e-9);
    EXPECT_DOUBLE_EQ(after.entries[1].pan, before.entries[1].pan);
    EXPECT_EQ(after.entries[0].zoom, before.entries[0].zoom);
    EXPECT_EQ(after.entries[2].zoom, before.entries[2].zoom);
    // A Qt sink's notch (120) is capped to three steps; towards the user
    // zooms out again.
    EXPECT_TRUE(n.h.Navigate(
        gst_navigation_event_new_mouse_scroll(160, 360, 0, -120, GST_NAVIGATION_MODIFIER_NONE)));
    n.h.PushPull(n.in);
    // Capped, -120 counts as three steps down and undoes the three steps up: the factor 2^(-0.25)
    // brings back the starting zoom. Uncapped it would be ten halvings.
    EXPECT_NEAR(Cameras(n.h.Ptz()).entries[1].zoom, before.entries[1].zoom, 1e-9);
}

TEST(Navigation, WheelAsScrollOrAsX11ButtonsFourToSeven) {
    // GTK's sink sends mouse-scroll; GStreamer 1.22's X11 sinks send the
    // wheel as presses and releases of buttons 4 (up), 5 (down), 6 and 7
    // (sideways). A press is one notch, a release nothing; over the
    // rectangle of sub-view 1 of 360-3rect (the bottom-left quarter).
    const double x = 160, y = 360;
    auto press = [&](int b) {
        return gst_navigation_event_new_mouse_button_press(b, x, y, GST_NAVIGATION_MODIFIER_NONE);
    };
    auto release = [&](int b) {
        return gst_navigation_event_new_mouse_button_release(b, x, y,
                                                             GST_NAVIGATION_MODIFIER_NONE);
    };
    auto scroll = [&](double dy) {
        return gst_navigation_event_new_mouse_scroll(x, y, 0, dy, GST_NAVIGATION_MODIFIER_NONE);
    };
    // The events are created when the table is filled and consumed when they are sent, so each row
    // can be played once.
    struct WheelCase {
        const char* name;
        std::vector<GstEvent*> events;
        double steps;  // zoom steps of twelve per doubling
    };
    std::vector<WheelCase> cases;
    cases.push_back({"scroll up", {scroll(1)}, 1});
    cases.push_back({"scroll down", {scroll(-1)}, -1});
    cases.push_back({"button 4 click", {press(4), release(4)}, 1});
    cases.push_back({"button 5 click", {press(5), release(5)}, -1});
    cases.push_back({"three button 4 clicks",
                     {press(4), release(4), press(4), release(4), press(4), release(4)}, 3});
    cases.push_back({"button 4 then 5", {press(4), release(4), press(5), release(5)}, 0});
    cases.push_back({"buttons 6 and 7", {press(6), release(6), press(7), release(7)}, 0});
    cases.push_back({"a release alone", {release(4)}, 0});
    for (WheelCase& c : cases) {
        Navigated n("view=360-3rect");
        const dewarp_host::PtzList before = Cameras(n.h.Ptz());
        // All events must be reported as used, including the sideways buttons, the releases and
        // the release without a press, even where they leave the zoom as it was.
        for (GstEvent* e : c.events) EXPECT_TRUE(n.h.Navigate(e)) << c.name;
        n.h.PushPull(n.in);
        const dewarp_host::PtzList after = Cameras(n.h.Ptz());
        EXPECT_NEAR(after.entries[1].zoom, before.entries[1].zoom * std::pow(2.0, c.steps / 12),
                    1e-9)
            << c.name;
        for (int i : {0, 2}) {
            EXPECT_EQ(after.entries[i].zoom, before.entries[i].zoom) << c.name;
        }
        EXPECT_DOUBLE_EQ(after.entries[1].pan, before.entries[1].pan) << c.name;
        // The wheel over a rectangle is the element's: nothing went on.
        EXPECT_EQ(n.h.PullNavigation(), nullptr) << c.name;
        // And no drag began: a move afterwards leaves the cameras alone.
        EXPECT_FALSE(n.h.Navigate(gst_navigation_event_new_mouse_move(
            x + 40, y + 20, GST_NAVIGATION_MODIFIER_NONE)))
            << c.name;
        n.h.PushPull(n.in);
        EXPECT_EQ(n.h.Ptz(), dewarp_host::FormatPtz(after)) << c.name;
    }
    // Over the overview a wheel button is no zoom: it travels on, mapped
    // into the input.
    Navigated n("view=360-3rect");
    // (100, 50) lies in the overview, which shows the 640 x 480 input at 320 x 240, so x = 100
    // leaves the element as 200.
    const std::string cameras = n.h.Ptz();
    n.h.Navigate(gst_navigation_event_new_mouse_button_press(4, 100, 50,
                                                             GST_NAVIGATION_MODIFIER_NONE));
    GstEvent* e = n.h.PullNavigation();
    ASSERT_NE(e, nullptr);
    double u = 0, v = 0;
    EXPECT_TRUE(gst_navigation_event_get_coordinates(e, &u, &v));
    EXPECT_DOUBLE_EQ(u, 200);
    gst_event_unref(e);
    n.h.PushPull(n.in);
    EXPECT_EQ(n.h.Ptz(), cameras);
}

TEST(Navigation, ClickOnTheOverviewAimsTheNearestCamera) {
    Navigated n("view=360-3rect");
    // The overview is the top-left quarter, the input at half size. A click
    // right of the circle's centre: pan 0.25 on the ceiling, nearest to the
    // camera at pan 0.33 (sub-view 1).
    const double x = 230, y = 120;
    // The overview's cell starts at the origin and is half the input's size, so (230, 120) becomes
    // the input pixel (460, 240), to the right of the centre at 319.5.
    const int ix = static_cast<int>(x * 2), iy = static_cast<int>(y * 2);
    EXPECT_TRUE(n.h.Navigate(
        gst_navigation_event_new_mouse_button_press(1, x, y, GST_NAVIGATION_MODIFIER_NONE)));
    EXPECT_TRUE(n.h.Navigate(
        gst_navigation_event_new_mouse_button_release(1, x, y, GST_NAVIGATION_MODIFIER_NONE)));
    n.h.PushPull(n.in);
    const dewarp_host::PtzList after = Cameras(n.h.Ptz());
    CDewarping dw;
    double pan = 0, tilt = 0;
    // The library is asked directly for the direction of that pixel. Everything it needs is passed
    // as an argument, so the object is not configured first. The zoom is taken from the camera
    // after the click, which a click does not change.
    dw.GetPanTiltByInputXY(kW, kH, ix, iy, POSITION_CEILING, after.entries[1].zoom, pan, tilt);
    EXPECT_DOUBLE_EQ(after.entries[1].pan, pan);
    EXPECT_DOUBLE_EQ(after.entries[1].tilt, tilt);
    // The other two cameras still have their starting pans, so the click moved the nearest one
    // alone.
    EXPECT_DOUBLE_EQ(after.entries[0].pan, 0.0);
    EXPECT_DOUBLE_EQ(after.entries[2].pan, 0.66);
}

TEST(Navigation, DragTurnsTheDoublePanorama) {
    Navigated n("view=double-panorama");
    n.h.Drag(100, 100, 164, 100);
    n.h.PushPull(n.in);
    // The strip's width of 640 pixels covers half a turn, so a drag of 64 pixels is 64 / 1280 =
    // 0.05 of a turn. Dragging to the right lowers the pan, here from 0.5 to 0.45.
    EXPECT_NEAR(Cameras(n.h.Ptz()).entries[0].pan, 0.5 - 64.0 / (2 * kW), 1e-9);
}

TEST(Navigation, UnusedEventsTravelOnMappedIntoTheInput) {
    Navigated n("view=360-3rect");
    // A key: on unchanged.
    n.h.Navigate(gst_navigation_event_new_key_press("a", GST_NAVIGATION_MODIFIER_NONE));
    // A key has no position to map, so the same kind of event must come out upstream whatever the
    // view is.
    GstEvent* e = n.h.PullNavigation();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(gst_navigation_event_get_type(e), GST_NAVIGATION_EVENT_KEY_PRESS);
    gst_event_unref(e);
    // A move over the overview: into input pixels (twice the quarter's).
    n.h.Navigate(gst_navigation_event_new_mouse_move(100, 50, GST_NAVIGATION_MODIFIER_NONE));
    e = n.h.PullNavigation();
    ASSERT_NE(e, nullptr);
    double x = 0, y = 0;
    EXPECT_TRUE(gst_navigation_event_get_coordinates(e, &x, &y));
    EXPECT_DOUBLE_EQ(x, 200);
    EXPECT_DOUBLE_EQ(y, 100);
    gst_event_unref(e);
    // A right click over a rectangle has no input point: it stops here.
    EXPECT_FALSE(n.h.Navigate(
        gst_navigation_event_new_mouse_button_press(3, 500, 300, GST_NAVIGATION_MODIFIER_NONE)));
    // The element does not use a right button on a camera, and the rectangle is not a plain part
    // of the input, so there is no pixel to report. The false result tells the sender that nobody
    // used the event.
    EXPECT_EQ(n.h.PullNavigation(), nullptr);
    // And the picture stayed as it was.
    EXPECT_TRUE(n.h.PushPull(n.in) ==
                Reference(POSITION_CEILING, VIEW_360_3RECT, n.in, 3, kW, kH, 3));
}

// ---------------------------------------------------------------- threads

TEST(Threads, PropertiesAndPointerFromOtherThreadsWhileFramesFlow) {
    // The application and the sink act on their own threads; every frame
    // must still come out whole and equal to one of the views asked for.
    Harness h;
    h.Caps(Caps("RGB", kW, kH), Caps("RGB", kW, kH));
    const std::vector<unsigned char> in = Noise(kW * kH * 3, 13);
    h.PushPull(in);
    // Tells both threads to stop. It is atomic because they read it while the main thread writes
    // it.
    std::atomic<bool> done{false};
    std::thread app([&] {
        const eView views[] = {VIEW_QUAD, VIEW_360_3RECT, VIEW_DOUBLE_PANORAMA, VIEW_360_8RECT};
        for (int i = 0; !done; ++i) {
            // The view and the cameras change in one call while frames are being made. Camera 0 is
            // named because each of the four views in the list has an entry 0; reading the text
            // back adds a reader to the contention.
            g_object_set(h.element(), "view", views[i % 4], "ptz", "0:0.1,0.5,2", nullptr);
            gchar* ptz = nullptr;
            g_object_get(h.element(), "ptz", &ptz, nullptr);
            g_free(ptz);
            std::this_thread::yield();
        }
    });
    std::thread sink([&] {
        for (int i = 0; !done; ++i) {
            // Walks the pointer over the picture in strides that share no factor with its sides,
            // so the presses land in all parts of each view. The move that follows can pass the
            // edge, for example 639 + 5 = 644, which must be harmless. The results are ignored,
            // since whether an event is used depends on the view at that moment.
            const double x = (i * 37) % kW, y = (i * 23) % kH;
            gst_harness_push_upstream_event(h.h, gst_navigation_event_new_mouse_button_press(
                                                     1, x, y, GST_NAVIGATION_MODIFIER_NONE));
            gst_harness_push_upstream_event(h.h, gst_navigation_event_new_mouse_move(
                                                     x + 5, y + 3, GST_NAVIGATION_MODIFIER_NONE));
            gst_harness_push_upstream_event(h.h, gst_navigation_event_new_mouse_scroll(
                                                     x, y, 0, 1, GST_NAVIGATION_MODIFIER_NONE));
            gst_harness_push_upstream_event(h.h, gst_navigation_event_new_mouse_button_release(
                                                     1, x, y, GST_NAVIGATION_MODIFIER_NONE));
        }
    });
    // Which view a frame shows depends on timing, so just its flow return and its size are checked
    // while the threads run.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(h.PushPull(in, i * GST_SECOND / 30).size(), in.size());
    // Both threads use the harness by reference, so they have to be joined before it goes out of
    // scope and before the quiet checks below.
    done = true;
    app.join();
    sink.join();
    // Quiet again: the view asked for last is the one shown.
    g_object_set(h.element(), "view", VIEW_QUAD, "ptz", "0:0.1,0.5,2", nullptr);
    // This frame applies the last settings. The cameras are read after it and the next frame is
    // compared with a reference made from them, so the picture and the reported cameras must agree
    // after all the contention.
    h.PushPull(in);
    const std::string cameras = h.Ptz();
    EXPECT_TRUE(h.PushPull(in) ==
                Reference(POSITION_CEILING, VIEW_QUAD, in, 3, kW, kH, 3, cameras.c_str()));
    EXPECT_TRUE(h.Messages(GST_MESSAGE_ERROR).empty());
}

}  // namespace
