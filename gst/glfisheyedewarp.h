/* glfisheyedewarp: fisheyedewarp on the GPU. A GstGLFilter that dewarps
   frames in GL memory (RGBA or NV12 textures, as glupload gives them) into
   RGBA GL memory with the library's RenderGl(): the same pictures, bytes and
   properties as fisheyedewarp, the mouse steering the cameras through the
   sink's navigation events, and no frame ever downloaded. */
#ifndef GST_GL_FISHEYE_DEWARP_H
#define GST_GL_FISHEYE_DEWARP_H

#include <gst/gl/gstglfilter.h>

G_BEGIN_DECLS

#define GST_TYPE_GL_FISHEYE_DEWARP (gst_gl_fisheye_dewarp_get_type())
G_DECLARE_FINAL_TYPE(GstGLFisheyeDewarp, gst_gl_fisheye_dewarp, GST, GL_FISHEYE_DEWARP,
                     GstGLFilter)

/* Registers the element with the plugin, or statically when plugin is NULL. */
gboolean gst_gl_fisheye_dewarp_register(GstPlugin* plugin);

G_END_DECLS

#endif
