#include "gestures.h"

#include <algorithm>
#include <cmath>

namespace dewarp_host {
namespace {

constexpr double kPi = 3.141592653589793;

struct Vec {
    double x, y, z;
};

// The head's two angles: a turns about the head's fixed axis (the lens axis
// on a ceiling or floor, the vertical on a wall), b away from it (the angle
// from the lens axis on a ceiling or floor, the elevation on a wall).
struct Angles {
    double a, b;
};

Angles ToAngles(const tagPTZ_VALUE& c, ePosition position, const tagCameraRanges& r) {
    switch (position) {
        case POSITION_WALL:
            return {(c.pan - 0.5) * r.panRadians, (c.tilt - 0.5) * r.tiltRadians};
        case POSITION_FLOOR:
            // A growing pan turns the other way about the axis than on a
            // ceiling in this frame, so that it still looks further right.
            return {-c.pan * r.panRadians, (1.0 - c.tilt) * r.tiltRadians};
        default:
            return {c.pan * r.panRadians, c.tilt * r.tiltRadians};
    }
}

void FromAngles(const Angles& g, ePosition position, const tagCameraRanges& r, tagPTZ_VALUE& c) {
    auto clamp01 = [](double v) { return std::isnan(v) ? 0.0 : std::min(1.0, std::max(0.0, v)); };
    const double pr = r.panRadians > 0 ? r.panRadians : 1.0;
    const double tr = r.tiltRadians > 0 ? r.tiltRadians : 1.0;
    switch (position) {
        case POSITION_WALL:
            c.pan = clamp01(0.5 + g.a / pr);
            c.tilt = clamp01(0.5 + g.b / tr);
            break;
        case POSITION_FLOOR:
            c.pan = WrapPan(-g.a / pr);
            c.tilt = clamp01(1.0 - g.b / tr);
            break;
        default:
            c.pan = WrapPan(g.a / pr);
            c.tilt = clamp01(g.b / tr);
            break;
    }
}

// A camera ray (x right, y down, z forward) in the frame of the head at
// a = 0 and angle b: columns right, down and forward of the picture.
// Ceiling: right (0, 1, 0), down towards the axis (-cos b, 0, sin b),
// forward (sin b, 0, cos b). Floor: right (0, -1, 0), down away from the
// axis. Wall (x right, y up, z along the lens axis): right (1, 0, 0), down
// (0, -cos b, sin b), forward (0, sin b, cos b).
Vec Head(ePosition position, double b, const Vec& c) {
    const double cb = std::cos(b), sb = std::sin(b);
    switch (position) {
        case POSITION_WALL:
            return {c.x, -c.y * cb + c.z * sb, c.y * sb + c.z * cb};
        case POSITION_FLOOR:
            return {c.y * cb + c.z * sb, -c.x, -c.y * sb + c.z * cb};
        default:
            return {-c.y * cb + c.z * sb, c.x, c.y * sb + c.z * cb};
    }
}

// What the turn about the fixed axis leaves alone, and the angle it adds to.
double Fixed(ePosition position, const Vec& v) { return position == POSITION_WALL ? v.y : v.z; }
double Around(ePosition position, const Vec& v) {
    return position == POSITION_WALL ? std::atan2(v.x, v.z) : std::atan2(v.y, v.x);
}

// Fixed(Head(b, c)) = k1 sin b + k2 cos b.
void FixedTerms(ePosition position, const Vec& c, double& k1, double& k2) {
    switch (position) {
        case POSITION_WALL:
            k1 = c.z;
            k2 = -c.y;
            break;
        case POSITION_FLOOR:
            k1 = -c.y;
            k2 = c.z;
            break;
        default:
            k1 = c.y;
            k2 = c.z;
            break;
    }
}

Vec PixelRay(double u, double v, double focal) {
    const double n = std::sqrt(u * u + v * v + focal * focal);
    return {u / n, v / n, focal / n};
}

double WrapAngle(double a) {
    a = std::remainder(a, 2 * kPi);
    return a;
}

// The direction a camera looks in, in the head's frame.
Vec Direction(const tagPTZ_VALUE& c, ePosition position, const tagCameraRanges& r) {
    const Angles g = ToAngles(c, position, r);
    if (position == POSITION_WALL)
        return {std::sin(g.a) * std::cos(g.b), std::sin(g.b), std::cos(g.a) * std::cos(g.b)};
    return {std::sin(g.b) * std::cos(g.a), std::sin(g.b) * std::sin(g.a), std::cos(g.b)};
}

bool CurrentView(const CDewarping& dw, eView& view) {
    return dw.GetViewType(view) == RESULT_SUCCESS;
}

// A perspective view is centred on pixel (x + width / 2, y + height / 2)
// of its cell (measured: a zoom about that pixel only scales the picture).
void CellCentre(const tagViewCell& c, double& cx, double& cy) {
    cx = c.x + c.width / 2;
    cy = c.y + c.height / 2;
}

}  // namespace

Layout ReadLayout(const CDewarping& dw) {
    Layout l;
    int count = 0;
    if (dw.GetViewCells(l.cells, VIEW_MAX_CELLS, count) == RESULT_SUCCESS)
        l.count = std::min(count, VIEW_MAX_CELLS);
    return l;
}

Layout WholeFrameLayout(int width, int height) {
    Layout l;
    l.count = 1;
    l.cells[0] = {0, 0, width, height, CELL_OVERVIEW, -1, 0, 0, width, height};
    return l;
}

Hit HitTest(const Layout& layout, double x, double y) {
    for (int i = 0; i < layout.count; ++i) {
        const tagViewCell& c = layout.cells[i];
        if (x >= c.x && y >= c.y && x < c.x + c.width && y < c.y + c.height) {
            Hit h;
            h.kind = c.kind;
            h.camera = c.camera;
            h.cell = c;
            return h;
        }
    }
    return Hit{};
}

bool Steers(const Hit& hit, int cameras) {
    if (hit.kind == CELL_PERSPECTIVE || hit.kind == CELL_PANORAMA) return hit.camera >= 0;
    return hit.kind == CELL_OVERVIEW && cameras > 0;
}

bool OverviewToInput(const tagViewCell& c, int inWidth, int inHeight, double x, double y,
                     double& u, double& v) {
    if (c.pictureWidth <= 0 || c.pictureHeight <= 0 || inWidth <= 0 || inHeight <= 0) return false;
    u = (x - c.pictureX) * inWidth / c.pictureWidth;
    v = (y - c.pictureY) * inHeight / c.pictureHeight;
    return u >= 0 && v >= 0 && u < inWidth && v < inHeight;
}

tagPTZ_VALUE KeepScenePoint(const tagPTZ_VALUE& camera, ePosition position,
                            const tagCameraRanges& before, const tagCameraRanges& after,
                            double zoom, double u0, double v0, double u1, double v1) {
    tagPTZ_VALUE out = camera;
    if (!(before.focalPixels > 0) || !(after.focalPixels > 0)) return out;
    const Angles g = ToAngles(camera, position, before);
    // The scene ray under (u0, v0), in the frame of the head turned to a = 0.
    const Vec c0 = PixelRay(u0, v0, before.focalPixels);
    const Vec w = Head(position, g.b, c0);
    // The new angle b: the ray through (u1, v1) must make the same angle
    // with the fixed axis, k1 sin b + k2 cos b = Fixed(w); of the two
    // solutions the one nearer the present angle.
    const Vec c1 = PixelRay(u1, v1, after.focalPixels);
    double k1 = 0, k2 = 0;
    FixedTerms(position, c1, k1, k2);
    const double rho = std::hypot(k1, k2);
    const double phi = std::atan2(k1, k2);
    const double s = rho > 0 ? std::acos(std::min(1.0, std::max(-1.0, Fixed(position, w) / rho)))
                             : 0.0;
    const double bPlus = phi + s, bMinus = phi - s;
    const double b = std::fabs(WrapAngle(bPlus - g.b)) <= std::fabs(WrapAngle(bMinus - g.b))
                         ? g.b + WrapAngle(bPlus - g.b)
                         : g.b + WrapAngle(bMinus - g.b);
    // Then the turn about the axis that brings the ray round onto it.
    const double a =
        g.a + WrapAngle(Around(position, w) - Around(position, Head(position, b, c1)));
    out.zoom = zoom;
    FromAngles({a, b}, position, after, out);
    return out;
}

double WrapPan(double pan) {
    pan -= std::floor(pan);
    return pan >= 1.0 ? 0.0 : pan;
}

double PanoramaPanAfterDrag(double pan, double focalPixels, double dx) {
    // A growing pan moves the picture to the left.
    if (!(focalPixels > 0)) return pan;
    return WrapPan(pan - dx / (focalPixels * 2 * kPi));
}

DewarpResult Drag(CDewarping& dw, ePosition position, const Hit& hit, double x, double y,
                  double dx, double dy) {
    eView view = VIEW_360;
    if (!CurrentView(dw, view)) return RESULT_INVALID_VIEW_TYPE;
    if (hit.camera < 0 || (hit.kind != CELL_PERSPECTIVE && hit.kind != CELL_PANORAMA))
        return RESULT_INVALID_DISPLAY_INDEX;
    tagPTZ_VALUE v = {0, 0, 0, 0, 0};
    DewarpResult r = dw.GetPtzPosition(view, hit.camera, &v);
    if (r != RESULT_SUCCESS) return r;
    tagCameraRanges ranges{};
    if (hit.kind == CELL_PANORAMA) {
        r = dw.GetCameraRanges(hit.camera, 1.0, &ranges);
        if (r != RESULT_SUCCESS) return r;
        v.pan = PanoramaPanAfterDrag(v.pan, ranges.focalPixels, dx);
        return dw.SetPtzPosition(view, hit.camera, &v);
    }
    r = dw.GetCameraRanges(hit.camera, v.zoom, &ranges);
    if (r != RESULT_SUCCESS) return r;
    double cx = 0, cy = 0;
    CellCentre(hit.cell, cx, cy);
    const double u = x - cx, w = y - cy;
    v = KeepScenePoint(v, position, ranges, ranges, v.zoom, u, w, u + dx, w + dy);
    return dw.SetPtzPosition(view, hit.camera, &v);
}

DewarpResult ZoomAbout(CDewarping& dw, ePosition position, const Hit& hit, double x, double y,
                       double factor) {
    eView view = VIEW_360;
    if (!CurrentView(dw, view)) return RESULT_INVALID_VIEW_TYPE;
    if (hit.kind != CELL_PERSPECTIVE || hit.camera < 0) return RESULT_INVALID_DISPLAY_INDEX;
    if (!(factor > 0) || !std::isfinite(factor)) return RESULT_INVALID_INPUT;
    tagPTZ_VALUE v = {0, 0, 0, 0, 0};
    DewarpResult r = dw.GetPtzPosition(view, hit.camera, &v);
    if (r != RESULT_SUCCESS) return r;
    tagCameraRanges before{}, after{};
    r = dw.GetCameraRanges(hit.camera, v.zoom, &before);
    if (r != RESULT_SUCCESS) return r;
    const double zoom = std::min(before.maxZoom, std::max(before.minZoom, v.zoom * factor));
    r = dw.GetCameraRanges(hit.camera, zoom, &after);
    if (r != RESULT_SUCCESS) return r;
    double cx = 0, cy = 0;
    CellCentre(hit.cell, cx, cy);
    const double u = x - cx, w = y - cy;
    v = KeepScenePoint(v, position, before, after, zoom, u, w, u, w);
    return dw.SetPtzPosition(view, hit.camera, &v);
}

DewarpResult AimAt(CDewarping& dw, ePosition position, const Hit& hit, int inWidth, int inHeight,
                   double x, double y, int* aimed) {
    if (aimed) *aimed = -1;
    eView view = VIEW_360;
    if (!CurrentView(dw, view)) return RESULT_INVALID_VIEW_TYPE;
    if (hit.kind != CELL_OVERVIEW) return RESULT_INVALID_DISPLAY_INDEX;
    double u = 0, v = 0;
    if (!OverviewToInput(hit.cell, inWidth, inHeight, x, y, u, v)) return RESULT_INVALID_INPUT;
    const int ix = static_cast<int>(std::floor(u)), iy = static_cast<int>(std::floor(v));
    int n = 0;
    DewarpResult r = dw.GetCameraCount(view, position, n);
    if (r != RESULT_SUCCESS) return r;
    // Of the cameras, the one whose direction lies nearest to where it would
    // look aimed at the point, each at its own zoom.
    int best = -1;
    double bestCos = -2;
    tagPTZ_VALUE aim{};
    for (int i = 0; i < n && i < VIEW_MAX_CAMERAS; ++i) {
        tagPTZ_VALUE c{};
        tagCameraRanges ranges{};
        if (dw.GetPtzPosition(view, i, &c) != RESULT_SUCCESS ||
            dw.GetCameraRanges(i, c.zoom, &ranges) != RESULT_SUCCESS)
            continue;
        tagPTZ_VALUE target = c;
        dw.GetPanTiltByInputXY(inWidth, inHeight, ix, iy, position, c.zoom, target.pan,
                               target.tilt);
        const Vec d0 = Direction(c, position, ranges), d1 = Direction(target, position, ranges);
        const double cosine = d0.x * d1.x + d0.y * d1.y + d0.z * d1.z;
        if (cosine > bestCos) {
            bestCos = cosine;
            best = i;
            aim = target;
        }
    }
    if (best < 0) return RESULT_INVALID_DISPLAY_INDEX;
    r = dw.SetPtzPosition(view, best, &aim);
    if (r == RESULT_SUCCESS && aimed) *aimed = best;
    return r;
}

}  // namespace dewarp_host
