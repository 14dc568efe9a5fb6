// The library's float acos and tan (lens/portable_math.h): x86-64 glibc's
// results, bit for bit, on any machine. The exhaustive comparison over all
// 2^32 floats is tests/cross/portable_math_check.cpp (scripts/test-arm64);
// these are its fast samples.
#include "lens/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dewarping {
namespace {

std::uint32_t Bits(float x) {
    std::uint32_t i;
    std::memcpy(&i, &x, sizeof i);
    return i;
}

float FromBits(std::uint32_t i) {
    float x;
    std::memcpy(&x, &i, sizeof x);
    return x;
}

// Steps between two finite floats (adjacent floats are 1 apart, +0 and -0 0).
std::int64_t UlpDistance(float a, float b) {
    auto ordered = [](float x) {
        const std::int64_t i = Bits(x) & 0x7fffffffu;
        return (Bits(x) >> 31) ? -i : i;
    };
    return std::llabs(ordered(a) - ordered(b));
}

struct Known {
    std::uint32_t input, result;
};

// x86-64 glibc 2.36's acosf and tanf. The first few of each are arguments
// aarch64's glibc rounds one step away.
constexpr Known kAcos[] = {
    {0x3e331864, 0x3fb28f2e}, {0x3e538b6d, 0x3fae6d54}, {0xbe6967de, 0x3fe67f12},
    {0x3f800000, 0x00000000},  // 1
    {0xbf800000, 0x40490fdb},  // -1: pi
    {0x00000000, 0x3fc90fdb},  // 0: pi / 2
    {0x80000000, 0x3fc90fdb},  // -0
    {0x00000001, 0x3fc90fdb},  // the least subnormal
    {0x23000000, 0x3fc90fdb},  // 2^-57
    {0x3effffff, 0x3f860a92},  // below 0.5, the last of the central range
    {0x3f000000, 0x3f860a92},  // 0.5
    {0xbf000000, 0x40060a92},  // -0.5
    {0x3f7fffff, 0x39b504f3},  // the float below 1
    {0xbf7fffff, 0x40490a32},  // the float above -1
};

constexpr Known kTan[] = {
    {0x3d69093a, 0x3d6949ae}, {0x3d9a345a, 0x3d9a7f20}, {0x3dad9217, 0x3dadfcc8},
    {0x00000000, 0x00000000},  // 0
    {0x80000000, 0x80000000},  // -0
    {0x00000001, 0x00000001},  // the least subnormal
    {0x38ffffff, 0x38ffffff},  // below 2^-13: x
    {0x39000000, 0x39000000},  // 2^-13
    {0x3f2ca140, 0x3f4ca13c},  // 0.6744: tan(pi/4 - x) from here
    {0x3f490fda, 0x3f7fffff},  // below pi / 4, no reduction
    {0x3f490fdb, 0x3f800000},  // pi / 4, reduced
    {0x3fc90fda, 0x4b4a1bd9},  // below pi / 2
    {0x3fc90fdb, 0xcbae8a4b},  // pi / 2 rounded up
    {0xbfc90fdb, 0x4bae8a4b},
    {0x40490fdb, 0x33bbbd2e},  // pi
    {0x42efffff, 0x3f368e7a},  // below 120, the last of the short reduction
    {0x42f00000, 0x3f368f3b},  // 120: the long reduction
    {0x4e800000, 0xbf48e1e1},  // 2^30
    {0x5f000000, 0x42a97a87},  // 2^63
    {0x7149f2ca, 0x3fa5943b},  // 1e30
    {0x7f7fffff, 0xbf1c9eca},  // the largest float
    {0xff7fffff, 0x3f1c9eca},
};

TEST(PortableMath, KnownResultsOfX8664Glibc) {
    for (const Known& k : kAcos) {
        EXPECT_EQ(Bits(PortableAcosf(FromBits(k.input))), k.result)
            << std::hex << "acos of " << k.input;
    }
    for (const Known& k : kTan) {
        EXPECT_EQ(Bits(PortableTanf(FromBits(k.input))), k.result)
            << std::hex << "tan of " << k.input;
    }
}

TEST(PortableMath, NaNOutsideTheDomain) {
    const float inf = HUGE_VALF;
    const float nan = std::nanf("");
    for (const float x : {std::nextafter(1.0f, 2.0f), -std::nextafter(1.0f, 2.0f), 2.0f, inf, -inf, nan}) {
        EXPECT_TRUE(std::isnan(PortableAcosf(x))) << x;
    }
    for (const float x : {inf, -inf, nan}) EXPECT_TRUE(std::isnan(PortableTanf(x))) << x;
}

// Every 65537th float pattern, and all floats of the windows where the
// algorithms change branches or the results grow fast.
std::vector<std::uint32_t> SampleInputs() {
    std::vector<std::uint32_t> inputs;
    for (std::uint64_t i = 0; i < (std::uint64_t{1} << 32); i += 65537) {
        inputs.push_back(static_cast<std::uint32_t>(i));
    }
    for (const std::uint32_t centre : {0x3f000000u, 0x3f800000u, 0x3f2ca140u, 0x3f490fdbu, 0x3fc90fdbu,
                                       0x40490fdbu, 0x42f00000u, 0x39000000u}) {
        for (std::uint32_t d = 0; d < 4096; ++d) {
            inputs.push_back(centre - 2048 + d);
            inputs.push_back((centre - 2048 + d) | 0x80000000u);
        }
    }
    return inputs;
}

// Within a step of the double-precision functions rounded to float, on any
// machine (an independent check of the algorithms' accuracy).
TEST(PortableMath, WithinAStepOfTheDoublePrecisionFunctions) {
    int checked = 0;
    for (const std::uint32_t input : SampleInputs()) {
        const float x = FromBits(input);
        if (!std::isfinite(x)) continue;
        if (std::fabs(x) <= 1.0f) {
            const float want = static_cast<float>(std::acos(static_cast<double>(x)));
            ASSERT_LE(UlpDistance(PortableAcosf(x), want), 1) << std::hex << "acos of " << input;
        }
        const float want = static_cast<float>(std::tan(static_cast<double>(x)));
        ASSERT_LE(UlpDistance(PortableTanf(x), want), 1) << std::hex << "tan of " << input;
        ++checked;
    }
    EXPECT_GT(checked, 60000);
}

// The C library's own, where that is the reference.
TEST(PortableMath, SameAsTheCLibraryOnX8664Glibc) {
#if defined(__x86_64__) && defined(__GLIBC__)
    for (const std::uint32_t input : SampleInputs()) {
        const float x = FromBits(input);
        const float acos = ::acosf(x);
        const float tan = ::tanf(x);
        if (std::isnan(acos)) {
            EXPECT_TRUE(std::isnan(PortableAcosf(x))) << std::hex << input;
        } else {
            ASSERT_EQ(Bits(PortableAcosf(x)), Bits(acos)) << std::hex << "acos of " << input;
        }
        if (std::isnan(tan)) {
            EXPECT_TRUE(std::isnan(PortableTanf(x))) << std::hex << input;
        } else {
            ASSERT_EQ(Bits(PortableTanf(x)), Bits(tan)) << std::hex << "tan of " << input;
        }
    }
#else
    GTEST_SKIP() << "the C library here is not x86-64 glibc";
#endif
}

}  // namespace
}  // namespace dewarping
