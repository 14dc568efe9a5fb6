// The single-precision arc cosine and tangent (portable_math.h), step for
// step as x86-64 glibc 2.36 evaluates its acosf and tanf (every operation a
// single IEEE float or double operation, none fused), so that any machine
// gives x86-64's bits:
//
// - acos: fdlibm's float algorithm (asin's rational approximation around 0,
//   and around +-1 through sqrt((1 -+ x) / 2) with a split root);
// - tan: fdlibm's float kernel (its polynomial on [0, 0.6744], tan(pi/4 - x)
//   beyond, an accurate -1 / tan for odd multiples of pi / 2; glibc returns x
//   below 2^-13), after the double-precision reduction by pi / 2 of glibc's
//   sincosf (Arm's optimized routines): one product below 120, 96 bits of
//   4 / pi in integer arithmetic above.
//
// tests/lens/portable_math_test.cpp samples them against known results;
// tests/cross/portable_math_check.cpp compares every float with the C
// library's on x86-64, and scripts/test-arm64 the two machines' results.
//
// The fdlibm parts (their constants and structure) come by way of the float
// conversion by Ian Lance Taylor, Cygnus Support, under this notice:
//
// ====================================================
// Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//
// Developed at SunPro, a Sun Microsystems, Inc. business.
// Permission to use, copy, modify, and distribute this
// software is freely granted, provided that this notice
// is preserved.
// ====================================================
#include "lens/portable_math.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace dewarping {
namespace {

std::int32_t Bits(float x) {
    std::int32_t i;
    std::memcpy(&i, &x, sizeof i);
    return i;
}

float FromBits(std::int32_t i) {
    float x;
    std::memcpy(&x, &i, sizeof x);
    return x;
}

// x with the low 12 bits of its significand cleared: a head whose square
// and products with 12-bit numbers are exact.
float Head(float x) { return FromBits(Bits(x) & static_cast<std::int32_t>(0xfffff000u)); }

float QuietNaN() { return std::numeric_limits<float>::quiet_NaN(); }

// ---------------------------------------------------------------- acos

constexpr float kPi = 0x1.921fb4p+1f;
constexpr float kPio2Hi = 0x1.921fb4p+0f;
constexpr float kPio2Lo = 0x1.4442dp-24f;
// asin(x) = x + x^3 R(x^2), R = P / Q on [0, 0.5].
constexpr float kPs0 = 0x1.555556p-3f;
constexpr float kPs1 = -0x1.4d612p-2f;
constexpr float kPs2 = 0x1.9c155p-3f;
constexpr float kPs3 = -0x1.48228cp-5f;
constexpr float kPs4 = 0x1.9efe08p-11f;
constexpr float kPs5 = 0x1.23de1p-15f;
constexpr float kQs1 = -0x1.33a272p+1f;
constexpr float kQs2 = 0x1.02ae5ap+1f;
constexpr float kQs3 = -0x1.6066c2p-1f;
constexpr float kQs4 = 0x1.3b8c5cp-4f;

// z R(z), the rational part of asin's expansion (z = x^2).
float AsinRational(float z) {
    const float p = z * (kPs0 + z * (kPs1 + z * (kPs2 + z * (kPs3 + z * (kPs4 + z * kPs5)))));
    const float q = 1.0f + z * (kQs1 + z * (kQs2 + z * (kQs3 + z * kQs4)));
    return p / q;
}

// ---------------------------------------------------------------- tan

// pi / 4 in two parts.
constexpr float kPio4 = 0x1.921fb4p-1f;
constexpr float kPio4Lo = 0x1.4442dp-25f;
// tan(x) = x + T0 x^3 + T1 x^5 + ... on [0, 0.6744].
constexpr float kT[13] = {
    0x1.555556p-2f, 0x1.111112p-3f, 0x1.ba1ba2p-5f, 0x1.664f48p-6f,
    0x1.226e3ep-7f, 0x1.d6d22cp-9f, 0x1.7dbc9p-10f, 0x1.344d9p-11f,
    0x1.026f72p-12f, 0x1.47e88ap-14f, 0x1.2b80f4p-14f, -0x1.375cbep-16f,
    0x1.b2a708p-16f,
};

// tan(x + y) for |x + y| <= about pi / 4 (y the tail of a reduced argument),
// or -1 / tan(x + y) when odd is set.
float KernelTan(float x, float y, bool odd) {
    const std::int32_t hx = Bits(x);
    const std::int32_t ix = hx & 0x7fffffff;
    const int iy = odd ? -1 : 1;
    if (ix < 0x39000000) {  // |x| < 2^-13: tan x is x to within half an ulp
        if (!odd) return x;
        if (ix == 0) return 1.0f / std::fabs(x);
        return -1.0f / x;
    }
    const bool big = ix >= 0x3f2ca140;  // |x| >= 0.6744
    const float sign = hx < 0 ? -1.0f : 1.0f;
    if (big) {
        // tan(pi/4 - x) instead, from which tan(x) follows.
        if (hx < 0) {
            x = -x;
            y = -y;
        }
        const float z = kPio4 - x;
        const float w = kPio4Lo - y;
        x = z + w;
        y = 0.0f;
        if (std::fabs(x) < 0x1p-13f) {  // 2^-13
            const float t = static_cast<float>(2 * iy) * x;
            return static_cast<float>((hx < 0 ? -1 : 1) * iy) * (1.0f - t);
        }
    }
    const float z = x * x;
    float w = z * z;
    // x^5 (T1 + x^2 T2 + ...) as x^5 (T1 + x^4 T3 + ... + x^20 T11) plus
    // x^5 x^2 (T2 + x^4 T4 + ... + x^20 T12).
    float r = kT[1] + w * (kT[3] + w * (kT[5] + w * (kT[7] + w * (kT[9] + w * kT[11]))));
    float v = z * (kT[2] + w * (kT[4] + w * (kT[6] + w * (kT[8] + w * (kT[10] + w * kT[12])))));
    float s = z * x;
    r = y + z * (s * (r + v) + y);
    r += kT[0] * s;
    w = x + r;
    if (big) {
        v = static_cast<float>(iy);
        return sign * (v - 2.0f * (x - (w * w / (w + v) - r)));
    }
    if (!odd) return w;
    // -1 / (x + r) to within an ulp: w = x + r split into a head and a
    // tail, and the reciprocal's head corrected.
    const float zh = Head(w);
    v = r - (zh - x);  // zh + v = r + x
    const float a = -1.0f / w;
    const float t = Head(a);
    s = 1.0f + t * zh;
    return t + a * (s + t * v);
}

// The reduction of tan's argument: x minus the nearest multiple n of
// pi / 2, in double precision, as glibc's tanf takes it from its sincosf
// (the reduction of Arm's optimized routines).

constexpr double kHalfPiInv24 = 0x1.45f306dc9c883p+23;  // 2 / pi * 2^24
constexpr double kHalfPi = 0x1.921fb54442d18p+0;
constexpr double kPi63 = 0x1.921fb54442d18p-62;  // pi * 2^-63

// 4 / pi in 32-bit windows a byte apart (the bits of 2 / pi from the top,
// the first three windows padded with zeros).
constexpr std::uint32_t kInvPio4[24] = {
    0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44,
    0x6e4e4415, 0x4e441529, 0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1,
    0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0, 0x34ddc0db, 0xddc0db62,
    0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041,
};

// |x| < 120: x - n pi / 2 with n = round(x 2 / pi), the product rounded
// once (enough for these arguments).
double ReduceFast(double x, int& n) {
    const double r = x * kHalfPiInv24;
    n = (static_cast<std::int32_t>(r) + 0x800000) >> 24;
    return x - static_cast<double>(n) * kHalfPi;
}

// |x| >= 120 (bits xi, sign ignored): |x| 4 / pi as an exact 2.62 fixed-point
// number from 96 bits of 4 / pi, its integer part rounded off; the fraction
// times pi / 4 is |x| - n pi / 2, to about 33 bits.
double ReduceLarge(std::uint32_t xi, int& n) {
    const std::uint32_t* arr = &kInvPio4[(xi >> 26) & 15];
    const int shift = (xi >> 23) & 7;
    xi = ((xi & 0xffffff) | 0x800000) << shift;
    std::uint64_t res0 = static_cast<std::uint32_t>(xi * arr[0]);
    const std::uint64_t res1 = static_cast<std::uint64_t>(xi) * arr[4];
    const std::uint64_t res2 = static_cast<std::uint64_t>(xi) * arr[8];
    res0 = (res2 >> 32) | (res0 << 32);
    res0 += res1;
    const std::uint64_t q = (res0 + (std::uint64_t{1} << 61)) >> 62;
    res0 -= q << 62;
    n = static_cast<int>(q);
    return static_cast<double>(static_cast<std::int64_t>(res0)) * kPi63;
}
}  // namespace

float PortableAcosf(float x) {
    const std::int32_t hx = Bits(x);
    const std::int32_t ix = hx & 0x7fffffff;
    if (ix == 0x3f800000) {  // |x| = 1
        if (hx > 0) return 0.0f;
        return kPi + 2.0f * kPio2Lo;
    }
    if (ix > 0x3f800000) return QuietNaN();  // |x| > 1, or NaN
    if (ix < 0x3f000000) {                   // |x| < 0.5
        if (ix <= 0x23000000) return kPio2Hi + kPio2Lo;  // |x| < 2^-57
        const float r = AsinRational(x * x);
        return kPio2Hi - (x - (kPio2Lo - x * r));
    }
    if (hx < 0) {  // x < -0.5: pi - 2 asin(sqrt((1 + x) / 2))
        const float z = (1.0f + x) * 0.5f;
        const float s = std::sqrt(z);
        const float r = AsinRational(z);
        const float w = r * s - kPio2Lo;
        return kPi - 2.0f * (s + w);
    }
    // x > 0.5: 2 asin(sqrt((1 - x) / 2)), the root as head df plus tail c.
    const float z = (1.0f - x) * 0.5f;
    const float s = std::sqrt(z);
    const float df = Head(s);
    const float c = (z - df * df) / (s + df);
    const float r = AsinRational(z);
    const float w = r * s + c;
    return 2.0f * (df + w);
}

float PortableTanf(float x) {
    const std::uint32_t bits = static_cast<std::uint32_t>(Bits(x));
    const std::uint32_t ix = bits & 0x7fffffffu;
    if (ix <= 0x3f490fdau) return KernelTan(x, 0.0f, false);  // |x| <= about pi / 4
    if (ix >= 0x7f800000u) return QuietNaN();                 // inf or NaN
    int n;
    double r;
    if (((bits >> 20) & 0x7ff) < 0x42f) {  // |x| < 120
        r = ReduceFast(static_cast<double>(x), n);
    } else {
        r = ReduceLarge(bits, n);
        if (bits >> 31) r = -r;  // tan is odd; n's parity is -n's
    }
    const float y0 = static_cast<float>(r);
    const float y1 = static_cast<float>(r - static_cast<double>(y0));
    return KernelTan(y0, y1, (n & 1) != 0);
}

}  // namespace dewarping
