// Ray casting of the demo room. Principle: for a frame W wide the lens circle
// is centred on (W / 2, H / 2), and a pixel at distance rho from the centre
// sees the direction at angle theta from the lens axis with
//     rho = sqrt(2) * R * tan(theta / 2),   R = 0.28 * W,
// a stereographic lens of focal length R / sqrt(2). Image x runs along the
// camera's x axis, image y along its y axis (downwards), so the direction of
// pixel offset (dx, dy) is
//     (sin(theta) dx / rho, sin(theta) dy / rho, cos(theta))
// in camera axes. Each pixel averages 4 x 4 such rays; each ray leaves the
// room box through exactly one face, whose pattern gives the colour. Pixels
// farther than 0.456 W from the centre (about 98 degrees) are outside the
// image circle and black.
//
// Through a calibrated lens (tagLens) the same rays come from that lens's own
// inverse, written here for the closed-form laws and the polynomial (inverted
// by bisection): pixel offset (dx / factor, dy) from the lens centre at
// distance rho sees theta with rho = f g(theta), f = radius / g(fov / 2);
// pixels beyond half the field of view are black. A camera hanging off its
// mounting (tilt about its x axis, its axis swinging toward image +y, then
// roll about that axis) turns each lens-frame ray by C = Rx(tilt) Rz(roll)
// into the nominal frame the pose describes.
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace dewarp {
namespace {

struct Vec {
    double x, y, z;
};

Vec operator*(double s, Vec v) { return {s * v.x, s * v.y, s * v.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

struct Pose {
    Vec origin;
    Vec xAxis, yAxis, zAxis;  // image right, image down, lens axis
};

Pose MountingPose(ePosition mounting) {
    using L = RoomLayout;
    switch (mounting) {
        case POSITION_FLOOR:  // 10 cm above the floor, looking up
            return {{0, 0, 0.1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        case POSITION_WALL:  // on the south wall at 2 m, looking north
            return {{0, -L::kHalfDepth + 0.05, 2.0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
        case POSITION_CEILING:
        default:  // 10 cm below the ceiling, looking down, north up in the image
            return {{0, 0, L::kHeight - 0.1}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    }
}

struct Colour {
    double r, g, b;
};

constexpr Colour kBlack = {0, 0, 0};

bool Inside(double u, double v, double u0, double u1, double v0, double v1) {
    return u >= u0 && u < u1 && v >= v0 && v < v1;
}

// Wallpaper, skirting board and cornice shared by the four walls; u runs
// along the wall in metres, z is the height.
Colour Wallpaper(double u, double z) {
    using L = RoomLayout;
    if (z < 0.10) return {92, 60, 40};                  // skirting board
    if (z > L::kHeight - 0.08) return {246, 246, 242};  // cornice
    const bool dark = static_cast<long>(std::floor(u / 0.25)) & 1;
    return dark ? Colour{198, 186, 160} : Colour{230, 220, 198};
}

Colour NorthWall(double x, double z) {
    using L = RoomLayout;
    if (Inside(x, z, -1.0, 1.0, 1.3, 2.4)) {  // window: white frame, cross, sky
        const bool frame = !Inside(x, z, -0.94, 0.94, 1.36, 2.34) || std::fabs(x) < 0.03 ||
                           std::fabs(z - 1.85) < 0.03;
        if (frame) return {250, 250, 250};
        const double t = (z - 1.3) / 1.1;
        return {110 + 70 * t, 165 + 50 * t, 235};
    }
    if (Inside(x, z, L::kBoardLeft, L::kBoardRight, L::kBoardBottom, L::kBoardTop)) {
        return {210, 40, 190};
    }
    // A plain white frame round the board keeps its edges clear of the
    // wallpaper's stripes.
    if (Inside(x, z, L::kBoardLeft - L::kBoardFrame, L::kBoardRight + L::kBoardFrame,
               L::kBoardBottom - L::kBoardFrame, L::kBoardTop + L::kBoardFrame)) {
        return {245, 245, 245};
    }
    return Wallpaper(x, z);
}

Colour SouthWall(double x, double z) {
    if (Inside(x, z, -2.2, -0.8, 0.8, 1.8)) return {205, 45, 40};
    if (Inside(x, z, 0.8, 2.2, 0.8, 1.8)) return {40, 85, 205};
    return Wallpaper(x, z);
}

Colour EastWall(double y, double z) {
    if (Inside(y, z, -1.0, 1.0, 0.9, 1.9)) return {40, 160, 70};
    return Wallpaper(y, z);
}

Colour WestWall(double y, double z) {
    if (Inside(y, z, -1.4, -0.2, 0.9, 1.7)) return {235, 200, 40};
    if (Inside(y, z, 0.6, 1.6, 0.0, 2.1)) {  // door with a handle
        if (Inside(y, z, 0.7, 0.82, 0.98, 1.06)) return {220, 210, 120};
        return {125, 82, 50};
    }
    return Wallpaper(y, z);
}

Colour Floor(double x, double y) {
    const bool dark =
        (static_cast<long>(std::floor(x / 0.5)) + static_cast<long>(std::floor(y / 0.5))) & 1;
    return dark ? Colour{70, 72, 82} : Colour{208, 206, 198};
}

Colour Ceiling(double x, double y) {
    if (Inside(x, y, 0.8, 2.0, 0.6, 1.2)) return {255, 238, 160};  // light panel
    const double fx = x - std::floor(x), fy = y - std::floor(y);
    if (fx < 0.03 || fy < 0.03) return {175, 175, 178};  // panel grid every metre
    return {238, 238, 234};
}

// Colour where a ray from inside the box leaves it.
Colour Trace(Vec o, Vec d) {
    using L = RoomLayout;
    double t = 1e30;
    int face = -1;
    auto exitAt = [&](double from, double dir, double lo, double hi, int loFace, int hiFace) {
        if (dir > 1e-12) {
            const double s = (hi - from) / dir;
            if (s < t) t = s, face = hiFace;
        } else if (dir < -1e-12) {
            const double s = (lo - from) / dir;
            if (s < t) t = s, face = loFace;
        }
    };
    exitAt(o.x, d.x, -L::kHalfWidth, L::kHalfWidth, 0, 1);
    exitAt(o.y, d.y, -L::kHalfDepth, L::kHalfDepth, 2, 3);
    exitAt(o.z, d.z, 0.0, L::kHeight, 4, 5);
    const Vec p = o + t * d;
    switch (face) {
        case 0:
            return WestWall(p.y, p.z);
        case 1:
            return EastWall(p.y, p.z);
        case 2:
            return SouthWall(p.x, p.z);
        case 3:
            return NorthWall(p.x, p.z);
        case 4:
            return Floor(p.x, p.y);
        case 5:
            return Ceiling(p.x, p.y);
        default:
            return kBlack;
    }
}

// The lens of the frame: a calibrated one, or null for the built-in model.
struct FrameLens {
    const tagLens* lens = nullptr;
    double c[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // lens frame to nominal frame

    double Law(double t) const {
        switch (lens->projection) {
            case LENS_PROJECTION_EQUIDISTANT: return t;
            case LENS_PROJECTION_EQUISOLID: return 2 * std::sin(t / 2);
            case LENS_PROJECTION_STEREOGRAPHIC: return 2 * std::tan(t / 2);
            case LENS_PROJECTION_ORTHOGRAPHIC: return std::sin(std::min(t, 1.5707963267948966));
            default: {
                const double t2 = t * t;
                const double* k = lens->k;
                return t * (1 + t2 * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * k[3]))));
            }
        }
    }
    // The angle from the axis of a ray landing rho pixels out, or -1 beyond
    // the field of view.
    double Theta(double rho) const {
        const double half = lens->fieldOfView * 3.141592653589793 / 360;
        const double g = rho * Law(half) / lens->radius;
        if (g > Law(half)) return -1;
        double lo = 0, hi = half;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (Law(mid) < g ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
};

FrameLens MakeFrameLens(const tagLens* lens, double tiltDeg, double rollDeg) {
    FrameLens f;
    f.lens = lens;
    const double t = tiltDeg * 3.141592653589793 / 180, r = rollDeg * 3.141592653589793 / 180;
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(t), std::sin(t)}, {0, -std::sin(t), std::cos(t)}};
    const double rz[3][3] = {{std::cos(r), -std::sin(r), 0}, {std::sin(r), std::cos(r), 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            f.c[i][j] = 0;
            for (int k = 0; k < 3; ++k) f.c[i][j] += rx[i][k] * rz[k][j];
        }
    return f;
}

constexpr double kLensFactor = 0.28;     // R = 0.28 W
constexpr double kCircleFactor = 0.456;  // image circle radius / W
constexpr int kSamples = 4;              // per axis and pixel

// One ray of the calibrated lens: false beyond its field of view.
bool LensRay(const FrameLens& f, const Pose& pose, double x, double y, Vec& d) {
    const double dx = (x - f.lens->centerX) / f.lens->pixelFactor, dy = y - f.lens->centerY;
    const double rho = std::sqrt(dx * dx + dy * dy);
    const double theta = f.Theta(rho);
    if (theta < 0) return false;
    const double s = rho > 0 ? std::sin(theta) / rho : 0;
    const double l[3] = {s * dx, s * dy, std::cos(theta)};
    double n[3];
    for (int i = 0; i < 3; ++i) n[i] = f.c[i][0] * l[0] + f.c[i][1] * l[1] + f.c[i][2] * l[2];
    d = n[0] * pose.xAxis + n[1] * pose.yAxis + n[2] * pose.zAxis;
    return true;
}

void RenderRows(const Pose& pose, const FrameLens& lens, Picture& out, int firstRow,
                int endRow) {
    const double w = out.width;
    const double cx = out.width / 2, cy = out.height / 2;
    const double lensR = kLensFactor * w;
    const double circle = kCircleFactor * w;
    for (int row = firstRow; row < endRow; ++row) {
        for (int col = 0; col < out.width; ++col) {
            Colour sum = kBlack;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Pixel centres sit on integer coordinates.
                    if (lens.lens != nullptr) {
                        Vec d;
                        if (!LensRay(lens, pose, col + (sx + 0.5) / kSamples - 0.5,
                                     row + (sy + 0.5) / kSamples - 0.5, d)) {
                            continue;
                        }
                        const Colour c = Trace(pose.origin, d);
                        sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                        continue;
                    }
                    const double dx = col + (sx + 0.5) / kSamples - 0.5 - cx;
                    const double dy = row + (sy + 0.5) / kSamples - 0.5 - cy;
                    const double rho = std::sqrt(dx * dx + dy * dy);
                    if (rho > circle) continue;
                    // tan(theta / 2) = rho / (sqrt 2 R); sin and cos of theta
                    // through the half-angle tangent.
                    const double h = rho / (std::sqrt(2.0) * lensR);
                    const double sinT = 2 * h / (1 + h * h), cosT = (1 - h * h) / (1 + h * h);
                    const double ux = rho > 0 ? dx / rho : 0, uy = rho > 0 ? dy / rho : 0;
                    const Vec d =
                        (sinT * ux) * pose.xAxis + (sinT * uy) * pose.yAxis + cosT * pose.zAxis;
                    const Colour c = Trace(pose.origin, d);
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                }
            }
            constexpr double n = kSamples * kSamples;
            std::uint8_t* p = out.At(col, row);
            p[0] = static_cast<std::uint8_t>(std::lround(sum.r / n));
            p[1] = static_cast<std::uint8_t>(std::lround(sum.g / n));
            p[2] = static_cast<std::uint8_t>(std::lround(sum.b / n));
        }
    }
}

}  // namespace

Picture RenderRoom(ePosition mounting, int width, int height, const tagLens* lens,
                   double mountTilt, double mountRoll) {
    Picture out(width, height, 3);
    const Pose pose = MountingPose(mounting);
    const FrameLens frameLens = MakeFrameLens(lens, mountTilt, mountRoll);
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        const int first = height * t / threads, end = height * (t + 1) / threads;
        workers.emplace_back(
            [&pose, &frameLens, &out, first, end] { RenderRows(pose, frameLens, out, first, end); });
    }
    for (std::thread& w : workers) w.join();
    return out;
}

}  // namespace dewarp
