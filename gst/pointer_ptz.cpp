#include "pointer_ptz.h"

#include <algorithm>
#include <cmath>

namespace fisheyedewarp {
namespace {

constexpr double kPi = 3.141592653589793;

// The library's perspective rectangles (default lens): a pinhole view of
// focal length kFocalPerWidth x width x zoom pixels, whose pan and tilt
// fractions scale the turning ranges Hr (side, wall) and Vr (vertical):
// Hr = atan(0.5973 zoom) - 0.8 degrees, Vr = atan(0.7964 zoom) - 0.8 degrees.
constexpr double kFocalPerWidth = 0.28 / 0.9375;
constexpr double kRangeMargin = 0.013962634;  // 0.8 degrees

double SideRange(double zoom) { return std::atan(0.28 / 0.46875 * zoom) - kRangeMargin; }
double VerticalRange(double zoom) { return std::atan(0.28 / 0.3515625 * zoom) - kRangeMargin; }

// Below this distance from the lens axis a turn about the axis barely moves
// the picture sideways; a drag there turns at most as fast as at this angle
// (a handwavey choice that keeps the view from spinning under the pointer).
constexpr double kMinAxisSine = 0.2;

// Rotates the view: yaw > 0 looks further right, pitch > 0 further down, as
// the rectangle shows it, both in radians about the view's own centre.
void TurnCamera(tagPTZ_VALUE& c, ePosition position, double yaw, double pitch) {
    const double vr = VerticalRange(c.zoom);
    if (position == POSITION_WALL) {
        // Pan grows to the right and tilt upwards, each across twice its range.
        c.pan += yaw / (2 * SideRange(c.zoom));
        c.tilt -= pitch / (2 * vr);
        return;
    }
    // Ceiling and floor: the pan turns about the lens axis, the tilt moves
    // away from it (ceiling: tilt 0 on the axis; floor: tilt 1 on the axis).
    // Looking down in the picture moves a ceiling view towards the axis and
    // a floor view away from it; a sideways look turns about the axis by the
    // angle that moves the view's centre by `yaw` on its circle.
    const double fromAxis = (position == POSITION_FLOOR ? 1.0 - c.tilt : c.tilt) * vr;
    const double s = std::max(std::sin(std::fabs(fromAxis)), kMinAxisSine);
    c.pan += yaw / (2 * kPi * s);
    c.tilt -= pitch / vr;
    c.pan = WrapPan(c.pan);
    c.tilt = std::min(1.0, std::max(0.0, c.tilt));
}

}  // namespace

Hit HitTest(eView view, int width, int height, int x, int y) {
    const Hit none = {Region::kNone, -1, {0, 0, 0, 0}};
    if (x < 0 || y < 0 || x >= width || y >= height) return none;
    const int w2 = width / 2, h2 = height / 2, w3 = width / 3, h3 = height / 3;
    auto camera = [](int index, int cx, int cy, int cw, int ch) {
        return Hit{Region::kCamera, index, {cx, cy, cw, ch}};
    };
    switch (view) {
        case VIEW_360:
            return {Region::kOverview, -1, {0, 0, width, height}};
        case VIEW_SINGLE_PANORAMA:
            return {Region::kWallStrip, -1, {0, 0, width, height}};
        case VIEW_DOUBLE_PANORAMA:
            if (y >= 2 * h2) return none;
            return {Region::kPanorama, y < h2 ? 0 : 1, {0, y < h2 ? 0 : h2, width, h2}};
        case VIEW_SINGLE_RECTANGLE:
            return camera(0, 0, 0, width, height);
        case VIEW_QUAD:
        case VIEW_360_3RECT: {
            if (x >= 2 * w2 || y >= 2 * h2) return none;
            const int q = (y < h2 ? 0 : 2) + (x < w2 ? 0 : 1);
            const Cell cell = {(q % 2) * w2, (q / 2) * h2, w2, h2};
            if (view == VIEW_QUAD) return {Region::kCamera, q, cell};
            if (q == 0) return {Region::kOverview, -1, cell};
            return {Region::kCamera, q - 1, cell};
        }
        case VIEW_360_8RECT: {
            if (w3 <= 0 || h3 <= 0 || x >= 3 * w3 || y >= 3 * h3) return none;
            const int col = x / w3, row = y / h3, k = row * 3 + col;
            const Cell cell = {col * w3, row * h3, w3, h3};
            if (k == 4) return {Region::kOverview, -1, cell};
            return {Region::kCamera, k < 4 ? k : k - 1, cell};
        }
        case VIEW_PANORAMA_2RECT:
        case VIEW_PANORAMA_3RECT: {
            if (y < h2) return {Region::kWallStrip, -1, {0, 0, width, h2}};
            const int n = view == VIEW_PANORAMA_2RECT ? 2 : 3;
            const int cw = width / n;
            if (cw <= 0 || x >= n * cw || y >= 2 * h2) return none;
            return camera(x / cw, (x / cw) * cw, h2, cw, h2);
        }
    }
    return none;
}

double FocalPixels(int rectWidth, double zoom) { return kFocalPerWidth * rectWidth * zoom; }

void DragCamera(tagPTZ_VALUE& camera, ePosition position, int rectWidth, double dx, double dy) {
    const double f = FocalPixels(rectWidth, camera.zoom);
    if (!(f > 0)) return;
    // The picture follows the pointer, so the view turns the other way.
    TurnCamera(camera, position, -std::atan(dx / f), -std::atan(dy / f));
}

void ZoomCameraAbout(tagPTZ_VALUE& camera, ePosition position, int rectWidth, double u, double v,
                     double factor, double zoomMin, double zoomMax) {
    const double zoom = std::min(zoomMax, std::max(zoomMin, camera.zoom * factor));
    const double fOld = FocalPixels(rectWidth, camera.zoom);
    const double fNew = FocalPixels(rectWidth, zoom);
    if (!(fOld > 0) || !(fNew > 0)) return;
    // The point under the pointer lies atan(u / f) from the view's centre;
    // turning by the change of that angle keeps it under the pointer.
    const double yaw = std::atan(u / fOld) - std::atan(u / fNew);
    const double pitch = std::atan(v / fOld) - std::atan(v / fNew);
    // Pan and tilt are fractions of turning ranges that widen with the zoom;
    // the same direction at the new zoom is a smaller fraction of them.
    const double vertical = VerticalRange(camera.zoom) / VerticalRange(zoom);
    const double side = SideRange(camera.zoom) / SideRange(zoom);
    if (position == POSITION_WALL) {
        camera.pan = 0.5 + (camera.pan - 0.5) * side;
        camera.tilt = 0.5 + (camera.tilt - 0.5) * vertical;
    } else if (position == POSITION_FLOOR) {
        camera.tilt = 1.0 - (1.0 - camera.tilt) * vertical;
    } else {
        camera.tilt *= vertical;
    }
    camera.pan = std::min(1.0, std::max(0.0, camera.pan));
    camera.tilt = std::min(1.0, std::max(0.0, camera.tilt));
    camera.zoom = zoom;
    TurnCamera(camera, position, yaw, pitch);
}

double PanoramaDragPan(int width, double dx) {
    // A growing pan moves the picture to the left, for ceiling and floor.
    return width > 0 ? -dx / (2.0 * width) : 0.0;
}

double WrapPan(double pan) {
    pan -= std::floor(pan);
    return pan >= 1.0 ? 0.0 : pan;
}

int NearestCamera(const tagPTZ_VALUE* cameras, int count, ePosition position, double pan,
                  double tilt) {
    // A floor camera's tilt runs from the rim (0) to the centre (1).
    auto radius = [position](double t) { return position == POSITION_FLOOR ? 1.0 - t : t; };
    int best = -1;
    double bestDistance = 0;
    const double tx = radius(tilt) * std::cos(2 * kPi * pan);
    const double ty = radius(tilt) * std::sin(2 * kPi * pan);
    for (int i = 0; i < count; ++i) {
        const double cx = radius(cameras[i].tilt) * std::cos(2 * kPi * cameras[i].pan);
        const double cy = radius(cameras[i].tilt) * std::sin(2 * kPi * cameras[i].pan);
        const double d = (cx - tx) * (cx - tx) + (cy - ty) * (cy - ty);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace fisheyedewarp
