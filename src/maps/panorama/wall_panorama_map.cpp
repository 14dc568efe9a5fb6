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
#include <cmath>
#include <cstddef>

#include "maps/panorama/panorama_maps.h"

namespace dewarping {
namespace {

constexpr double kWorkingRadiusFraction = 0.86;
constexpr double kCentreStartAngle = 1.919862151145935;  // 110 degrees, float-rounded
constexpr double kEdgeBend = 0.03490658476948738;        // 2 degrees, float-rounded
constexpr double kHalfPiSingle = 1.5707963705062866;     // pi / 2 rounded to float

struct StripGeometry {
    int width;   // W, also the table stride
    int height;  // Hp
    // The samples are offsets from the circle's centre.
    FisheyeCircle circle;
    float rp;
    float scale;
};

template <EntryEncoding kEncoding, bool kScaled>
void BuildStrip(RemapTable& table, const StripGeometry& s) {
    const std::size_t w = static_cast<std::size_t>(s.width);
    const int half = static_cast<int>(s.width * 0.5);
    const double b = 2.0 / s.width;
    const double k = kEdgeBend * b * b;
    for (int i = 0; i < s.width; ++i) {
        const float asinA = static_cast<float>(std::asin(b * i - 1.0));
        const float a = static_cast<float>(std::sin(static_cast<double>(asinA)));
        const float di = static_cast<float>(i) - static_cast<float>(half);
        float g =
            static_cast<float>(k * static_cast<double>(di * di) + kCentreStartAngle - kEdgeBend);
        const float h =
            static_cast<float>((static_cast<double>(g) - kHalfPiSingle) * 2.0 / s.height);
        for (int j = 0; j < s.height; ++j) {
            const float cg = static_cast<float>(std::cos(static_cast<double>(g)));
            const float sg = static_cast<float>(std::sin(static_cast<double>(g)));
            float x, y;
            s.circle.Place(sg * s.rp * a, cg * s.rp, x, y);
            const std::size_t index = static_cast<std::size_t>(j) * w + static_cast<std::size_t>(i);
            table.xTable[index] = PanoramaEntryX(x, kEncoding, kScaled, s.scale);
            table.yTable[index] = PanoramaEntryY(y, kEncoding);
            g = g - h;
        }
    }
}

}  // namespace

void BuildWallPanoramaMap(RemapTable& table, const FisheyeCircle& circle, int width,
                          int stripHeight, EntryEncoding encoding, bool scaled, float scale) {
    if (width <= 0 || stripHeight <= 0) return;

    StripGeometry s;
    s.width = width;
    s.height = stripHeight;
    s.circle = circle;
    s.rp = static_cast<float>(kWorkingRadiusFraction * circle.radius);
    s.scale = scale;

    if (encoding == EntryEncoding::kWholePixel) {
        if (scaled) {
            BuildStrip<EntryEncoding::kWholePixel, true>(table, s);
        } else {
            BuildStrip<EntryEncoding::kWholePixel, false>(table, s);
        }
    } else if (scaled) {
        BuildStrip<EntryEncoding::kSubpixel, true>(table, s);
    } else {
        BuildStrip<EntryEncoding::kSubpixel, false>(table, s);
    }
}

}  // namespace dewarping
