// Wall panorama map. A wall camera looks forward, so its panorama is the
// middle band of the image circle: output row j is a horizontal line of the
// input at height cy + rp cos g, and the columns divide the chord of the
// circle of radius rp = 0.86 R at that height evenly (x = cx + rp sin g * a,
// with a running from -1 at the left edge to 1 - 2/W at the right).
//
// Column i starts at angle g = 108 degrees + 2 degrees * (2 di / W)^2
// (di = i - W/2), so the rows bend slightly outward toward the edges to
// straighten the lens curvature, and steps down by h = 2 (g - pi/2) / Hp per
// row, symmetric about pi/2. Every column is built top to bottom by repeated
// single-precision subtraction; sin/cos/asin are evaluated in double precision
// and rounded to float.
//
// Entries are raw input positions with no range test; the passes that read
// the strip test them against the frame.
//
// Column i and its mirror 2 (W / 2) - i have the same di squared, so the
// same start angle, step and angle in every row: one cos/sin serves both.
// The angles all lie within 20 degrees of pi / 2 (from 108 .. 110 degrees
// down to 70 .. 72), where a short polynomial in t = g - pi / 2 comes within
// a few units in the last place of the double result; it is used wherever
// everything within 128 units of it rounds to the same float, which then is
// also what the library's cos/sin rounds to (their error is below one unit),
// and the library is asked otherwise (about one angle in a million).
// The columns up to W / 2 are split into chunks of kChunk, the chunks into
// bands over the band pool; a chunk is walked top to bottom, its columns
// side by side, each by the same subtractions as on its own.
#include <cmath>
#include <cstddef>

#include "maps/panorama/panorama_maps.h"
#include "remap/band_runner.h"

namespace dewarping {
namespace {

constexpr double kWorkingRadiusFraction = 0.86;
constexpr double kCentreStartAngle = 1.919862151145935;  // 110 degrees, float-rounded
constexpr double kEdgeBend = 0.03490658476948738;        // 2 degrees, float-rounded
constexpr double kHalfPiSingle = 1.5707963705062866;     // pi / 2 rounded to float
constexpr int kChunk = kWallCosSinBatch;  // columns per chunk

struct StripGeometry {
    int width;   // W, also the table stride
    int height;  // Hp
    // The samples are offsets from the circle's centre.
    FisheyeCircle circle;
    float rp;
    float scale;
    int half;  // W / 2: columns 0 .. half are walked, the others are mirrors
    RemapTable* table;
};

constexpr double kPio2Hi = 1.5707963267948966;     // pi / 2 rounded to double
constexpr double kPio2Lo = 6.123233995736766e-17;  // pi / 2 - kPio2Hi
constexpr double kFastReach = 0.5;                 // |t| the polynomials serve

// Whether every double within 128 units in the last place of v rounds to
// the same float; that float in `out`.
inline bool SureFloat(double v, float& out) {
    const double tol = std::fabs(v) * 0x1p-46;
    const float low = static_cast<float>(v - tol);
    const float high = static_cast<float>(v + tol);
    out = low;
    return low == high;
}

}  // namespace

void WallCosSinFloats(const float* g, int count, float* cs, float* sn) {
    bool sure[kWallCosSinBatch];
    for (int q = 0; q < count; ++q) {
        const double t = (static_cast<double>(g[q]) - kPio2Hi) - kPio2Lo;
        const double t2 = t * t;
        // sin t to t^17 and cos t to t^16: truncation below 1e-19 for |t| <= 0.5.
        const double sinT =
            t + t * t2 *
                    (-1.0 / 6 +
                     t2 * (1.0 / 120 +
                           t2 * (-1.0 / 5040 +
                                 t2 * (1.0 / 362880 +
                                       t2 * (-1.0 / 39916800 +
                                             t2 * (1.0 / 6227020800 +
                                                   t2 * (-1.0 / 1307674368000 +
                                                         t2 * (1.0 / 355687428096000))))))));
        const double cosT =
            1.0 + t2 * (-0.5 +
                        t2 * (1.0 / 24 +
                              t2 * (-1.0 / 720 +
                                    t2 * (1.0 / 40320 +
                                          t2 * (-1.0 / 3628800 +
                                                t2 * (1.0 / 479001600 +
                                                      t2 * (-1.0 / 87178291200 +
                                                            t2 * (1.0 / 20922789888000))))))));
        // cos g = -sin t, sin g = cos t.
        const bool near = std::fabs(t) <= kFastReach;
        sure[q] = SureFloat(-sinT, cs[q]) & SureFloat(cosT, sn[q]) & near;
    }
    for (int q = 0; q < count; ++q) {
        if (!sure[q]) {
            cs[q] = static_cast<float>(std::cos(static_cast<double>(g[q])));
            sn[q] = static_cast<float>(std::sin(static_cast<double>(g[q])));
        }
    }
}

namespace {

inline int Chunks(const StripGeometry& s) { return (s.half + 1 + kChunk - 1) / kChunk; }

// The chord position of column i.
inline float ChordFactor(double b, int i) {
    const float asinA = static_cast<float>(std::asin(b * i - 1.0));
    return static_cast<float>(std::sin(static_cast<double>(asinA)));
}

template <EntryUnit kEncoding, bool kScaled>
std::uint32_t StripChunks(const BandJob* job) {
    const StripGeometry& s = *static_cast<const StripGeometry*>(job->params);
    RemapTable& table = *s.table;
    const std::size_t w = static_cast<std::size_t>(s.width);
    const double b = 2.0 / s.width;
    const double k = kEdgeBend * b * b;

    float g[kChunk], h[kChunk], a[kChunk], mirrorA[kChunk];
    int mirror[kChunk];  // the mirror column, or -1
    for (int c = job->firstRow; c < job->endRow; ++c) {
        const int i0 = c * kChunk;
        const int count = s.half + 1 - i0 < kChunk ? s.half + 1 - i0 : kChunk;
        for (int q = 0; q < count; ++q) {
            const int i = i0 + q;
            a[q] = ChordFactor(b, i);
            const float di = static_cast<float>(i) - static_cast<float>(s.half);
            g[q] = static_cast<float>(k * static_cast<double>(di * di) + kCentreStartAngle -
                                      kEdgeBend);
            h[q] = static_cast<float>((static_cast<double>(g[q]) - kHalfPiSingle) * 2.0 /
                                      s.height);
            const int m = 2 * s.half - i;
            mirror[q] = m != i && m < s.width ? m : -1;
            mirrorA[q] = mirror[q] >= 0 ? ChordFactor(b, m) : 0.0f;
        }
        float cosines[kChunk], sines[kChunk];
        for (int j = 0; j < s.height; ++j) {
            const std::size_t row = static_cast<std::size_t>(j) * w;
            WallCosSinFloats(g, count, cosines, sines);
            for (int q = 0; q < count; ++q) {
                const float cg = cosines[q];
                const float sg = sines[q];
                float x, y;
                s.circle.Place(sg * s.rp * a[q], cg * s.rp, x, y);
                const std::size_t index = row + static_cast<std::size_t>(i0 + q);
                table.xTable[index] = PanoramaEntryX(x, kEncoding, kScaled, s.scale);
                table.yTable[index] = PanoramaEntryY(y, kEncoding);
                if (mirror[q] >= 0) {
                    s.circle.Place(sg * s.rp * mirrorA[q], cg * s.rp, x, y);
                    const std::size_t m = row + static_cast<std::size_t>(mirror[q]);
                    table.xTable[m] = PanoramaEntryX(x, kEncoding, kScaled, s.scale);
                    table.yTable[m] = PanoramaEntryY(y, kEncoding);
                }
                g[q] = g[q] - h[q];
            }
        }
    }
    return 0;
}

}  // namespace

void BuildWallPanoramaMap(RemapTable& table, const FisheyeCircle& circle, int width,
                          int stripHeight, EntryUnit encoding, bool scaled, float scale) {
    if (width <= 0 || stripHeight <= 0) return;

    StripGeometry s;
    s.width = width;
    s.height = stripHeight;
    s.circle = circle;
    s.rp = static_cast<float>(kWorkingRadiusFraction * circle.radius);
    s.scale = scale;
    s.half = static_cast<int>(width * 0.5);
    s.table = &table;

    BandWorker worker;
    if (encoding == EntryUnit::kWholePixel) {
        worker = scaled ? StripChunks<EntryUnit::kWholePixel, true>
                        : StripChunks<EntryUnit::kWholePixel, false>;
    } else {
        worker = scaled ? StripChunks<EntryUnit::kSubpixel, true>
                        : StripChunks<EntryUnit::kSubpixel, false>;
    }
    RunBands(Chunks(s), worker, &s);
}

}  // namespace dewarping
