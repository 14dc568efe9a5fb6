// The filters beside the quality: bicubic sampling and area-correct
// minification, from the kernels (every instruction set this machine runs)
// to the public members and their C mirror.
//
// Oracles: a synthetic scene integrated over each pixel (its supersampled
// truth) for the error of bicubic against bilinear; a plane ramp, which the
// Catmull-Rom cubic reproduces exactly in real numbers; the input itself at
// an identity map; the flat grey a grating above the output's Nyquist
// averages to, for the overview's moire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dewarping.h"
#include "dewarping_c.h"
#include "remap/area_pyramid.h"
#include "remap/bicubic_kernels.h"
#include "remap/kernel_table.h"

namespace {

using dewarping::InputFrame;
using dewarping::KernelIsa;
using dewarping::KernelTable;
using dewarping::RemapParams;
using dewarping::SampleRule;

struct Set {
    std::string name;
    const KernelTable* table;
};

// The scalar kernels and the machine's fastest (each set's own entries laid
// over scalar: a set without bicubic kernels, NEON today, runs scalar's;
// the twin tests compare each set's own entries with scalar).
std::vector<Set> Sets() {
    return {{"scalar", dewarping::KernelsOf(KernelIsa::kScalar)}, {"fastest", &dewarping::Kernels()}};
}

// A frame of w x h pixels of bpp bytes, channel k of pixel (x, y) = v(x, y, k).
struct Frame {
    int w, h, bpp;
    std::vector<std::uint8_t> px;
    template <class F>
    Frame(int w_, int h_, int bpp_, F v) : w(w_), h(h_), bpp(bpp_), px(std::size_t(w_) * h_ * bpp_) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < bpp; ++k) px[(std::size_t(y) * w + x) * bpp + k] = v(x, y, k);
    }
    InputFrame Plane() const {
        InputFrame f;
        f.pixels = px.data();
        f.width = w;
        f.height = h;
        f.bytesPerPixel = bpp;
        f.stride = static_cast<std::ptrdiff_t>(w) * bpp;
        return f;
    }
};

// Samples the entries through a set's kernel for the rule: the span kernel
// for 3 and 4 bytes (4-byte output), the plane sampler for 1 and 2.
std::vector<std::uint8_t> Sample(const KernelTable& t, SampleRule rule, const Frame& f,
                                 const std::vector<std::int32_t>& xs,
                                 const std::vector<std::int32_t>& ys, int* outBpp) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(xs.size());
    if (f.bpp >= 3) {
        RemapParams p{};
        p.input = f.Plane();
        p.output.bytesPerPixel = 4;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * 4);
        t.Span(rule, f.bpp, 4)(p, xs.data(), ys.data(), n, out.data());
        *outBpp = 4;
        return out;
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * f.bpp);
    t.Plane(rule, f.bpp)(f.Plane(), xs.data(), ys.data(), n, out.data());
    *outBpp = f.bpp;
    return out;
}

const SampleRule kSubpixelRules[] = {SampleRule::kBilinearClamped, SampleRule::kBilinearInset,
                                     SampleRule::kBicubicClamped, SampleRule::kBicubicInset};

// The weights: phase 0 reads its pixel alone, every phase sums to 2048, and
// each weight is the cubic's exact value rounded (the sum fix moves one
// middle weight by at most 1).
TEST(BicubicWeights, ArePhasesOfTheCatmullRomCubic) {
    for (int f = 0; f < 32; ++f) {
        const double t = f / 32.0;
        const double exact[4] = {(-t * t * t + 2 * t * t - t) / 2, (3 * t * t * t - 5 * t * t + 2) / 2,
                                 (-3 * t * t * t + 4 * t * t + t) / 2, (t * t * t - t * t) / 2};
        int sum = 0;
        for (int k = 0; k < 4; ++k) {
            sum += dewarping::kCubicWeights.w[f][k];
            EXPECT_LE(std::fabs(dewarping::kCubicWeights.w[f][k] - 2048 * exact[k]), 1.5)
                << "phase " << f << " tap " << k;
        }
        EXPECT_EQ(sum, 2048) << f;
    }
    EXPECT_EQ(dewarping::kCubicWeights.w[0][1], 2048);
}

// Entries on whole pixels give the pixels back, under both filters and
// every instruction set, for every layout; the clamped rules read the corner
// (0, 0) as black, the inset ones sample only their window.
TEST(Filters, AnIdentityMapReproducesTheInput) {
    std::mt19937 rng(3);
    for (int bpp : {1, 2, 3, 4}) {
        const Frame f(37, 23, bpp, [&](int, int, int) { return static_cast<std::uint8_t>(rng()); });
        std::vector<std::int32_t> xs, ys;
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                xs.push_back(x * 32);
                ys.push_back(y * 32);
            }
        for (const Set& set : Sets()) {
            for (SampleRule rule : kSubpixelRules) {
                int ob = 0;
                const auto out = Sample(*set.table, rule, f, xs, ys, &ob);
                const bool inset =
                    rule == SampleRule::kBilinearInset || rule == SampleRule::kBicubicInset;
                for (int y = 0; y < f.h; ++y) {
                    for (int x = 0; x < f.w; ++x) {
                        const bool sampled =
                            inset ? x >= 1 && x <= f.w - 3 && y >= 1 && y <= f.h - 3 : (x | y) != 0;
                        for (int k = 0; k < std::min(bpp, 3); ++k) {
                            const int got = out[(std::size_t(y) * f.w + x) * ob + k];
                            const int want = sampled ? f.px[(std::size_t(y) * f.w + x) * bpp + k] : 0;
                            ASSERT_EQ(got, want) << set.name << " rule " << int(rule) << " bpp "
                                                 << bpp << " at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// A plane ramp v = 20 + 2 x + 1.5 y: the cubic reproduces linear
// functions, so bicubic at any subpixel entry is the ramp to within the
// rounding of its weights and its result: one level.
TEST(Filters, BicubicOfARampIsExactToOneLevel) {
    const Frame f(64, 48, 3, [](int x, int y, int) {
        return static_cast<std::uint8_t>(std::lround(20 + 2 * x + 1.5 * y));
    });
    std::mt19937 rng(5);
    std::vector<std::int32_t> xs, ys;
    for (int i = 0; i < 5000; ++i) {
        xs.push_back(32 + static_cast<std::int32_t>(rng() % (32 * (f.w - 4))));
        ys.push_back(32 + static_cast<std::int32_t>(rng() % (32 * (f.h - 4))));
    }
    for (const Set& set : Sets()) {
        int ob = 0;
        const auto out = Sample(*set.table, SampleRule::kBicubicClamped, f, xs, ys, &ob);
        int worst = 0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            // The ramp through the rounded pixels: its rounding is within
            // 1/2 at every pixel, the cubic's weights sum to one.
            const double want = 20 + 2 * xs[i] / 32.0 + 1.5 * ys[i] / 32.0;
            worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(out[i * ob] - want) - 0.5)));
        }
        EXPECT_LE(worst, 1) << set.name;
    }
}

// A smooth scene magnified 3 times and turned: against the scene integrated
// over each output pixel, bicubic's error is well below bilinear's.
TEST(Filters, BicubicBeatsBilinearOnASupersampledScene) {
    const auto scene = [](double x, double y) {
        return 128 + 70 * std::sin(0.55 * x + 0.2 * y) + 40 * std::cos(0.35 * y - 0.45 * x);
    };
    // Input pixels: the scene's mean over each pixel (8 x 8 samples).
    const auto mean = [&](double x0, double y0, double size) {
        double s = 0;
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 8; ++b) s += scene(x0 + (b + 0.5) * size / 8, y0 + (a + 0.5) * size / 8);
        return s / 64;
    };
    const Frame f(96, 96, 3, [&](int x, int y, int) {
        return static_cast<std::uint8_t>(std::lround(mean(x - 0.5, y - 0.5, 1)));
    });
    // Output pixel (c, r) shows input position centre + R (c - 60, r - 60) / 3.
    const double a = 0.3, ca = std::cos(a), sa = std::sin(a);
    std::vector<std::int32_t> xs, ys;
    std::vector<double> truth;
    for (int r = 0; r < 120; ++r) {
        for (int c = 0; c < 120; ++c) {
            const double u = (c - 60) / 3.0, v = (r - 60) / 3.0;
            const double x = 48 + ca * u - sa * v, y = 48 + sa * u + ca * v;
            xs.push_back(static_cast<std::int32_t>(std::lround(x * 32)));
            ys.push_back(static_cast<std::int32_t>(std::lround(y * 32)));
            // The output pixel's footprint, 1/3 input pixel, about the entry.
            truth.push_back(mean(xs.back() / 32.0 - 1 / 6.0, ys.back() / 32.0 - 1 / 6.0, 1 / 3.0));
        }
    }
    const auto rms = [&](SampleRule rule) {
        int ob = 0;
        const auto out = Sample(*dewarping::KernelsOf(KernelIsa::kScalar), rule, f, xs, ys, &ob);
        double se = 0;
        for (std::size_t i = 0; i < truth.size(); ++i) se += std::pow(out[i * ob] - truth[i], 2);
        return std::sqrt(se / truth.size());
    };
    const double bilinear = rms(SampleRule::kBilinearClamped);
    const double bicubic = rms(SampleRule::kBicubicClamped);
    EXPECT_LT(bicubic, 0.6 * bilinear) << "bilinear " << bilinear << " bicubic " << bicubic;
}

// The footprint of an entry: axis-aligned scalings give their own
// rectangle and a rotation keeps the area, each side less the input pixel
// (sqrt(s^2 - 1)); magnified entries have none.
TEST(AreaFootprint, FollowsTheMapsDerivatives) {
    EXPECT_EQ(dewarping::AreaFootprintOf(32, 0, 0, 32), 0u);                // 1:1
    EXPECT_EQ(dewarping::AreaFootprintOf(16, 0, 0, 16), 0u);                // magnified
    EXPECT_EQ(dewarping::AreaFootprintOf(200, 0, 0, 96), 197u | 91u << 16);  // scaled
    // A square of 100 turned by 30 degrees: 95 x 95.
    EXPECT_EQ(dewarping::AreaFootprintOf(87, 50, -50, 87), 95u | 95u << 16);
    // One axis minified, the other not: at least a pixel on the other.
    EXPECT_EQ(dewarping::AreaFootprintOf(128, 0, 0, 10), 124u | 32u << 16);
    EXPECT_EQ(dewarping::AreaLevelOf(256, 40), 0);
    EXPECT_EQ(dewarping::AreaLevelOf(257, 40), 1);
    EXPECT_EQ(dewarping::AreaLevelOf(40, 2048), 3);
}

// The pyramid's levels are the rounded means of their blocks, an odd edge
// counting twice.
TEST(AreaPyramid, LevelsAreRoundedBlockMeans) {
    std::mt19937 rng(11);
    const int w = 13, h = 7;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    for (auto& b : px) b = static_cast<std::uint8_t>(rng());
    dewarping::InputImage in;
    in.format = dewarping::FrameFormat::kRgb24;
    in.width = w;
    in.height = h;
    in.planes[0] = InputFrame{px.data(), w, h, 3, w * 3, {0, 0, 0, 0}};
    dewarping::AreaPyramid p;
    ASSERT_TRUE(dewarping::SizeAreaPyramid(p, in.format, w, h, 3));
    dewarping::BuildAreaPyramid(p, in);
    for (int l = 1; l <= 3; ++l) {
        const InputFrame f = p.Level(0, l);
        const int s = 1 << l;
        ASSERT_EQ(f.width, l == 1 ? 7 : l == 2 ? 4 : 2);
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                for (int k = 0; k < 3; ++k) {
                    // Repeating a level's odd last column or row is, block by
                    // block, clamping the input's indices.
                    long sum = 0;
                    for (int b = 0; b < s; ++b) {
                        for (int a = 0; a < s; ++a) {
                            const int xx = std::min(x * s + a, w - 1), yy = std::min(y * s + b, h - 1);
                            sum += px[(std::size_t(yy) * w + xx) * 3 + k];
                        }
                    }
                    ASSERT_EQ(f.pixels[y * f.stride + x * 3 + k], (sum + s * s / 2) / (s * s))
                        << "level " << l << " at " << x << "," << y;
                }
            }
        }
    }
}

// The footprint means with and without the AVX2 sums, for every plane
// layout, footprints of every size on every level, near the edges and away
// from them: the same bytes; and a flat plane's mean is its value.
TEST(AreaRefine, VectorSumsMatchThePlainLoop) {
    if (!dewarping::CpuHasAvx2()) GTEST_SKIP() << "no AVX2 here";
    std::mt19937 rng(17);
    for (int bpp : {1, 2, 3, 4}) {
        const int channels = std::min(bpp, 3);
        const Frame f(203, 77, bpp, [&](int, int, int) { return static_cast<std::uint8_t>(rng()); });
        dewarping::InputImage in;
        in.format = bpp == 3   ? dewarping::FrameFormat::kRgb24
                    : bpp == 4 ? dewarping::FrameFormat::kRgba
                               : dewarping::FrameFormat::kGray8;
        in.width = f.w;
        in.height = f.h;
        in.planes[0] = f.Plane();
        // 2-byte planes: the pyramid of a grey frame's layout does not
        // matter for level 0, which is all they read here.
        dewarping::AreaPyramid p;
        const int levels = bpp == 2 ? 0 : 3;
        ASSERT_TRUE(dewarping::SizeAreaPyramid(p, in.format, f.w, f.h, levels));
        if (levels > 0) dewarping::BuildAreaPyramid(p, in);
        const int n = 4000;
        std::vector<std::int32_t> xs(n), ys(n);
        std::vector<std::uint32_t> fp(n);
        for (int i = 0; i < n; ++i) {
            xs[i] = static_cast<std::int32_t>(rng() % (32 * f.w + 64)) - 32;
            ys[i] = static_cast<std::int32_t>(rng() % (32 * f.h + 64)) - 32;
            const std::uint32_t wx = 32 + rng() % (bpp == 2 ? 200 : 2000);
            const std::uint32_t wy = 32 + rng() % (bpp == 2 ? 200 : 2000);
            fp[i] = i % 7 == 0 ? 0 : (wx | wy << 16);
        }
        std::vector<std::uint8_t> a(std::size_t(n) * bpp), b(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<std::uint8_t>(i);
        const SampleRule rule = SampleRule::kBilinearClamped;
        dewarping::AreaRefineWith(false, p, 0, f.Plane(), rule, xs.data(), ys.data(), fp.data(),
                                  false, n, channels, a.data(), bpp);
        dewarping::AreaRefineWith(true, p, 0, f.Plane(), rule, xs.data(), ys.data(), fp.data(),
                                  false, n, channels, b.data(), bpp);
        ASSERT_TRUE(a == b) << "bpp " << bpp;
    }
    const Frame flat(64, 64, 3, [](int, int, int) { return std::uint8_t{77}; });
    dewarping::AreaPyramid p;
    dewarping::InputImage in;
    in.format = dewarping::FrameFormat::kRgb24;
    in.width = in.height = 64;
    in.planes[0] = flat.Plane();
    ASSERT_TRUE(dewarping::SizeAreaPyramid(p, in.format, 64, 64, 2));
    dewarping::BuildAreaPyramid(p, in);
    const std::int32_t x = 1000, y = 900;
    for (std::uint32_t w : {41u, 100u, 333u, 999u}) {
        const std::uint32_t fpw = w | w << 16;
        for (bool vector : {false, true}) {
            std::uint8_t d[3] = {0, 0, 0};
            dewarping::AreaRefineWith(vector, p, 0, flat.Plane(), SampleRule::kBilinearClamped, &x,
                                      &y, &fpw, false, 1, 3, d, 3);
            EXPECT_EQ(d[0], 77);
            EXPECT_EQ(d[2], 77);
        }
    }
}

// --- Through the public members. ---

std::vector<std::uint8_t> Grating(int w, int h, double period) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint8_t>(
                std::lround(128 + 100 * std::sin(2 * 3.14159265358979 * (x + 0.6 * y) / period)));
            for (int k = 0; k < 3; ++k) px[(std::size_t(y) * w + x) * 3 + k] = v;
        }
    return px;
}

struct Render {
    ePosition position;
    eView view;
    int quality;
    bool call;  // SetResampling called
    CDewarping::eResampling filter;
    bool antialias;
    int threads;
    bool byFrame = false;  // tagFrame sides (any size) instead of tagBuffers
};

std::vector<std::uint8_t> RenderWith(const Render& c, std::vector<std::uint8_t>& in, int w, int h,
                                     int ow, int oh) {
    CDewarping dw;
    dw.Initialize();
    std::vector<std::uint8_t> out(std::size_t(ow) * oh * 3, 7);
    EXPECT_EQ(dw.SetCameraPosition(c.position), RESULT_SUCCESS);
    if (c.byFrame) {
        tagFrame fi{w, h, PIXEL_FORMAT_RGB24, {in.data(), nullptr, nullptr}, {w * 3, 0, 0},
                    COLOR_MATRIX_BT601, COLOR_RANGE_FULL};
        tagFrame fo{ow, oh, PIXEL_FORMAT_RGB24, {out.data(), nullptr, nullptr}, {ow * 3, 0, 0},
                    COLOR_MATRIX_BT601, COLOR_RANGE_FULL};
        EXPECT_EQ(dw.SetInputFrame(&fi), RESULT_SUCCESS);
        EXPECT_EQ(dw.SetOutputFrame(&fo), RESULT_SUCCESS);
    } else {
        tagBuffer ib{in.data(), w, h, 3}, ob{out.data(), ow, oh, 3};
        EXPECT_EQ(dw.SetInputParams(&ib), RESULT_SUCCESS);
        EXPECT_EQ(dw.SetOutputParams(&ob), RESULT_SUCCESS);
    }
    EXPECT_EQ(dw.SetViewType(c.view), RESULT_SUCCESS);
    dw.SetViewQuality(c.quality);
    dw.SetThreadLimit(c.threads);
    if (c.call) {
        EXPECT_EQ(dw.SetResampling(c.filter, c.antialias), RESULT_SUCCESS);
    }
    EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
    return out;
}

// An object that asks for the default renders exactly as one that never
// calls SetResampling; explicit filters equal to the quality's are the same
// too (nearest and bilinear rules are untouched).
TEST(Resampling, TheDefaultRendersAsBefore) {
    std::vector<std::uint8_t> in = Grating(640, 480, 7.3);
    for (eView view : {VIEW_QUAD, VIEW_DOUBLE_PANORAMA, VIEW_360_3RECT, VIEW_360}) {
        for (int quality : {0, 1}) {
            const Render plain{POSITION_CEILING, view, quality, false, CDewarping::RESAMPLING_DEFAULT, false, 0};
            Render asked = plain;
            asked.call = true;
            const auto a = RenderWith(plain, in, 640, 480, 320, 240);
            EXPECT_TRUE(a == RenderWith(asked, in, 640, 480, 320, 240)) << view << " " << quality;
            asked.filter = quality == 0 ? CDewarping::RESAMPLING_NEAREST : CDewarping::RESAMPLING_BILINEAR;
            if (view != VIEW_SINGLE_RECTANGLE) {
                EXPECT_TRUE(a == RenderWith(asked, in, 640, 480, 320, 240)) << view << " " << quality;
            }
        }
    }
}

// Bicubic and antialiased views differ from bilinear ones, and give the
// same bytes for every thread count.
TEST(Resampling, NewFiltersChangeTheViewAlikeOnAnyThreads) {
    std::vector<std::uint8_t> in = Grating(1280, 960, 3.1);
    const Render bilinear{POSITION_CEILING, VIEW_QUAD, 1, false, CDewarping::RESAMPLING_DEFAULT, false, 1, true};
    const auto base = RenderWith(bilinear, in, 1280, 960, 320, 240);
    for (auto filter : {CDewarping::RESAMPLING_BILINEAR, CDewarping::RESAMPLING_BICUBIC}) {
        for (bool aa : {false, true}) {
            if (filter == CDewarping::RESAMPLING_BILINEAR && !aa) continue;
            Render r{POSITION_CEILING, VIEW_QUAD, 1, true, filter, aa, 1, true};
            const auto one = RenderWith(r, in, 1280, 960, 320, 240);
            EXPECT_FALSE(one == base) << filter << " " << aa;
            r.threads = 4;
            EXPECT_TRUE(one == RenderWith(r, in, 1280, 960, 320, 240)) << filter << " " << aa;
        }
    }
}

// Every view family and every plane layout (packed, grey, NV12 and I420 in,
// each out) under bicubic with antialias: drawn, the same bytes on one
// thread and on four, and not the bytes of plain bilinear.
TEST(Resampling, EveryViewAndFormatDrawsAlikeOnAnyThreads) {
    struct ViewCase {
        ePosition position;
        eView view;
    };
    const ViewCase views[] = {{POSITION_CEILING, VIEW_QUAD},
                              {POSITION_CEILING, VIEW_DOUBLE_PANORAMA},
                              {POSITION_CEILING, VIEW_360_3RECT},
                              {POSITION_WALL, VIEW_SINGLE_PANORAMA},
                              {POSITION_WALL, VIEW_PANORAMA_2RECT},
                              {POSITION_CEILING, VIEW_360}};
    const ePixelFormat formats[][2] = {{PIXEL_FORMAT_RGB24, PIXEL_FORMAT_BGRA},
                                       {PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_GRAY8},
                                       {PIXEL_FORMAT_NV12, PIXEL_FORMAT_NV12},
                                       {PIXEL_FORMAT_I420, PIXEL_FORMAT_RGB24},
                                       {PIXEL_FORMAT_NV12, PIXEL_FORMAT_I420}};
    const int w = 1280, h = 960, ow = 400, oh = 300;
    std::mt19937 rng(23);
    std::vector<std::uint8_t> in(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint8_t>(128 + 100 * std::sin(i % (w * 4) * 0.7) + rng() % 16);
    // A frame of a format over a buffer: planes one after the other.
    const auto frame = [](ePixelFormat f, int fw, int fh, std::uint8_t* base) {
        tagFrame t{fw, fh, f, {base, nullptr, nullptr}, {0, 0, 0}, COLOR_MATRIX_BT601,
                   COLOR_RANGE_LIMITED};
        const int bpp = f == PIXEL_FORMAT_RGB24 ? 3 : f == PIXEL_FORMAT_BGRA ? 4 : 1;
        t.strides[0] = fw * bpp;
        if (f == PIXEL_FORMAT_NV12) {
            t.planes[1] = base + std::size_t(fw) * fh;
            t.strides[1] = fw;
        } else if (f == PIXEL_FORMAT_I420) {
            t.planes[1] = base + std::size_t(fw) * fh;
            t.planes[2] = t.planes[1] + std::size_t(fw / 2) * (fh / 2);
            t.strides[1] = t.strides[2] = fw / 2;
        }
        return t;
    };
    for (const ViewCase& v : views) {
        for (const auto& f : formats) {
            std::vector<std::uint8_t> outs[3];
            int k = 0;
            for (const auto& setting : {std::make_pair(1, false), std::make_pair(1, true),
                                        std::make_pair(4, true)}) {
                CDewarping dw;
                dw.Initialize();
                std::vector<std::uint8_t>& out = outs[k++];
                out.assign(std::size_t(ow) * oh * 4, 3);
                const tagFrame fi = frame(f[0], w, h, in.data());
                const tagFrame fo = frame(f[1], ow, oh, out.data());
                ASSERT_EQ(dw.SetCameraPosition(v.position), RESULT_SUCCESS);
                ASSERT_EQ(dw.SetInputFrame(&fi), RESULT_SUCCESS);
                ASSERT_EQ(dw.SetOutputFrame(&fo), RESULT_SUCCESS);
                ASSERT_EQ(dw.SelectView(v.position, v.view), RESULT_SUCCESS);
                dw.SetViewQuality(1);
                dw.SetThreadLimit(setting.first);
                if (setting.second) {
                    ASSERT_EQ(dw.SetResampling(CDewarping::RESAMPLING_BICUBIC, true), RESULT_SUCCESS);
                }
                ASSERT_EQ(dw.Update(), RESULT_SUCCESS) << v.view << " " << f[0] << " " << f[1];
            }
            EXPECT_FALSE(outs[0] == outs[1]) << v.view << " " << f[0] << " " << f[1];
            EXPECT_TRUE(outs[1] == outs[2]) << v.view << " " << f[0] << " " << f[1];
        }
    }
}

// The overview of a grating far above its Nyquist frequency: unfiltered it
// shows moire, low-frequency energy that a small blur keeps; antialiased its
// blurred picture is the grating's flat mean.
TEST(Resampling, AntialiasedOverviewHasNoMoire) {
    const int w = 1024, h = 1024, o = 120;
    std::vector<std::uint8_t> in = Grating(w, h, 2.7);
    const auto moire = [&](const std::vector<std::uint8_t>& out) {
        // Energy of the 5 x 5 box-blurred first channel about 128.
        double e = 0;
        int n = 0;
        for (int y = 2; y < o - 2; ++y)
            for (int x = 2; x < o - 2; ++x) {
                double s = 0;
                for (int b = -2; b <= 2; ++b)
                    for (int a = -2; a <= 2; ++a) s += out[(std::size_t(y + b) * o + x + a) * 3];
                e += std::pow(s / 25 - 128, 2);
                ++n;
            }
        return e / n;
    };
    const Render plain{POSITION_CEILING, VIEW_360, 1, false, CDewarping::RESAMPLING_DEFAULT, false, 0, true};
    Render aa = plain;
    aa.call = true;
    aa.filter = CDewarping::RESAMPLING_BILINEAR;
    aa.antialias = true;
    const double before = moire(RenderWith(plain, in, w, h, o, o));
    const double after = moire(RenderWith(aa, in, w, h, o, o));
    EXPECT_GT(before, 100.0);  // a 10-level ripple or more
    EXPECT_LT(after, 2.0);
    EXPECT_LT(after * 50, before);
}

TEST(Resampling, MembersCheckStoreAndMirrorInC) {
    CDewarping dw;
    CDewarping::eResampling f = CDewarping::RESAMPLING_BICUBIC;
    bool aa = true;
    EXPECT_EQ(dw.SetResampling(CDewarping::RESAMPLING_BICUBIC, true), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(dw.GetResampling(f, aa), RESULT_NOT_INITIALIZED);
    dw.Initialize();
    ASSERT_EQ(dw.GetResampling(f, aa), RESULT_SUCCESS);
    EXPECT_EQ(f, CDewarping::RESAMPLING_DEFAULT);
    EXPECT_FALSE(aa);
    ASSERT_EQ(dw.SetResampling(CDewarping::RESAMPLING_BICUBIC, true), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetResampling(static_cast<CDewarping::eResampling>(4), false),
              RESULT_INVALID_PARAMETER_TYPE);
    EXPECT_EQ(dw.SetResampling(static_cast<CDewarping::eResampling>(-1), false),
              RESULT_INVALID_PARAMETER_TYPE);
    ASSERT_EQ(dw.GetResampling(f, aa), RESULT_SUCCESS);
    EXPECT_EQ(f, CDewarping::RESAMPLING_BICUBIC);  // the refused calls changed nothing
    EXPECT_TRUE(aa);

    dewarp_handle* h = dewarp_create();
    ASSERT_NE(h, nullptr);
    dewarp_resampling cf = -5;
    int caa = -5;
    EXPECT_EQ(dewarp_get_resampling(h, &cf, &caa), DEWARP_RESULT_SUCCESS);
    EXPECT_EQ(cf, DEWARP_RESAMPLING_DEFAULT);
    EXPECT_EQ(caa, 0);
    EXPECT_EQ(dewarp_set_resampling(h, DEWARP_RESAMPLING_BICUBIC, 2), DEWARP_RESULT_SUCCESS);
    EXPECT_EQ(dewarp_get_resampling(h, &cf, &caa), DEWARP_RESULT_SUCCESS);
    EXPECT_EQ(cf, DEWARP_RESAMPLING_BICUBIC);
    EXPECT_EQ(caa, 1);
    EXPECT_EQ(dewarp_set_resampling(h, 9, 0), DEWARP_RESULT_INVALID_PARAMETER_TYPE);
    EXPECT_EQ(dewarp_set_resampling(nullptr, 1, 0), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_get_resampling(h, nullptr, &caa), DEWARP_RESULT_NULL_POINTER);
    dewarp_destroy(h);
}

}  // namespace
