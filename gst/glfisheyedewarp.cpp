// glfisheyedewarp: one CDewarping per element, driven from the filter's GL
// thread.
//
// Threads. Properties and navigation events are taken as fisheyedewarp
// takes them (dewarp_element.cpp): they only store what was asked. Each
// frame, GstGLFilter runs the `filter` vfunc below on the GL context's
// thread while the streaming thread waits for it; that call takes the
// requests, applies them to the library, maps the buffers' GL memory (no
// download), calls RenderGl() with the input's textures and the output
// texture, and publishes what it shows. The library object is touched by one
// thread at a time: the GL thread while a frame is drawn or the context goes
// away (gl_stop), the streaming thread at start and stop.
//
// Context. The library finds its GL functions through the context that is
// current on the calling thread (gst_gl_context_get_proc_address). When the
// filter loses its context (gl_stop: at stop, or when another context is
// chosen) ReleaseGl() deletes the library's GL objects while that context is
// still current; the next frame builds them again in the new one.
#include "glfisheyedewarp.h"

#include <gst/gl/gl.h>
#include <gst/gl/gstglfuncs.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>

#include "dewarp_element.h"
#include "dewarping.h"

GST_DEBUG_CATEGORY_STATIC(gl_fisheye_dewarp_debug);
#define GST_CAT_DEFAULT gl_fisheye_dewarp_debug

using namespace dewarp_gst;

struct _GstGLFisheyeDewarp {
    GstGLFilter parent;
    bool loaderSet;  // the library has the loader since its last Initialize()
};

G_DEFINE_TYPE(GstGLFisheyeDewarp, gst_gl_fisheye_dewarp, GST_TYPE_GL_FILTER)

namespace {

#define DEWARP_GL_CAPS(formats)                                                      \
    GST_VIDEO_CAPS_MAKE_WITH_FEATURES(GST_CAPS_FEATURE_MEMORY_GL_MEMORY, formats) \
    ", texture-target = (string) 2D"

// RGBA (what glupload and glcolorconvert give) or NV12 (an R8 and an RG8
// texture, as glupload gives a decoder's frames) in, RGBA out.
GstStaticPadTemplate kSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(DEWARP_GL_CAPS("{ RGBA, NV12 }")));
GstStaticPadTemplate kSrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(DEWARP_GL_CAPS("RGBA")));

GstElement* Element(GstGLFilter* f) { return GST_ELEMENT(f); }

// The library's GL functions, from the context current on this thread.
void* LoadGl(const char* name) {
    GstGLContext* context = gst_gl_context_get_current();
    return context ? gst_gl_context_get_proc_address(context, name) : nullptr;
}

void SetRange(GstStructure* s, const char* name, int hi) {
    gst_structure_set(s, name, GST_TYPE_INT_RANGE, FRAME_MIN_SIDE, hi, nullptr);
}

// The other pad's caps: RGBA out of any input, RGBA or NV12 in for any
// output, every size the library takes on that side (the width and height
// properties are preferences, FixateCaps below).
GstCaps* TransformInternalCaps(GstGLFilter*, GstPadDirection direction, GstCaps* caps, GstCaps*) {
    GstCaps* result = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, i));
        gst_structure_remove_fields(s, "colorimetry", "chroma-site", nullptr);
        if (direction == GST_PAD_SINK) {
            gst_structure_set(s, "format", G_TYPE_STRING, "RGBA", nullptr);
            SetRange(s, "width", OUTPUT_MAX_SIDE);
            SetRange(s, "height", OUTPUT_MAX_SIDE);
        } else {
            GValue list = G_VALUE_INIT, one = G_VALUE_INIT;
            g_value_init(&list, GST_TYPE_LIST);
            for (const char* f : {"RGBA", "NV12"}) {
                g_value_init(&one, G_TYPE_STRING);
                g_value_set_string(&one, f);
                gst_value_list_append_and_take_value(&list, &one);
            }
            gst_structure_take_value(s, "format", &list);
            SetRange(s, "width", INPUT_MAX_SIDE);
            SetRange(s, "height", INPUT_MAX_SIDE);
        }
        if (gst_structure_has_field(s, "pixel-aspect-ratio"))
            gst_structure_set(s, "pixel-aspect-ratio", GST_TYPE_FRACTION_RANGE, 1, G_MAXINT,
                              G_MAXINT, 1, nullptr);
        result = gst_caps_merge_structure_full(
            result, s, gst_caps_features_copy(gst_caps_get_features(caps, i)));
    }
    return result;
}

// The output keeps the input's size unless downstream or the width and
// height properties say otherwise (as fisheyedewarp: where downstream leaves
// a side open the property's size is taken), scaled down to the library's
// most pixels keeping its aspect.
GstCaps* FixateCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                    GstCaps* othercaps) {
    if (direction != GST_PAD_SINK)
        return GST_BASE_TRANSFORM_CLASS(gst_gl_fisheye_dewarp_parent_class)
            ->fixate_caps(trans, direction, caps, othercaps);
    GstElement* self = GST_ELEMENT(trans);
    othercaps = gst_caps_make_writable(gst_caps_truncate(othercaps));
    const GstStructure* in = gst_caps_get_structure(caps, 0);
    GstStructure* out = gst_caps_get_structure(othercaps, 0);
    int width = 0, height = 0;
    gst_structure_get_int(in, "width", &width);
    gst_structure_get_int(in, "height", &height);
    GST_OBJECT_LOCK(self);
    const Settings wanted = State(self).shared.wanted;
    GST_OBJECT_UNLOCK(self);
    if (wanted.width > 0) width = wanted.width;
    if (wanted.height > 0) height = wanted.height;
    if (width > 0 && height > 0 && static_cast<long long>(width) * height > OUTPUT_MAX_PIXELS) {
        const double scale = std::sqrt(static_cast<double>(OUTPUT_MAX_PIXELS) /
                                       (static_cast<double>(width) * height));
        width = static_cast<int>(width * scale);
        height = static_cast<int>(height * scale);
    }
    if (width > 0) gst_structure_fixate_field_nearest_int(out, "width", width);
    if (height > 0) gst_structure_fixate_field_nearest_int(out, "height", height);
    if (gst_structure_has_field(out, "pixel-aspect-ratio"))
        gst_structure_fixate_field_nearest_fraction(out, "pixel-aspect-ratio", 1, 1);
    gst_structure_fixate_field_string(out, "format", "RGBA");
    return gst_caps_fixate(othercaps);
}

gboolean SetCaps(GstGLFilter* filter, GstCaps*, GstCaps*) {
    Shared& sh = State(Element(filter)).shared;
    GST_OBJECT_LOCK(filter);
    sh.inWidth = GST_VIDEO_INFO_WIDTH(&filter->in_info);
    sh.inHeight = GST_VIDEO_INFO_HEIGHT(&filter->in_info);
    sh.outWidth = GST_VIDEO_INFO_WIDTH(&filter->out_info);
    sh.outHeight = GST_VIDEO_INFO_HEIGHT(&filter->out_info);
    GST_OBJECT_UNLOCK(filter);
    return TRUE;
}

// The input's textures as the library takes them; false for a format the
// element does not offer.
bool InputRecord(const GstVideoFrame& f, tagGlFrame& r) {
    const GstVideoInfo* info = &f.info;
    r = tagGlFrame{};
    switch (GST_VIDEO_INFO_FORMAT(info)) {
        case GST_VIDEO_FORMAT_RGBA:
            r.format = PIXEL_FORMAT_RGBA;
            break;
        case GST_VIDEO_FORMAT_NV12:
            r.format = PIXEL_FORMAT_NV12;
            break;
        default:
            return false;
    }
    r.width = GST_VIDEO_INFO_WIDTH(info);
    r.height = GST_VIDEO_INFO_HEIGHT(info);
    for (guint i = 0; i < GST_VIDEO_FRAME_N_PLANES(&f) && i < 3; ++i)
        r.textures[i] = *static_cast<guint*>(f.data[i]);
    if (GST_VIDEO_INFO_IS_YUV(info)) {
        // As fisheyedewarp reads them: BT.709 where the caps say so, every
        // other matrix BT.601.
        const GstVideoColorimetry& c = GST_VIDEO_INFO_COLORIMETRY(info);
        r.matrix =
            c.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? COLOR_MATRIX_BT709 : COLOR_MATRIX_BT601;
        r.range = c.range == GST_VIDEO_COLOR_RANGE_0_255 ? COLOR_RANGE_FULL : COLOR_RANGE_LIMITED;
    }
    return true;
}

// RenderGl() leaves its program, vertex array, framebuffer and samplers
// bound; the GL elements after this one expect none of them (a sampler left
// on unit 0 would turn glimagesink's filtering to nearest).
void ResetGlState(GstGLContext* context) {
    const GstGLFuncs* gl = context->gl_vtable;
    // GstGLFuncs has no glBindSampler (GL 3.3, ES 3.0); both APIs here have it.
    using BindSamplerFn = void(GSTGLAPI*)(GLuint, GLuint);
    const auto bindSampler =
        reinterpret_cast<BindSamplerFn>(gst_gl_context_get_proc_address(context, "glBindSampler"));
    gl->BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->UseProgram(0);
    if (gl->BindVertexArray) gl->BindVertexArray(0);
    for (GLuint unit = 0; unit < 5; ++unit) {
        gl->ActiveTexture(GL_TEXTURE0 + unit);
        gl->BindTexture(GL_TEXTURE_2D, 0);
        if (bindSampler) bindSampler(unit, 0);
    }
    gl->ActiveTexture(GL_TEXTURE0);
}

// On the GL thread: one frame from the input's textures into the output's.
gboolean Filter(GstGLFilter* filter, GstBuffer* inbuf, GstBuffer* outbuf) {
    GstGLFisheyeDewarp* self = GST_GL_FISHEYE_DEWARP(filter);
    GstElement* element = Element(filter);
    Streaming& s = State(element).streaming;
    GstGLContext* context = GST_GL_BASE_FILTER(filter)->context;
    if (!s.engine || context == nullptr) return FALSE;
    if (!self->loaderSet) {
        s.dw.SetGlLoader(LoadGl);
        self->loaderSet = true;
    }
    GstVideoFrame in, out;
    if (!gst_video_frame_map(&in, &filter->in_info, inbuf,
                             static_cast<GstMapFlags>(GST_MAP_READ | GST_MAP_GL))) {
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Cannot map the input's GL memory"), (nullptr));
        return FALSE;
    }
    if (!gst_video_frame_map(&out, &filter->out_info, outbuf,
                             static_cast<GstMapFlags>(GST_MAP_WRITE | GST_MAP_GL))) {
        gst_video_frame_unmap(&in);
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("Cannot map the output's GL memory"), (nullptr));
        return FALSE;
    }
    tagGlFrame input;
    tagGlTarget target = {};
    bool ok = InputRecord(in, input);
    target.format = PIXEL_FORMAT_RGBA;
    target.width = GST_VIDEO_FRAME_WIDTH(&out);
    target.height = GST_VIDEO_FRAME_HEIGHT(&out);
    target.textures[0] = *static_cast<guint*>(out.data[0]);

    Requests requests;
    TakeRequests(element, requests);
    ok = ok && ApplyRequests(element, requests, input.width, input.height,
                             GST_BUFFER_PTS(inbuf)) == GST_FLOW_OK;
    if (ok) {
        const DewarpResult r = s.dw.RenderGl(&input, &target);
        ResetGlState(context);
        if (r != RESULT_SUCCESS) {
            GST_ELEMENT_ERROR(self, LIBRARY, FAILED,
                              ("Dewarping on the GPU failed: %s", Text(s, r)),
                              ("result %u: %s", r, s.dw.GetLastErrorDetail()));
            ok = false;
        } else {
            s.rendered = true;
            Publish(element);
        }
    }
    gst_video_frame_unmap(&out);
    gst_video_frame_unmap(&in);
    return ok;
}

// The context goes away (stop, or another context chosen) while current
// here: the library's GL objects are deleted in it.
void GlStop(GstGLBaseFilter* base) {
    GstGLFisheyeDewarp* self = GST_GL_FISHEYE_DEWARP(base);
    State(GST_ELEMENT(base)).streaming.dw.ReleaseGl(false);
    self->loaderSet = false;
    GST_GL_BASE_FILTER_CLASS(gst_gl_fisheye_dewarp_parent_class)->gl_stop(base);
}

gboolean Start(GstBaseTransform* trans) {
    if (!GST_BASE_TRANSFORM_CLASS(gst_gl_fisheye_dewarp_parent_class)->start(trans)) return FALSE;
    GST_GL_FISHEYE_DEWARP(trans)->loaderSet = false;
    return StartStreaming(GST_ELEMENT(trans));
}

gboolean Stop(GstBaseTransform* trans) {
    // The parent lets go of the context first (GlStop, on its thread).
    const gboolean ok = GST_BASE_TRANSFORM_CLASS(gst_gl_fisheye_dewarp_parent_class)->stop(trans);
    StopStreaming(GST_ELEMENT(trans));
    return ok;
}

gboolean SrcEvent(GstBaseTransform* trans, GstEvent* event) {
    switch (HandleNavigation(GST_ELEMENT(trans), event)) {
        case Navigation::kUsed:
            return TRUE;
        case Navigation::kDropped:
            return FALSE;
        case Navigation::kForward:
            break;
    }
    return GST_BASE_TRANSFORM_CLASS(gst_gl_fisheye_dewarp_parent_class)->src_event(trans, event);
}

void DispatchPropertiesChanged(GObject* object, guint count, GParamSpec** changed) {
    CommitMount(GST_ELEMENT(object));
    G_OBJECT_CLASS(gst_gl_fisheye_dewarp_parent_class)
        ->dispatch_properties_changed(object, count, changed);
}

}  // namespace

static void gst_gl_fisheye_dewarp_class_init(GstGLFisheyeDewarpClass* klass) {
    GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstGLBaseFilterClass* base_class = GST_GL_BASE_FILTER_CLASS(klass);
    GstGLFilterClass* filter_class = GST_GL_FILTER_CLASS(klass);

    gobject_class->set_property = SetProperty;
    gobject_class->get_property = GetProperty;
    gobject_class->dispatch_properties_changed = DispatchPropertiesChanged;
    InstallProperties(gobject_class);

    gst_element_class_set_static_metadata(
        element_class, "Fisheye dewarp (OpenGL)", "Filter/Effect/Converter/Video/Hardware",
        "Dewarps fisheye video in GL memory into panoramas and virtual PTZ cameras on the GPU, "
        "the same pictures as fisheyedewarp; drag, wheel and click in the video window steer "
        "the cameras",
        "dewarping developers");
    gst_element_class_add_static_pad_template(element_class, &kSinkTemplate);
    gst_element_class_add_static_pad_template(element_class, &kSrcTemplate);

    trans_class->start = Start;
    trans_class->stop = Stop;
    trans_class->fixate_caps = FixateCaps;
    trans_class->src_event = SrcEvent;
    base_class->supported_gl_api =
        static_cast<GstGLAPI>(GST_GL_API_OPENGL3 | GST_GL_API_GLES2);
    base_class->gl_stop = GlStop;
    filter_class->transform_internal_caps = TransformInternalCaps;
    filter_class->set_caps = SetCaps;
    filter_class->filter = Filter;

    MarkPluginApi();
}

static void gst_gl_fisheye_dewarp_init(GstGLFisheyeDewarp* self) {
    AttachState(G_OBJECT(self));
    self->loaderSet = false;
}

gboolean gst_gl_fisheye_dewarp_register(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(gl_fisheye_dewarp_debug, "glfisheyedewarp", 0,
                            "fisheye dewarping on the GPU");
    return gst_element_register(plugin, "glfisheyedewarp", GST_RANK_NONE,
                                GST_TYPE_GL_FISHEYE_DEWARP);
}
