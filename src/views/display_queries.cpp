// Hit-testing the output and aiming from the fisheye image.
//
// The 2 x 2 views route a point by quadrant (W/2, H/2 with integer halves;
// the lower and right halves take the odd row and column), and the overview
// and panorama quarters answer negative values by offsetting the quadrant
// number. The 3 x 3 view and the wall view with three rectangles route by
// the cells their layouts build (W/3 x H/3, and W/3 x H/2 under the
// panorama), so columns and rows left over by the integer division answer -1
// like every part without a perspective camera.
//
// Aiming inverts the lens roughly: a point at distance d from the image
// centre lies atan(d / R) from the lens axis, the inverse of the aiming lens
// (a pinhole of focal length R = 0.27 W, lens/builtin_lens.h) rather than of
// the perspective views' stereographic one, and the field factor F maps that
// angle to the camera's tilt fraction, growing with zoom (a narrower view
// reaches further out before its edge hits the circle) up to 0.5.
#include "views/display_queries.h"

#include <cmath>

#include "dewarping.h"
#include "lens/builtin_lens.h"
#include "views/view_state.h"

namespace dewarping {
namespace {

// F = zoom * 0.14 * 0.13333666666666666 + 0.2933306666666667, at most 0.5:
// about 0.312 at zoom 1, reaching 0.5 near zoom 11.07.
constexpr double kFieldZoomFactor = 0.14;
constexpr double kFieldZoomScale = 0.13333666666666666;
constexpr double kFieldBase = 0.2933306666666667;
constexpr double kFieldLimit = 0.5;

// 0 upper left, 1 upper right, 2 lower left, 3 lower right, -1 for a row
// off the output. x is inside the output.
int Quadrant(int outputWidth, int outputHeight, int x, int y) {
    const int w2 = outputWidth / 2;
    const int h2 = outputHeight / 2;
    const int column = x < w2 ? 0 : 1;
    if (y >= 0 && y < h2) return column;
    if (y >= h2 && y < outputHeight) return 2 + column;
    return -1;
}

// The cell of coordinate v among `cells` cells of `size` pixels, or -1 where
// no cell covers it.
int CellOf(int v, int size, int cells) {
    if (size <= 0 || v < 0) return -1;
    const int cell = v / size;
    return cell < cells ? cell : -1;
}

int EightRectIndex(int outputWidth, int outputHeight, int x, int y) {
    const int column = CellOf(x, outputWidth / 3, 3);
    const int row = y < outputHeight ? CellOf(y, outputHeight / 3, 3) : -1;
    if (column < 0 || row < 0) return -1;
    const int cell = row * 3 + column;
    if (cell == 4) return -1;  // the overview in the centre
    return cell < 4 ? cell : cell - 1;
}

int PanoramaThreeRectIndex(int outputWidth, int outputHeight, int x, int y) {
    const int h2 = outputHeight / 2;
    if (y < h2 || y >= h2 + h2) return -1;  // panorama strip, or the odd last row
    return CellOf(x, outputWidth / 3, 3);
}

}  // namespace

bool SubViewIndexAt(int view, int outputWidth, int outputHeight, int x, int y, int& index) {
    const bool xInside = x >= 0 && x < outputWidth;
    const bool yInside = y >= 0 && y < outputHeight;
    if (!xInside && !yInside) return false;
    switch (view) {
        case VIEW_360:
        case VIEW_SINGLE_PANORAMA:
        case VIEW_DOUBLE_PANORAMA:
            index = -1;
            return true;
        case VIEW_SINGLE_RECTANGLE:
            index = 0;
            return true;
        default:
            break;
    }
    if (!xInside) return false;
    switch (view) {
        case VIEW_QUAD:
            index = Quadrant(outputWidth, outputHeight, x, y);
            return true;
        case VIEW_360_3RECT:  // the overview is quadrant 0
            index = Quadrant(outputWidth, outputHeight, x, y) - 1;
            return true;
        case VIEW_PANORAMA_2RECT:  // the panorama is quadrants 0 and 1
            index = Quadrant(outputWidth, outputHeight, x, y) - 2;
            return true;
        case VIEW_360_8RECT:
            index = EightRectIndex(outputWidth, outputHeight, x, y);
            return true;
        case VIEW_PANORAMA_3RECT:
            index = PanoramaThreeRectIndex(outputWidth, outputHeight, x, y);
            return true;
        default:
            return false;
    }
}

OutlineSource BorderOutlineSource(int position, int view) {
    if (position == POSITION_CEILING || position == POSITION_FLOOR) {
        switch (view) {
            case VIEW_QUAD:
                return {OutlineOwner::kComposite, 4};
            case VIEW_SINGLE_RECTANGLE:
                return {OutlineOwner::kComposite, 1};
            case VIEW_360_3RECT:
                return {OutlineOwner::kComposite, 3};
            case VIEW_360_8RECT:
                return {OutlineOwner::kComposite, 8};
            default:
                return {};
        }
    }
    if (position == POSITION_WALL) {
        switch (view) {
            case VIEW_SINGLE_RECTANGLE:
                return {OutlineOwner::kComposite, 1};
            case VIEW_PANORAMA_2RECT:
                return {OutlineOwner::kWall, 2};
            case VIEW_PANORAMA_3RECT:
                return {OutlineOwner::kWall, 3};
            default:
                return {};
        }
    }
    return {OutlineOwner::kBadPosition, 0};
}

// An angle offset that cannot be formed (the centre of an image of width 0,
// 0 / 0, or a zoom that is not a number) counts as no offset: the point is
// taken to lie at the centre, where the clamps below have nothing to decide.
static double DefinedOffset(double v) { return std::isnan(v) ? 0.0 : v; }

void PanTiltFromInputPoint(int width, int height, int x, int y, int position, double zoom,
                           double& pan, double& tilt) {
    const Lens lens = AimingLens(width, height);
    double f = zoom * kFieldZoomFactor * kFieldZoomScale + kFieldBase;
    if (f > kFieldLimit) f = kFieldLimit;
    // The lens centre is width / 2 and height / 2 truncated, so the
    // differences are the integer ones, exact in double; with a double sum
    // of squares no point of any image overflows, and the sums equal the
    // 32-bit ones for every frame size the library accepts (exact below 2^53).
    const double ddx = static_cast<double>(x) - lens.circle.centerX;
    const double ddy = static_cast<double>(y) - lens.circle.centerY;

    if (position == POSITION_WALL) {
        // Angles in the horizontal and vertical planes through the axis.
        pan = DefinedOffset(lens.Unproject(ddx) / f * 0.25) + 0.5;
        if (pan < 0.0) pan = 0.0;
        if (pan > 1.0) pan = 1.0;
        tilt = DefinedOffset(lens.Unproject(-ddy) / f * 0.25) + 0.5;
    } else {
        const double p = std::atan2(ddy, ddx) * 0.5 / kPi;  // 0 to the right, clockwise
        const double d2 = ddx * ddx + ddy * ddy;
        const double t = DefinedOffset(lens.Unproject(std::sqrt(d2)) / f * 0.5);
        if (position == POSITION_CEILING) {
            pan = p + 0.25;
            tilt = t;
        } else if (position == POSITION_FLOOR) {
            pan = 1.25 - p;
            tilt = 1.0 - t;
        } else {
            pan = p;
            tilt = t;
        }
        if (pan > 1.0) pan -= 1.0;
        if (pan < 0.0) pan += 1.0;
    }
    if (tilt < 0.0) tilt = 0.0;
    if (tilt > 1.0) tilt = 1.0;
}

}  // namespace dewarping
