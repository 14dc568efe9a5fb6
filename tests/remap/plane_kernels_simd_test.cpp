// The plane entries of the kernel table: every entry of every instruction
// set this machine runs (AVX2 on x86-64, NEON on aarch64) against the scalar
// entry, byte for byte: every sampling rule on 1- and 2-byte planes with
// padded rows, tiny and odd sizes behind guard pages (before and after),
// entries of every regime (inside, edges, outside, the no-source pair, any
// value), runs wholly inside the plane and such runs with one entry just
// beyond, every run length from 0 to 72 and long runs, with marker bytes
// around the span; the YUV -> RGB row conversion (one chroma sample per two
// pixels) for every output layout, chroma step and colour tag, with plain
// and (where a set has them) streaming stores, the scalar rows against the
// colour function pixel by pixel; the block chroma entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "remap/kernel_table.h"
#include "support/guarded_buffer.h"

namespace {

using dewarping::KernelIsa;
using dewarping::KernelTable;
using dewarping::PlaneSampler;
using dewarping::SampleRule;
using dewarping_test::GuardedBuffer;

constexpr int kMargin = 24;

// An instruction set's own table, with its name.
struct Set {
    const char* name;
    const KernelTable* table;
};

const KernelTable& Scalar() { return *dewarping::KernelsOf(KernelIsa::kScalar); }

// The vector sets this machine runs: every set but scalar that has a table.
std::vector<Set> VectorSets() {
    std::vector<Set> sets;
    for (int i = 1; i < static_cast<int>(KernelIsa::kCount); ++i) {
        const auto isa = static_cast<KernelIsa>(i);
        if (const KernelTable* t = dewarping::KernelsOf(isa)) {
            sets.push_back({dewarping::KernelIsaName(isa), t});
        }
    }
    return sets;
}

// Run lengths: every tail of the vector loops (0 .. 72) and long runs.
std::vector<int> RunLengths(std::initializer_list<int> longRuns) {
    std::vector<int> n;
    for (int i = 0; i <= 72; ++i) n.push_back(i);
    n.insert(n.end(), longRuns);
    return n;
}

std::int32_t Entry(std::mt19937& rng, int size, bool bilinear) {
    const int unit = bilinear ? 32 : 1;
    switch (rng() % 10) {
        case 0:
            return 0;
        case 1:
            return (size - 1) * unit + static_cast<int>(rng() % unit);
        case 2:
            return static_cast<int>(rng() % (2 * unit));
        case 3:
            return -static_cast<std::int32_t>(rng() % 70);
        case 4:
            return size * unit + static_cast<std::int32_t>(rng() % 70);
        case 5:
            return static_cast<std::int32_t>(rng());
        default:
            return static_cast<std::int32_t>(rng() % static_cast<unsigned>(size * unit));
    }
}

enum class Regime { kAny, kInside, kOneBeyond };

// An entry whose 2 x 2 neighbourhood lies inside a side of `size` pixels
// (integer part 0 .. size - 2), off pixel 0 when `from` is 1; now and then
// one of the two extremes.
std::int32_t InsideEntry(std::mt19937& rng, int size, bool bilinear, int from) {
    const int unit = bilinear ? 32 : 1;
    const std::int32_t lo = from * unit, hi = (size - 1) * unit - 1;
    if (hi < lo) return lo;  // no such entry: the run is not inside
    switch (rng() % 16) {
        case 0:
            return lo;
        case 1:
            return hi;
        default:
            return lo + static_cast<std::int32_t>(rng() % static_cast<unsigned>(hi - lo + 1));
    }
}

using Case = std::tuple<SampleRule, int>;  // rule, bytes per pixel

class PlaneSamplerVector : public testing::TestWithParam<Case> {};

TEST_P(PlaneSamplerVector, MatchesScalar) {
    const std::vector<Set> sets = VectorSets();
    if (sets.empty()) GTEST_SKIP() << "no vector kernels on this processor";
    const auto [rule, bpp] = GetParam();
    const PlaneSampler scalar = Scalar().Plane(rule, bpp);
    ASSERT_NE(scalar, nullptr);
    const bool bilinear = rule != SampleRule::kNearestMarked && rule != SampleRule::kNearestRaw;
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 2}, {2, 5}, {5, 7}, {17, 9}, {64, 48}, {333, 5}};
    const std::vector<int> lengths = RunLengths({257, 1031});
    for (const Set& set : sets) {
        const PlaneSampler vector = set.table->Plane(rule, bpp);
        if (vector == nullptr) continue;  // falls back to scalar
        std::uint32_t seed = static_cast<std::uint32_t>(static_cast<int>(rule) * 10 + bpp);
        for (const auto& size : sizes) {
            for (bool guardBefore : {false, true}) {
                const int w = size[0], h = size[1], pad = 3;
                const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(w) * bpp + pad;
                GuardedBuffer plane((h - 1) * stride + w * bpp, guardBefore);
                std::mt19937 rng(seed++);
                for (std::size_t i = 0; i < plane.size(); ++i)
                    plane.data()[i] = static_cast<std::uint8_t>(rng());
                dewarping::InputFrame p{plane.data(), w, h, bpp, stride, {16, 128, 0, 0}};
                if (bpp == 2) p.black[0] = 128;
                for (int n : lengths) {
                    // Runs of any entries, runs wholly inside the plane (the
                    // vector loop's fast path for the clamped rule: no clamp, no
                    // corner test) from its first to its last 2 x 2 neighbourhood
                    // off row 0, and such runs with one entry just beyond.
                    for (Regime regime : {Regime::kAny, Regime::kInside, Regime::kOneBeyond}) {
                        std::vector<std::int32_t> xs(n), ys(n);
                        for (int i = 0; i < n; ++i) {
                            xs[i] = regime == Regime::kAny ? Entry(rng, w, bilinear)
                                                           : InsideEntry(rng, w, bilinear, 0);
                            ys[i] = regime == Regime::kAny ? Entry(rng, h, bilinear)
                                                           : InsideEntry(rng, h, bilinear, 1);
                        }
                        if (regime == Regime::kOneBeyond && n > 0) {
                            const int unit = bilinear ? 32 : 1;
                            const int at = static_cast<int>(rng() % n);
                            switch (rng() % 4) {
                                case 0:
                                    xs[at] = -1;
                                    break;
                                case 1:
                                    xs[at] = (w - 1) * unit;
                                    break;
                                case 2:  // in row 0 beside the black corner
                                    xs[at] = 0;
                                    ys[at] = unit - 1;
                                    break;
                                default:
                                    ys[at] = (h - 1) * unit;
                                    break;
                            }
                        }
                        const std::size_t bytes = static_cast<std::size_t>(n) * bpp;
                        std::vector<std::uint8_t> want(bytes + 2 * kMargin, 0xA5), got(want);
                        scalar(p, xs.data(), ys.data(), n, want.data() + kMargin);
                        vector(p, xs.data(), ys.data(), n, got.data() + kMargin);
                        ASSERT_TRUE(got == want) << set.name << " plane " << w << "x" << h << " n "
                                                 << n << " regime " << static_cast<int>(regime);
                    }
                }
            }
        }
    }
}

const SampleRule kRules[] = {SampleRule::kNearestMarked, SampleRule::kNearestRaw,
                             SampleRule::kBilinearClamped, SampleRule::kBilinearInset,
                             SampleRule::kBilinearEdge,   SampleRule::kBicubicClamped,
                             SampleRule::kBicubicInset,   SampleRule::kBicubicEdge};

INSTANTIATE_TEST_SUITE_P(RulesAndSizes, PlaneSamplerVector,
                         testing::Combine(testing::ValuesIn(kRules), testing::Values(1, 2)),
                         [](const testing::TestParamInfo<Case>& p) {
                             return "Rule" +
                                    std::to_string(static_cast<int>(std::get<0>(p.param))) + "Bpp" +
                                    std::to_string(std::get<1>(p.param));
                         });

// One chroma sample per 2 x 2 block: u and v hold (n + 1) / 2 samples (step
// 1) or pairs (step 2) and nothing more, behind a guard page; one row (the
// second row null, nothing written there) or two rows sharing them. The
// scalar rows against the colour function pixel by pixel, every set's rows
// and streaming rows against the scalar ones.
TEST(YuvBlocksToPackedVector, MatchesScalar) {
    const std::vector<Set> sets = VectorSets();
    std::mt19937 rng(6);
    for (int n : RunLengths({4099})) {
        const std::size_t blocks = static_cast<std::size_t>(n + 1) / 2;
        GuardedBuffer y0(n + 1), y1(n + 1), pairs(2 * blocks + 1), u(blocks + 1), v(blocks + 1);
        for (GuardedBuffer* b : {&y0, &y1, &pairs, &u, &v}) {
            for (std::size_t i = 0; i < b->size(); ++i)
                b->data()[i] = static_cast<std::uint8_t>(rng());
        }
        for (auto m : {dewarping::ColorMatrix::kBt601, dewarping::ColorMatrix::kBt709}) {
            for (auto r : {dewarping::ColorRange::kLimited, dewarping::ColorRange::kFull}) {
                const dewarping::ColorCoeffs c = dewarping::DeriveColorCoeffs(m, r);
                for (int bpp : {3, 4}) {
                    for (int red : {0, 2}) {
                        for (int step : {1, 2}) {
                            for (int rows : {1, 2}) {
                                const auto scalar = Scalar().YuvToPacked(bpp, red, step);
                                ASSERT_NE(scalar, nullptr);
                                // Each buffer's last byte is spare: the rows end one byte
                                // before the guard page.
                                const std::uint8_t* yp[2] = {y0.data() + 1,
                                                             rows == 2 ? y1.data() + 1 : nullptr};
                                const std::uint8_t* up =
                                    step == 2 ? pairs.data() + 1 : u.data() + 1;
                                const std::uint8_t* vp =
                                    step == 2 ? pairs.data() + 2 : v.data() + 1;
                                const std::size_t bytes = n * bpp + kMargin;
                                std::vector<std::uint8_t> want(2 * bytes, 0xA5);
                                scalar(c, yp[0], yp[1], up, vp, n, want.data(),
                                       want.data() + bytes);
                                // Pixels 2j and 2j + 1 of both rows convert with the same
                                // chroma: pixel by pixel through the colour function.
                                std::vector<std::uint8_t> ref(2 * bytes, 0xA5);
                                for (int h = 0; h < rows; ++h) {
                                    for (int i = 0; i < n; ++i) {
                                        const dewarping::RgbPixel px = dewarping::YuvToRgb(
                                            c, yp[h][i], up[(i / 2) * step], vp[(i / 2) * step]);
                                        std::uint8_t* d = ref.data() + h * bytes + i * bpp;
                                        d[red] = px.r;
                                        d[1] = px.g;
                                        d[2 - red] = px.b;
                                        if (bpp == 4) d[3] = 255;
                                    }
                                }
                                ASSERT_TRUE(ref == want)
                                    << "n " << n << " step " << step << " rows " << rows;
                                for (const Set& set : sets) {
                                    const auto vector = set.table->YuvToPacked(bpp, red, step);
                                    if (vector != nullptr) {
                                        std::vector<std::uint8_t> got(2 * bytes, 0xA5);
                                        vector(c, yp[0], yp[1], up, vp, n, got.data(),
                                               got.data() + bytes);
                                        ASSERT_TRUE(got == want)
                                            << set.name << " n " << n << " bpp " << bpp << " red "
                                            << red << " step " << step << " rows " << rows;
                                    }
                                    // The streaming stores write the same bytes, with rows
                                    // that start 16-byte aligned (streamed) or not (plain).
                                    const auto streaming =
                                        set.table->YuvToPackedStreaming(bpp, red, step);
                                    if (streaming == nullptr) continue;
                                    const std::size_t pitch = (bytes + 15) / 16 * 16;
                                    for (std::size_t first : {0, 4}) {
                                        for (std::size_t second : {0, 4}) {
                                            std::vector<std::uint8_t> s(2 * pitch + 64, 0xA5), w(s);
                                            const std::size_t base =
                                                (16 -
                                                 reinterpret_cast<std::uintptr_t>(s.data()) % 16) %
                                                16;
                                            const std::size_t wbase =
                                                (16 -
                                                 reinterpret_cast<std::uintptr_t>(w.data()) % 16) %
                                                16;
                                            std::uint8_t* d[2] = {s.data() + base + first,
                                                                  s.data() + base + pitch + second};
                                            scalar(c, yp[0], yp[1], up, vp, n,
                                                   w.data() + wbase + first,
                                                   w.data() + wbase + pitch + second);
                                            streaming(c, yp[0], yp[1], up, vp, n, d[0], d[1]);
                                            const std::ptrdiff_t span =
                                                2 * pitch + 8;  // both rows, markers around
                                            ASSERT_TRUE(std::equal(s.begin() + base,
                                                                   s.begin() + base + span,
                                                                   w.begin() + wbase))
                                                << set.name << " streaming n " << n << " offsets "
                                                << first << ", " << second;
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(BlockChromaVector, MatchesScalar) {
    const std::vector<Set> sets = VectorSets();
    if (sets.empty()) GTEST_SKIP() << "no vector kernels on this processor";
    const auto scalar = Scalar().blockChroma;
    ASSERT_NE(scalar, nullptr);
    const int sizes[][2] = {{2, 2}, {6, 4}, {26, 20}, {640, 480}};
    for (const Set& set : sets) {
        const auto vector = set.table->blockChroma;
        if (vector == nullptr) continue;
        std::mt19937 rng(9);
        for (SampleRule rule : kRules) {
            // Luma entries come under the four table rules only (the plan runner
            // gives the bicubic ones' bilinear twins).
            if (rule == SampleRule::kBilinearEdge || dewarping::IsBicubic(rule)) continue;
            const bool bilinear =
                rule != SampleRule::kNearestMarked && rule != SampleRule::kNearestRaw;
            for (const auto& size : sizes) {
                for (int blocks : RunLengths({129, 1000})) {
                    std::vector<std::int32_t> e[4];
                    for (auto& v : e) v.resize(2 * blocks);
                    for (int i = 0; i < 2 * blocks; ++i) {
                        e[0][i] = Entry(rng, size[0], bilinear);
                        e[1][i] = Entry(rng, size[1], bilinear);
                        e[2][i] = Entry(rng, size[0], bilinear);
                        e[3][i] = Entry(rng, size[1], bilinear);
                    }
                    std::vector<std::int32_t> wx(blocks + 4, 7), wy(wx), gx(wx), gy(wx);
                    scalar(rule, e[0].data(), e[1].data(), e[2].data(), e[3].data(), blocks,
                           size[0], size[1], wx.data(), wy.data());
                    vector(rule, e[0].data(), e[1].data(), e[2].data(), e[3].data(), blocks,
                           size[0], size[1], gx.data(), gy.data());
                    ASSERT_TRUE(wx == gx && wy == gy)
                        << set.name << " rule " << static_cast<int>(rule) << " blocks " << blocks;
                }
            }
        }
    }
}

}  // namespace
