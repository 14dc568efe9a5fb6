// Image circle finder. Principle of operation:
//  1. Box-average the plane down to a working copy of at most 512 samples on
//     its long side (s x s input pixels per sample), 32 or more on the short.
//  2. Levels: the surround's level and noise from the median and spread of the
//     darkest corner patch, the scene's level from the pixels clearly above
//     it; a threshold a fifth of the way up, at least three noise spreads above
//     the surround. A frame without contrast stops here, and so does one
//     without a dark surround: fewer than three dark corners, a surround more
//     than half the scene's level, or less than 15 % of the border dark.
//  3. Coarse rim: along 360 rays from the centroid of the bright pixels,
//     walking inward from the frame's edge, the first point where a run of
//     bright samples begins. A ray that starts bright meets the frame's edge
//     inside the circle (a cut circle) and gives no point. A dark object
//     inside the rim turns its rays' points inward; RANSAC over three-point
//     circles, then a geometric least-squares fit to the inliers, leaves them
//     out.
//  4. Fine rim, at full resolution: along 720 rays from the coarse centre, a
//     profile (five parallel lines averaged, bilinear samples a pixel apart)
//     across the coarse rim; the outermost strong bright-to-dark step, located
//     where the profile crosses halfway between its inner and outer levels.
//     Steps of too little contrast (a dark object on the rim, no edge there)
//     give no point.
//  5. Geometric circle fit with residual trimming (median absolute deviation);
//     the confidence is the share of the visible rim that fits, times a
//     contrast score, times a residual score.
#include "calibration/circle_finder.h"
#include "dewarping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dewarping {
namespace {

constexpr int kMaxWorkingSide = 512;
constexpr int kMinSide = CIRCLE_MIN_SIDE;  // the header's promise
constexpr int kCoarseRays = 360;
constexpr int kFineRays = 720;
constexpr int kRansacRounds = 256;
constexpr double kPi = 3.14159265358979323846;

// ---- reading the plane ------------------------------------------------------

struct PlaneReader {
    const std::uint8_t* pixels;
    std::ptrdiff_t stride;
    int bpp;
    int offset;
    bool averageOfThree;

    int At(int x, int y) const {
        const std::uint8_t* q = pixels + y * stride + static_cast<std::ptrdiff_t>(x) * bpp;
        if (averageOfThree) return (q[0] + q[1] + q[2] + 1) / 3;
        return q[offset];
    }
};

// ---- working copy -----------------------------------------------------------

struct WorkingImage {
    std::vector<std::uint8_t> v;
    int w = 0, h = 0;
    int scale = 1;  // input pixels per working sample along each axis

    int At(int x, int y) const { return v[static_cast<std::size_t>(y) * w + x]; }
    // Bilinear, the position clamped into the image.
    double Sample(double x, double y) const {
        x = std::min(std::max(x, 0.0), w - 1.0);
        y = std::min(std::max(y, 0.0), h - 1.0);
        const int x0 = std::min(static_cast<int>(x), w - 2);
        const int y0 = std::min(static_cast<int>(y), h - 2);
        const double fx = x - x0, fy = y - y0;
        const double a = At(x0, y0), b = At(x0 + 1, y0);
        const double c = At(x0, y0 + 1), d = At(x0 + 1, y0 + 1);
        return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
    }
};

// Working sample (i, j) averages input columns i s .. i s + s - 1 and rows
// alike; the last W mod s columns and H mod s rows are left out.
WorkingImage Downsample(const PlaneReader& r, int width, int height) {
    WorkingImage img;
    // At most 512 samples on the long side, but at least 32 on the short one
    // (a long strip keeps its height).
    const int s =
        std::max(1, std::min((std::max(width, height) + kMaxWorkingSide - 1) / kMaxWorkingSide,
                             std::min(width, height) / kMinSide));
    img.scale = s;
    img.w = width / s;
    img.h = height / s;
    img.v.resize(static_cast<std::size_t>(img.w) * img.h);
    // Contiguous bytes (a grey plane, or three-byte pixels averaged, whose
    // pixel sums are the sums of all their bytes): column sums over the
    // block's rows, then across. Other packed pixels: each block's row sums
    // straight into its block.
    const bool contiguous = r.averageOfThree ? r.bpp == 3 : r.bpp == 1;
    const int bytesPerBlockRow = s * (r.averageOfThree ? 3 : 1);
    const int used = img.w * bytesPerBlockRow;
    std::vector<std::uint32_t> columns(contiguous ? static_cast<std::size_t>(used) : 0);
    std::vector<std::uint32_t> blocks(static_cast<std::size_t>(img.w));
    const std::ptrdiff_t blockBytes = static_cast<std::ptrdiff_t>(s) * r.bpp;
    // Sums of s x s pixels, of three bytes each when averaging three.
    const std::uint32_t n = static_cast<std::uint32_t>(s * s * (r.averageOfThree ? 3 : 1));
    for (int j = 0; j < img.h; ++j) {
        std::fill(columns.begin(), columns.end(), 0u);
        std::fill(blocks.begin(), blocks.end(), 0u);
        for (int k = 0; k < s; ++k) {
            const std::uint8_t* row = r.pixels + (j * s + k) * r.stride;
            if (contiguous) {
                // Chunks of a fixed 16 bytes, copied out first (a byte
                // pointer may alias the sums), which compilers vectorise even
                // at -O2; then the rest.
                std::uint32_t* sums = columns.data();
                int x = 0;
                for (; x + 16 <= used; x += 16) {
                    std::uint8_t chunk[16];
                    std::memcpy(chunk, row + x, 16);
                    for (int m = 0; m < 16; ++m) sums[x + m] += chunk[m];
                }
                for (; x < used; ++x) sums[x] += row[x];
            } else if (r.averageOfThree) {
                for (int i = 0; i < img.w; ++i) {
                    const std::uint8_t* q = row + i * blockBytes;
                    std::uint32_t sum = 0;
                    for (int x = 0; x < s; ++x, q += r.bpp) sum += q[0] + q[1] + q[2];
                    blocks[i] += sum;
                }
            } else {
                for (int i = 0; i < img.w; ++i) {
                    const std::uint8_t* q = row + i * blockBytes + r.offset;
                    std::uint32_t sum = 0;
                    for (int x = 0; x < s; ++x, q += r.bpp) sum += *q;
                    blocks[i] += sum;
                }
            }
        }
        std::uint8_t* out = &img.v[static_cast<std::size_t>(j) * img.w];
        for (int i = 0; i < img.w; ++i) {
            std::uint32_t sum = blocks[i];
            if (contiguous)
                for (int x = 0; x < bytesPerBlockRow; ++x) sum += columns[i * bytesPerBlockRow + x];
            out[i] = static_cast<std::uint8_t>((sum + n / 2) / n);
        }
    }
    return img;
}

// ---- histograms ---------------------------------------------------------------

struct Histogram {
    std::array<std::uint32_t, 256> bins{};
    std::uint32_t count = 0;

    void Add(int value) {
        ++bins[value];
        ++count;
    }
    // Smallest value with at least fraction q of the samples at or below it.
    int Quantile(double q) const {
        const double target = q * count;
        std::uint32_t seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += bins[v];
            if (seen > 0 && seen >= target) return v;
        }
        return 255;
    }
};

struct PatchLevel {
    int median = 0;
    double spread = 0;  // 1.4826 x median absolute deviation: a noise sigma
};

PatchLevel LevelOf(const WorkingImage& img, int x0, int y0, int size) {
    Histogram hist;
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x) hist.Add(img.At(x, y));
    PatchLevel level;
    level.median = hist.Quantile(0.5);
    Histogram dev;
    for (int v = 0; v < 256; ++v) {
        dev.bins[std::abs(v - level.median)] += hist.bins[v];
        dev.count += hist.bins[v];
    }
    level.spread = 1.4826 * dev.Quantile(0.5);
    return level;
}

// ---- circle fits ----------------------------------------------------------------

struct Point {
    double x, y;
};

struct Circle {
    double x = 0, y = 0, r = 0;
};

// Solves the 3 x 3 system m z = b by Cramer's rule; false when singular.
bool Solve3(const double m[9], const double b[3], double z[3]) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (!(std::fabs(det) > 1e-12)) return false;
    for (int c = 0; c < 3; ++c) {
        double t[9];
        std::copy(m, m + 9, t);
        for (int r = 0; r < 3; ++r) t[r * 3 + c] = b[r];
        z[c] = (t[0] * (t[4] * t[8] - t[5] * t[7]) - t[1] * (t[3] * t[8] - t[5] * t[6]) +
                t[2] * (t[3] * t[7] - t[4] * t[6])) /
               det;
    }
    return true;
}

// Algebraic (Kasa) fit: least squares on x² + y² + D x + E y + F = 0, the
// points taken about their mean for conditioning. Good as a start; the
// geometric fit below removes its bias on short arcs.
bool FitKasa(const std::vector<Point>& p, Circle& out) {
    if (p.size() < 3) return false;
    double mx = 0, my = 0;
    for (const Point& q : p) mx += q.x, my += q.y;
    mx /= p.size();
    my /= p.size();
    double m[9] = {}, b[3] = {};
    for (const Point& q : p) {
        const double x = q.x - mx, y = q.y - my, zz = x * x + y * y;
        const double row[3] = {x, y, 1};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i * 3 + j] += row[i] * row[j];
            b[i] -= row[i] * zz;
        }
    }
    double z[3];
    if (!Solve3(m, b, z)) return false;
    const double cx = -z[0] / 2, cy = -z[1] / 2, rr = cx * cx + cy * cy - z[2];
    if (!(rr > 0)) return false;
    out = {cx + mx, cy + my, std::sqrt(rr)};
    return true;
}

// Geometric fit: Gauss-Newton on the sum of squared distances to the circle.
bool FitGeometric(const std::vector<Point>& p, Circle& c) {
    if (p.size() < 3) return false;
    for (int iteration = 0; iteration < 20; ++iteration) {
        double m[9] = {}, b[3] = {};
        for (const Point& q : p) {
            const double dx = q.x - c.x, dy = q.y - c.y, d = std::hypot(dx, dy);
            if (d < 1e-9) continue;
            // Residual d - r; its gradient in (x, y, r).
            const double row[3] = {-dx / d, -dy / d, -1};
            const double res = d - c.r;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) m[i * 3 + j] += row[i] * row[j];
                b[i] -= row[i] * res;
            }
        }
        double z[3];
        if (!Solve3(m, b, z)) return false;
        c.x += z[0];
        c.y += z[1];
        c.r += z[2];
        if (!(c.r > 0) || !std::isfinite(c.x) || !std::isfinite(c.y)) return false;
        if (std::fabs(z[0]) + std::fabs(z[1]) + std::fabs(z[2]) < 1e-6) break;
    }
    return true;
}

bool CircleThrough(const Point& a, const Point& b, const Point& c, Circle& out) {
    const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
    const double d = 2 * (bx * cy - by * cx);
    if (std::fabs(d) < 1e-9) return false;
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    const double ux = (cy * b2 - by * c2) / d, uy = (bx * c2 - cx * b2) / d;
    out = {a.x + ux, a.y + uy, std::hypot(ux, uy)};
    return true;
}

double Residual(const Point& p, const Circle& c) { return std::hypot(p.x - c.x, p.y - c.y) - c.r; }

std::vector<Point> InliersOf(const std::vector<Point>& p, const Circle& c, double tolerance) {
    std::vector<Point> in;
    for (const Point& q : p)
        if (std::fabs(Residual(q, c)) <= tolerance) in.push_back(q);
    return in;
}

// RANSAC over circles through three points, a deterministic pseudo-random
// choice, then a geometric fit to the best circle's inliers, twice.
bool FitRobust(const std::vector<Point>& p, double tolerance, double minRadius, double maxRadius,
               Circle& out) {
    const std::size_t n = p.size();
    if (n < 8) return false;
    std::uint32_t state = 0x9E3779B9u;
    auto next = [&state, n]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<std::size_t>(state % n);
    };
    std::size_t bestCount = 0;
    Circle best;
    for (int round = 0; round < kRansacRounds; ++round) {
        const std::size_t i = next(), j = next(), k = next();
        if (i == j || j == k || i == k) continue;
        Circle c;
        if (!CircleThrough(p[i], p[j], p[k], c)) continue;
        if (c.r < minRadius || c.r > maxRadius) continue;
        std::size_t count = 0;
        for (const Point& q : p) count += std::fabs(Residual(q, c)) <= tolerance;
        if (count > bestCount) bestCount = count, best = c;
    }
    if (bestCount < 3) return false;
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<Point> in = InliersOf(p, best, tolerance);
        Circle fit = best;
        if (in.size() < 3 || !FitKasa(in, fit) || !FitGeometric(in, fit)) break;
        best = fit;
    }
    out = best;
    return true;
}

// ---- the fine rim ---------------------------------------------------------------

constexpr int kProfileLines = 5;  // parallel lines averaged, a pixel apart
constexpr int kLevelSamples = 3;  // samples averaged for the levels either side of a step
constexpr int kStepMargin = 12;   // profile samples kept beyond the coarse rim for a soft step

// Bilinear sample of the full plane, the position clamped into it.
double SamplePlane(const PlaneReader& r, int width, int height, double x, double y) {
    x = std::min(std::max(x, 0.0), width - 1.0);
    y = std::min(std::max(y, 0.0), height - 1.0);
    const int x0 = std::min(static_cast<int>(x), width - 2);
    const int y0 = std::min(static_cast<int>(y), height - 2);
    const double fx = x - x0, fy = y - y0;
    const double a = r.At(x0, y0), b = r.At(x0 + 1, y0);
    const double c = r.At(x0, y0 + 1), d = r.At(x0 + 1, y0 + 1);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// The outermost strong bright-to-dark step of the profile p (outward along
// the ray, sample i at distance t0 + i from the centre), at its half-level
// crossing. The profile is smoothed by [1 2 1] / 4 (which keeps the
// half-level crossing of a symmetric step in place), and differenced over
// three samples either side. The step is the run around the outermost strong
// peak of that difference where the difference stays above a quarter of the
// peak (a soft rim spreads over several pixels); its levels are the means of
// the three samples just inside and just outside the run. False when there is
// no step of at least minContrast.
bool LocateStep(const std::vector<double>& p, double t0, double minContrast, double& edge,
                double& contrast) {
    constexpr int kSpan = 3;
    const int n = static_cast<int>(p.size());
    if (n < 4 * kSpan + 3) return false;
    std::vector<double> q(p.size());
    q[0] = p[0];
    q[n - 1] = p[n - 1];
    for (int i = 1; i + 1 < n; ++i) q[i] = 0.25 * (p[i - 1] + 2 * p[i] + p[i + 1]);
    auto g = [&q](int i) {
        double d = 0;
        for (int k = 1; k <= kSpan; ++k) d += q[i - k] - q[i + k];
        return d / kSpan;
    };
    const int lo = kSpan + 1, hi = n - kSpan - 2;
    double strongest = 0;
    for (int i = lo; i <= hi; ++i) strongest = std::max(strongest, g(i));
    if (strongest <= 0) return false;
    int peak = -1;
    for (int i = hi; i >= lo && peak < 0; --i)
        if (g(i) >= 0.5 * strongest && g(i) >= g(i + 1) && g(i) >= g(i - 1)) peak = i;
    if (peak < 0) return false;
    int a = peak, b = peak;
    while (a - 1 >= lo - 1 && g(a - 1) >= 0.25 * g(peak)) --a;
    while (b + 1 <= hi + 1 && g(b + 1) >= 0.25 * g(peak)) ++b;
    if (a - kLevelSamples < 0 || b + kLevelSamples > n - 1) return false;
    double inner = 0, outer = 0;
    for (int k = 1; k <= kLevelSamples; ++k) inner += q[a - k], outer += q[b + k];
    inner /= kLevelSamples;
    outer /= kLevelSamples;
    contrast = inner - outer;
    if (contrast < minContrast) return false;
    const double mid = 0.5 * (inner + outer);
    for (int j = b; j >= a; --j) {
        if (q[j] >= mid && q[j + 1] < mid) {
            edge = t0 + j + (q[j] - mid) / (q[j] - q[j + 1]);
            return true;
        }
    }
    return false;
}

// Whether the point at distance t along direction (ux, uy) from c lies in the
// frame with a margin.
bool Inside(const Circle& c, double ux, double uy, double t, int width, int height, double margin) {
    const double x = c.x + ux * t, y = c.y + uy * t;
    return x >= margin && y >= margin && x <= width - 1 - margin && y <= height - 1 - margin;
}

}  // namespace

CircleSearch FindImageCircle(const CirclePlane& plane) {
    CircleSearch result;
    const int bpp = plane.bytesPerPixel;
    if (plane.pixels == nullptr || plane.width < kMinSide || plane.height < kMinSide || bpp < 1 ||
        bpp > 16 || plane.rowStride < static_cast<std::ptrdiff_t>(plane.width) * bpp)
        return result;
    const bool average = plane.read == PlaneRead::kAverageOfThree;
    if (average ? bpp < 3 : (plane.byteOffset < 0 || plane.byteOffset >= bpp)) return result;
    const int width = plane.width, height = plane.height;
    const PlaneReader reader{plane.pixels, plane.rowStride, bpp, average ? 0 : plane.byteOffset,
                             average};

    // 1. Working copy.
    const WorkingImage img = Downsample(reader, width, height);
    const int s = img.scale;

    // 2. Levels. A frame is uniform when its 1st to 99th percentiles span
    // less than eight noise spreads, the noise taken from neighbour
    // differences (robust to the few large ones at edges).
    Histogram all, diffs;
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            all.Add(img.At(x, y));
            if (x > 0) diffs.Add(std::abs(img.At(x, y) - img.At(x - 1, y)));
        }
    }
    const double localNoise = 1.4826 * diffs.Quantile(0.5) / std::sqrt(2.0);
    if (all.Quantile(0.99) - all.Quantile(0.01) < std::max(8.0, 8 * localNoise)) {
        result.status = CircleStatus::kUniformFrame;
        return result;
    }

    const int patch = std::max(4, std::min(img.w, img.h) / 32);
    const PatchLevel corners[4] = {LevelOf(img, 0, 0, patch), LevelOf(img, img.w - patch, 0, patch),
                                   LevelOf(img, 0, img.h - patch, patch),
                                   LevelOf(img, img.w - patch, img.h - patch, patch)};
    int darkest = 0;
    for (int i = 1; i < 4; ++i)
        if (corners[i].median < corners[darkest].median) darkest = i;
    const double surround = corners[darkest].median;
    const double noise = std::max(0.5, corners[darkest].spread);
    int darkCorners = 0;
    for (const PatchLevel& c : corners)
        darkCorners += c.median <= surround + std::max(6.0, 4 * noise);
    Histogram lit;
    for (int v = static_cast<int>(surround + std::max(6.0, 3 * noise)) + 1; v < 256; ++v) {
        lit.bins[v] = all.bins[v];
        lit.count += all.bins[v];
    }
    const double scene = lit.count > all.count / 20 ? lit.Quantile(0.5) : surround;
    const double threshold = surround + std::max({4.0, 3 * noise, 0.2 * (scene - surround)});
    std::uint32_t border = 0, darkBorder = 0;
    auto countBorder = [&](int x, int y) {
        ++border;
        darkBorder += img.At(x, y) < threshold;
    };
    for (int x = 0; x < img.w; ++x) countBorder(x, 0), countBorder(x, img.h - 1);
    for (int y = 1; y + 1 < img.h; ++y) countBorder(0, y), countBorder(img.w - 1, y);
    if (darkCorners < 3 || 2 * surround > scene || scene - surround < std::max(12.0, 4 * noise) ||
        darkBorder < 0.15 * border) {
        result.status = CircleStatus::kNoDarkSurround;
        return result;
    }
    result.status = CircleStatus::kNoCircle;

    // 3. Coarse rim, in working samples.
    double sx = 0, sy = 0, sn = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (img.At(x, y) >= threshold) sx += x, sy += y, sn += 1;
    if (sn < 16) return result;
    const Point start{sx / sn, sy / sn};
    constexpr int kRun = 3;  // bright samples in a row that begin the disc
    std::vector<Point> coarse;
    for (int k = 0; k < kCoarseRays; ++k) {
        const double a = 2 * kPi * k / kCoarseRays, ux = std::cos(a), uy = std::sin(a);
        // Distance to where the ray leaves the working image.
        double tMax = 1e30;
        if (ux > 1e-12) tMax = std::min(tMax, (img.w - 1 - start.x) / ux);
        if (ux < -1e-12) tMax = std::min(tMax, -start.x / ux);
        if (uy > 1e-12) tMax = std::min(tMax, (img.h - 1 - start.y) / uy);
        if (uy < -1e-12) tMax = std::min(tMax, -start.y / uy);
        int run = 0;
        bool darkSeen = false;
        for (double t = std::floor(tMax); t >= 0; t -= 1) {
            const bool bright = img.Sample(start.x + ux * t, start.y + uy * t) >= threshold;
            if (!bright) {
                darkSeen = true;
                run = 0;
                continue;
            }
            if (!darkSeen) break;  // bright at the frame's edge: the circle is cut here
            if (++run == kRun) {
                const double rim = t + kRun - 0.5;  // between the last dark and the first bright
                coarse.push_back({start.x + ux * rim, start.y + uy * rim});
                break;
            }
        }
    }
    const double minSide = std::min(img.w, img.h), maxSide = std::max(img.w, img.h);
    Circle c;
    if (coarse.size() < 24 || !FitRobust(coarse, 2.0, 0.1 * minSide, maxSide, c)) return result;

    // To input pixels: working sample i covers input columns i s .. i s + s - 1.
    c.x = c.x * s + 0.5 * (s - 1);
    c.y = c.y * s + 0.5 * (s - 1);
    c.r *= s;

    // 4. Fine rim, in input pixels.
    // The coarse rim lies where the threshold is crossed, inside the edge's
    // half level wherever the rim is soft or dimmed by vignetting: search
    // farther outward than inward.
    const int inward = 3 * s + 4 + kStepMargin, outward = 6 * s + 8 + kStepMargin;
    const double minContrast = std::max(4.0, 0.5 * (threshold - surround));
    std::vector<double> profile(static_cast<std::size_t>(inward + outward + 1));
    std::vector<Point> fine;
    std::vector<double> contrasts;
    for (int k = 0; k < kFineRays; ++k) {
        const double a = 2 * kPi * k / kFineRays, ux = std::cos(a), uy = std::sin(a);
        if (!Inside(c, ux, uy, c.r + kLevelSamples, width, height, 0)) continue;
        const double t0 = c.r - inward;
        for (int i = 0; i <= inward + outward; ++i) {
            double sum = 0;
            for (int o = -(kProfileLines / 2); o <= kProfileLines / 2; ++o) {
                const double x = c.x + ux * (t0 + i) - uy * o;
                const double y = c.y + uy * (t0 + i) + ux * o;
                sum += SamplePlane(reader, width, height, x, y);
            }
            profile[i] = sum / kProfileLines;
        }
        double edge, contrast;
        if (!LocateStep(profile, t0, minContrast, edge, contrast)) continue;
        // A step found beyond the frame's edge is the clamped edge pixel, not a rim.
        if (!Inside(c, ux, uy, edge + 1, width, height, 0)) continue;
        fine.push_back({c.x + ux * edge, c.y + uy * edge});
        contrasts.push_back(contrast);
    }

    // 5. Fit with trimming: points farther from the circle than three robust
    // spreads (1.4826 x the median distance, at least a pixel) are left out,
    // four rounds.
    std::vector<Point> inliers = fine;
    std::vector<double> inlierContrast = contrasts;
    for (int round = 0; round < 4; ++round) {
        std::vector<double> res;
        for (const Point& q : fine) res.push_back(std::fabs(Residual(q, c)));
        if (res.size() < 3) return result;
        std::vector<double> sorted = res;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double tolerance = std::max(1.0, 3 * 1.4826 * sorted[sorted.size() / 2]);
        inliers.clear();
        inlierContrast.clear();
        for (std::size_t i = 0; i < fine.size(); ++i) {
            if (res[i] <= tolerance) {
                inliers.push_back(fine[i]);
                inlierContrast.push_back(contrasts[i]);
            }
        }
        Circle fit = c;
        if (inliers.size() < 3 || !FitGeometric(inliers, fit)) return result;
        c = fit;
    }

    // Visible rim: rays whose rim point lies in the frame.
    int visible = 0;
    for (int k = 0; k < kFineRays; ++k) {
        const double a = 2 * kPi * k / kFineRays;
        visible += Inside(c, std::cos(a), std::sin(a), c.r + kLevelSamples, width, height, 0);
    }
    const double share = visible > 0 ? static_cast<double>(inliers.size()) / visible : 0;
    const bool centreInFrame = c.x >= 0 && c.y >= 0 && c.x <= width - 1 && c.y <= height - 1;
    if (inliers.size() < 48 || share < 0.4 || !centreInFrame || c.r < 0.1 * s * minSide)
        return result;

    double sumSquares = 0;
    for (const Point& q : inliers) sumSquares += Residual(q, c) * Residual(q, c);
    const double rms = std::sqrt(sumSquares / inliers.size());
    std::nth_element(inlierContrast.begin(), inlierContrast.begin() + inlierContrast.size() / 2,
                     inlierContrast.end());
    const double contrast = inlierContrast[inlierContrast.size() / 2];
    const double contrastScore = std::min(1.0, contrast / 24);
    const double residualScale = std::max(1.0, 0.003 * c.r);
    const double residualScore = 1 / (1 + (rms / residualScale) * (rms / residualScale));

    result.status = CircleStatus::kFound;
    result.circle.centerX = c.x;
    result.circle.centerY = c.y;
    result.circle.radius = c.r;
    result.circle.confidence = std::min(1.0, share) * contrastScore * residualScore;
    return result;
}

}  // namespace dewarping
