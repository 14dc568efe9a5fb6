// The panoramas through a calibrated lens: each sample is a ray of the
// nominal frame, turned by the mount rotation into the lens frame and mapped
// by the lens, in double precision (panorama_maps.h says which rays). Ring
// rows (double panorama) and strip columns (wall) are spread over the band
// pool; each entry is computed on its own, so the table is the same for any
// number of bands.
#include <cmath>
#include <cstddef>

#include "lens/mounting.h"
#include "maps/panorama/panorama_maps.h"
#include "remap/band_runner.h"

namespace dewarping {
namespace {

// Input position of a nominal ray through the mount and the lens.
void Through(const LensSetting& s, double x, double y, double z, double& ix, double& iy) {
    const LensRay ray = Rotate(s.mount, LensRay{x, y, z});
    s.lens.RayToInput(ray.x, ray.y, ray.z, ix, iy);
}

// The entry of position v, rounded to the nearest unit of the encoding;
// saturating like the built-in maps' entries.
std::int32_t NearestEntry(double v, EntryUnit encoding) {
    const double units = encoding == EntryUnit::kWholePixel ? v : v * kSubpixelScale;
    return TruncateToEntry(std::floor(units + 0.5));
}

struct DoubleRing {
    RemapTable* table;
    const LensSetting* lens;
    int width, rows, inputWidth, inputHeight;
    bool floor;
    double inner, outer, step;
    EntryUnit encoding;
};

// Ring rows [firstRow, endRow): both strips' entries of those rows.
std::uint32_t DoubleRingRows(const BandJob* job) {
    const DoubleRing& g = *static_cast<const DoubleRing*>(job->params);
    RemapTable& table = *g.table;
    const std::size_t w = static_cast<std::size_t>(g.width);
    const int samples = 2 * g.width;
    for (int i = job->firstRow; i < job->endRow; ++i) {
        const double theta = g.floor ? g.inner + i * g.step : g.outer - i * g.step;
        const double st = std::sin(theta), ct = std::cos(theta);
        const std::size_t upper = static_cast<std::size_t>(i) * w;
        const std::size_t lower = static_cast<std::size_t>(g.rows + i) * w;
        for (int n = 0; n < samples; ++n) {
            const double phi = kPi + 2 * kPi * n / samples;
            double x, y;
            Through(*g.lens, st * std::cos(phi), st * std::sin(phi), ct, x, y);
            std::int32_t xe = NearestEntry(x, g.encoding);
            std::int32_t ye = NearestEntry(y, g.encoding);
            if (!PanoramaEntryInside(xe, ye, g.encoding, g.inputWidth, g.inputHeight)) {
                xe = 0;
                ye = 0;
            }
            std::size_t index;
            if (n < g.width) {
                index = upper + static_cast<std::size_t>(g.floor ? g.width - 1 - n : n);
            } else {
                index = lower + static_cast<std::size_t>(g.floor ? samples - 1 - n : n - g.width);
            }
            table.xTable[index] = xe;
            table.yTable[index] = ye;
        }
    }
    return 0;
}

struct WallStrip {
    RemapTable* table;
    const LensSetting* lens;
    int width, stripHeight;
    double psiMax, dpsi;
    EntryUnit encoding;
};

// Columns [firstRow, endRow) of the strip.
std::uint32_t WallStripColumns(const BandJob* job) {
    const WallStrip& g = *static_cast<const WallStrip*>(job->params);
    RemapTable& table = *g.table;
    const std::size_t w = static_cast<std::size_t>(g.width);
    for (int i = job->firstRow; i < job->endRow; ++i) {
        const double psi = (i + 0.5) * g.dpsi - g.psiMax;
        const double sp = std::sin(psi), cp = std::cos(psi);
        for (int j = 0; j < g.stripHeight; ++j) {
            const double t = (0.5 * g.stripHeight - j - 0.5) * g.dpsi;
            double x, y;
            Through(*g.lens, sp, -t, cp, x, y);
            const std::size_t index = static_cast<std::size_t>(j) * w + static_cast<std::size_t>(i);
            table.xTable[index] = NearestEntry(x, g.encoding);
            table.yTable[index] = NearestEntry(y, g.encoding);
        }
    }
    return 0;
}

}  // namespace

// Every entry is computed on its own from its row and column, so the bands
// (ring rows, strip columns) over the pool give the same table as one pass.
void BuildDoublePanoramaLensMap(RemapTable& table, const LensSetting& lens, int width, int height,
                                int inputWidth, int inputHeight, PanoramaMounting mounting,
                                EntryUnit encoding) {
    const int rows = height / 2;
    if (rows <= 0 || width <= 0) return;
    DoubleRing g;
    g.table = &table;
    g.lens = &lens;
    g.width = width;
    g.rows = rows;
    g.inputWidth = inputWidth;
    g.inputHeight = inputHeight;
    g.floor = mounting == PanoramaMounting::kFloor;
    g.inner = kLensRingInnerFraction * lens.lens.halfField;
    g.outer = kLensRingOuterFraction * lens.lens.halfField;
    g.step = (g.outer - g.inner) / rows;
    g.encoding = encoding;
    RunBands(rows, DoubleRingRows, &g);
}

void BuildWallPanoramaLensMap(RemapTable& table, const LensSetting& lens, int width,
                              int stripHeight, EntryUnit encoding) {
    if (width <= 0 || stripHeight <= 0) return;
    WallStrip g;
    g.table = &table;
    g.lens = &lens;
    g.width = width;
    g.stripHeight = stripHeight;
    g.psiMax = kLensWallFieldFraction * lens.lens.halfField;
    g.dpsi = 2 * g.psiMax / width;
    g.encoding = encoding;
    RunBands(width, WallStripColumns, &g);
}

}  // namespace dewarping
