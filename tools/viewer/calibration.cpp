// The viewer's calibration logic: pointer handles on the lens circle, the
// projection and field-of-view keys, circle detection and the overlay.
#include "calibration.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Overlay sizes in window pixels, whatever the scale.
constexpr int kCrossArm = 10;   // centre cross: arms this long each way
constexpr int kHandleHalf = 4;  // rim handle: a square of 2 * 4 + 1 pixels

struct Colour {
    std::uint8_t r, g, b;
};
constexpr Colour kCircleColour = {64, 255, 64};
constexpr Colour kCrossColour = {255, 64, 64};
constexpr Colour kHandleColour = {64, 160, 255};
constexpr Colour kHeldColour = {255, 255, 255};

bool IsClosedForm(int projection) {
    return projection >= LENS_PROJECTION_EQUIDISTANT && projection <= LENS_PROJECTION_ORTHOGRAPHIC;
}

double MaxFieldOfView(int projection) {
    // sin(theta) turns back at 90 degrees: beyond 180 two rays share a radius.
    return projection == LENS_PROJECTION_ORTHOGRAPHIC ? 180 : Calibration::kMaxFieldOfView;
}

tagLens StartingLens(int width, int height) {
    tagLens lens{};
    lens.projection = LENS_PROJECTION_EQUIDISTANT;
    lens.centerX = (width - 1) / 2.0;  // pixel centres at whole numbers
    lens.centerY = (height - 1) / 2.0;
    lens.radius = std::min(width, height) / 2.0;
    lens.fieldOfView = 180;
    lens.pixelFactor = 1;
    return lens;
}

// Whether the library takes this lens; it is the one judge of a polynomial
// or a table.
class LensJudge {
public:
    LensJudge() { dewarping_.Initialize(); }
    bool Accepts(const tagLens& lens) { return dewarping_.SetLens(&lens) == RESULT_SUCCESS; }

private:
    CDewarping dewarping_;
};

// The part of an RGBA buffer that shows the frame's picture: the pixels
// whose centres lie inside it.
struct Clip {
    int x0, y0, x1, y1;  // x1, y1 exclusive
};

int FirstPixelFrom(double edge, int limit) {
    // Pixel j's centre j + 0.5 lies at or past edge from j = ceil(edge - 0.5).
    const double j = std::ceil(edge - 0.5);
    return static_cast<int>(std::clamp(j, 0.0, static_cast<double>(limit)));
}

}  // namespace

Calibration::Calibration(int frameWidth, int frameHeight)
    : frameWidth_(frameWidth), frameHeight_(frameHeight) {
    settings_.lens = StartingLens(frameWidth, frameHeight);
}

bool Calibration::Detect(const tagFrame& frame) {
    CDewarping dewarping;
    dewarping.Initialize();
    tagLens found = settings_.lens;
    double confidence = 0;
    if (dewarping.FindImageCircle(&frame, &found, &confidence) != RESULT_SUCCESS) return false;
    settings_.lens = found;
    confidence_ = confidence;
    return true;
}

void Calibration::SetSettings(const LensSettings& settings) {
    settings_ = settings;
    // The calibration always edits a lens: without one it starts from the
    // frame's own circle, keeping the mount correction.
    if (settings_.lens.projection == 0) settings_.lens = StartingLens(frameWidth_, frameHeight_);
    held_ = Grab::kNone;
}

Calibration::Grab Calibration::HitTest(double x, double y) const {
    const tagLens& l = settings_.lens;
    const double dx = x - l.centerX, dy = y - l.centerY;
    const double toCenter = std::hypot(dx, dy);
    // Along the ray from the centre through the pointer, to the rim (an
    // ellipse, pixelFactor times wider than high).
    const double radial = std::hypot(dx / l.pixelFactor, dy);
    const double toRim =
        radial > 0 ? std::fabs(radial - l.radius) / radial * toCenter : l.radius * l.pixelFactor;
    const bool onCenter = toCenter <= grabRadius_;
    const bool onRim = toRim <= grabRadius_;
    if (onCenter && (!onRim || toCenter <= toRim)) return Grab::kCenter;
    if (onRim) return Grab::kRim;
    return Grab::kNone;
}

void Calibration::PointerDown(double x, double y) {
    held_ = HitTest(x, y);
    pressX_ = x;
    pressY_ = y;
    pressCenterX_ = settings_.lens.centerX;
    pressCenterY_ = settings_.lens.centerY;
}

void Calibration::PointerMove(double x, double y) {
    tagLens& l = settings_.lens;
    switch (held_) {
        case Grab::kCenter:
            l.centerX = pressCenterX_ + (x - pressX_);
            l.centerY = pressCenterY_ + (y - pressY_);
            break;
        case Grab::kRim: {
            const double dx = (x - l.centerX) / l.pixelFactor, dy = y - l.centerY;
            l.radius = std::max(1.0, std::hypot(dx, dy));
            if (dx != 0 || dy != 0) handleAngle_ = std::atan2(dy, dx);
            break;
        }
        case Grab::kNone:
            break;
    }
}

void Calibration::PointerUp() { held_ = Grab::kNone; }

void Calibration::SetGrabRadius(double inputPixels) {
    if (std::isfinite(inputPixels) && inputPixels > 0) grabRadius_ = inputPixels;
}

void Calibration::NextProjection() {
    tagLens& l = settings_.lens;
    switch (l.projection) {
        case LENS_PROJECTION_EQUIDISTANT:
            l.projection = LENS_PROJECTION_EQUISOLID;
            break;
        case LENS_PROJECTION_EQUISOLID:
            l.projection = LENS_PROJECTION_STEREOGRAPHIC;
            break;
        case LENS_PROJECTION_STEREOGRAPHIC:
            l.projection = LENS_PROJECTION_ORTHOGRAPHIC;
            break;
        default:
            l.projection = LENS_PROJECTION_EQUIDISTANT;
            break;
    }
    AdjustFieldOfView(0);
}

void Calibration::AdjustFieldOfView(double degrees) {
    if (!std::isfinite(degrees)) return;
    tagLens& l = settings_.lens;
    const double target =
        std::clamp(l.fieldOfView + degrees, kMinFieldOfView, MaxFieldOfView(l.projection));
    if (IsClosedForm(l.projection)) {
        l.fieldOfView = target;
        return;
    }
    // A polynomial reaches as far as theta_d increases, a table as far as
    // its last sample: ask the library, and where it refuses the target
    // bisect between the field it takes and the target for the widest (or
    // narrowest) field it still takes.
    LensJudge judge;
    tagLens trial = l;
    trial.fieldOfView = target;
    if (judge.Accepts(trial) || !judge.Accepts(l)) {
        l.fieldOfView = target;
        return;
    }
    double good = l.fieldOfView, bad = target;
    for (int i = 0; i < 60 && good != bad; ++i) {
        trial.fieldOfView = good + (bad - good) / 2;
        if (trial.fieldOfView == good || trial.fieldOfView == bad) break;
        (judge.Accepts(trial) ? good : bad) = trial.fieldOfView;
    }
    l.fieldOfView = good;
}

void Calibration::DrawOverlay(std::uint8_t* rgba, int width, int height, int strideBytes,
                              double scale, double offsetX, double offsetY) const {
    if (rgba == nullptr || width <= 0 || height <= 0 || strideBytes < width * 4 ||
        !std::isfinite(scale) || scale <= 0 || !std::isfinite(offsetX) || !std::isfinite(offsetY)) {
        return;
    }
    const Clip clip = {FirstPixelFrom(offsetX, width), FirstPixelFrom(offsetY, height),
                       FirstPixelFrom(offsetX + frameWidth_ * scale, width),
                       FirstPixelFrom(offsetY + frameHeight_ * scale, height)};
    auto put = [&](double wx, double wy, Colour c) {
        const double px = std::floor(wx + 0.5), py = std::floor(wy + 0.5);
        if (!(px >= clip.x0 && px < clip.x1 && py >= clip.y0 && py < clip.y1)) return;
        std::uint8_t* p = rgba + static_cast<std::ptrdiff_t>(py) * strideBytes +
                          static_cast<std::ptrdiff_t>(px) * 4;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
    };
    // Input position to window position, both with pixel centres at whole
    // numbers: input pixel i spans window [offset + i scale, offset + (i + 1) scale).
    const tagLens& l = settings_.lens;
    const double cx = offsetX + (l.centerX + 0.5) * scale - 0.5;
    const double cy = offsetY + (l.centerY + 0.5) * scale - 0.5;
    const double ax = l.pixelFactor * l.radius * scale, ay = l.radius * scale;

    // The rim: two rings half a pixel either side, sampled closer than a
    // pixel apart (capped for circles far larger than any window).
    if (std::isfinite(ax) && std::isfinite(ay) && ax > 0 && ay > 0) {
        const double steps = std::min(std::ceil(4 * kPi * std::max(ax, ay)) + 16, double(1 << 20));
        const Colour c = held_ == Grab::kRim ? kHeldColour : kCircleColour;
        for (int i = 0; i < static_cast<int>(steps); ++i) {
            const double a = 2 * kPi * i / steps;
            for (double d : {-0.5, 0.5})
                put(cx + (ax + d) * std::cos(a), cy + (ay + d) * std::sin(a), c);
        }
        // The handle on the rim, where the rim was last dragged.
        const double hx = cx + ax * std::cos(handleAngle_), hy = cy + ay * std::sin(handleAngle_);
        const Colour h = held_ == Grab::kRim ? kHeldColour : kHandleColour;
        for (int dy = -kHandleHalf; dy <= kHandleHalf; ++dy) {
            for (int dx = -kHandleHalf; dx <= kHandleHalf; ++dx) put(hx + dx, hy + dy, h);
        }
    }
    const Colour c = held_ == Grab::kCenter ? kHeldColour : kCrossColour;
    for (int d = -kCrossArm; d <= kCrossArm; ++d) {
        put(cx + d, cy, c);
        put(cx, cy + d, c);
    }
}
