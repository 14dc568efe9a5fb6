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

#include <cmath>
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

// ---------------------------------------------------------------- sin, cos

// x86-64 glibc 2.36's sin and cos (the IBM Accurate Mathematical Library's
// s_sin.c, which glibc selects in its build for processors with fused
// multiply-adds: every fma below is one the compiler formed there, each
// other operation a single IEEE double operation), and its __branred for
// |x| >= 105414350.

constexpr double kS1 = -0x1.5555555555555p-3;
constexpr double kS2 = 0x1.1111111110ECEp-7;
constexpr double kS3 = -0x1.A01A019DB08B8p-13;
constexpr double kS4 = 0x1.71DE27B9A7ED9p-19;
constexpr double kS5 = -0x1.ADDFFC2FCDF59p-26;
constexpr double kBig = 0x1.8p45;
constexpr double kHp0 = 0x1.921FB54442D18p0;
constexpr double kHp1 = 0x1.1A62633145C07p-54;
constexpr double kMp1 = 0x1.921FB58p0;
constexpr double kMp2 = -0x1.DDE973Cp-27;
constexpr double kPp3 = -0x1.CB3B398p-55;
constexpr double kPp4 = -0x1.d747f23e32ed7p-83;
constexpr double kHpInv = 0x1.45F306DC9C883p-1;
constexpr double kToInt = 0x1.8p52;
constexpr double kSn3 = -1.66666666666664880952546298448555E-01;
constexpr double kSn5 = 8.33333214285722277379541354343671E-03;
constexpr double kCs2 = 4.99999999999999999999950396842453E-01;
constexpr double kCs4 = -4.16666666666664434524222570944589E-02;
constexpr double kCs6 = 1.38888874007937613028114285595617E-03;

// sin, cos and their tails at k / 128, k = 0 ... 109 (glibc's __sincostab).
constexpr double kSinCosTable[110][4] = {
    {0x0p+0, 0x0p+0, 0x1p+0, 0x0p+0},
    {0x1.fffeaaaaeeeefp-8, -0x1.e45e2ec67b77cp-62, 0x1.fffc000155552p-1, 0x1.f4a01a0196daep-55},
    {0x1.fffaaaaeeeed5p-7, -0x1.2ab639a9f0777p-63, 0x1.fff000155549fp-1, 0x1.28a28a03a5ef3p-55},
    {0x1.7ff7001033255p-6, 0x1.efe2b51527336p-64, 0x1.ffdc006bff7e6p-1, 0x1.ae6dae86977bdp-55},
    {0x1.ffeaaaeeee86fp-6, -0x1.cd406fb224ae2p-60, 0x1.ffc00155527d3p-1, -0x1.3b54492d89b5bp-55},
    {0x1.3feb2b12d45d5p-5, 0x1.4ec54203d1c11p-60, 0x1.ff9c03414a7bap-1, 0x1.991f4be6c59bfp-57},
    {0x1.7fdc01032fba9p-5, -0x1.599bdf46e997ap-59, 0x1.ff7006bfdf99fp-1, -0x1.8b3b560648d5fp-56},
    {0x1.bfc6d78586dacp-5, 0x1.8e4fd03dbf236p-62, 0x1.ff3c0c8103a31p-1, 0x1.4856dbddc0e66p-56},
    {0x1.ffaaaeeed4edbp-5, -0x1.2d16d32684b69p-59, 0x1.ff0015549f4d3p-1, 0x1.328387b99426fp-55},
    {0x1.1fc343d808befp-4, -0x1.f3d32e6f3be4fp-58, 0x1.febc222a8ef9fp-1, 0x1.7934934f54c77p-58},
    {0x1.3facb12d1755bp-4, -0x1.921915299468cp-58, 0x1.fe7034129ef6fp-1, -0x1.cbf4337c96f97p-57},
    {0x1.5f911fd10b737p-4, -0x1.0184f02be9102p-58, 0x1.fe1c4c3c873ebp-1, -0x1.5a9c9057c4a02p-60},
    {0x1.7f701032550e4p-4, 0x1.afc2d1800501ap-60, 0x1.fdc06bf7e6b9bp-1, 0x1.31902b535f8dbp-55},
    {0x1.9f4902d55d1f9p-4, 0x1.2696d7eac1dc1p-58, 0x1.fd5c94b43ep-1, -0x1.2e768cb4f92f9p-57},
    {0x1.bf1b78568391dp-4, 0x1.e91841dea4cc8p-58, 0x1.fcf0c800e99b1p-1, 0x1.ea3d786d186acp-57},
    {0x1.dee6f16c1cce6p-4, -0x1.50f8e2fb71673p-59, 0x1.fc7d078d1bc88p-1, 0x1.075d2447db685p-55},
    {0x1.feaaeee86ee36p-4, -0x1.afcb2bcc6f03bp-59, 0x1.fc015527d5bd3p-1, 0x1.b68f35094efb8p-55},
    {0x1.0f3378ddd71d1p-3, 0x1.d8468724f0f9ep-57, 0x1.fb7db2bfe0695p-1, 0x1.21dadf4f65ab1p-55},
    {0x1.1f0d3d7afceafp-3, -0x1.6ef95099769a5p-57, 0x1.faf22263c4bd3p-1, -0x1.52ace133a2769p-58},
    {0x1.2ee285e4ab88fp-3, -0x1.e4d0f05dee058p-57, 0x1.fa5ea641c36f2p-1, 0x1.04da6ed17cc7cp-59},
    {0x1.3eb312c5d66cbp-3, 0x1.47d666b66cb91p-57, 0x1.f9c340a7cc428p-1, 0x1.c5b6b063b7462p-55},
    {0x1.4e7ea4dc5f27bp-3, 0x1.949db2ac072fcp-58, 0x1.f91ff40374d01p-1, -0x1.7d03f4d3a9e4cp-57},
    {0x1.5e44fcfa126f3p-3, -0x1.6f443063f89b6p-57, 0x1.f874c2e1eecf6p-1, -0x1.c6514e1332b16p-55},
    {0x1.6e05dc05a4d4cp-3, -0x1.32c5c8b81c94p-66, 0x1.f7c1afeffde24p-1, -0x1.8f55bc47540b1p-56},
    {0x1.7dc102fbaf2b5p-3, 0x1.5ab50e23c97c3p-59, 0x1.f706bdf9ece1cp-1, -0x1.698c80c36dcb4p-55},
    {0x1.8d7632efaa944p-3, -0x1.20fa262cbb953p-57, 0x1.f643efeb82acdp-1, 0x1.6b00ac1fe28acp-56},
    {0x1.9d252d0cec312p-3, 0x1.9c43d80b1137dp-58, 0x1.f57948cff6797p-1, 0x1.e3a0d3e03b1d5p-57},
    {0x1.accdb297a0765p-3, -0x1.9883b57d6cdebp-58, 0x1.f4a6cbd1e3a79p-1, 0x1.13df0edaebb57p-55},
    {0x1.bc6f84edc6199p-3, 0x1.9c1a56a7b0cabp-57, 0x1.f3cc7c3b3d16ep-1, -0x1.21a3ad28a3494p-57},
    {0x1.cc0a6588289a3p-3, -0x1.868d09bc87c6bp-57, 0x1.f2ea5d753ffedp-1, 0x1.cc4215f56d583p-55},
    {0x1.db9e15fb5a5dp-3, -0x1.32e20d6cc6fc2p-57, 0x1.f20073086649fp-1, 0x1.b940416c1984bp-56},
    {0x1.eb2a57f8ae5a3p-3, -0x1.0be06af572cebp-57, 0x1.f10ec09c5873bp-1, 0x1.d9072762c1283p-55},
    {0x1.faaeed4f31577p-3, -0x1.15d88508e32b8p-57, 0x1.f01549f7deea1p-1, 0x1.d3c1e99e5cafdp-55},
    {0x1.0515cbf65155cp-2, -0x1.9b8c29dfd8ec8p-56, 0x1.ef141300d2f26p-1, -0x1.2aa1b08ded372p-55},
    {0x1.0cd00cef36436p-2, -0x1.9fb0a0c93e2b5p-56, 0x1.ee0b1fbc0f11cp-1, -0x1.bfd2380bbc3b1p-59},
    {0x1.14861aa94ddebp-2, -0x1.be881b5b615a4p-57, 0x1.ecfa744d5efa1p-1, -0x1.56d0a4af541dp-58},
    {0x1.1c37d64c6b876p-2, 0x1.46076fe0dcff5p-56, 0x1.ebe214f76efa8p-1, -0x1.02f9f12ba543ep-55},
    {0x1.23e52111aaf36p-2, -0x1.4f080334eff18p-56, 0x1.eac2061bbaf4fp-1, 0x1.2c1d53e94658dp-57},
    {0x1.2b8ddc43eb49fp-2, 0x1.1553899f2d807p-57, 0x1.e99a4c3a7cd83p-1, -0x1.2264b1bc53ce8p-55},
    {0x1.3331e94049f87p-2, 0x1.e0cb6b40c302cp-56, 0x1.e86aebf29a9edp-1, 0x1.9397afdbb58a7p-55},
    {0x1.3ad129769d3d8p-2, 0x1.03d5504878398p-63, 0x1.e733ea0193d4p-1, -0x1.6428b3546ce13p-55},
    {0x1.426b7e69ee697p-2, -0x1.f09c75705c59fp-56, 0x1.e5f54b436e9dp-1, 0x1.7eb0fd02fc8bcp-55},
    {0x1.4a00c9b0f3d2p-2, 0x1.823ba6bb08eadp-56, 0x1.e4af14b2a449cp-1, -0x1.68ca02e8a6833p-55},
    {0x1.5190ecf68a77ap-2, 0x1.b357155eef0f3p-56, 0x1.e3614b680d6a5p-1, -0x1.27793aa015237p-56},
    {0x1.591bc9fa2f597p-2, 0x1.7c74bac3fe0cbp-57, 0x1.e20bf49acd6c1p-1, -0x1.660aec7ef636cp-58},
    {0x1.60a1429078775p-2, 0x1.b1fd80ba89133p-58, 0x1.e0af15a03dbcep-1, 0x1.fe8e702771ae6p-58},
    {0x1.682138a38d7f7p-2, -0x1.d889202444aadp-56, 0x1.df4ab3ebd875ep-1, -0x1.e2d8a7e6736c4p-55},
    {0x1.6f9b8e33a0255p-2, 0x1.42bc14ee9da0dp-56, 0x1.ddded50f228d6p-1, -0x1.e80c8d42ba2bfp-57},
    {0x1.7710255764214p-2, -0x1.6ead7314bb6cep-57, 0x1.dc6b7eb995912p-1, 0x1.4b364776dcd35p-58},
    {0x1.7e7ee03c86d4ep-2, -0x1.b63bcdabf5af2p-56, 0x1.daf0b6b888e83p-1, 0x1.a249e2b5e5ceap-55},
    {0x1.85e7a12826949p-2, 0x1.8a40e9b5facep-56, 0x1.d96e82f71a9dcp-1, 0x1.ff61bd5d2039dp-55},
    {0x1.8d4a4a774992fp-2, 0x1.44a02ea766326p-56, 0x1.d7e4e97e17b4ap-1, -0x1.3b770352bed94p-57},
    {0x1.94a6be9f546c5p-2, -0x1.69ce13e683f58p-56, 0x1.d653f073e404p-1, -0x1.76236434bec37p-55},
    {0x1.9bfce02e8051p-2, 0x1.09e39a320b0a4p-56, 0x1.d4bb9e1c619ep-1, 0x1.f34bb77858f61p-55},
    {0x1.a34c91cc50ccap-2, -0x1.a310e3b50cecdp-58, 0x1.d31bf8d8d7c06p-1, 0x1.e60dd3089cbddp-56},
    {0x1.aa95b63a09277p-2, -0x1.6293eb13c0381p-57, 0x1.d1750727d94fp-1, 0x1.0d52b1ec1a48ep-55},
    {0x1.b1d8305321617p-2, -0x1.ae242cb99f519p-56, 0x1.cfc6cfa52ad9fp-1, 0x1.8b5b5508f2a0dp-55},
    {0x1.b913e30dbac43p-2, -0x1.e38ad2f6c3ff1p-56, 0x1.ce115909a82e5p-1, 0x1.1f139bb31109ap-55},
    {0x1.c048b17b140a3p-2, 0x1.19fe6757e9fa7p-57, 0x1.cc54aa2b2972ep-1, 0x1.4ee162ba83a98p-57},
    {0x1.c7767ec7fd19ep-2, -0x1.eb14d1a3d5826p-58, 0x1.ca90c9fc67d0bp-1, -0x1.46a81485e3462p-57},
    {0x1.ce9d2e3d4a51fp-2, -0x1.2fc8a12dae298p-57, 0x1.c8c5bf8ce1a84p-1, 0x1.ab3d1a1590123p-56},
    {0x1.d5bca34047661p-2, 0x1.28a44a75fc29cp-56, 0x1.c6f39208be53bp-1, -0x1.741dbfbaadb42p-55},
    {0x1.dcd4c15329c9ap-2, 0x1.0d4c6e171fd9ap-56, 0x1.c51a48b8b175ep-1, -0x1.1bbb43b9aa88p-57},
    {0x1.e3e56c1582a69p-2, -0x1.0a4821099f88fp-58, 0x1.c339eb01ddd81p-1, -0x1.caaf5ee82c5cp-55},
    {0x1.eaee8744b05fp-2, -0x1.789b43c9b027dp-58, 0x1.c1528065b7d5p-1, -0x1.892111312e828p-55},
    {0x1.f1eff6bc4f97bp-2, 0x1.17212f8a7525cp-56, 0x1.bf641081e7536p-1, 0x1.b7bd71628a9a1p-55},
    {0x1.f8e99e76abc97p-2, 0x1.9d950af2d00a3p-58, 0x1.bd6ea310294f5p-1, 0x1.31bbcc88c109dp-56},
    {0x1.ffdb628d2f57ap-2, 0x1.f4a992e905b6ap-57, 0x1.bb723fe630f32p-1, 0x1.72bd2452d0a39p-56},
    {0x1.0362939c69955p-1, -0x1.2d8cd78397b01p-55, 0x1.b96eeef58840ep-1, 0x1.45a3cc78fadep-58},
    {0x1.06d3686946e5bp-1, 0x1.3f5ae4538ff1bp-55, 0x1.b764b84b704c2p-1, -0x1.f5848c21b389bp-55},
    {0x1.0a4021e9e1001p-1, -0x1.6f643a13914f6p-55, 0x1.b553a410c104ep-1, 0x1.8ff7947027a16p-58},
    {0x1.0da8b26b5672ep-1, -0x1.a58def0bee909p-55, 0x1.b33bba89c8948p-1, 0x1.ea6a51d1f6ca9p-55},
    {0x1.110d0c4b69c3bp-1, 0x1.d918998809981p-55, 0x1.b11d04162a4c6p-1, 0x1.1dd561efbc0c2p-56},
    {0x1.146d21f8b7f82p-1, 0x1.bf9535e2739a8p-56, 0x1.aef78930bd275p-1, -0x1.f836279746f94p-56},
    {0x1.17c8e5f2eedbp-1, 0x1.35e57102e2488p-57, 0x1.accb526f69de5p-1, 0x1.8fb6a8dd6b6ccp-55},
    {0x1.1b204acb02fddp-1, -0x1.f190c70cbb5ffp-58, 0x1.aa98688308913p-1, -0x1.b83d607cd507p-63},
    {0x1.1e7343236574cp-1, 0x1.22a3fa4f41d5ap-56, 0x1.a85ed4373e02dp-1, 0x1.9be06385ec792p-57},
    {0x1.21c1c1b0394cfp-1, 0x1.e5b324b23aa31p-58, 0x1.a61e9e72586afp-1, 0x1.58330e2fd453fp-55},
    {0x1.250bb93788bbbp-1, 0x1.ea3d02457bccep-56, 0x1.a3d7d0352bdcfp-1, -0x1.68dbaeca19669p-55},
    {0x1.28511c917a067p-1, -0x1.01df1d9a16b7p-55, 0x1.a18a729aee445p-1, 0x1.95e25736c0358p-60},
    {0x1.2b91dea88421ep-1, -0x1.fa371db216abp-55, 0x1.9f368ed912f85p-1, -0x1.1d200c5791606p-55},
    {0x1.2ecdf279a3082p-1, 0x1.d3557e0e7e37ep-55, 0x1.9cdc2e3f25e5cp-1, 0x1.3f99112993f62p-55},
    {0x1.32054b148bc4fp-1, 0x1.f6b42095a135bp-55, 0x1.9a7b5a36a6514p-1, 0x1.722cfcc9fa7a9p-55},
    {0x1.3537db9be0367p-1, 0x1.b327e7af040fp-57, 0x1.98141c42e131p-1, 0x1.d1ff80488f08dp-55},
    {0x1.386597456282bp-1, -0x1.10fada93b07a8p-56, 0x1.95a67e00cb1fdp-1, -0x1.0befda21f862dp-55},
    {0x1.3b8e715a2840ap-1, -0x1.97653a7d2f07bp-56, 0x1.93328926d9e92p-1, -0x1.bb77003600cdap-55},
    {0x1.3eb25d36cd53ap-1, -0x1.be570e1570fcp-58, 0x1.90b84784ddaf7p-1, -0x1.0feb10ab93b87p-56},
    {0x1.41d14e4ba679p-1, 0x1.4608fd287ecf5p-55, 0x1.8e37c303d9ad1p-1, -0x1.463a4b53d4bf8p-57},
    {0x1.44eb381cf386bp-1, -0x1.3ed6c1e6a5505p-55, 0x1.8bb105a5dc9p-1, 0x1.863e03e9474c1p-55},
    {0x1.48000e431159fp-1, -0x1.b194a7463ed1p-55, 0x1.89241985d871fp-1, 0x1.c48d9c413ed84p-55},
    {0x1.4b0fc46aab761p-1, 0x1.0da05738cc59ap-61, 0x1.869108d77a6c6p-1, 0x1.338ffe2bfe9ddp-56},
    {0x1.4e1a4e54ed51bp-1, -0x1.a492f89b7c76ap-55, 0x1.83f7dde701cap-1, -0x1.152cf609bc6e8p-59},
    {0x1.511f9fd7b351cp-1, -0x1.5c0e861c48831p-55, 0x1.8158a31916d5dp-1, -0x1.de8b90b8228dep-57},
    {0x1.541facddbb724p-1, 0x1.232c28520d391p-56, 0x1.7eb362eaa1488p-1, 0x1.a1d65a4a5959fp-58},
    {0x1.571a6966d59b3p-1, 0x1.c843b4d0fb198p-58, 0x1.7c0827f09e54fp-1, -0x1.c73d6d72aee68p-57},
    {0x1.5a0fc98813a12p-1, -0x1.d82e2b7d4227bp-55, 0x1.7956fcd7f6543p-1, -0x1.ab276e9d45ae4p-55},
    {0x1.5cffc16bf8f0dp-1, 0x1.96cb370eb578ap-55, 0x1.769fec655211fp-1, -0x1.827d5cf8c68c5p-57},
    {0x1.5fea4552a9e57p-1, 0x1.0b6cef7ee20b7p-55, 0x1.73e30174efba1p-1, -0x1.5d3ae3d94ad5fp-57},
    {0x1.62cf49921ac79p-1, -0x1.edd9855b6241ap-55, 0x1.712046fa77678p-1, 0x1.425b0a5029c81p-55},
    {0x1.65aec2963e755p-1, 0x1.126f96b71053cp-55, 0x1.6e57c800cf55ep-1, 0x1.60286dedbd0a6p-55},
    {0x1.6888a4e134b2fp-1, -0x1.6b7d37644d5e6p-55, 0x1.6b898fa9efb5dp-1, 0x1.15ac786ccf4b2p-56},
    {0x1.6b5ce50b7821ap-1, -0x1.5d5158f702e0fp-57, 0x1.68b5a92eb6253p-1, -0x1.9a91ad985f89cp-55},
    {0x1.6e2b77c40bde1p-1, -0x1.0e729857fad53p-56, 0x1.65dc1fdeb8cbap-1, -0x1.97c1b47337c77p-58},
    {0x1.70f451d0a8c4p-1, 0x1.97ede3885770dp-57, 0x1.62fcff20191c7p-1, 0x1.d9143895756efp-57},
    {0x1.73b7680dea578p-1, -0x1.2248306dc12a2p-56, 0x1.6018526f563dfp-1, 0x1.46ca5e0e432dp-55},
    {0x1.7674af6f7b524p-1, 0x1.e9d3f94ac84a8p-56, 0x1.5d2e255f1f17ap-1, 0x1.0314104c8892bp-55},
    {0x1.792c1d0041d52p-1, -0x1.abf05eeb354ebp-55, 0x1.5a3e839824077p-1, 0x1.428aa2759be62p-55},
    {0x1.7bdda5e28b3c2p-1, 0x1.ad1197ccd0393p-59, 0x1.574978d8e83f2p-1, 0x1.f4714af282d23p-55},
    {0x1.7e893f5037959p-1, 0x1.0eefbaa650c4cp-55, 0x1.544f10f592ca5p-1, -0x1.e7ae8e6c7a62fp-55},
    {0x1.812ede9ae4ba4p-1, -0x1.7830adf402ddap-55, 0x1.514f57d7bf3dap-1, 0x1.47a108073c259p-56},
};

std::uint64_t Bits64(double x) {
    std::uint64_t i;
    std::memcpy(&i, &x, sizeof i);
    return i;
}

double FromBits64(std::uint64_t i) {
    double x;
    std::memcpy(&x, &i, sizeof x);
    return x;
}

std::int32_t HighWord(double x) { return static_cast<std::int32_t>(Bits64(x) >> 32); }
std::int32_t LowWord(double x) { return static_cast<std::int32_t>(Bits64(x) & 0xffffffffu); }

// sin(x + dx) by its Taylor series, for |x| < 0.126.
double TaylorSin(double xx, double x, double dx) {
    const double p = std::fma(xx, std::fma(xx, std::fma(xx, std::fma(xx, kS5, kS4), kS3), kS2), kS1);
    const double t = std::fma(xx, std::fma(p, x, -(0.5 * dx)), dx);
    return x + t;
}

// cos(x + dx): the table at the nearest k / 128, and sin and cos of the rest.
double DoCos(double x, double dx) {
    if (x < 0) dx = -dx;
    const double u = kBig + std::fabs(x);
    x = std::fabs(x) - (u - kBig) + dx;
    const double xx = x * x;
    const double s = std::fma(x * xx, std::fma(xx, kSn5, kSn3), x);
    const double c = xx * std::fma(xx, std::fma(xx, kCs6, kCs4), kCs2);
    const double* row = kSinCosTable[LowWord(u)];
    const double sn = row[0], ssn = row[1], cs = row[2], ccs = row[3];
    double cor = std::fma(-s, ssn, ccs);
    cor = std::fma(-c, cs, cor);
    cor = std::fma(-s, sn, cor);
    return cs + cor;
}

// sin(x + dx), in the same way.
double DoSin(double x, double dx) {
    const double xold = x;
    if (std::fabs(x) < 0.126) return TaylorSin(x * x, x, dx);
    if (x <= 0) dx = -dx;
    const double u = kBig + std::fabs(x);
    x = std::fabs(x) - (u - kBig);
    const double xx = x * x;
    const double s = x + std::fma(x * xx, std::fma(xx, kSn5, kSn3), dx);
    const double c = std::fma(x, dx, xx * std::fma(xx, std::fma(xx, kCs6, kCs4), kCs2));
    const double* row = kSinCosTable[LowWord(u)];
    const double sn = row[0], ssn = row[1], cs = row[2], ccs = row[3];
    double cor = std::fma(s, ccs, ssn);
    cor = std::fma(-c, sn, cor);
    cor = std::fma(s, cs, cor);
    return std::copysign(sn + cor, xold);
}

// x - n pi / 2 as a + da for |x| < 105414350; returns n mod 4.
int ReduceSinCos(double x, double& a, double& da) {
    const double t = std::fma(x, kHpInv, kToInt);
    const double xn = t - kToInt;
    const double y = std::fma(-xn, kMp2, std::fma(-xn, kMp1, x));
    const int n = LowWord(t) & 3;
    const double t2 = std::fma(-xn, kPp3, y);
    double db = std::fma(-xn, kPp3, y - t2);
    const double b = std::fma(-xn, kPp4, t2);
    db += std::fma(-xn, kPp4, t2 - b);
    a = b;
    da = db;
    return n;
}

// 2 / pi in base 2^24.
constexpr double kToverp[75] = {
    10680707.0, 7228996.0,  1387004.0,  2578385.0,  16069853.0, 12639074.0, 9804092.0,  4427841.0,
    16666979.0, 11263675.0, 12935607.0, 2387514.0,  4345298.0,  14681673.0, 3074569.0,  13734428.0,
    16653803.0, 1880361.0,  10960616.0, 8533493.0,  3062596.0,  8710556.0,  7349940.0,  6258241.0,
    3772886.0,  3769171.0,  3798172.0,  8675211.0,  12450088.0, 3874808.0,  9961438.0,  366607.0,
    15675153.0, 9132554.0,  7151469.0,  3571407.0,  2607881.0,  12013382.0, 4155038.0,  6285869.0,
    7677882.0,  13102053.0, 15825725.0, 473591.0,   9065106.0,  15363067.0, 6271263.0,  9264392.0,
    5636912.0,  4652155.0,  7056368.0,  13614112.0, 10155062.0, 1944035.0,  9527646.0,  15080200.0,
    6658437.0,  6231200.0,  6832269.0,  16767104.0, 5075751.0,  3212806.0,  1398474.0,  7579849.0,
    6349435.0,  12618859.0, 4703257.0,  12806093.0, 14477321.0, 2786137.0,  12875403.0, 9837734.0,
    14528324.0, 13719321.0, 343717.0,
};

// One half of __branred: x's part times 2 / pi, its integer part (mod 4) in
// sum, the fraction in b + bb.
void BranredPart(double x, double& sum, double& b, double& bb) {
    constexpr double kT576 = 0x1p576, kTm24 = 0x1p-24, kBigR = 0x1.8p52, kBig1 = 0x1.8p54;
    double r[6];
    sum = 0;
    int k = (HighWord(x) >> 20) & 2047;
    k = (k - 450) / 24;
    if (k < 0) k = 0;
    double gor = FromBits64(Bits64(kT576) - (static_cast<std::uint64_t>(k * 24) << 52));
    for (int i = 0; i < 6; ++i) {
        r[i] = x * kToverp[k + i] * gor;
        gor *= kTm24;
    }
    for (int i = 0; i < 3; ++i) {
        const double s = (r[i] + kBigR) - kBigR;
        sum += s;
        r[i] -= s;
    }
    double t = 0;
    for (int i = 0; i < 6; ++i) t += r[5 - i];
    bb = (((((r[0] - t) + r[1]) + r[2]) + r[3]) + r[4]) + r[5];
    double s = (t + kBigR) - kBigR;
    sum += s;
    t -= s;
    b = t + bb;
    bb = (t - b) + bb;
    s = (sum + kBig1) - kBig1;
    sum -= s;
}

// x - n pi / 2 as a + aa for large |x|; returns n mod 4.
int Branred(double x, double& a, double& aa) {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    constexpr double kMp2B = -0x1.dde974p-27;
    x *= 0x1p-600;
    double t = x * kSplit;
    const double x1 = t - (t - x);
    const double x2 = x - x1;
    double sum1, b1, bb1, sum2, b2, bb2;
    BranredPart(x1, sum1, b1, bb1);
    BranredPart(x2, sum2, b2, bb2);
    double sum = sum1 + sum2;
    double b = b1 + b2;
    double bb = (std::fabs(b1) > std::fabs(b2)) ? (b1 - b) + b2 : (b2 - b) + b1;
    if (b > 0.5) {
        b -= 1.0;
        sum += 1.0;
    } else if (b < -0.5) {
        b += 1.0;
        sum -= 1.0;
    }
    double s = b + (bb + bb1 + bb2);
    t = ((b - s) + bb) + (bb1 + bb2);
    b = s * kSplit;
    const double t1 = b - (b - s);
    const double t2 = s - t1;
    b = s * kHp0;
    bb = (((t1 * kMp1 - b) + t1 * kMp2B) + t2 * kMp1) + (t2 * kMp2B + s * kHp1 + t * kHp0);
    s = b + bb;
    t = (b - s) + bb;
    a = s;
    aa = t;
    return static_cast<int>(sum) & 3;
}

double DoSinCos(double a, double da, int n) {
    const double r = (n & 1) ? DoCos(a, da) : DoSin(a, da);
    return (n & 2) ? -r : r;
}

// ---------------------------------------------------------------- hypot

// x86-64 glibc 2.36's hypot (e_hypot.c, its kernel without fused
// multiply-adds, as x86-64 builds it): sqrt(x^2 + y^2) corrected as in
// C. F. Borges, "An Improved Algorithm for hypot(a, b)" (2019), for
// ax >= ay >= 0 whose squares neither overflow nor underflow.
double HypotKernel(double ax, double ay) {
    double h = std::sqrt(ax * ax + ay * ay);
    double t1, t2;
    if (h <= 2.0 * ay) {
        const double delta = h - ay;
        t1 = ax * (2.0 * delta - ax);
        t2 = (delta - 2.0 * (ax - ay)) * delta;
    } else {
        const double delta = h - ax;
        t1 = 2.0 * delta * (ax - 2.0 * ay);
        t2 = (4.0 * delta - ay) * ay + delta * delta;
    }
    h -= (t1 + t2) / (2.0 * h);
    return h;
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

double PortableSin(double x) {
    const std::int32_t k = HighWord(x) & 0x7fffffff;
    if (k < 0x3e500000) return x;            // |x| < 2^-26
    if (k < 0x3feb6000) return DoSin(x, 0);  // |x| < 0.855469
    if (k < 0x400368fd) {                    // |x| < 2.426265
        const double t = kHp0 - std::fabs(x);
        return std::copysign(DoCos(t, kHp1), x);
    }
    if (k >= 0x7ff00000) return x - x;  // inf or NaN: NaN
    double a, da;
    const int n = k < 0x419921FB ? ReduceSinCos(x, a, da) : Branred(x, a, da);
    return DoSinCos(a, da, n);
}

double PortableCos(double x) {
    const std::int32_t k = HighWord(x) & 0x7fffffff;
    if (k < 0x3e400000) return 1.0;          // |x| < 2^-27
    if (k < 0x3feb6000) return DoCos(x, 0);  // |x| < 0.855469
    if (k < 0x400368fd) {                    // |x| < 2.426265
        const double y = kHp0 - std::fabs(x);
        const double a = y + kHp1;
        const double da = (y - a) + kHp1;
        return DoSin(a, da);
    }
    if (k >= 0x7ff00000) return x - x;
    double a, da;
    const int n = k < 0x419921FB ? ReduceSinCos(x, a, da) : Branred(x, a, da);
    return DoSinCos(a, da, n + 1);
}

double PortableHypot(double x, double y) {
    constexpr double kScale = 0x1p-600, kLarge = 0x1p+511, kTiny = 0x1p-459, kEps = 0x1p-54;
    if (!std::isfinite(x) || !std::isfinite(y)) {
        // A signalling NaN beside an infinity gives NaN, as in glibc.
        auto signalling = [](double v) {
            return std::isnan(v) && (Bits64(v) & (std::uint64_t{1} << 51)) == 0;
        };
        if ((std::isinf(x) || std::isinf(y)) && !signalling(x) && !signalling(y)) {
            return std::numeric_limits<double>::infinity();
        }
        return x + y;
    }
    x = std::fabs(x);
    y = std::fabs(y);
    double ax = x < y ? y : x;
    double ay = x < y ? x : y;
    if (ax > kLarge) {  // scaled down
        if (ay <= ax * kEps) return ax + ay;
        return HypotKernel(ax * kScale, ay * kScale) / kScale;
    }
    if (ay < kTiny) {  // scaled up
        if (ax >= ay / kEps) return ax + ay;
        return HypotKernel(ax / kScale, ay / kScale) * kScale;
    }
    if (ay <= ax * kEps) return ax + ay;
    return HypotKernel(ax, ay);
}

}  // namespace dewarping
