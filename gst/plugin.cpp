// The plugin's entry point: one element, fisheyedewarp. Licence and origin
// come from the build (DEWARPING_GST_LICENSE, DEWARPING_GST_ORIGIN).
#include <gst/gst.h>

#include "fisheyedewarp.h"

static gboolean plugin_init(GstPlugin* plugin) { return gst_fisheye_dewarp_register(plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, fisheyedewarp,
                  "Fisheye dewarping: panoramas and virtual PTZ cameras, steered by the mouse",
                  plugin_init, PACKAGE_VERSION, DEWARPING_GST_LICENSE, PACKAGE,
                  DEWARPING_GST_ORIGIN)
