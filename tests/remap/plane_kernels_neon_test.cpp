// The NEON plane kernels against the scalar ones, byte for byte: every
// sampling rule on 1- and 2-byte planes with padded rows, tiny and odd sizes
// behind guard pages (before and after), entries of every regime (inside,
// edges, outside, the no-source pair, any value), runs wholly inside the
// plane and such runs with one entry just beyond, span lengths around the
// block of eight with marker bytes around the span; and the default choice.
// (The YUV -> RGB rows and the block chroma entries have no NEON variant
// yet: they run the scalar kernels on aarch64.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "remap/plane_kernels.h"
#include "support/guarded_buffer.h"

namespace {

using dewarping::KernelIsa;
using dewarping::PlaneSampler;
using dewarping::SampleRule;
using dewarping_test::GuardedBuffer;

constexpr int kMargin = 24;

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
        case 0: return lo;
        case 1: return hi;
        default: return lo + static_cast<std::int32_t>(rng() % static_cast<unsigned>(hi - lo + 1));
    }
}

using Case = std::tuple<SampleRule, int>;  // rule, bytes per pixel

class PlaneSamplerNeon : public testing::TestWithParam<Case> {};

TEST_P(PlaneSamplerNeon, MatchesScalar) {
    if (!dewarping::CpuHasNeon()) GTEST_SKIP() << "not an aarch64 build";
    const auto [rule, bpp] = GetParam();
    const PlaneSampler scalar = dewarping::PickPlaneSampler(rule, bpp, KernelIsa::kScalar);
    const PlaneSampler neon = dewarping::PickPlaneSampler(rule, bpp, KernelIsa::kNeon);
    ASSERT_NE(neon, nullptr);
    ASSERT_NE(neon, scalar);
    const bool bilinear = rule != SampleRule::kNearestMarked && rule != SampleRule::kNearestRaw;
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 2}, {2, 5}, {5, 7}, {17, 9}, {64, 48}, {333, 5}};
    const int lengths[] = {0, 1, 7, 8, 9, 16, 17, 64, 257};
    std::uint32_t seed = static_cast<std::uint32_t>(static_cast<int>(rule) * 10 + bpp);
    for (const auto& size : sizes) {
        for (bool guardBefore : {false, true}) {
            const int w = size[0], h = size[1], pad = 3;
            const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(w) * bpp + pad;
            GuardedBuffer plane((h - 1) * stride + w * bpp, guardBefore);
            std::mt19937 rng(seed++);
            for (std::size_t i = 0; i < plane.size(); ++i) plane.data()[i] = static_cast<std::uint8_t>(rng());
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
                            case 0: xs[at] = -1; break;
                            case 1: xs[at] = (w - 1) * unit; break;
                            case 2:  // in row 0 beside the black corner
                                xs[at] = 0;
                                ys[at] = unit - 1;
                                break;
                            default: ys[at] = (h - 1) * unit; break;
                        }
                    }
                    const std::size_t bytes = static_cast<std::size_t>(n) * bpp;
                    std::vector<std::uint8_t> want(bytes + 2 * kMargin, 0xA5), got(want);
                    scalar(p, xs.data(), ys.data(), n, want.data() + kMargin);
                    neon(p, xs.data(), ys.data(), n, got.data() + kMargin);
                    ASSERT_TRUE(got == want) << "plane " << w << "x" << h << " n " << n
                                             << " regime " << static_cast<int>(regime);
                }
            }
        }
    }
}

const SampleRule kRules[] = {SampleRule::kNearestMarked, SampleRule::kNearestRaw,
                             SampleRule::kBilinearClamped, SampleRule::kBilinearInset,
                             SampleRule::kBilinearEdge};

INSTANTIATE_TEST_SUITE_P(RulesAndSizes, PlaneSamplerNeon,
                         testing::Combine(testing::ValuesIn(kRules), testing::Values(1, 2)),
                         [](const testing::TestParamInfo<Case>& p) {
                             return "Rule" + std::to_string(static_cast<int>(std::get<0>(p.param))) +
                                    "Bpp" + std::to_string(std::get<1>(p.param));
                         });

// On aarch64 every rule and plane layout picks its NEON sampler by default.
TEST(PlaneSamplerChoice, BestIsNeonOnAarch64) {
    for (SampleRule rule : kRules) {
        for (int bpp : {1, 2}) {
            const PlaneSampler neon = dewarping::PickPlaneSampler(rule, bpp, KernelIsa::kNeon);
            if (!dewarping::CpuHasNeon()) {
                EXPECT_EQ(neon, nullptr);
                continue;
            }
            EXPECT_NE(neon, nullptr);
            EXPECT_EQ(dewarping::PickPlaneSampler(rule, bpp), neon);
        }
    }
}

}  // namespace
