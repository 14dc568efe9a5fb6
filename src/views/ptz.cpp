// Clamps and the camera update rule of the PTZ calls. A pan of
// 1 is a full turn for ceiling and floor mounting; tilt 0 ... 1 spans the
// vertical range of a perspective view; zoom is a magnification.
#include "views/ptz.h"

namespace dewarping {
namespace {

// Sanity floors of the camera update: values below them leave the stored
// value in place. Tilt is already clamped into 0 ... 1 by then, so its test
// never fails; pan below a whole turn backwards and zoom below 0.1 (possible
// with a lower zoom limit under 0.1) do.
constexpr double kLowestPan = -1.0;
constexpr double kLowestTiltExclusive = -1.5;
constexpr double kLowestZoom = 0.1;

constexpr double kFullTurn = 6.283185307179586;  // 2 pi, radians

}  // namespace

tagPTZ_VALUE ClampRequest(const tagPTZ_VALUE& request, float zoomMin, float zoomMax) {
    tagPTZ_VALUE v = request;
    if (v.zoom < zoomMin) v.zoom = zoomMin;
    if (v.zoom > zoomMax) v.zoom = zoomMax;
    if (v.tilt < 0.0) v.tilt = 0.0;
    if (v.tilt > 1.0) v.tilt = 1.0;
    return v;
}

bool UpdateCamera(tagPTZ_VALUE& camera, const tagPTZ_VALUE& clamped) {
    if (clamped.pan == camera.pan && clamped.tilt == camera.tilt && clamped.zoom == camera.zoom) {
        return false;
    }
    if (clamped.pan >= kLowestPan) camera.pan = clamped.pan;
    if (clamped.tilt > kLowestTiltExclusive) camera.tilt = clamped.tilt;
    if (clamped.zoom >= kLowestZoom) camera.zoom = clamped.zoom;
    return true;
}

double PanAngleFromPan(double pan) { return pan * 2.0 * kPi; }

double PanFromPanAngle(double panAngle) { return panAngle / kFullTurn; }

void LoadPreset(tagPTZ_VALUE* cameras, CameraRange range, const tagPTZ_VALUE* records) {
    for (int i = 0; i < range.count; ++i) cameras[range.first + i] = records[i];
}

void StorePreset(const tagPTZ_VALUE* cameras, CameraRange range, tagPTZ_VALUE* records) {
    for (int i = 0; i < range.count; ++i) records[i] = cameras[range.first + i];
}

}  // namespace dewarping
