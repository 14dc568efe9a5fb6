// A lens record from the values of an ONVIF lens description
// (tt:LensDescription in a video source configuration) and the size of the
// frames it describes.
//
// Conventions taken (docs/lenses.md shows a worked example):
// - Normalised coordinates run from -1 to 1 across the frame's width
//   horizontally and its height vertically, edge to edge, with y pointing
//   up: normalised (u, v) is input position
//   x = (u + 1) W / 2 - 0.5, y = (1 - v) H / 2 - 0.5
//   (input position (x, y) is the centre of pixel (x, y)).
// - Offset is the lens centre's normalised position relative to the frame's
//   centre, so the lens centre is that formula at (offset.x, offset.y).
// - XFactor multiplies a normalised x to bring it to the units of the
//   normalised y, in which the projection radii are given: a point at
//   normalised offset (du, dv) from the lens centre lies at radius
//   sqrt((XFactor du)^2 + dv^2). One radius unit is therefore H / 2 pixels
//   vertically and W / (2 XFactor) pixels horizontally; with square pixels
//   XFactor = W / H and the circle is round.
// - The projection points (angle from the axis in degrees, radius) are the
//   samples of the curve from its centre (which ONVIF leaves out) outward,
//   and the last one is the edge of the picture: the field of view is twice
//   its angle and its radius the record's radius.
//
// The record is then a table law: radius = last radius x H / 2 pixels,
// field of view = 2 x last angle, pixel factor = W / (H XFactor), and the
// samples as fractions of the last radius. ONVIF describes the curve as a
// B-spline through the points; the table interpolates them with a monotone
// cubic, which agrees closely for the smooth curves lenses have.
#pragma once

#include "lens/lens_record.h"

namespace dewarping {

struct OnvifLensDescription {
    double offsetX = 0;  // lens centre minus frame centre, normalised, right positive
    double offsetY = 0;  // normalised, up positive
    const LensPoint* points = nullptr;  // angle in degrees, radius in normalised y units
    int pointCount = 0;
    double xFactor = 0;  // > 0
};

// Converts the description of frames of width x height pixels (both > 0)
// and validates the result; kNone, and record set, when it is a lens
// (record is left alone otherwise). Faults of the
// description itself: a null or too long point list (kTableSize), a
// non-finite or non-positive XFactor (kNotFinite, kPixelFactor), a frame
// size that is not positive (kRadius); the rest are those of the record.
LensFault LensRecordFromOnvif(const OnvifLensDescription& description, int width, int height,
                              LensRecord& record);

}  // namespace dewarping
