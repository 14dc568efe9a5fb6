// Double panorama map (ceiling and floor mounting). The annulus between
// 18.5 % and 86 % of the image-circle radius is unrolled into a ring of
// N = 2W samples per radius. Ring row i fills output row i (upper strip) and
// output row H/2 + i (lower strip), so one output row pair is one full turn.
//
// Input angles have x to the right and y downward: pi is left of the centre,
// 1.5 pi above it. The ceiling ring starts at pi and runs through increasing
// angle from the outer radius inward; the floor ring is the same ring mirrored
// (columns reversed) and runs from the inner radius outward. The table never
// depends on the pan angle: the remap pass turns the ring at render time.
//
// Angle and radius are advanced by single-precision additions rather than
// recomputed from the indices, and cos/sin are evaluated in double precision
// on the float angle and rounded to float.
//
// The ring's columns (its N angles) are split into chunks of kChunk
// samples, and the chunks into bands over the band pool. A band carries the
// angle to its first sample by the same additions the whole ring makes, then
// takes each chunk's cos/sin once and fills that chunk's samples in every
// ring row, the radius carried row by row by the same additions. Every
// entry is therefore made by exactly the arithmetic of a sample-by-sample,
// row-by-row walk, on any number of threads.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "maps/panorama/panorama_maps.h"
#include "remap/band_runner.h"

namespace dewarping {
namespace {

constexpr double kTwoPiSingle = 6.2831854820251465;  // 2 pi rounded to float, as a double
constexpr double kInnerRadiusFraction = 0.185;
constexpr double kOuterRadiusFraction = 0.86;
constexpr int kChunk = 64;  // ring samples per chunk: 256 bytes of each table per row

struct RingGeometry {
    int width;       // W: samples per strip row, also the table stride
    int rows;        // H / 2: ring rows
    int inputWidth;  // the frame the entries must stay inside
    int inputHeight;
    // The samples are offsets from the circle's centre.
    FisheyeCircle circle;
    float angleStep;   // radians per sample
    float radiusStep;  // input pixels per ring row
    float startRadius;
    float scale;  // s, used by the scaled variants only
    bool floor;
    RemapTable* table;
};

inline int Chunks(const RingGeometry& g) { return (2 * g.width + kChunk - 1) / kChunk; }

template <EntryUnit kEncoding, bool kScaled>
std::uint32_t RingChunks(const BandJob* job) {
    const RingGeometry& g = *static_cast<const RingGeometry*>(job->params);
    RemapTable& table = *g.table;
    const std::size_t w = static_cast<std::size_t>(g.width);
    const int samples = 2 * g.width;
    const int first = job->firstRow * kChunk;
    float theta = static_cast<float>(kPi);
    for (int n = 0; n < first; ++n) theta = theta + g.angleStep;

    float cosines[kChunk];
    float sines[kChunk];
    for (int n0 = first; n0 < samples && n0 < job->endRow * kChunk; n0 += kChunk) {
        const int count = samples - n0 < kChunk ? samples - n0 : kChunk;
        for (int k = 0; k < count; ++k) {
            cosines[k] = static_cast<float>(std::cos(static_cast<double>(theta)));
            sines[k] = static_cast<float>(std::sin(static_cast<double>(theta)));
            theta = theta + g.angleStep;
        }
        // The chunk's samples land in at most two runs of table entries: the
        // upper strip's (samples below W) and the lower one's, each
        // contiguous, left to right for the ceiling, right to left for the
        // floor.
        const int split = g.width - n0 < 0 ? 0 : (g.width - n0 < count ? g.width - n0 : count);
        const float cx = static_cast<float>(g.circle.centerX);  // as FisheyeCircle::Place
        const float cy = static_cast<float>(g.circle.centerY);
        std::int32_t xs[kChunk], ys[kChunk];
        float r = g.startRadius;
        for (int i = 0; i < g.rows; ++i) {
            for (int k = 0; k < count; ++k) {
                const float x = cx + cosines[k] * r;
                const float y = cy + sines[k] * r;
                const std::int32_t xe = PanoramaEntryX(x, kEncoding, kScaled, g.scale);
                const std::int32_t ye = PanoramaEntryY(y, kEncoding);
                const bool inside =
                    PanoramaEntryInside(xe, ye, kEncoding, g.inputWidth, g.inputHeight);
                xs[k] = inside ? xe : 0;
                ys[k] = inside ? ye : 0;
            }
            const std::size_t upper = static_cast<std::size_t>(i) * w;
            const std::size_t lower = static_cast<std::size_t>(g.rows + i) * w;
            std::int32_t* const tx = table.xTable.data();
            std::int32_t* const ty = table.yTable.data();
            if (!g.floor) {
                std::size_t index = upper + static_cast<std::size_t>(n0);
                for (int k = 0; k < split; ++k, ++index) {
                    tx[index] = xs[k];
                    ty[index] = ys[k];
                }
                index = lower + static_cast<std::size_t>(n0 + split - g.width);
                for (int k = split; k < count; ++k, ++index) {
                    tx[index] = xs[k];
                    ty[index] = ys[k];
                }
            } else {
                // Sample n goes to column W - 1 - n of the upper strip, and
                // to column 2W - 1 - n of the lower one.
                std::size_t index = upper + static_cast<std::size_t>(g.width - 1 - n0);
                for (int k = 0; k < split; ++k, --index) {
                    tx[index] = xs[k];
                    ty[index] = ys[k];
                }
                index = lower + static_cast<std::size_t>(samples - 1 - (n0 + split));
                for (int k = split; k < count; ++k, --index) {
                    tx[index] = xs[k];
                    ty[index] = ys[k];
                }
            }
            r = g.floor ? r + g.radiusStep : r - g.radiusStep;
        }
    }
    return 0;
}

}  // namespace

void BuildDoublePanoramaMap(RemapTable& table, const FisheyeCircle& circle, int width, int height,
                            int inputWidth, int inputHeight, PanoramaMounting mounting,
                            EntryUnit encoding, bool scaled, float scale) {
    const int rows = height / 2;
    if (rows <= 0 || width <= 0) return;

    RingGeometry g;
    g.width = width;
    g.rows = rows;
    g.inputWidth = inputWidth;
    g.inputHeight = inputHeight;
    g.circle = circle;
    g.angleStep = static_cast<float>(kTwoPiSingle / (2 * width));
    const double outer = kOuterRadiusFraction * circle.radius;
    const float inner = static_cast<float>(kInnerRadiusFraction * circle.radius);
    const float span = static_cast<float>(outer - static_cast<double>(inner));
    g.radiusStep = span / static_cast<float>(rows);
    g.startRadius = mounting == PanoramaMounting::kCeiling ? static_cast<float>(outer) : inner;
    g.scale = scale;
    g.floor = mounting == PanoramaMounting::kFloor;
    g.table = &table;

    BandWorker worker;
    if (encoding == EntryUnit::kWholePixel) {
        worker = scaled ? RingChunks<EntryUnit::kWholePixel, true>
                        : RingChunks<EntryUnit::kWholePixel, false>;
    } else {
        worker = scaled ? RingChunks<EntryUnit::kSubpixel, true>
                        : RingChunks<EntryUnit::kSubpixel, false>;
    }
    RunBands(Chunks(g), worker, &g);
}

}  // namespace dewarping
