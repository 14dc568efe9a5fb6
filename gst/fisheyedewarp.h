/* fisheyedewarp: a GstVideoFilter that dewarps fisheye video with the
   dewarping library: panoramas and virtual pan/tilt/zoom cameras, steered by
   properties and by the mouse (navigation events from the video sink). */
#ifndef GST_FISHEYE_DEWARP_H
#define GST_FISHEYE_DEWARP_H

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_FISHEYE_DEWARP (gst_fisheye_dewarp_get_type())
G_DECLARE_FINAL_TYPE(GstFisheyeDewarp, gst_fisheye_dewarp, GST, FISHEYE_DEWARP, GstVideoFilter)

/* Registers the element with the plugin, or statically when plugin is NULL. */
gboolean gst_fisheye_dewarp_register(GstPlugin* plugin);

G_END_DECLS

#endif
