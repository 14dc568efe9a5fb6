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

#include "dewarping.h"
#include "gestures.h"
#include "lens_options.h"
#include "names.h"
#include "ptz_text.h"

GST_DEBUG_CATEGORY_STATIC(fisheye_dewarp_debug);
#define GST_CAT_DEFAULT fisheye_dewarp_debug

using dewarp_host::Hit;
using dewarp_host::Layout;
using dewarp_host::PtzList;

namespace {

// ---------------------------------------------------------------- formats

// The formats of tagFrame. RGBx and BGRx are RGBA and BGRA to the library
// (the fourth byte is ignored on input and written as 255).
struct FormatEntry {
    GstVideoFormat format;
    ePixelFormat pixelFormat;
};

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

const FormatEntry* FindFormat(GstVideoFormat f) {
    const int i = FormatIndex(f);
    return i < 0 ? nullptr : &kFormats[i];
}

// Which input and output formats the library renders together, asked once
// by rendering a small frame of every pair through a table-driven view and
// the whole-frame view; so the caps offer exactly what the library converts.
struct FormatPairs {
    bool pair[kFormatCount][kFormatCount];
    bool asInput[kFormatCount];
    bool asOutput[kFormatCount];
};

// A zeroed frame of `format`, w x h, packed planes in `storage`.
tagFrame ProbeFrame(ePixelFormat format, int w, int h, std::vector<unsigned char>& storage) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, kFormats[0].format, w, h);
    for (const FormatEntry& e : kFormats)
        if (e.pixelFormat == format) gst_video_info_set_format(&info, e.format, w, h);
    storage.assign(GST_VIDEO_INFO_SIZE(&info), 0);
    tagFrame f = {};
    f.width = w;
    f.height = h;
    f.format = format;
    for (guint i = 0; i < GST_VIDEO_INFO_N_PLANES(&info) && i < 3; ++i) {
        f.planes[i] = storage.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, i);
        f.strides[i] = GST_VIDEO_INFO_PLANE_STRIDE(&info, i);
    }
    return f;
}

const FormatPairs& SupportedPairs() {
    static const FormatPairs pairs = [] {
        constexpr int kProbeSide = 32;
        FormatPairs p = {};
        std::vector<unsigned char> in, out;
        for (int i = 0; i < kFormatCount; ++i) {
            for (int o = 0; o < kFormatCount; ++o) {
                bool ok = true;
                for (eView view : {VIEW_QUAD, VIEW_360}) {
                    CDewarping dw;
                    dw.Initialize();
                    const tagFrame fi =
                        ProbeFrame(kFormats[i].pixelFormat, kProbeSide, kProbeSide, in);
                    const tagFrame fo =
                        ProbeFrame(kFormats[o].pixelFormat, kProbeSide, kProbeSide, out);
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

// ---------------------------------------------------------------- settings

enum {
    PROP_0,
    PROP_POSITION,
    PROP_VIEW,
    PROP_QUALITY,
    PROP_PTZ,
    PROP_PAN_SPEED,
    PROP_WIDTH,
    PROP_HEIGHT,
    PROP_THREADS,
    PROP_PROJECTION,
    PROP_CENTER_X,
    PROP_CENTER_Y,
    PROP_RADIUS,
    PROP_FISHEYE_FOV,
    PROP_PIXEL_FACTOR,
    PROP_LENS_COEFFICIENTS,
    PROP_LENS_TABLE,
    PROP_MOUNT_TILT,
    PROP_MOUNT_ROLL,
    PROP_MOUNT
};

constexpr ePosition kDefaultPosition = POSITION_CEILING;
constexpr eView kDefaultView = VIEW_QUAD;
constexpr int kDefaultQuality = 1;
constexpr double kMaxPanSpeed = 3600.0;  // degrees per second
constexpr int kMaxThreads = 64;

struct Settings {
    ePosition position = kDefaultPosition;
    eView view = kDefaultView;
    int quality = kDefaultQuality;  // 0 nearest, 1 bilinear
    double panSpeed = 0.0;          // degrees per second, double panorama only
    int width = 0;                  // output size asked for; 0: downstream's or the input's
    int height = 0;
    int threads = 0;  // library threads per frame; 0: the library decides
};

// The lens as the properties give it. projection 0 is the built-in model;
// negative centre coordinates and radius 0 follow the frame.
constexpr double kMaxLensPixels = LENS_MAX_EXTENT;
constexpr double kDefaultFov = 180.0;

struct LensSettings {
    int projection = 0;  // eLensProjection, or 0
    double centerX = -1.0, centerY = -1.0;
    double radius = 0.0;
    double fov = kDefaultFov;
    double pixelFactor = 1.0;
    std::string coefficients;  // "k1,k2,k3,k4"
    std::string table;         // "angle:radius;..."
    double mountTilt = 0.0, mountRoll = 0.0;
};

bool SameLibrarySettings(const Settings& a, const Settings& b) {
    return a.position == b.position && a.view == b.view && a.quality == b.quality;
}

// A pointer gesture as the sink reported it, in output pixels.
struct PointerEvent {
    enum class Kind { kPress, kRelease, kMove, kScroll } kind;
    double x, y;
    double delta;  // scroll steps, > 0 away from the user (zoom in)
};

// Gestures waiting for the next frame. A burst of moves between two frames
// collapses into its last position, so 64 leaves room for any real burst.
constexpr int kQueueCapacity = 64;

// Wheel step: each notch multiplies the zoom by this (a handwavey choice:
// twelve notches double it).
constexpr double kZoomPerStep = 1.0594630943592953;

constexpr double kMaxScrollSteps = 3.0;

// X11's wheel buttons: 4 up (away from the user), 5 down, 6 left, 7 right.
constexpr int kWheelUpButton = 4, kWheelDownButton = 5, kWheelLeftButton = 6,
              kWheelRightButton = 7;

// A wheel button's press as the notch of a mouse-scroll event (dy > 0 up).
void WheelButtonDelta(int button, double& dx, double& dy) {
    dx = button == kWheelLeftButton ? -1.0 : button == kWheelRightButton ? 1.0 : 0.0;
    dy = button == kWheelUpButton ? 1.0 : button == kWheelDownButton ? -1.0 : 0.0;
}

// A drag shorter than this (pixels, each way) is still a click.
constexpr double kClickSlop = 3.0;

const char* ViewNick(eView view);
const char* PositionNick(ePosition position);

// State shared between threads, guarded by the object lock.
struct Shared {
    Settings wanted;
    bool settingsChanged = true;
    // position and view as last set; they reach `wanted` together once the
    // setting call ends (DispatchPropertiesChanged), so that one
    // g_object_set() of both is one change of the mounting and view.
    ePosition askedPosition = kDefaultPosition;
    eView askedView = kDefaultView;
    bool mountAsked = false;
    LensSettings lens;
    bool lensChanged = true;
    std::string ptzText;  // as last written
    bool ptzChanged = false;
    PointerEvent queue[kQueueCapacity];
    int queued = 0;
    bool dragging = false;  // button 1 went down on a part the element steers
    // What the streaming thread shows, and where (its cells, for hit tests).
    eView shownView = kDefaultView;
    ePosition shownPosition = kDefaultPosition;
    Layout layout;
    int inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
    PtzList cameras;  // of shownView, once a frame was rendered
    bool camerasKnown = false;
    int sizeToldW = -1, sizeToldH = -1;  // the width and height last warned about
};

struct Drag {
    bool active = false;
    Hit hit{};
    double startX = 0, startY = 0, lastX = 0, lastY = 0;
    double playedX = 0, playedY = 0;  // where the moves played so far brought the pointer
    bool moved = false;
};

// State of the streaming thread.
struct Streaming {
    CDewarping dw;
    bool engine = false;       // Initialize succeeded
    bool configured = false;   // the library holds `applied`
    bool rendered = false;     // a frame was rendered with `applied`: it is a good configuration
    bool framesBound = false;  // frames of the current caps were accepted
    Settings applied;
    LensSettings lensWanted;   // as last taken from the properties
    LensSettings lensApplied;  // what the library holds, for frames of lensWidth x lensHeight
    bool lensKnown = false;
    int lensWidth = 0, lensHeight = 0;
    std::string ptzText;
    PointerEvent events[kQueueCapacity];
    int eventCount = 0;
    Drag drag;
    GstClockTime lastPts = GST_CLOCK_TIME_NONE;
    std::string refusedCaps;  // the error SetInfo posted last, until caps are taken
};

struct ElementState {
    Shared shared;
    Streaming streaming;
};

}  // namespace

struct _GstFisheyeDewarp {
    GstVideoFilter parent;
    ElementState* state;
};

G_DEFINE_TYPE(GstFisheyeDewarp, gst_fisheye_dewarp, GST_TYPE_VIDEO_FILTER)

namespace {

// ---------------------------------------------------------------- enums

// The views and mountings by the names of the dewarp command (the host
// kit's table), which GStreamer's enums need as static, terminated arrays.
template <typename Entry, int N>
const GEnumValue* EnumValues(const Entry* (*table)(int&), int (*value)(const Entry&)) {
    static GEnumValue values[N + 1] = {};
    static gsize once = 0;
    if (g_once_init_enter(&once)) {
        int count = 0;
        const Entry* entries = table(count);
        for (int i = 0; i < count && i < N; ++i)
            values[i] = {value(entries[i]), entries[i].purpose, entries[i].name};
        g_once_init_leave(&once, 1);
    }
    return values;
}

const GEnumValue* PositionValues() {
    return EnumValues<dewarp_host::PositionName, 3>(
        dewarp_host::PositionNames,
        [](const dewarp_host::PositionName& e) { return static_cast<int>(e.position); });
}

const GEnumValue* ViewValues() {
    return EnumValues<dewarp_host::ViewName, 9>(
        dewarp_host::ViewNames,
        [](const dewarp_host::ViewName& e) { return static_cast<int>(e.view); });
}

const GEnumValue kQualityValues[] = {{0, "Nearest input pixel", "nearest"},
                                     {1, "Bilinear, 1/32 pixel", "bilinear"},
                                     {0, nullptr, nullptr}};

const GEnumValue kProjectionValues[] = {
    {0, "None: the built-in model of the whole frame's circle", "none"},
    {LENS_PROJECTION_EQUIDISTANT, "Equidistant: radius = f theta", "equidistant"},
    {LENS_PROJECTION_EQUISOLID, "Equisolid angle: radius = 2 f sin(theta / 2)", "equisolid"},
    {LENS_PROJECTION_STEREOGRAPHIC, "Stereographic: radius = 2 f tan(theta / 2)", "stereographic"},
    {LENS_PROJECTION_ORTHOGRAPHIC, "Orthographic: radius = f sin(theta), fisheye-fov 180 at most",
     "orthographic"},
    {LENS_PROJECTION_POLYNOMIAL,
     "Polynomial: radius = f theta (1 + k1 theta^2 + ... + k4 theta^8), see lens-coefficients",
     "polynomial"},
    {LENS_PROJECTION_TABLE, "Table: radius through measured samples, see lens-table", "table"},
    {0, nullptr, nullptr}};

GType RegisterEnum(gsize* once, const char* name, const GEnumValue* values) {
    if (g_once_init_enter(once)) g_once_init_leave(once, g_enum_register_static(name, values));
    return static_cast<GType>(*once);
}

GType PositionType() {
    static gsize once = 0;
    return RegisterEnum(&once, "GstFisheyeDewarpPosition", PositionValues());
}
GType ViewType() {
    static gsize once = 0;
    return RegisterEnum(&once, "GstFisheyeDewarpView", ViewValues());
}
GType ProjectionType() {
    static gsize once = 0;
    return RegisterEnum(&once, "GstFisheyeDewarpProjection", kProjectionValues);
}
GType QualityType() {
    static gsize once = 0;
    return RegisterEnum(&once, "GstFisheyeDewarpQuality", kQualityValues);
}

const char* Nick(const GEnumValue* values, int value) {
    for (const GEnumValue* v = values; v->value_nick; ++v)
        if (v->value == value) return v->value_nick;
    return "?";
}
const char* ViewNick(eView view) { return dewarp_host::NameOfView(view); }
const char* PositionNick(ePosition position) { return dewarp_host::NameOfPosition(position); }

ElementState& State(GstFisheyeDewarp* self) { return *self->state; }

const char* Text(Streaming& s, DewarpResult r) { return s.dw.GetErrorString(r); }

// ---------------------------------------------------------------- frames

// A mapped GstVideoFrame as the library's frame record: its planes and
// strides as they are (plane data already includes the plane offsets), and
// for YUV its colour matrix and range.
tagFrame FrameRecord(const GstVideoFrame* f) {
    const GstVideoInfo* info = &f->info;
    tagFrame r = {};
    r.width = GST_VIDEO_INFO_WIDTH(info);
    r.height = GST_VIDEO_INFO_HEIGHT(info);
    r.format = FindFormat(GST_VIDEO_INFO_FORMAT(info))->pixelFormat;
    for (guint i = 0; i < GST_VIDEO_FRAME_N_PLANES(f) && i < 3; ++i) {
        r.planes[i] = static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(f, i));
        r.strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE(f, i);
    }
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

// ---------------------------------------------------------------- cameras

// Reads the cameras of the library's current view.
void ReadCameras(Streaming& s, eView view, PtzList& list) {
    list = dewarp_host::ReadPtz(s.dw, view, s.applied.position);
}

// Moves the cameras listed; fields not given keep their values.
DewarpResult WriteCameras(Streaming& s, eView view, const PtzList& list) {
    std::string why;
    if (!dewarp_host::CheckPtz(view, s.applied.position, list, why))
        return RESULT_INVALID_DISPLAY_INDEX;
    return dewarp_host::ApplyPtz(s.dw, view, list);
}

// Sets what differs from `from` (everything when from is null). The view is
// selected again only when it or the mounting changed, so that a change of
// quality keeps the cameras of a preset view. SelectView() sets mounting and
// view together, the preset-only views included, or refuses both.
DewarpResult ConfigureLibrary(Streaming& s, const Settings& want, const Settings* from) {
    const bool moved = !from || want.position != from->position;
    DewarpResult r = RESULT_SUCCESS;
    if (!from || want.quality != from->quality) r = s.dw.SetViewQuality(want.quality);
    if (r == RESULT_SUCCESS && (moved || want.view != from->view))
        r = s.dw.SelectView(want.position, want.view);
    return r;
}

// ---------------------------------------------------------------- lens

// Reads up to `max` numbers separated by `sep` (g_ascii_strtod: the same in
// every locale). False on anything else, a non-finite number among them.
bool ParseNumbers(const char*& p, char sep, double* out, int max, int& count) {
    count = 0;
    while (count < max) {
        char* end = nullptr;
        const double v = g_ascii_strtod(p, &end);
        if (end == p || !std::isfinite(v)) return false;
        out[count++] = v;
        p = end;
        while (*p == ' ') ++p;
        if (*p != sep) return true;
        ++p;
    }
    return true;
}

bool ParseCoefficients(const std::string& text, double (&k)[4]) {
    for (double& v : k) v = 0.0;
    const char* p = text.c_str();
    while (*p == ' ') ++p;
    if (*p == '\0') return true;  // all zero: the equidistant law
    int count = 0;
    return ParseNumbers(p, ',', k, 4, count) && *p == '\0';
}

bool ParseTable(const std::string& text, tagLens& lens) {
    const char* p = text.c_str();
    lens.tablePoints = 0;
    while (*p == ' ') ++p;
    while (*p != '\0') {
        if (lens.tablePoints == LENS_TABLE_MAX_POINTS) return false;
        double pair[2];
        int count = 0;
        if (!ParseNumbers(p, ':', pair, 2, count) || count != 2) return false;
        lens.table[lens.tablePoints++] = {pair[0], pair[1]};
        if (*p == ';')
            ++p;
        else if (*p != '\0')
            return false;
        while (*p == ' ') ++p;
    }
    return true;
}

// The library's lens for frames of w x h: the centre and radius that follow
// the frame filled in (the frame's centre, whole numbers at pixel centres;
// half its shorter side). `why` says what the text fields lacked.
bool ResolveLens(const LensSettings& want, int w, int h, tagLens& lens, const char*& why) {
    lens = tagLens{};
    lens.projection = want.projection;
    lens.centerX = want.centerX < 0 ? (w - 1) / 2.0 : want.centerX;
    lens.centerY = want.centerY < 0 ? (h - 1) / 2.0 : want.centerY;
    lens.radius = want.radius > 0 ? want.radius : std::min(w, h) / 2.0;
    lens.fieldOfView = want.fov;
    lens.pixelFactor = want.pixelFactor;
    why = nullptr;
    if (want.projection == LENS_PROJECTION_POLYNOMIAL &&
        !ParseCoefficients(want.coefficients, lens.k))
        why = "lens-coefficients is not \"k1,k2,k3,k4\"";
    if (want.projection == LENS_PROJECTION_TABLE && !ParseTable(want.table, lens))
        why = "lens-table is not \"angle:radius;...\" (64 samples at most)";
    return why == nullptr;
}

// Sets the lens and mount correction asked for, for frames of w x h. A
// refusal before any good frame is an element error; later, a warning, and
// the library keeps the last good lens (the requested values are withdrawn).
bool ApplyLens(GstFisheyeDewarp* self, int w, int h) {
    ElementState& st = State(self);
    Streaming& s = st.streaming;
    const LensSettings& want = s.lensWanted;
    const char* why = "";
    tagLens lens;
    DewarpResult r = s.dw.SetMountCorrection(want.mountTilt, want.mountRoll);
    if (r != RESULT_SUCCESS) {
        why = "mount-tilt and mount-roll must be finite, within [-90, 90]";
    } else if (want.projection == 0) {
        r = s.dw.ClearLens();
    } else if (!ResolveLens(want, w, h, lens, why)) {
        r = RESULT_INVALID_LENS;
    } else {
        r = s.dw.SetLens(&lens);
    }
    if (r == RESULT_SUCCESS) {
        s.lensApplied = want;
        s.lensKnown = true;
        s.lensWidth = w;
        s.lensHeight = h;
        return true;
    }
    // Our own text's fault, else the library's: its code and which field
    // broke which limit (GetLastErrorDetail).
    const std::string detail =
        why && *why ? why : Text(s, r) + dewarp_host::LensRefusalDetail(s.dw);
    if (!s.rendered) {
        GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS,
                          ("Lens %s refused for %dx%d frames: %s",
                           Nick(kProjectionValues, want.projection), w, h, detail.c_str()),
                          ("result %u", r));
        return false;
    }
    GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                        ("Lens %s refused for %dx%d frames: %s; keeping lens %s",
                         Nick(kProjectionValues, want.projection), w, h, detail.c_str(),
                         Nick(kProjectionValues, s.lensApplied.projection)),
                        ("result %u", r));
    s.dw.SetMountCorrection(s.lensApplied.mountTilt, s.lensApplied.mountRoll);
    s.lensWanted = s.lensApplied;
    s.lensWidth = w;
    s.lensHeight = h;
    GST_OBJECT_LOCK(self);
    st.shared.lens = s.lensApplied;
    GST_OBJECT_UNLOCK(self);
    return true;
}

void Publish(GstFisheyeDewarp* self) {
    ElementState& st = State(self);
    PtzList cameras;
    ReadCameras(st.streaming, st.streaming.applied.view, cameras);
    const Layout layout = dewarp_host::ReadLayout(st.streaming.dw);
    GST_OBJECT_LOCK(self);
    st.shared.shownView = st.streaming.applied.view;
    st.shared.shownPosition = st.streaming.applied.position;
    st.shared.layout = layout;
    st.shared.cameras = cameras;
    st.shared.camerasKnown = true;
    GST_OBJECT_UNLOCK(self);
}

// Applies new position, view and quality. A refusal before any good frame is
// an element error; later, a warning, and the last good configuration stays
// (its cameras included, the requested values are withdrawn).
bool ApplySettings(GstFisheyeDewarp* self, const Settings& want) {
    ElementState& st = State(self);
    Streaming& s = st.streaming;
    if (!s.configured || want.threads != s.applied.threads) {
        const DewarpResult r = s.dw.SetThreadLimit(want.threads);
        if (r != RESULT_SUCCESS && !s.rendered) {
            GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS,
                              ("threads=%d refused: %s", want.threads, Text(s, r)),
                              ("result %u", r));
            return false;
        }
        if (r != RESULT_SUCCESS) {
            GST_ELEMENT_WARNING(
                self, LIBRARY, SETTINGS,
                ("threads=%d refused: %s; keeping %d", want.threads, Text(s, r), s.applied.threads),
                ("result %u", r));
            GST_OBJECT_LOCK(self);
            st.shared.wanted.threads = s.applied.threads;
            GST_OBJECT_UNLOCK(self);
        } else {
            s.applied.threads = want.threads;
        }
    }
    Settings asked = want;
    asked.threads = s.applied.threads;
    if (s.configured && SameLibrarySettings(asked, s.applied)) {
        s.applied.panSpeed = asked.panSpeed;
        return true;
    }
    const DewarpResult r = ConfigureLibrary(s, asked, s.configured ? &s.applied : nullptr);
    if (r == RESULT_SUCCESS) {
        const bool viewChanged =
            !s.configured || asked.view != s.applied.view || asked.position != s.applied.position;
        s.applied = asked;
        s.configured = true;
        if (viewChanged) s.drag.active = false;
        return true;
    }
    if (!s.rendered) {
        GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS,
                          ("View %s cannot be shown for a %s camera: %s", ViewNick(asked.view),
                           PositionNick(asked.position), Text(s, r)),
                          ("result %u", r));
        return false;
    }
    GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                        ("View %s cannot be shown for a %s camera: %s; keeping view %s for the %s",
                         ViewNick(asked.view), PositionNick(asked.position), Text(s, r),
                         ViewNick(s.applied.view), PositionNick(s.applied.position)),
                        ("result %u", r));
    PtzList kept;
    GST_OBJECT_LOCK(self);
    kept = st.shared.cameras;
    st.shared.wanted.position = s.applied.position;
    st.shared.wanted.view = s.applied.view;
    st.shared.wanted.quality = s.applied.quality;
    if (!st.shared.mountAsked) {  // a newer request stays for the next frame
        st.shared.askedPosition = s.applied.position;
        st.shared.askedView = s.applied.view;
    }
    GST_OBJECT_UNLOCK(self);
    ConfigureLibrary(s, s.applied, nullptr);
    WriteCameras(s, s.applied.view, kept);
    return true;
}

void ApplyPtzText(GstFisheyeDewarp* self) {
    Streaming& s = State(self).streaming;
    PtzList list;
    if (!dewarp_host::ParsePtz(s.ptzText.c_str(), list)) {
        GST_ELEMENT_WARNING(
            self, LIBRARY, SETTINGS,
            ("ptz \"%s\" is not \"index:pan,tilt,zoom;...\"; cameras unchanged", s.ptzText.c_str()),
            (nullptr));
        return;
    }
    PtzList before;
    ReadCameras(s, s.applied.view, before);
    std::string why;
    if (!dewarp_host::CheckPtz(s.applied.view, s.applied.position, list, why)) {
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                            ("ptz \"%s\": %s; cameras unchanged", s.ptzText.c_str(), why.c_str()),
                            (nullptr));
        return;
    }
    const DewarpResult r = WriteCameras(s, s.applied.view, list);
    if (r != RESULT_SUCCESS) {
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                            ("ptz \"%s\" refused for view %s: %s; cameras unchanged",
                             s.ptzText.c_str(), ViewNick(s.applied.view), Text(s, r)),
                            ("result %u", r));
        WriteCameras(s, s.applied.view, before);
    }
}

// ---------------------------------------------------------------- gestures

// The cell of the current view under a point.
Hit HitAt(Streaming& s, double x, double y) {
    return dewarp_host::HitTest(dewarp_host::ReadLayout(s.dw), x, y);
}

int CameraCount(const Settings& settings) {
    return dewarp_host::CameraCount(settings.view, settings.position);
}

// A click on the overview aims the camera that looks nearest to the point.
void AimAt(Streaming& s, const Hit& hit, int inWidth, int inHeight, double x, double y) {
    dewarp_host::AimAt(s.dw, s.applied.position, hit, inWidth, inHeight, x, y);
}

// The moves since the last: the scene point under the pointer follows it.
void DragBy(Streaming& s, double dx, double dy) {
    dewarp_host::Drag(s.dw, s.applied.position, s.drag.hit, s.drag.playedX, s.drag.playedY, dx,
                      dy);
    s.drag.playedX += dx;
    s.drag.playedY += dy;
}

void ZoomAt(Streaming& s, double x, double y, double steps) {
    const Hit hit = HitAt(s, x, y);
    if (hit.kind != CELL_PERSPECTIVE) return;
    dewarp_host::ZoomAbout(s.dw, s.applied.position, hit, x, y, std::pow(kZoomPerStep, steps));
}

// Plays the gestures queued since the last frame. Moves of one drag are
// summed, so a burst rebuilds the moved rectangle once.
void PlayGestures(GstFisheyeDewarp* self, int inWidth, int inHeight) {
    Streaming& s = State(self).streaming;
    double pendingX = 0, pendingY = 0;
    bool pending = false;
    auto flush = [&]() {
        if (pending && s.drag.active) DragBy(s, pendingX, pendingY);
        pendingX = pendingY = 0;
        pending = false;
    };
    for (int i = 0; i < s.eventCount; ++i) {
        const PointerEvent& e = s.events[i];
        switch (e.kind) {
            case PointerEvent::Kind::kPress:
                flush();
                s.drag = Drag{};
                s.drag.hit = HitAt(s, e.x, e.y);
                s.drag.active = dewarp_host::Steers(s.drag.hit, CameraCount(s.applied));
                s.drag.startX = s.drag.lastX = s.drag.playedX = e.x;
                s.drag.startY = s.drag.lastY = s.drag.playedY = e.y;
                break;
            case PointerEvent::Kind::kMove:
                if (!s.drag.active) break;
                pendingX += e.x - s.drag.lastX;
                pendingY += e.y - s.drag.lastY;
                pending = true;
                s.drag.lastX = e.x;
                s.drag.lastY = e.y;
                if (std::fabs(e.x - s.drag.startX) > kClickSlop ||
                    std::fabs(e.y - s.drag.startY) > kClickSlop)
                    s.drag.moved = true;
                break;
            case PointerEvent::Kind::kRelease:
                flush();
                if (s.drag.active && s.drag.hit.kind == CELL_OVERVIEW && !s.drag.moved)
                    AimAt(s, s.drag.hit, inWidth, inHeight, e.x, e.y);
                s.drag.active = false;
                break;
            case PointerEvent::Kind::kScroll:
                flush();
                ZoomAt(s, e.x, e.y, e.delta);
                break;
        }
    }
    flush();
    s.eventCount = 0;
}

// The double panorama turns by pan-speed, by the buffers' timestamps.
void TurnPanorama(Streaming& s, GstClockTime pts) {
    if (s.applied.view != VIEW_DOUBLE_PANORAMA || s.applied.panSpeed == 0.0 ||
        !GST_CLOCK_TIME_IS_VALID(pts)) {
        s.lastPts = pts;
        return;
    }
    if (GST_CLOCK_TIME_IS_VALID(s.lastPts) && pts > s.lastPts) {
        const double seconds = static_cast<double>(pts - s.lastPts) / GST_SECOND;
        tagPTZ_VALUE v = {0, 0, 0, 0, 0};
        if (s.dw.GetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &v) == RESULT_SUCCESS) {
            v.pan = dewarp_host::WrapPan(v.pan + s.applied.panSpeed / 360.0 * seconds);
            s.dw.SetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &v);
        }
    }
    s.lastPts = pts;
}

// ---------------------------------------------------------------- vfuncs

gboolean Start(GstBaseTransform* trans) {
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(trans);
    Streaming& s = State(self).streaming;
    s.dw.Initialize();
    // Every member answers RESULT_NOT_INITIALIZED while there is no engine.
    s.engine = s.dw.SetViewQuality(kDefaultQuality) == RESULT_SUCCESS;
    if (!s.engine) {
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Cannot create the dewarping engine"),
                          (nullptr));
        return FALSE;
    }
    s.configured = s.rendered = s.framesBound = s.lensKnown = false;
    s.drag = Drag{};
    s.lastPts = GST_CLOCK_TIME_NONE;
    s.refusedCaps.clear();
    GST_OBJECT_LOCK(self);
    State(self).shared.settingsChanged = true;
    State(self).shared.lensChanged = true;
    State(self).shared.camerasKnown = false;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

gboolean Stop(GstBaseTransform* trans) {
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(trans);
    Streaming& s = State(self).streaming;
    s.dw.Release();
    s.engine = s.configured = s.rendered = s.framesBound = s.lensKnown = false;
    GST_OBJECT_LOCK(self);
    State(self).shared.queued = 0;
    State(self).shared.dragging = false;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

// The formats of one caps structure, or every format when it names none.
void FormatsOf(const GstStructure* s, bool (&present)[kFormatCount]) {
    const GValue* v = gst_structure_get_value(s, "format");
    for (int i = 0; i < kFormatCount; ++i) present[i] = v == nullptr;
    if (v == nullptr) return;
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

    Settings want;
    bool settingsChanged = false, ptzChanged = false, lensChanged = false;
    GST_OBJECT_LOCK(self);
    want = st.shared.wanted;
    lensChanged = st.shared.lensChanged;
    if (lensChanged) s.lensWanted = st.shared.lens;  // allocates only when the lens changed
    st.shared.lensChanged = false;
    settingsChanged = st.shared.settingsChanged;
    st.shared.settingsChanged = false;
    ptzChanged = st.shared.ptzChanged;
    if (ptzChanged) s.ptzText = st.shared.ptzText;  // allocates only when the text changed
    st.shared.ptzChanged = false;
    s.eventCount = st.shared.queued;
    std::memcpy(s.events, st.shared.queue, sizeof(PointerEvent) * st.shared.queued);
    st.shared.queued = 0;
    GST_OBJECT_UNLOCK(self);

    if (!BindFrames(self, in, out)) return GST_FLOW_NOT_NEGOTIATED;
    if ((settingsChanged || !s.configured) && !ApplySettings(self, want)) return GST_FLOW_ERROR;
    s.applied.panSpeed = want.panSpeed;
    const int inW = GST_VIDEO_FRAME_WIDTH(in), inH = GST_VIDEO_FRAME_HEIGHT(in);
    if ((lensChanged || !s.lensKnown || inW != s.lensWidth || inH != s.lensHeight) &&
        !ApplyLens(self, inW, inH))
        return GST_FLOW_ERROR;
    if (ptzChanged) ApplyPtzText(self);
    PlayGestures(self, GST_VIDEO_FRAME_WIDTH(in), GST_VIDEO_FRAME_HEIGHT(in));
    TurnPanorama(s, GST_BUFFER_PTS(in->buffer));

    const DewarpResult r = s.dw.Update();
    if (r != RESULT_SUCCESS) {
        GST_ELEMENT_ERROR(self, LIBRARY, FAILED, ("Dewarping failed: %s", Text(s, r)),
                          ("result %u", r));
        return GST_FLOW_ERROR;
    }
    s.rendered = true;
    Publish(self);
    return GST_FLOW_OK;
}

// ---------------------------------------------------------------- navigation

// Navigation events come upstream from the sink, in output pixels. Those the
// element steers its cameras with stay here; the rest travel on, their
// coordinates mapped back into the input where the output shows the input
// frame itself (VIEW_360 and the overview). Pointer events over panoramas and
// rectangles have no such point and go no further.
gboolean SrcEvent(GstBaseTransform* trans, GstEvent* event) {
    if (GST_EVENT_TYPE(event) != GST_EVENT_NAVIGATION)
        return GST_BASE_TRANSFORM_CLASS(gst_fisheye_dewarp_parent_class)->src_event(trans, event);
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(trans);
    Shared& sh = State(self).shared;
    const GstNavigationEventType type = gst_navigation_event_get_type(event);
    double x = 0, y = 0;
    const bool pointer = gst_navigation_event_get_coordinates(event, &x, &y);
    int button = 0;
    double dx = 0, dy = 0;
    if (type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS ||
        type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE)
        gst_navigation_event_parse_mouse_button_event(event, &button, &x, &y);
    if (type == GST_NAVIGATION_EVENT_MOUSE_SCROLL)
        gst_navigation_event_parse_mouse_scroll_event(event, &x, &y, &dx, &dy);

    // GStreamer 1.22's X11 sinks (ximagesink, xvimagesink, glimagesink)
    // report the wheel as presses of buttons 4 and 5 (6 and 7 sideways), not
    // as mouse-scroll: a press is one notch, its release carries nothing.
    const bool wheelButton = (type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS ||
                              type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE) &&
                             button >= kWheelUpButton && button <= kWheelRightButton;
    if (wheelButton && type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS)
        WheelButtonDelta(button, dx, dy);

    GST_OBJECT_LOCK(self);
    const Hit hit = dewarp_host::HitTest(sh.layout, x, y);
    const bool steers =
        dewarp_host::Steers(hit, dewarp_host::CameraCount(sh.shownView, sh.shownPosition));
    bool used = false;
    PointerEvent pe = {PointerEvent::Kind::kMove, x, y, 0.0};
    bool notch = false;  // a wheel button over a rectangle: used, queued when it zooms
    if (wheelButton) {
        // Over a rectangle the wheel is the element's, its releases and
        // sideways notches included (they change nothing).
        used = notch = hit.kind == CELL_PERSPECTIVE;
        pe.kind = PointerEvent::Kind::kScroll;
        pe.delta = dy;
    } else if (type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS && button == 1 && steers) {
        pe.kind = PointerEvent::Kind::kPress;
        sh.dragging = used = true;
    } else if (type == GST_NAVIGATION_EVENT_MOUSE_MOVE && sh.dragging) {
        used = true;
    } else if (type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE && button == 1 && sh.dragging) {
        pe.kind = PointerEvent::Kind::kRelease;
        sh.dragging = false;
        used = true;
    } else if (type == GST_NAVIGATION_EVENT_MOUSE_SCROLL && hit.kind == CELL_PERSPECTIVE &&
               dy != 0) {
        pe.kind = PointerEvent::Kind::kScroll;
        // Sinks report one notch as 1 (GTK), about 10 (Wayland) or 120
        // (Qt); capped, a notch is one to three steps whatever the sink.
        pe.delta = std::max(-kMaxScrollSteps, std::min(kMaxScrollSteps, dy));
        used = true;
    }
    if (used && !(notch && pe.delta == 0)) {
        const bool merge = pe.kind == PointerEvent::Kind::kMove && sh.queued > 0 &&
                           sh.queue[sh.queued - 1].kind == PointerEvent::Kind::kMove;
        if (merge)
            sh.queue[sh.queued - 1] = pe;
        else if (sh.queued < kQueueCapacity)
            sh.queue[sh.queued++] = pe;
    }
    const int inW = sh.inWidth, inH = sh.inHeight;
    GST_OBJECT_UNLOCK(self);

    if (used) {
        gst_event_unref(event);
        return TRUE;
    }
    if (pointer) {
        double u = 0, v = 0;
        if (hit.kind != CELL_OVERVIEW ||
            !dewarp_host::OverviewToInput(hit.cell, inW, inH, x, y, u, v)) {
            gst_event_unref(event);
            return FALSE;
        }
        event = gst_event_make_writable(event);
        gst_navigation_event_set_coordinates(event, u, v);
    }
    return GST_BASE_TRANSFORM_CLASS(gst_fisheye_dewarp_parent_class)->src_event(trans, event);
}

// ---------------------------------------------------------------- properties

double* LensNumber(LensSettings& lens, guint id) {
    switch (id) {
        case PROP_CENTER_X:
            return &lens.centerX;
        case PROP_CENTER_Y:
            return &lens.centerY;
        case PROP_RADIUS:
            return &lens.radius;
        case PROP_FISHEYE_FOV:
            return &lens.fov;
        case PROP_PIXEL_FACTOR:
            return &lens.pixelFactor;
        case PROP_MOUNT_TILT:
            return &lens.mountTilt;
        default:
            return &lens.mountRoll;
    }
}

// "POSITION:VIEW" by the host kit's names, e.g. "wall:panorama"; either
// part may be left out ("wall:", ":quad") to keep the one asked for before.
bool ParseMount(const std::string& text, ePosition& position, eView& view) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return false;
    const std::string p = text.substr(0, colon), v = text.substr(colon + 1);
    if (p.empty() && v.empty()) return false;
    ePosition newPosition = position;
    eView newView = view;
    if (!p.empty() && !dewarp_host::PositionByName(p, newPosition)) return false;
    if (!v.empty() && !dewarp_host::ViewByName(v, newView)) return false;
    position = newPosition;
    view = newView;
    return true;
}

void CommitMount(GstFisheyeDewarp* self) {
    Shared& sh = State(self).shared;
    GST_OBJECT_LOCK(self);
    if (sh.mountAsked) {
        sh.wanted.position = sh.askedPosition;
        sh.wanted.view = sh.askedView;
        sh.settingsChanged = true;
        sh.mountAsked = false;
    }
    GST_OBJECT_UNLOCK(self);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(object);
    Shared& sh = State(self).shared;
    bool reconfigure = false;
    std::string badMount;
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_POSITION:
            sh.askedPosition = static_cast<ePosition>(g_value_get_enum(value));
            sh.mountAsked = true;
            break;
        case PROP_VIEW:
            sh.askedView = static_cast<eView>(g_value_get_enum(value));
            sh.mountAsked = true;
            break;
        case PROP_MOUNT: {
            const char* text = g_value_get_string(value);
            ePosition position = sh.askedPosition;
            eView view = sh.askedView;
            if (ParseMount(text ? text : "", position, view)) {
                sh.askedPosition = position;
                sh.askedView = view;
                sh.mountAsked = true;
            } else {
                badMount = text ? text : "";
            }
            break;
        }
        case PROP_QUALITY:
            sh.wanted.quality = g_value_get_enum(value);
            sh.settingsChanged = true;
            break;
        case PROP_PTZ: {
            const char* text = g_value_get_string(value);
            sh.ptzText = text ? text : "";
            sh.ptzChanged = true;
            break;
        }
        case PROP_PAN_SPEED:
            sh.wanted.panSpeed = g_value_get_double(value);
            sh.settingsChanged = true;
            break;
        case PROP_WIDTH:
            reconfigure = sh.wanted.width != g_value_get_int(value);
            sh.wanted.width = g_value_get_int(value);
            break;
        case PROP_THREADS:
            sh.wanted.threads = g_value_get_int(value);
            sh.settingsChanged = true;
            break;
        case PROP_HEIGHT:
            reconfigure = sh.wanted.height != g_value_get_int(value);
            sh.wanted.height = g_value_get_int(value);
            break;
        case PROP_PROJECTION:
            sh.lens.projection = g_value_get_enum(value);
            sh.lensChanged = true;
            break;
        case PROP_CENTER_X:
        case PROP_CENTER_Y:
        case PROP_RADIUS:
        case PROP_FISHEYE_FOV:
        case PROP_PIXEL_FACTOR:
        case PROP_MOUNT_TILT:
        case PROP_MOUNT_ROLL:
            *LensNumber(sh.lens, id) = g_value_get_double(value);
            sh.lensChanged = true;
            break;
        case PROP_LENS_COEFFICIENTS:
        case PROP_LENS_TABLE: {
            const char* text = g_value_get_string(value);
            (id == PROP_LENS_TABLE ? sh.lens.table : sh.lens.coefficients) = text ? text : "";
            sh.lensChanged = true;
            break;
        }
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
    if (reconfigure) gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
    if (!badMount.empty())
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                            ("mount \"%s\" is not \"POSITION:VIEW\" (%s; %s); unchanged",
                             badMount.c_str(), dewarp_host::PositionNameList().c_str(),
                             dewarp_host::ViewNameList().c_str()),
                            (nullptr));
}

// The end of a setting call (g_object_set() of any number of properties, or
// g_object_thaw_notify()): position and view asked in it become one change.
void DispatchPropertiesChanged(GObject* object, guint count, GParamSpec** changed) {
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(object);
    CommitMount(self);
    G_OBJECT_CLASS(gst_fisheye_dewarp_parent_class)->dispatch_properties_changed(object, count,
                                                                                 changed);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(object);
    Shared& sh = State(self).shared;
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_POSITION:
            g_value_set_enum(value, sh.askedPosition);
            break;
        case PROP_VIEW:
            g_value_set_enum(value, sh.askedView);
            break;
        case PROP_MOUNT:
            g_value_take_string(value, g_strdup_printf("%s:%s", PositionNick(sh.askedPosition),
                                                       ViewNick(sh.askedView)));
            break;
        case PROP_QUALITY:
            g_value_set_enum(value, sh.wanted.quality);
            break;
        case PROP_PTZ:
            if (sh.camerasKnown && !sh.ptzChanged)
                g_value_take_string(value, g_strdup(dewarp_host::FormatPtz(sh.cameras).c_str()));
            else
                g_value_set_string(value, sh.ptzText.c_str());
            break;
        case PROP_PAN_SPEED:
            g_value_set_double(value, sh.wanted.panSpeed);
            break;
        case PROP_WIDTH:
            g_value_set_int(value, sh.wanted.width);
            break;
        case PROP_HEIGHT:
            g_value_set_int(value, sh.wanted.height);
            break;
        case PROP_THREADS:
            g_value_set_int(value, sh.wanted.threads);
            break;
        case PROP_PROJECTION:
            g_value_set_enum(value, sh.lens.projection);
            break;
        case PROP_CENTER_X:
        case PROP_CENTER_Y:
        case PROP_RADIUS:
        case PROP_FISHEYE_FOV:
        case PROP_PIXEL_FACTOR:
        case PROP_MOUNT_TILT:
        case PROP_MOUNT_ROLL:
            g_value_set_double(value, *LensNumber(sh.lens, id));
            break;
        case PROP_LENS_COEFFICIENTS:
            g_value_set_string(value, sh.lens.coefficients.c_str());
            break;
        case PROP_LENS_TABLE:
            g_value_set_string(value, sh.lens.table.c_str());
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
    GstFisheyeDewarp* self = GST_FISHEYE_DEWARP(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(gst_fisheye_dewarp_parent_class)->finalize(object);
}

}  // namespace

static void gst_fisheye_dewarp_class_init(GstFisheyeDewarpClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);

    gobject_class->set_property = SetProperty;
    gobject_class->get_property = GetProperty;
    gobject_class->finalize = Finalize;
    gobject_class->dispatch_properties_changed = DispatchPropertiesChanged;

    const GParamFlags rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                    GST_PARAM_MUTABLE_PLAYING);
    const GParamFlags controllable = static_cast<GParamFlags>(rw | GST_PARAM_CONTROLLABLE);
    g_object_class_install_property(
        gobject_class, PROP_POSITION,
        g_param_spec_enum("position", "Position",
                          "How the camera is mounted; changing it resets the cameras. Asked "
                          "with view in one setting call (or through mount), both change in "
                          "one step",
                          PositionType(), kDefaultPosition, rw));
    g_object_class_install_property(
        gobject_class, PROP_VIEW,
        g_param_spec_enum("view", "View",
                          "Layout of the output. A view the mounting cannot show is refused: an "
                          "error at start, a warning (the last view stays) while playing",
                          ViewType(), kDefaultView, rw));
    g_object_class_install_property(
        gobject_class, PROP_MOUNT,
        g_param_spec_string(
            "mount", "Mounting and view",
            "position and view in one, \"POSITION:VIEW\" (e.g. \"wall:panorama\"; a part left "
            "out keeps its value). Position and view set in one g_object_set() also change "
            "together, at the next frame",
            "ceiling:quad", rw));
    g_object_class_install_property(
        gobject_class, PROP_QUALITY,
        g_param_spec_enum("quality", "Quality", "Sampling of the input", QualityType(),
                          kDefaultQuality, controllable));
    g_object_class_install_property(
        gobject_class, PROP_PTZ,
        g_param_spec_string(
            "ptz", "PTZ cameras",
            "The cameras of the current view, \"index:pan,tilt,zoom;...\" (e.g. "
            "\"0:0.25,0.6,2.0;1:0.5,0.4,1.5\"). Pan and tilt are fractions: ceiling/floor pan 1 "
            "is a full turn and tilt runs from the centre of the circle (0, floor: 1) to its rim; "
            "wall pan and tilt are 0.5 straight ahead. Zoom is a magnification, 1 to 10. Reading "
            "gives every camera of the view; writing moves those listed (fields left out keep "
            "their values). The double panorama has one, \"0:pan\". Empty: the defaults",
            nullptr, rw));
    g_object_class_install_property(
        gobject_class, PROP_PAN_SPEED,
        g_param_spec_double("pan-speed", "Pan speed",
                            "Turn of the double panorama, degrees per second of stream time "
                            "(positive: as a growing pan)",
                            -kMaxPanSpeed, kMaxPanSpeed, 0.0, controllable));
    g_object_class_install_property(
        gobject_class, PROP_WIDTH,
        g_param_spec_int("width", "Width",
                         "Output width in pixels where downstream leaves it open (a preference: "
                         "downstream's fixed width wins, with a warning); 0: the input's",
                         0, OUTPUT_MAX_SIDE, 0, rw));
    g_object_class_install_property(
        gobject_class, PROP_HEIGHT,
        g_param_spec_int("height", "Height",
                         "Output height in pixels where downstream leaves it open (a preference: "
                         "downstream's fixed height wins, with a warning); 0: the input's",
                         0, OUTPUT_MAX_SIDE, 0, rw));

    g_object_class_install_property(
        gobject_class, PROP_THREADS,
        g_param_spec_int("threads", "Threads",
                         "Threads, the streaming thread included, that may work on one frame; "
                         "0: the library decides, 1: the streaming thread alone. The output "
                         "is the same for every value",
                         0, kMaxThreads, 0, controllable));

    g_object_class_install_property(
        gobject_class, PROP_PROJECTION,
        g_param_spec_enum("projection", "Projection",
                          "The lens law; none keeps the built-in model, and center-x, center-y, "
                          "radius, fisheye-fov, pixel-factor, the lens strings and the mount "
                          "have no effect. A lens the library "
                          "refuses is an error at start, a warning (the last lens stays) while "
                          "playing",
                          ProjectionType(), 0, rw));
    g_object_class_install_property(
        gobject_class, PROP_CENTER_X,
        g_param_spec_double("center-x", "Lens centre x",
                            "Where the lens axis meets the input, input pixels (whole numbers "
                            "at pixel centres); negative: the frame's centre",
                            -1.0, kMaxLensPixels, -1.0, rw));
    g_object_class_install_property(
        gobject_class, PROP_CENTER_Y,
        g_param_spec_double("center-y", "Lens centre y",
                            "Where the lens axis meets the input, input pixels, y downward; "
                            "negative: the frame's centre",
                            -1.0, kMaxLensPixels, -1.0, rw));
    g_object_class_install_property(
        gobject_class, PROP_RADIUS,
        g_param_spec_double("radius", "Lens radius",
                            "Input pixels from the centre at which rays at fisheye-fov / 2 land; "
                            "0: half the frame's shorter side",
                            0.0, kMaxLensPixels, 0.0, rw));
    g_object_class_install_property(
        gobject_class, PROP_FISHEYE_FOV,
        g_param_spec_double("fisheye-fov", "Fisheye field of view",
                            "Field of view of the lens across its circle, degrees, below 360", 0.0,
                            360.0, kDefaultFov, rw));
    g_object_class_install_property(
        gobject_class, PROP_PIXEL_FACTOR,
        g_param_spec_double("pixel-factor", "Pixel factor",
                            "Horizontal input pixels per radial pixel; 1: square pixels", 1.0 / 16,
                            16.0, 1.0, rw));
    g_object_class_install_property(
        gobject_class, PROP_LENS_COEFFICIENTS,
        g_param_spec_string("lens-coefficients", "Lens coefficients",
                            "Polynomial projection: \"k1,k2,k3,k4\" (theta in radians; "
                            "missing ones are 0)",
                            nullptr, rw));
    g_object_class_install_property(
        gobject_class, PROP_LENS_TABLE,
        g_param_spec_string("lens-table", "Lens table",
                            "Table projection: \"angle:radius;angle:radius;...\", angle in "
                            "degrees from the axis, radius in any unit, both strictly "
                            "increasing, reaching fisheye-fov / 2; 2 to 64 samples",
                            nullptr, rw));
    g_object_class_install_property(
        gobject_class, PROP_MOUNT_TILT,
        g_param_spec_double("mount-tilt", "Mount tilt",
                            "The camera's axis off its mounting, about the image's x axis, "
                            "degrees (positive: toward the image's bottom edge); with a lens",
                            -MOUNT_MAX_DEGREES, MOUNT_MAX_DEGREES, 0.0, rw));
    g_object_class_install_property(
        gobject_class, PROP_MOUNT_ROLL,
        g_param_spec_double("mount-roll", "Mount roll",
                            "Roll about the tilted axis, degrees; with a lens", -MOUNT_MAX_DEGREES, MOUNT_MAX_DEGREES, 0.0,
                            rw));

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

    gst_type_mark_as_plugin_api(PositionType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(ViewType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(QualityType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(ProjectionType(), static_cast<GstPluginAPIFlags>(0));
}

static void gst_fisheye_dewarp_init(GstFisheyeDewarp* self) { self->state = new ElementState; }

gboolean gst_fisheye_dewarp_register(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(fisheye_dewarp_debug, "fisheyedewarp", 0, "fisheye dewarping");
    return gst_element_register(plugin, "fisheyedewarp", GST_RANK_NONE, GST_TYPE_FISHEYE_DEWARP);
}
