// The panoramas through a calibrated lens: each sample is a ray of the
// nominal frame, turned by the mount rotation into the lens frame and mapped
// by the lens, in double precision (panorama_maps.h says which rays).
#include <cmath>
#include <cstddef>

#include "lens/mounting.h"
#include "maps/panorama/panorama_maps.h"

namespace dewarping {
namespace {

// Input position of a nominal ray through the mount and the lens.
void Through(const LensSetting& s, double x, double y, double z, double& ix, double& iy) {
    const LensRay ray = Rotate(s.mount, LensRay{x, y, z});
    s.lens.RayToInput(ray.x, ray.y, ray.z, ix, iy);
}

// The entry of position v, rounded to the nearest unit of the encoding;
// saturating like the built-in maps' entries.
std::int32_t NearestEntry(double v, EntryEncoding encoding) {
    const double units = encoding == EntryEncoding::kWholePixel ? v : v * kSubpixelScale;
    return TruncateToEntry(std::floor(units + 0.5));
}

}  // namespace

void BuildDoublePanoramaLensMap(RemapTable& table, const LensSetting& lens, int width, int height,
                                int inputWidth, int inputHeight, PanoramaMounting mounting,
                                EntryEncoding encoding) {
    const int rows = height / 2;
    if (rows <= 0 || width <= 0) return;
    const bool floor = mounting == PanoramaMounting::kFloor;
    const double inner = kLensRingInnerFraction * lens.lens.halfField;
    const double outer = kLensRingOuterFraction * lens.lens.halfField;
    const double step = (outer - inner) / rows;
    const std::size_t w = static_cast<std::size_t>(width);
    const int samples = 2 * width;
    for (int i = 0; i < rows; ++i) {
        const double theta = floor ? inner + i * step : outer - i * step;
        const double st = std::sin(theta), ct = std::cos(theta);
        const std::size_t upper = static_cast<std::size_t>(i) * w;
        const std::size_t lower = static_cast<std::size_t>(rows + i) * w;
        for (int n = 0; n < samples; ++n) {
            const double phi = kPi + 2 * kPi * n / samples;
            double x, y;
            Through(lens, st * std::cos(phi), st * std::sin(phi), ct, x, y);
            std::int32_t xe = NearestEntry(x, encoding);
            std::int32_t ye = NearestEntry(y, encoding);
            if (!PanoramaEntryInside(xe, ye, encoding, inputWidth, inputHeight)) {
                xe = 0;
                ye = 0;
            }
            std::size_t index;
            if (n < width) {
                index = upper + static_cast<std::size_t>(floor ? width - 1 - n : n);
            } else {
                index = lower + static_cast<std::size_t>(floor ? samples - 1 - n : n - width);
            }
            table.xTable[index] = xe;
            table.yTable[index] = ye;
        }
    }
}

void BuildWallPanoramaLensMap(RemapTable& table, const LensSetting& lens, int width,
                              int stripHeight, EntryEncoding encoding) {
    if (width <= 0 || stripHeight <= 0) return;
    const double psiMax = kLensWallFieldFraction * lens.lens.halfField;
    const double dpsi = 2 * psiMax / width;
    const std::size_t w = static_cast<std::size_t>(width);
    for (int i = 0; i < width; ++i) {
        const double psi = (i + 0.5) * dpsi - psiMax;
        const double sp = std::sin(psi), cp = std::cos(psi);
        for (int j = 0; j < stripHeight; ++j) {
            const double t = (0.5 * stripHeight - j - 0.5) * dpsi;
            double x, y;
            Through(lens, sp, -t, cp, x, y);
            const std::size_t index = static_cast<std::size_t>(j) * w + static_cast<std::size_t>(i);
            table.xTable[index] = NearestEntry(x, encoding);
            table.yTable[index] = NearestEntry(y, encoding);
        }
    }
}

}  // namespace dewarping
