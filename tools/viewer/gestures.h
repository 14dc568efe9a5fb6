// Pointer gestures turned into camera moves: which part of a view lies under
// a point of the output, and how a drag, a wheel step or a turn of the double
// panorama changes pan, tilt and zoom. Pure arithmetic on the public records;
// the viewer applies the results through SetPtzPosition. The GStreamer
// element steers its cameras with the same arithmetic, kept apart so that
// the tools see only the public header (here the zoom also keeps the view's
// direction, below).
#ifndef DEWARP_VIEW_GESTURES_H
#define DEWARP_VIEW_GESTURES_H

#include "dewarping.h"

namespace viewer {

// A rectangle of the output frame, pixels from its top left.
struct Cell {
    int x, y, width, height;
};

enum class Region {
    kNone,       // no part of the view that a gesture drives
    kCamera,     // a perspective rectangle: sub-view `subView`
    kOverview,   // the whole input frame scaled into `cell`
    kPanorama,   // one strip of the double panorama
    kWallStrip,  // the wall panorama strip (no camera behind it)
};

struct Hit {
    Region region;
    int subView;  // for kCamera
    Cell cell;    // the part's rectangle (the whole output for VIEW_360)
};

// What lies under output point (x, y) of a view laid out in a W x H output,
// by the layouts the library draws: halves, quarters and thirds with integer
// divisions, the overview top left in VIEW_360_3RECT and in the centre cell of
// VIEW_360_8RECT. VIEW_360 answers kOverview over the whole output.
Hit HitTest(eView view, int width, int height, int x, int y);

// Focal length, in output pixels, of a perspective rectangle rectWidth wide:
// the library's rectangles are pinhole views whose horizontal field at zoom 1
// is about 118 degrees (focal length 0.28 / 0.9375 of the width per unit zoom).
double FocalPixels(int rectWidth, double zoom);

// Turns a perspective camera so that its picture moves by (dx, dy) output
// pixels: the scene point under the pointer follows the pointer.
void DragCamera(tagPTZ_VALUE& camera, ePosition position, int rectWidth, double dx, double dy);

// Multiplies the zoom by `factor` about the point (u, v) pixels from the
// rectangle's centre, which stays where it is. zoomMin/zoomMax bound it as
// SetPtzPosition will. Pan and tilt are rescaled to the turning ranges of the
// new zoom, so that zooming about the centre only magnifies.
void ZoomCameraAbout(tagPTZ_VALUE& camera, ePosition position, int rectWidth, double u, double v,
                     double factor, double zoomMin, double zoomMax);

// Pan change of the double panorama for a horizontal drag of dx pixels in an
// output `width` wide: each strip shows half a turn across the width.
double PanoramaDragPan(int width, double dx);

// Wraps a pan into [0, 1).
double WrapPan(double pan);

// Of `count` cameras of a ceiling or floor view, the one looking closest to
// (pan, tilt), measured on the fisheye circle where pan is the angle and
// tilt the distance from the centre (ceiling) or from the rim (floor).
int NearestCamera(const tagPTZ_VALUE* cameras, int count, ePosition position, double pan,
                  double tilt);

}  // namespace viewer

#endif
