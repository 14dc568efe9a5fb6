// Pointer gestures turned into camera moves, on the library's own answers:
// what lies under a point of the output (GetViewCells), how far a camera
// turns for a drag or a wheel notch (GetCameraRanges: the focal length and
// the turning ranges under the current lens and output), where a click on
// the overview aims (GetPanTiltByInputXY), and how the double panorama
// turns (its focalPixels). Points are output pixels as pointers report
// them: (i, j) is pixel (i, j), fractions in between; a point hits the cell
// that holds pixel (floor x, floor y). A perspective cell's view is centred
// on its pixel (x + width / 2, y + height / 2), integer halves.
//
// The perspective cameras are treated as the library describes them: a
// pinhole of focalPixels, centred on its cell, on a pan-tilt head. Ceiling
// and floor: the head turns about the lens axis (pan) and away from it
// (tilt), the picture's vertical in the plane of the axis (down towards the
// axis on a ceiling, away from it on a floor), a growing pan looking further
// right. Wall: pan turns about the vertical, tilt up and down, no roll.
// Under that model a drag keeps the scene point under the pointer exactly
// (tests/gestures_test.cpp measures it on the rendered picture). Near the
// head's fixed axis (a ceiling or floor camera's lens axis) a head without
// roll cannot bring every scene point to every pixel; there the drag takes
// the point as near to the pointer as the head allows.
#ifndef DEWARPING_HOST_GESTURES_H
#define DEWARPING_HOST_GESTURES_H

#include "dewarping.h"

namespace dewarp_host {

// The cells of the current view in the current output, as GetViewCells()
// answers them; copyable, so that a host can publish them to the threads
// that hit-test pointer events.
struct Layout {
    int count = 0;
    tagViewCell cells[VIEW_MAX_CELLS];
};

// Empty (count 0) while the library has no view or output.
Layout ReadLayout(const CDewarping& dw);

// A layout of one overview cell over the whole output, for a host that
// passes the input through untouched.
Layout WholeFrameLayout(int width, int height);

constexpr int kNoCell = -1;

struct Hit {
    int kind = kNoCell;  // eCellKind, or kNoCell when no cell lies there
    int camera = -1;     // the cell's camera (subView), -1 for none
    tagViewCell cell{};  // the cell hit
};

Hit HitTest(const Layout& layout, double x, double y);

// Whether a press on the hit starts a gesture: a perspective cell, the
// double panorama, or an overview with cameras to aim (cameras: the view's
// count).
bool Steers(const Hit& hit, int cameras);

// Where an output point over an overview's picture lies in the input frame
// (inWidth x inHeight), continuous input pixels; false off the picture.
bool OverviewToInput(const tagViewCell& cell, int inWidth, int inHeight, double x, double y,
                     double& u, double& v);

// ---- camera moves, pure: the ranges come from GetCameraRanges()

// Turns `camera` so that the scene point seen (u0, v0) output pixels from
// the cell's centre (right, down) under `before` is seen at (u1, v1) under
// `after`, where after is the ranges at `zoom`, which the camera takes. Pan
// wraps (ceiling, floor) or stays in [0, 1] (wall); tilt stays in [0, 1].
tagPTZ_VALUE KeepScenePoint(const tagPTZ_VALUE& camera, ePosition position,
                            const tagCameraRanges& before, const tagCameraRanges& after,
                            double zoom, double u0, double v0, double u1, double v1);

// The double panorama's pan after a horizontal drag of dx output pixels
// (focalPixels: its GetCameraRanges() answer); the picture follows.
double PanoramaPanAfterDrag(double pan, double focalPixels, double dx);

// Wraps a pan into [0, 1).
double WrapPan(double pan);

// ---- camera moves on a library object: read, compute, SetPtzPosition().
// Each answers the library's result (RESULT_SUCCESS when the camera moved).

// A drag from (x, y) by (dx, dy) that began on `hit` (a perspective cell or
// the double panorama): the scene point under the pointer follows it.
DewarpResult Drag(CDewarping& dw, ePosition position, const Hit& hit, double x, double y,
                  double dx, double dy);

// Multiplies the zoom of the camera of perspective cell `hit` by factor
// about the point (x, y), which keeps its scene point; the zoom stays within
// the ranges' limits. At the cell's centre it only scales the picture.
DewarpResult ZoomAbout(CDewarping& dw, ePosition position, const Hit& hit, double x, double y,
                       double factor);

// A click at (x, y) on overview cell `hit` of a ceiling or floor view: the
// camera that looks nearest to the point is aimed at it, its zoom kept.
// aimed (may be null) gets its index, or -1.
DewarpResult AimAt(CDewarping& dw, ePosition position, const Hit& hit, int inWidth, int inHeight,
                   double x, double y, int* aimed = nullptr);

}  // namespace dewarp_host

#endif
