// The plugin's entry point: fisheyedewarp, and glfisheyedewarp where the
// build has it (DEWARPING_GST_GL). Licence and origin come from the build
// (DEWARPING_GST_LICENSE, DEWARPING_GST_ORIGIN).
#include <gst/gst.h>

#include "fisheyedewarp.h"
#ifdef DEWARPING_GST_GL
#include "glfisheyedewarp.h"
#endif

static gboolean plugin_init(GstPlugin* plugin) {
    gboolean ok = gst_fisheye_dewarp_register(plugin);
#ifdef DEWARPING_GST_GL
    ok = gst_gl_fisheye_dewarp_register(plugin) && ok;
#endif
    return ok;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, fisheyedewarp,
                  "Fisheye dewarping: panoramas and virtual PTZ cameras, steered by the mouse",
                  plugin_init, PACKAGE_VERSION, DEWARPING_GST_LICENSE, PACKAGE,
                  DEWARPING_GST_ORIGIN)
