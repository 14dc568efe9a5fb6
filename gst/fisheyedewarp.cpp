// fisheyedewarp: one CDewarping per element, driven from the streaming thread.
//
// Threads. Properties and navigation events arrive on the application's and
// the video sink's threads; they only store what was asked (under the object
// lock). The streaming thread takes those requests before each frame, applies
// them to the library, renders, and publishes what it shows (view, sizes,
// cameras) for the other threads to read. The library object is touched by
// the streaming thread alone, as it must be.
//
// Frames. The mapped GstVideoFrames are handed to the library as they are;
// BindFrames below is the one place that knows how.
#include "fisheyedewarp.h"

#include <gst/video/navigation.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dewarp_element.h"
#include "dewarping.h"
#include "gestures.h"
#include "names.h"
#include "ptz_text.h"

// Implements a GStreamer video filter that turns fisheye frames into panoramas and steerable
// camera views. Class setup probes the library for usable format pairs, and negotiation offers
// caps from that table and records the agreed sizes. SetProperty and SrcEvent write requests and
// pointer events into Shared; TransformFrame copies them into Streaming, binds the two frames,
// applies settings, lens, camera text, gestures and automatic turning in that order, then renders
// and publishes the resulting cameras. Start must have created the engine before a frame arrives.
// Once a frame has rendered, refused settings lead to warnings and a fallback instead of errors.
GST_DEBUG_CATEGORY_STATIC(fisheye_dewarp_debug);
#define GST_CAT_DEFAULT fisheye_dewarp_debug

using namespace dewarp_gst;

namespace {

// ---------------------------------------------------------------- formats

// The formats of tagFrame. RGBx and BGRx are RGBA and BGRA to the library
// (the fourth byte is ignored on input and written as 255).
struct FormatEntry {
    GstVideoFormat format;
    ePixelFormat pixelFormat;
};

// A row's position here is also its index in FormatPairs, and caps lists are built in this order.
// A format added as a new row is probed and offered without further changes.
constexpr FormatEntry kFormats[] = {
    {GST_VIDEO_FORMAT_RGB, PIXEL_FORMAT_RGB24},   {GST_VIDEO_FORMAT_BGR, PIXEL_FORMAT_BGR24},
    {GST_VIDEO_FORMAT_RGBA, PIXEL_FORMAT_RGBA},   {GST_VIDEO_FORMAT_RGBx, PIXEL_FORMAT_RGBA},
    {GST_VIDEO_FORMAT_BGRA, PIXEL_FORMAT_BGRA},   {GST_VIDEO_FORMAT_BGRx, PIXEL_FORMAT_BGRA},
    {GST_VIDEO_FORMAT_GRAY8, PIXEL_FORMAT_GRAY8}, {GST_VIDEO_FORMAT_NV12, PIXEL_FORMAT_NV12},
    {GST_VIDEO_FORMAT_I420, PIXEL_FORMAT_I420},
};
constexpr int kFormatCount = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);

// Frames on either pad, as the library takes them (SetInputFrame,
// SetOutputFrame): every side at least FRAME_MIN_SIDE, inputs at most
// INPUT_MAX_SIDE a side, outputs at most OUTPUT_MAX_SIDE a side and
// OUTPUT_MAX_PIXELS in all; the caps say so, and 4:2:0 formats (NV12, I420)
// take even sides only (an int range with step 2), so that negotiation
// picks a size the first frame will not refuse.
constexpr int kMinSide = FRAME_MIN_SIDE;

struct PadLimits {
    int maxSide;
    long long maxPixels;  // width * height at most
};
constexpr PadLimits kInputLimits = {INPUT_MAX_SIDE, static_cast<long long>(INPUT_MAX_SIDE) *
                                                        INPUT_MAX_SIDE};
constexpr PadLimits kOutputLimits = {OUTPUT_MAX_SIDE, OUTPUT_MAX_PIXELS};

int FormatIndex(GstVideoFormat f) {
    for (int i = 0; i < kFormatCount; ++i)
        if (kFormats[i].format == f) return i;
    return -1;
}

// The result points into kFormats itself, which FormatsPair depends on to recover the index. It is
// null for a format the table lacks, so callers check it or rely on SetInfo having done so.
const FormatEntry* FindFormat(GstVideoFormat f) {
    const int i = FormatIndex(f);
    return i < 0 ? nullptr : &kFormats[i];
}

// Which input and output formats the library renders together, asked once
// by rendering a small frame of every pair through a table-driven view and
// the whole-frame view; so the caps offer exactly what the library converts.
struct FormatPairs {
    // pair[i][o] is indexed by the input's and the output's row in kFormats. asInput[i] is true
    // when row i has at least one working output, asOutput[o] when column o has at least one
    // working input.
    bool pair[kFormatCount][kFormatCount];
    bool asInput[kFormatCount];
    bool asOutput[kFormatCount];
};

// A zeroed frame of `format`, w x h, packed planes in `storage`.
tagFrame ProbeFrame(ePixelFormat format, int w, int h, std::vector<unsigned char>& storage) {
    // The returned record borrows its plane pointers from `storage`, so the vector must outlive
    // the frame and must not be resized while the library holds it.
    GstVideoInfo info;
    gst_video_info_set_format(&info, kFormats[0].format, w, h);
    // Several rows can share one library format; the last match wins. For PIXEL_FORMAT_RGBA that
    // is RGBx, which has the same size and stride as RGBA, so the choice makes no difference to
    // the layout.
    for (const FormatEntry& e : kFormats)
        if (e.pixelFormat == format) gst_video_info_set_format(&info, e.format, w, h);
    storage.assign(GST_VIDEO_INFO_SIZE(&info), 0);
    tagFrame f = {};
    f.width = w;
    f.height = h;
    f.format = format;
    // GstVideoInfo supplies offsets and strides, so multi-plane layouts such as NV12 and I420 need
    // no arithmetic here. Slots beyond the format's planes stay null from the zero initialisation.
    for (guint i = 0; i < GST_VIDEO_INFO_N_PLANES(&info) && i < 3; ++i) {
        f.planes[i] = storage.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, i);
        f.strides[i] = GST_VIDEO_INFO_PLANE_STRIDE(&info, i);
    }
    return f;
}

// The probe runs inside the initialiser of a function-local static, so it happens once per process
// and concurrent first callers wait for it. Class initialisation reaches it through TemplateCaps,
// which is where the cost of up to 9 x 9 x 2 small renders falls.
const FormatPairs& SupportedPairs() {
    static const FormatPairs pairs = [] {
        constexpr int kProbeSide = 32;
        FormatPairs p = {};
        std::vector<unsigned char> in, out;
        for (int i = 0; i < kFormatCount; ++i) {
            for (int o = 0; o < kFormatCount; ++o) {
                bool ok = true;
                for (eView view : {VIEW_QUAD, VIEW_360}) {
                    // A new object for each view and pair keeps the outcome of one probe from
                    // influencing the next.
                    CDewarping dw;
                    dw.Initialize();
                    const tagFrame fi =
                        ProbeFrame(kFormats[i].pixelFormat, kProbeSide, kProbeSide, in);
                    const tagFrame fo =
                        ProbeFrame(kFormats[o].pixelFormat, kProbeSide, kProbeSide, out);
                    // The chain stops at the first refusal, and `ok` carries over from the first
                    // view to the second, so a pair counts as supported when both views render it.
                    ok = ok && dw.SetViewType(view) == RESULT_SUCCESS &&
                         dw.SetInputFrame(&fi) == RESULT_SUCCESS &&
                         dw.SetOutputFrame(&fo) == RESULT_SUCCESS && dw.Update() == RESULT_SUCCESS;
                }
                p.pair[i][o] = ok;
                p.asInput[i] = p.asInput[i] || ok;
                p.asOutput[o] = p.asOutput[o] || ok;
            }
        }
        return p;
    }();
    return pairs;
}

// Both arguments must be references to elements of kFormats, not copies: the index is computed by
// subtracting the table's address.
bool FormatsPair(const FormatEntry& in, const FormatEntry& out) {
    return SupportedPairs().pair[&in - kFormats][&out - kFormats];
}

// The steps a format's sides come in: 2 where the chroma is subsampled
// that way (NV12 and I420 both ways), else 1.
void SideSteps(GstVideoFormat format, int& wStep, int& hStep) {
    const GstVideoFormatInfo* info = gst_video_format_get_info(format);
    wStep = hStep = 1;
    for (guint c = 0; info && c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(info); ++c) {
        wStep = std::max(wStep, 1 << GST_VIDEO_FORMAT_INFO_W_SUB(info, c));
        hStep = std::max(hStep, 1 << GST_VIDEO_FORMAT_INFO_H_SUB(info, c));
    }
}

// width or height as a range of the pad's sides in steps of `step`.
void SetSideRange(GstStructure* s, const char* name, int maxSide, int step) {
    GValue range = G_VALUE_INIT;
    g_value_init(&range, GST_TYPE_INT_RANGE);
    const int lo = (kMinSide + step - 1) / step * step, hi = maxSide / step * step;
    gst_value_set_int_range_step(&range, lo, hi, step);
    gst_structure_take_value(s, name, &range);
}

// Caps of `formats` in that order on a pad with `limits`: one structure per
// kind of side steps, in the order of their first format, each a copy of
// `base` (framerate, pixel-aspect-ratio, ...) with the format and the sizes
// replaced.
GstCaps* SizedCaps(const std::vector<GstVideoFormat>& formats, const GstStructure* base,
                   const PadLimits& limits) {
    GstCaps* caps = gst_caps_new_empty();
    std::vector<bool> done(formats.size(), false);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (done[i]) continue;
        int wStep = 1, hStep = 1;
        SideSteps(formats[i], wStep, hStep);
        GValue list = G_VALUE_INIT;
        g_value_init(&list, GST_TYPE_LIST);
        for (std::size_t j = i; j < formats.size(); ++j) {
            int w = 1, h = 1;
            SideSteps(formats[j], w, h);
            if (done[j] || w != wStep || h != hStep) continue;
            done[j] = true;
            GValue one = G_VALUE_INIT;
            g_value_init(&one, G_TYPE_STRING);
            g_value_set_string(&one, gst_video_format_to_string(formats[j]));
            gst_value_list_append_and_take_value(&list, &one);
        }
        GstStructure* out = gst_structure_copy(base);
        gst_structure_take_value(out, "format", &list);
        SetSideRange(out, "width", limits.maxSide, wStep);
        SetSideRange(out, "height", limits.maxSide, hStep);
        caps = gst_caps_merge_structure(caps, out);
    }
    return caps;
}

// Pad template caps: the formats that pair with at least one other.
GstCaps* TemplateCaps(bool input) {
    std::vector<GstVideoFormat> formats;
    for (int i = 0; i < kFormatCount; ++i)
        if (input ? SupportedPairs().asInput[i] : SupportedPairs().asOutput[i])
            formats.push_back(kFormats[i].format);
    GstStructure* base = gst_structure_new("video/x-raw", "framerate", GST_TYPE_FRACTION_RANGE, 0,
                                           1, G_MAXINT, 1, nullptr);
    GstCaps* caps = SizedCaps(formats, base, input ? kInputLimits : kOutputLimits);
    gst_structure_free(base);
    return caps;
}

// Why the library would refuse frames of `info` on a pad with `limits`, or
// empty when it takes them.
std::string SizeRefusal(const GstVideoInfo* info, const PadLimits& limits) {
    const int w = GST_VIDEO_INFO_WIDTH(info), h = GST_VIDEO_INFO_HEIGHT(info);
    int wStep = 1, hStep = 1;
    SideSteps(GST_VIDEO_INFO_FORMAT(info), wStep, hStep);
    if (w < kMinSide || h < kMinSide)
        return "a side under " + std::to_string(kMinSide) + " pixels";
    if (w > limits.maxSide || h > limits.maxSide)
        return "a side over " + std::to_string(limits.maxSide) + " pixels";
    if (static_cast<long long>(w) * h > limits.maxPixels)
        return "more than " + std::to_string(limits.maxPixels) + " pixels";
    if (w % wStep != 0 || h % hStep != 0)
        return std::string(GST_VIDEO_INFO_NAME(info)) + " takes even sides only";
    return "";
}

}  // namespace

struct _GstFisheyeDewarp {
    GstVideoFilter parent;
};

// Also declares the class and instance init functions defined near the end and the
// gst_fisheye_dewarp_parent_class pointer that SrcEvent and Finalize use to chain up.
G_DEFINE_TYPE(GstFisheyeDewarp, gst_fisheye_dewarp, GST_TYPE_VIDEO_FILTER)

namespace {

ElementState& State(GstFisheyeDewarp* self) { return dewarp_gst::State(GST_ELEMENT(self)); }

// ---------------------------------------------------------------- frames

// A mapped GstVideoFrame as the library's frame record: its planes and
// strides as they are (plane data already includes the plane offsets), and
// for YUV its colour matrix and range.
tagFrame FrameRecord(const GstVideoFrame* f) {
    // The record borrows the mapped planes. The pointers are good only while the frame is mapped,
    // which is why TransformFrame binds again for each frame and renders before it returns.
    const GstVideoInfo* info = &f->info;
    tagFrame r = {};
    r.width = GST_VIDEO_INFO_WIDTH(info);
    r.height = GST_VIDEO_INFO_HEIGHT(info);
    // The lookup is dereferenced without a check because SetInfo refuses caps whose format is not
    // in the table.
    r.format = FindFormat(GST_VIDEO_INFO_FORMAT(info))->pixelFormat;
    for (guint i = 0; i < GST_VIDEO_FRAME_N_PLANES(f) && i < 3; ++i) {
        r.planes[i] = static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(f, i));
        r.strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE(f, i);
    }
    // RGB and GRAY8 are not flagged as YUV, so they skip this and keep the zeroed matrix and
    // range. For YUV, a range other than 0-255, an unknown one included, is passed as limited.
    if (GST_VIDEO_INFO_IS_YUV(info)) {
        const GstVideoColorimetry& c = GST_VIDEO_INFO_COLORIMETRY(info);
        // BT.709 where the caps say so; every other matrix is taken as
        // BT.601, the convention of untagged video.
        r.matrix =
            c.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? COLOR_MATRIX_BT709 : COLOR_MATRIX_BT601;
        r.range = c.range == GST_VIDEO_COLOR_RANGE_0_255 ? COLOR_RANGE_FULL : COLOR_RANGE_LIMITED;
    }
    return r;
}

// Hands the mapped frames to the library. No copies: the planes are used
// where they are. Posts an element error and answers false when the library
// refuses them.
bool BindFrames(GstFisheyeDewarp* self, GstVideoFrame* in, GstVideoFrame* out) {
    Streaming& s = State(self).streaming;
    const GstVideoInfo* ii = &in->info;
    const GstVideoInfo* oi = &out->info;
    const tagFrame fi = FrameRecord(in), fo = FrameRecord(out);
    // The output is bound only after the input was accepted, so `r` holds the first refusal and
    // the message below reports that one.
    DewarpResult r = s.dw.SetInputFrame(&fi);
    if (r == RESULT_SUCCESS) r = s.dw.SetOutputFrame(&fo);
    if (r != RESULT_SUCCESS) {
        GST_ELEMENT_ERROR(
            self, CORE, NEGOTIATION,
            ("The dewarping library refuses %s %dx%d in, %s %dx%d out: %s", GST_VIDEO_INFO_NAME(ii),
             GST_VIDEO_INFO_WIDTH(ii), GST_VIDEO_INFO_HEIGHT(ii), GST_VIDEO_INFO_NAME(oi),
             GST_VIDEO_INFO_WIDTH(oi), GST_VIDEO_INFO_HEIGHT(oi), Text(s, r)),
            ("result %u", r));
        return false;
    }
    s.framesBound = true;
    return true;
}

// ---------------------------------------------------------------- vfuncs

gboolean Start(GstBaseTransform* trans) { return StartStreaming(GST_ELEMENT(trans)); }

gboolean Stop(GstBaseTransform* trans) {
    StopStreaming(GST_ELEMENT(trans));
    return TRUE;
}

// The formats of one caps structure, or every format when it names none.
void FormatsOf(const GstStructure* s, bool (&present)[kFormatCount]) {
    const GValue* v = gst_structure_get_value(s, "format");
    for (int i = 0; i < kFormatCount; ++i) present[i] = v == nullptr;
    if (v == nullptr) return;
    // Values that are not strings, and formats missing from kFormats, mark nothing and so drop out
    // of the offer.
    auto mark = [&](const GValue* one) {
        if (!G_VALUE_HOLDS_STRING(one)) return;
        const GstVideoFormat f = gst_video_format_from_string(g_value_get_string(one));
        for (int i = 0; i < kFormatCount; ++i)
            if (kFormats[i].format == f) present[i] = true;
    };
    if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) mark(gst_value_list_get_value(v, i));
    } else {
        mark(v);
    }
}

// Any size on the other side within its pad's limits, whatever the width
// and height properties ask (they are preferences, FixateCaps below); formats
// as FormatsPair allows, the other side's own format first so that fixation
// keeps it where it can.
GstCaps* TransformCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                       GstCaps* filter) {
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(trans);
    const PadLimits& limits = direction == GST_PAD_SINK ? kOutputLimits : kInputLimits;
    GstCaps* result = gst_caps_new_empty();
    for (guint n = 0; n < gst_caps_get_size(caps); ++n) {
        const GstStructure* in = gst_caps_get_structure(caps, n);
        bool present[kFormatCount];
        FormatsOf(in, present);
        std::vector<GstVideoFormat> formats;
        auto add = [&formats](GstVideoFormat f) {
            if (std::find(formats.begin(), formats.end(), f) == formats.end()) formats.push_back(f);
        };
        for (int i = 0; i < kFormatCount; ++i)
            if (present[i]) add(kFormats[i].format);
        for (int i = 0; i < kFormatCount; ++i)
            for (int j = 0; j < kFormatCount; ++j)
                if (present[i] && FormatsPair(kFormats[i], kFormats[j])) add(kFormats[j].format);
        GstStructure* base = gst_structure_copy(in);
        gst_structure_remove_fields(base, "format", "colorimetry", "chroma-site", "width", "height",
                                    nullptr);
        result = gst_caps_merge(result, SizedCaps(formats, base, limits));
        gst_structure_free(base);
    }
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = both;
    }
    GST_DEBUG_OBJECT(self, "%s %" GST_PTR_FORMAT " -> %" GST_PTR_FORMAT,
                     direction == GST_PAD_SINK ? "sink" : "src", caps, result);
    return result;
}

bool HasFormat(const GstStructure* s, GstVideoFormat format) {
    bool present[kFormatCount];
    FormatsOf(s, present);
    const int i = FormatIndex(format);
    return i >= 0 && present[i];
}

// A side rounded down to its step, not under the least side.
int OnStep(int side, int step) { return std::max((kMinSide + step - 1) / step * step, side / step * step); }

// The output keeps the input's format and size unless downstream or the
// width and height properties say otherwise: where downstream leaves a side
// open the property's size is taken, else downstream's (a property it
// cannot take is a warning, never a failure). A size over the pad's pixels
// is scaled down to them, keeping its aspect; 4:2:0 sides are rounded down
// to even.
GstCaps* FixateCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                    GstCaps* othercaps) {
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(trans);
    Shared& sh = State(self).shared;
    const GstStructure* in = gst_caps_get_structure(caps, 0);
    const char* inFormat = gst_structure_get_string(in, "format");
    const GstVideoFormat own =
        inFormat ? gst_video_format_from_string(inFormat) : GST_VIDEO_FORMAT_UNKNOWN;
    guint pick = 0;
    for (guint i = 0; own != GST_VIDEO_FORMAT_UNKNOWN && i < gst_caps_get_size(othercaps); ++i)
        if (HasFormat(gst_caps_get_structure(othercaps, i), own)) {
            pick = i;
            break;
        }
    GstCaps* result = gst_caps_new_empty();
    gst_caps_append_structure(result, gst_structure_copy(gst_caps_get_structure(othercaps, pick)));
    gst_caps_unref(othercaps);
    GstStructure* out = gst_caps_get_structure(result, 0);
    if (inFormat) gst_structure_fixate_field_string(out, "format", inFormat);
    gst_structure_fixate_field(out, "format");
    const char* outFormat = gst_structure_get_string(out, "format");
    int wStep = 1, hStep = 1;
    if (outFormat) SideSteps(gst_video_format_from_string(outFormat), wStep, hStep);
    const PadLimits& limits = direction == GST_PAD_SINK ? kOutputLimits : kInputLimits;

    int width = 0, height = 0, wantW = 0, wantH = 0;
    gst_structure_get_int(in, "width", &width);
    gst_structure_get_int(in, "height", &height);
    if (direction == GST_PAD_SINK) {
        GST_OBJECT_LOCK(self);
        wantW = sh.wanted.width;
        wantH = sh.wanted.height;
        GST_OBJECT_UNLOCK(self);
        if (wantW > 0) width = wantW;
        if (wantH > 0) height = wantH;
    }
    if (width > 0 && height > 0 && static_cast<long long>(width) * height > limits.maxPixels) {
        const double scale =
            std::sqrt(static_cast<double>(limits.maxPixels) / (static_cast<double>(width) * height));
        width = static_cast<int>(width * scale);
        height = static_cast<int>(height * scale);
    }
    if (width > 0) gst_structure_fixate_field_nearest_int(out, "width", OnStep(width, wStep));
    int fixedW = 0;
    if (gst_structure_get_int(out, "width", &fixedW) && fixedW > 0 &&
        static_cast<long long>(fixedW) * height > limits.maxPixels)
        height = static_cast<int>(limits.maxPixels / fixedW);
    if (height > 0) gst_structure_fixate_field_nearest_int(out, "height", OnStep(height, hStep));
    result = gst_caps_fixate(result);

    int gotW = 0, gotH = 0;
    out = gst_caps_get_structure(result, 0);
    gst_structure_get_int(out, "width", &gotW);
    gst_structure_get_int(out, "height", &gotH);
    if ((wantW > 0 && gotW != wantW) || (wantH > 0 && gotH != wantH)) {
        GST_OBJECT_LOCK(self);
        const bool told = sh.sizeToldW == wantW && sh.sizeToldH == wantH;
        sh.sizeToldW = wantW;
        sh.sizeToldH = wantH;
        GST_OBJECT_UNLOCK(self);
        if (!told)
            GST_ELEMENT_WARNING(self, CORE, NEGOTIATION,
                                ("width=%d height=%d cannot be had here (downstream's caps or "
                                 "the library's limits); the output is %dx%d",
                                 wantW, wantH, gotW, gotH),
                                ("%" GST_PTR_FORMAT, result));
    }
    return result;
}

gboolean SetInfo(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info, GstCaps*,
                 GstVideoInfo* out_info) {
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(filter);
    ElementState& st = State(self);
    const FormatEntry* fi = FindFormat(GST_VIDEO_INFO_FORMAT(in_info));
    const FormatEntry* fo = FindFormat(GST_VIDEO_INFO_FORMAT(out_info));
    if (fi == nullptr || fo == nullptr || !FormatsPair(*fi, *fo)) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("Cannot convert %s to %s", GST_VIDEO_INFO_NAME(in_info),
                           GST_VIDEO_INFO_NAME(out_info)),
                          (nullptr));
        return FALSE;
    }
    // Caps that another element fixed and the library would refuse at the
    // first frame fail here, at negotiation.
    const std::string inWhy = SizeRefusal(in_info, kInputLimits);
    const std::string outWhy = SizeRefusal(out_info, kOutputLimits);
    if (!inWhy.empty() || !outWhy.empty()) {
        const bool input = !inWhy.empty();
        const GstVideoInfo* info = input ? in_info : out_info;
        gchar* text = g_strdup_printf("The dewarping library refuses %s %dx%d %s: %s",
                                      GST_VIDEO_INFO_NAME(info), GST_VIDEO_INFO_WIDTH(info),
                                      GST_VIDEO_INFO_HEIGHT(info), input ? "in" : "out",
                                      (input ? inWhy : outWhy).c_str());
        // Negotiation is tried again with every buffer: one error per refusal.
        if (st.streaming.refusedCaps != text)
            GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("%s", text), (nullptr));
        st.streaming.refusedCaps = text;
        g_free(text);
        return FALSE;
    }
    st.streaming.refusedCaps.clear();
    st.streaming.framesBound = false;
    GST_OBJECT_LOCK(self);
    st.shared.inWidth = GST_VIDEO_INFO_WIDTH(in_info);
    st.shared.inHeight = GST_VIDEO_INFO_HEIGHT(in_info);
    st.shared.outWidth = GST_VIDEO_INFO_WIDTH(out_info);
    st.shared.outHeight = GST_VIDEO_INFO_HEIGHT(out_info);
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

// Compares format, width and height, the properties that must match before an input buffer can
// stand in for the output.
bool EqualFormats(GstVideoFilter* f) {
    return GST_VIDEO_INFO_FORMAT(&f->in_info) == GST_VIDEO_INFO_FORMAT(&f->out_info) &&
           GST_VIDEO_INFO_WIDTH(&f->in_info) == GST_VIDEO_INFO_WIDTH(&f->out_info) &&
           GST_VIDEO_INFO_HEIGHT(&f->in_info) == GST_VIDEO_INFO_HEIGHT(&f->out_info);
}

// Before every buffer, passthrough or not: controlled properties follow the
// stream time, and VIEW_360 at equal caps passes buffers through untouched.
void BeforeTransform(GstBaseTransform* trans, GstBuffer* buffer) {
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(trans);
    const GstClockTime ts = GST_BUFFER_TIMESTAMP(buffer);
    const GstClockTime stream_time =
        gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, ts);
    if (GST_CLOCK_TIME_IS_VALID(stream_time)) gst_object_sync_values(GST_OBJECT(self), stream_time);
    GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
    if (!filter->negotiated) return;
    GST_OBJECT_LOCK(self);
    const bool through = State(self).shared.wanted.view == VIEW_360 && EqualFormats(filter);
    if (through) {
        State(self).shared.shownView = VIEW_360;
        State(self).shared.cameras.count = 0;  // the whole frame has no cameras
        State(self).shared.layout = dewarp_host::WholeFrameLayout(
            GST_VIDEO_INFO_WIDTH(&filter->out_info), GST_VIDEO_INFO_HEIGHT(&filter->out_info));
    }
    GST_OBJECT_UNLOCK(self);
    if (through != static_cast<bool>(gst_base_transform_is_passthrough(trans))) {
        GST_DEBUG_OBJECT(self, "passthrough %s", through ? "on" : "off");
        gst_base_transform_set_passthrough(trans, through);
    }
}

GstFlowReturn TransformFrame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(filter);
    ElementState& st = State(self);
    Streaming& s = st.streaming;
    if (!s.engine) return GST_FLOW_ERROR;

    Requests requests;
    TakeRequests(GST_ELEMENT(self), requests);
    if (!BindFrames(self, in, out)) return GST_FLOW_NOT_NEGOTIATED;
    const GstFlowReturn applied = ApplyRequests(GST_ELEMENT(self), requests, GST_VIDEO_FRAME_WIDTH(in),
                                                GST_VIDEO_FRAME_HEIGHT(in), GST_BUFFER_PTS(in->buffer));
    if (applied != GST_FLOW_OK) return applied;

    const DewarpResult r = s.dw.Update();
    if (r != RESULT_SUCCESS) {
        GST_ELEMENT_ERROR(self, LIBRARY, FAILED, ("Dewarping failed: %s", Text(s, r)),
                          ("result %u", r));
        return GST_FLOW_ERROR;
    }
    s.rendered = true;
    Publish(GST_ELEMENT(self));
    return GST_FLOW_OK;
}

// ---------------------------------------------------------------- navigation

// The element's own navigation (dewarp_element.cpp), the rest upstream.
gboolean SrcEvent(GstBaseTransform* trans, GstEvent* event) {
    switch (HandleNavigation(GST_ELEMENT(trans), event)) {
        case Navigation::kUsed:
            return TRUE;
        case Navigation::kDropped:
            return FALSE;
        case Navigation::kForward:
            break;
    }
    return GST_BASE_TRANSFORM_CLASS(gst_fisheye_dewarp_parent_class)->src_event(trans, event);
}

// The end of a setting call (g_object_set() of any number of properties, or
// g_object_thaw_notify()): position and view asked in it become one change.
void DispatchPropertiesChanged(GObject* object, guint count, GParamSpec** changed) {
    CommitMount(GST_ELEMENT(object));
    G_OBJECT_CLASS(gst_fisheye_dewarp_parent_class)->dispatch_properties_changed(object, count,
                                                                                 changed);
}

}  // namespace

static void gst_fisheye_dewarp_class_init(GstFisheyeDewarpClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);

    gobject_class->set_property = SetProperty;
    gobject_class->get_property = GetProperty;
    gobject_class->dispatch_properties_changed = DispatchPropertiesChanged;

    InstallProperties(gobject_class);

    gst_element_class_set_static_metadata(
        element_class, "Fisheye dewarp", "Filter/Effect/Converter/Video",
        "Dewarps fisheye video into panoramas and virtual PTZ cameras; drag, wheel and click "
        "in the video window steer the cameras",
        "dewarping developers");
    GstCaps* sinkCaps = TemplateCaps(true);
    GstCaps* srcCaps = TemplateCaps(false);
    gst_element_class_add_pad_template(
        element_class, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sinkCaps));
    gst_element_class_add_pad_template(
        element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, srcCaps));
    gst_caps_unref(sinkCaps);
    gst_caps_unref(srcCaps);

    trans_class->start = Start;
    trans_class->stop = Stop;
    trans_class->transform_caps = TransformCaps;
    trans_class->fixate_caps = FixateCaps;
    trans_class->before_transform = BeforeTransform;
    trans_class->src_event = SrcEvent;
    filter_class->set_info = SetInfo;
    filter_class->transform_frame = TransformFrame;

    MarkPluginApi();
}

static void gst_fisheye_dewarp_init(GstFisheyeDewarp* self) { AttachState(G_OBJECT(self)); }

gboolean gst_fisheye_dewarp_register(GstPlugin* plugin) {
    // The category must exist before an element can log through GST_CAT_DEFAULT, so it is
    // initialised ahead of the registration.
    GST_DEBUG_CATEGORY_INIT(fisheye_dewarp_debug, "fisheyedewarp", 0, "fisheye dewarping");
    // With rank NONE, automatic plugging does not pick this element; a pipeline has to name it.
    return gst_element_register(plugin, "fisheyedewarp", GST_RANK_NONE, GST_TYPE_FISHEYE_DEWARP);
}
