// Synthetic fisheye frames with a known image circle, for the circle finder's
// tests and benchmark: a textured scene (smooth value noise, blobs, a
// gradient, straight bright and dark bars) inside the circle, under a radial
// vignetting profile, over a dark surround, with noise everywhere. The rim is
// antialiased: a pixel's level mixes scene and surround by its coverage
// (a linear ramp, one pixel wide unless made softer, centred on the exact
// circle), so the half-level crossing is the true radius. Positions follow the library's
// convention: whole numbers are pixel centres.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace dewarping_test {

struct CircleScene {
    int width = 800;
    int height = 800;
    double centerX = 399.5;
    double centerY = 399.5;
    double radius = 380;
    double brightness = 150;  // scene level at the centre before texture
    double surround = 12;     // level of the unlit sensor
    double noise = 3;         // spread of the added noise (levels, about a sigma)
    double rimLevel = 0.85;   // vignetting: share of the brightness left at the rim
    double falloffPower = 2;  // vignetting profile 1 - (1 - rimLevel) rho^power
    double rimWidth = 1;      // width of the coverage ramp across the rim, pixels
    int darkRimObjects = 0;   // dark discs touching the rim from inside
    bool fillFrame = false;   // scene everywhere: no circle, no surround
    bool caption = false;     // bright text-like marks in the top-left surround (a timestamp)
    unsigned seed = 1;
};

class SceneRandom {
public:
    explicit SceneRandom(unsigned seed) : s_(seed * 2654435761u + 12345u) {}
    double Uniform() {  // [0, 1)
        s_ = s_ * 1664525u + 1013904223u;
        return (s_ >> 8) * (1.0 / 16777216.0);
    }
    double Noise() {  // mean 0, spread about 1 (sum of four uniforms)
        return (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508;
    }

private:
    std::uint32_t s_;
};

// A grey frame of width x height bytes, rows packed.
inline std::vector<std::uint8_t> MakeCircleFrame(const CircleScene& sc) {
    SceneRandom rnd(sc.seed);
    const double R = sc.radius;
    // Texture: value noise on a coarse grid, multiplied into the brightness.
    const int grid = 9;
    std::vector<double> cells(grid * grid);
    for (double& c : cells) c = 0.75 + 0.5 * rnd.Uniform();
    struct Disc {
        double x, y, r, level;
    };
    std::vector<Disc> blobs;
    for (int i = 0; i < 14; ++i) {
        const double a = 2 * 3.14159265358979 * rnd.Uniform(), d = R * std::sqrt(rnd.Uniform());
        blobs.push_back({sc.centerX + d * std::cos(a), sc.centerY + d * std::sin(a),
                         R * (0.04 + 0.1 * rnd.Uniform()), 0.6 + 0.7 * rnd.Uniform()});
    }
    std::vector<Disc> darkObjects;
    for (int i = 0; i < sc.darkRimObjects; ++i) {
        const double a = 2 * 3.14159265358979 * (i + 0.3 * rnd.Uniform()) / sc.darkRimObjects;
        const double r = R * (0.05 + 0.04 * rnd.Uniform());
        // Centred just inside the rim: the rim's edge vanishes over an arc.
        const double d = R - 0.6 * r;
        darkObjects.push_back({sc.centerX + d * std::cos(a), sc.centerY + d * std::sin(a), r, 0});
    }
    // Straight bars through the scene: (nx, ny) . (x, y) = offset, half width, level.
    struct Bar {
        double nx, ny, offset, halfWidth, level;
    };
    std::vector<Bar> bars;
    for (int i = 0; i < 4; ++i) {
        const double a = 3.14159265358979 * rnd.Uniform();
        const double nx = std::cos(a), ny = std::sin(a);
        bars.push_back({nx, ny, nx * sc.centerX + ny * sc.centerY + R * (rnd.Uniform() - 0.5),
                        R * (0.005 + 0.02 * rnd.Uniform()), i % 2 ? 1.45 : 0.6});
    }
    const double gradient = 0.3 * (rnd.Uniform() - 0.5) / R;

    std::vector<std::uint8_t> frame(static_cast<std::size_t>(sc.width) * sc.height);
    for (int y = 0; y < sc.height; ++y) {
        for (int x = 0; x < sc.width; ++x) {
            const double dx = x - sc.centerX, dy = y - sc.centerY;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double coverage =
                sc.fillFrame ? 1.0 : std::min(1.0, std::max(0.0, (R - d) / sc.rimWidth + 0.5));
            double v = sc.surround;
            if (coverage > 0) {
                // Value noise: bilinear between grid cells spanning the frame.
                const double gx =
                    std::min(grid - 1.001, std::max(0.0, x * (grid - 1.0) / sc.width));
                const double gy =
                    std::min(grid - 1.001, std::max(0.0, y * (grid - 1.0) / sc.height));
                const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
                const double fx = gx - ix, fy = gy - iy;
                const double* c0 = &cells[iy * grid + ix];
                const double* c1 = c0 + grid;
                double t = (c0[0] * (1 - fx) + c0[1] * fx) * (1 - fy) +
                           (c1[0] * (1 - fx) + c1[1] * fx) * fy;
                t *= 1 + gradient * dx;
                for (const Disc& b : blobs)
                    if ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y) < b.r * b.r) t *= b.level;
                for (const Bar& b : bars)
                    if (std::fabs(b.nx * x + b.ny * y - b.offset) < b.halfWidth) t = b.level;
                const double rho = std::min(1.0, d / R);
                const double vignette = 1 - (1 - sc.rimLevel) * std::pow(rho, sc.falloffPower);
                double inside = sc.brightness * t * vignette;
                for (const Disc& b : darkObjects)
                    if ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y) < b.r * b.r)
                        inside = sc.surround;
                v = sc.surround + coverage * (inside - sc.surround);
            }
            // Caption: strokes of a blocky font along the top-left corner.
            if (sc.caption && y >= 8 && y < 8 + sc.height / 24 && x >= 8 && x < 8 + sc.width / 3 &&
                ((x / 5) % 3 == 0 || (y / 4) % 3 == 0) && (x / 20) % 4 != 3)
                v = 230;
            v += sc.noise * rnd.Noise();
            frame[static_cast<std::size_t>(y) * sc.width + x] =
                static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, std::round(v))));
        }
    }
    return frame;
}

}  // namespace dewarping_test
