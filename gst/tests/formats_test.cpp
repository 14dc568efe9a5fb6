// Every format pair and odd sizes through the element, each frame against the
// library called directly on the same planes and strides; and the thread
// limit.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dewarping.h"
#include "fisheyedewarp.h"

namespace {

// gst_init and the registration come from element_test.cpp's environment.

struct Format {
    const char* name;
    ePixelFormat pixel;
};
// A case names its formats by index into this table, and the index also feeds the random seed and
// the choice of view, so reordering the entries changes what each case tests. RGBx and BGRx share
// the pixel type of RGBA and BGRA, so their fourth byte is compared like any other.
const Format kFormats[] = {
    {"RGB", PIXEL_FORMAT_RGB24},   {"BGR", PIXEL_FORMAT_BGR24}, {"RGBA", PIXEL_FORMAT_RGBA},
    {"RGBx", PIXEL_FORMAT_RGBA},   {"BGRA", PIXEL_FORMAT_BGRA}, {"BGRx", PIXEL_FORMAT_BGRA},
    {"GRAY8", PIXEL_FORMAT_GRAY8}, {"NV12", PIXEL_FORMAT_NV12}, {"I420", PIXEL_FORMAT_I420}};

// True for the two 4:2:0 formats, whose halved chroma planes need even sizes; Pairs picks the
// dimensions by it.
bool Yuv(const Format& f) { return f.pixel == PIXEL_FORMAT_NV12 || f.pixel == PIXEL_FORMAT_I420; }

// Going through caps gives GStreamer's default layout, with each stride rounded up to 4 bytes: RGB
// 641 wide needs 1923 bytes a row and gets a stride of 1924. The info keeps no hold on the caps,
// so they can be released before it is returned.
GstVideoInfo Info(const char* format, int w, int h) {
    GstVideoInfo info;
    const std::string caps = std::string("video/x-raw,format=") + format +
                             ",width=" + std::to_string(w) + ",height=" + std::to_string(h) +
                             ",framerate=30/1";
    GstCaps* c = gst_caps_from_string(caps.c_str());
    gst_video_info_from_caps(&info, c);
    gst_caps_unref(c);
    return info;
}

// The library's record of a buffer laid out as `info` says.
tagFrame Record(const GstVideoInfo& info, ePixelFormat pixel, unsigned char* data) {
    // Zeroing leaves the unused plane pointers null and, for RGB and grey, the matrix and range at
    // their zero values.
    tagFrame f = {};
    f.width = GST_VIDEO_INFO_WIDTH(&info);
    f.height = GST_VIDEO_INFO_HEIGHT(&info);
    f.format = pixel;
    for (guint i = 0; i < GST_VIDEO_INFO_N_PLANES(&info); ++i) {
        // The planes point into the caller's memory, which must outlive each use of the record.
        f.planes[i] = data + GST_VIDEO_INFO_PLANE_OFFSET(&info, i);
        f.strides[i] = GST_VIDEO_INFO_PLANE_STRIDE(&info, i);
    }
    // Info's caps name no colorimetry, so GStreamer's default for the size applies, which is
    // BT.601 in limited range at the heights used here. Any matrix other than BT.709 is recorded
    // as BT.601.
    if (GST_VIDEO_INFO_IS_YUV(&info)) {
        const GstVideoColorimetry& c = GST_VIDEO_INFO_COLORIMETRY(&info);
        f.matrix =
            c.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? COLOR_MATRIX_BT709 : COLOR_MATRIX_BT601;
        f.range = c.range == GST_VIDEO_COLOR_RANGE_0_255 ? COLOR_RANGE_FULL : COLOR_RANGE_LIMITED;
    }
    return f;
}

// Compares the rows of two frames of one layout, padding left out.
bool SameRows(const GstVideoInfo& info, const unsigned char* a, const unsigned char* b) {
    for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) {
        // Maps a plane to a component stored in it. The second plane of NV12 interleaves U and V,
        // so component 1 with its pixel stride of 2 covers both: 179 chroma samples of a 358 wide
        // picture make 358 bytes. In I420 plane and component numbers agree.
        const int comp = p == 0 ? 0 : (GST_VIDEO_INFO_N_PLANES(&info) == 2 ? 1 : p);
        const int rowBytes =
            GST_VIDEO_INFO_COMP_WIDTH(&info, comp) * GST_VIDEO_INFO_COMP_PSTRIDE(&info, comp);
        const int rows = GST_VIDEO_INFO_COMP_HEIGHT(&info, comp);
        const gsize off = GST_VIDEO_INFO_PLANE_OFFSET(&info, p);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, p);
        for (int y = 0; y < rows; ++y)
            if (std::memcmp(a + off + y * stride, b + off + y * stride, rowBytes) != 0)
                return false;
    }
    return true;
}

struct PairCase {
    int in, out;  // indices into kFormats
    int inW, inH, outW, outH;
    eView view;
};

class Formats : public ::testing::TestWithParam<PairCase> {};

TEST_P(Formats, EveryPairTheLibraryRendersEqualsItOnTheSamePlanes) {
    const PairCase& c = GetParam();
    const Format& fi = kFormats[c.in];
    const Format& fo = kFormats[c.out];
    const GstVideoInfo ii = Info(fi.name, c.inW, c.inH), oi = Info(fo.name, c.outW, c.outH);
    std::vector<unsigned char> in(GST_VIDEO_INFO_SIZE(&ii));
    // With fewer than 16 formats each pair gets its own seed, so a failing case repeats with the
    // same noise.
    std::mt19937 rng(c.in * 16 + c.out);
    for (unsigned char& b : in) b = static_cast<unsigned char>(rng());

    // The library on the same planes: what it renders, the element must
    // offer and render alike; a pair it refuses, the element must not offer.
    CDewarping dw;
    dw.Initialize();
    // The element below is given nothing but the view, so its bytes can match only if its own
    // defaults give the same picture as the settings made here.
    dw.SetViewQuality(1);
    ASSERT_EQ(dw.SetViewType(c.view), RESULT_SUCCESS);
    std::vector<unsigned char> want(GST_VIDEO_INFO_SIZE(&oi));
    const tagFrame rin = Record(ii, fi.pixel, in.data());
    const tagFrame rout = Record(oi, fo.pixel, want.data());
    ASSERT_EQ(dw.SetInputFrame(&rin), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputFrame(&rout), RESULT_SUCCESS);
    // Not asserted, because the result selects the branch below: both frames must be accepted one
    // by one, and an unsupported pair shows up only here.
    const DewarpResult rendered = dw.Update();

    GstElement* e = gst_element_factory_make("fisheyedewarp", nullptr);
    g_object_set(e, "view", c.view, nullptr);
    GstHarness* h = gst_harness_new_with_element(e, "sink", "src");
    // The harness holds its own reference to the element, so the factory's one is dropped and
    // teardown releases the last.
    gst_object_unref(e);
    const std::string sinkCaps = std::string("video/x-raw,format=") + fo.name +
                                 ",width=" + std::to_string(c.outW) +
                                 ",height=" + std::to_string(c.outH);
    const std::string srcCaps = std::string("video/x-raw,format=") + fi.name +
                                ",width=" + std::to_string(c.inW) +
                                ",height=" + std::to_string(c.inH) + ",framerate=30/1";
    // The downstream caps are set first, so that they already constrain the output when the source
    // caps start negotiation. They leave out the frame rate and accept whichever one the element
    // passes.
    gst_harness_set_sink_caps_str(h, sinkCaps.c_str());
    gst_harness_set_src_caps_str(h, srcCaps.c_str());
    // The push takes ownership of the buffer, so it gets a copy of the input.
    const GstFlowReturn pushed = gst_harness_push(h, gst_buffer_new_memdup(in.data(), in.size()));
    // Only a colour format refusal is accepted, and the element must then fail negotiation. No
    // buffer comes out in that case, so the test ends before the pull.
    if (rendered != RESULT_SUCCESS) {
        EXPECT_EQ(rendered, RESULT_INVALID_COLOR_FORMAT);
        EXPECT_EQ(pushed, GST_FLOW_NOT_NEGOTIATED) << fi.name << " -> " << fo.name;
        gst_harness_teardown(h);
        return;
    }
    ASSERT_EQ(pushed, GST_FLOW_OK) << fi.name << " -> " << fo.name;
    GstBuffer* got = gst_harness_pull(h);
    ASSERT_NE(got, nullptr);

    // The output buffer has the pool's layout (its video meta, else the
    // default one, which is what oi describes): read its rows into oi's.
    GstVideoFrame frame;
    ASSERT_TRUE(gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&oi), got, GST_MAP_READ));
    // Padding stays zero here and may differ from the library's, which does no harm since SameRows
    // skips it.
    std::vector<unsigned char> gotBytes(GST_VIDEO_INFO_SIZE(&oi));
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&frame); ++p) {
        const int comp = p == 0 ? 0 : (GST_VIDEO_INFO_N_PLANES(&oi) == 2 ? 1 : p);
        const int rowBytes =
            GST_VIDEO_INFO_COMP_WIDTH(&oi, comp) * GST_VIDEO_INFO_COMP_PSTRIDE(&oi, comp);
        // Source and destination each step by their own stride, so a pool that pads rows
        // differently still compares equal.
        for (int y = 0; y < GST_VIDEO_INFO_COMP_HEIGHT(&oi, comp); ++y)
            std::memcpy(gotBytes.data() + GST_VIDEO_INFO_PLANE_OFFSET(&oi, p) +
                            y * GST_VIDEO_INFO_PLANE_STRIDE(&oi, p),
                        static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p)) +
                            y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p),
                        rowBytes);
    }
    gst_video_frame_unmap(&frame);
    gst_buffer_unref(got);
    EXPECT_TRUE(SameRows(oi, gotBytes.data(), want.data())) << fi.name << " -> " << fo.name;
    gst_harness_teardown(h);
}

std::vector<PairCase> Pairs() {
    std::vector<PairCase> cases;
    const int n = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);
    for (int i = 0; i < n; ++i)
        for (int o = 0; o < n; ++o) {
            // Odd sizes where the format allows them (4:2:0 needs even ones),
            // and rows whose bytes are no multiple of 4 (GStreamer pads them).
            const bool evenIn = Yuv(kFormats[i]), evenOut = Yuv(kFormats[o]);
            // The view alternates with the parity of i + o: RGB to BGR (0 + 1) renders the quad
            // view, while a format paired with itself always gets the 360_3RECT one. An RGB output
            // row is 357 * 3 = 1071 bytes, one short of its stride.
            cases.push_back({i, o, evenIn ? 642 : 641, evenIn ? 482 : 479, evenOut ? 358 : 357,
                             evenOut ? 270 : 271, (i + o) % 2 ? VIEW_QUAD : VIEW_360_3RECT});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pairs, Formats, ::testing::ValuesIn(Pairs()),
                         [](const ::testing::TestParamInfo<PairCase>& info) {
                             // Joined by a plain word because gtest allows no punctuation in these
                             // names, as in RGBToNV12; distinct format names keep them unique.
                             return std::string(kFormats[info.param.in].name) + "To" +
                                    kFormats[info.param.out].name;
                         });

TEST(FormatsPassthrough, WholeFrameAtEqualYuvCapsPassesTheBufferOn) {
    GstElement* e = gst_element_factory_make("fisheyedewarp", nullptr);
    GstCaps* offered = gst_pad_template_get_caps(
        gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(e), "sink"));
    GstCaps* nv12 = gst_caps_from_string("video/x-raw,format=NV12,width=1920,height=1080");
    // Asks the sink pad template, so the test skips itself where NV12 is not offered.
    const bool hasNv12 = gst_caps_can_intersect(offered, nv12);
    gst_caps_unref(offered);
    gst_caps_unref(nv12);
    if (!hasNv12) {
        gst_object_unref(e);
        GTEST_SKIP() << "the library renders no NV12 yet";
    }
    g_object_set(e, "view", VIEW_360, nullptr);
    GstHarness* h = gst_harness_new_with_element(e, "sink", "src");
    gst_object_unref(e);
    gst_harness_set_sink_caps_str(h, "video/x-raw,format=NV12,width=1920,height=1080");
    gst_harness_set_src_caps_str(h,
                                 "video/x-raw,format=NV12,width=1920,height=1080,framerate=30/1");
    // The contents are left unset, since only the buffer's identity is checked. The size is a full
    // luma plane plus half as much chroma.
    GstBuffer* in = gst_buffer_new_allocate(nullptr, 1920 * 1080 * 3 / 2, nullptr);
    // The push consumes one reference. This second one keeps the buffer alive, so its address
    // cannot be reused by a new buffer and equal pointers prove that the same one came out.
    gst_buffer_ref(in);
    ASSERT_EQ(gst_harness_push(h, in), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(h);
    EXPECT_EQ(out, in);
    gst_buffer_unref(out);
    gst_buffer_unref(in);
    gst_harness_teardown(h);
}

TEST(Threads, EveryLimitGivesTheSameBytes) {
    // Rows of 640 * 3 = 1920 bytes need no padding, so the tight size is also GStreamer's.
    std::vector<unsigned char> in(640 * 480 * 3);
    std::mt19937 rng(21);
    for (unsigned char& b : in) b = static_cast<unsigned char>(rng());
    std::vector<unsigned char> first;
    for (int threads : {0, 1, 3}) {
        GstElement* e = gst_element_factory_make("fisheyedewarp", nullptr);
        g_object_set(e, "threads", threads, nullptr);
        // Starts at a value outside the tested ones, so a property that is never written back
        // fails the check.
        int back = -1;
        g_object_get(e, "threads", &back, nullptr);
        EXPECT_EQ(back, threads);
        GstHarness* h = gst_harness_new_with_element(e, "sink", "src");
        gst_object_unref(e);
        gst_harness_set_sink_caps_str(h, "video/x-raw,format=RGB,width=640,height=480");
        gst_harness_set_src_caps_str(h,
                                     "video/x-raw,format=RGB,width=640,height=480,framerate=30/1");
        GstBuffer* out = gst_harness_push_and_pull(h, gst_buffer_new_memdup(in.data(), in.size()));
        ASSERT_NE(out, nullptr);
        GstMapInfo m;
        gst_buffer_map(out, &m, GST_MAP_READ);
        // Copied out because the mapped memory may not be read after the unmap.
        std::vector<unsigned char> bytes(m.data, m.data + m.size);
        gst_buffer_unmap(out, &m);
        gst_buffer_unref(out);
        // The run with 0 threads sets the reference, and the runs with 1 and 3 are held against
        // it.
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << "threads=" << threads;
        // A change while playing is taken at the next frame.
        g_object_set(h->element, "threads", 2, nullptr);
        // Checks only that a frame still arrives after the change; its bytes are not compared.
        out = gst_harness_push_and_pull(h, gst_buffer_new_memdup(in.data(), in.size()));
        ASSERT_NE(out, nullptr);
        gst_buffer_unref(out);
        gst_harness_teardown(h);
    }
}

}  // namespace
