// The fixed-point colour conversions against a double-precision oracle built
// here from the matrix definitions: the forward 3 x 3 matrix from Kr and Kb,
// its inverse by Cramer's rule (not the closed forms the library derives),
// and the quantisation of each range. Every YUV triple and every RGB triple
// is swept for each matrix and range; the fixed point must stay within half
// a level plus the coefficients' rounding (1/32 level budget) of the exact
// value, so within one level after rounding. Then the identities the kernels
// rely on: grey stays grey, black and white are exact, and hand-computed
// values of pure red.
#include "color/yuv_rgb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

using dewarping::ColorCoeffs;
using dewarping::ColorMatrix;
using dewarping::ColorRange;

using Mat3 = std::array<std::array<double, 3>, 3>;

// Rows Y', Pb, Pr (Y' in 0..1, Pb and Pr in -0.5..0.5) from R, G, B in 0..1.
Mat3 Forward(double kr, double kb) {
    const double kg = 1.0 - kr - kb;
    Mat3 m{};
    m[0] = {kr, kg, kb};
    for (int i = 0; i < 3; ++i) {
        const double e = (i == 2 ? 1.0 : 0.0) - m[0][i];  // B - Y'
        const double f = (i == 0 ? 1.0 : 0.0) - m[0][i];  // R - Y'
        m[1][i] = e / (2.0 * (1.0 - kb));
        m[2][i] = f / (2.0 * (1.0 - kr));
    }
    return m;
}

Mat3 Inverse(const Mat3& m) {
    Mat3 inv{};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Cofactor of m[j][i], rows and columns taken cyclically.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inv[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    }
    return inv;
}

struct Case {
    const char* name;
    ColorMatrix matrix;
    ColorRange range;
    double kr, kb;
};

const Case kCases[] = {
    {"Bt601Limited", ColorMatrix::kBt601, ColorRange::kLimited, 0.299, 0.114},
    {"Bt601Full", ColorMatrix::kBt601, ColorRange::kFull, 0.299, 0.114},
    {"Bt709Limited", ColorMatrix::kBt709, ColorRange::kLimited, 0.2126, 0.0722},
    {"Bt709Full", ColorMatrix::kBt709, ColorRange::kFull, 0.2126, 0.0722},
};

// Half a level from the final rounding, plus what 13-bit coefficients can add
// over the largest operands (a few hundredths of a level).
constexpr double kMaxError = 0.5 + 1.0 / 32;

double Clamp255(double v) { return std::min(255.0, std::max(0.0, v)); }

class ColorConversion : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& k = GetParam();
        c = dewarping::DeriveColorCoeffs(k.matrix, k.range);
        fwd = Forward(k.kr, k.kb);
        inv = Inverse(fwd);
        limited = k.range == ColorRange::kLimited;
        yOff = limited ? 16.0 : 0.0;
        yScale = limited ? 219.0 : 255.0;
        cScale = limited ? 224.0 : 255.0;
    }
    ColorCoeffs c{};
    Mat3 fwd{}, inv{};
    bool limited = false;
    double yOff = 0, yScale = 0, cScale = 0;
};

TEST_P(ColorConversion, YuvToRgbWithinHalfALevelForEveryTriple) {
    // The exact RGB (in levels) is a sum of one term per component: tabulate.
    double term[3][3][256];  // [channel][component][value]
    for (int v = 0; v < 256; ++v) {
        const double n[3] = {(v - yOff) / yScale, (v - 128.0) / cScale, (v - 128.0) / cScale};
        for (int ch = 0; ch < 3; ++ch) {
            for (int k = 0; k < 3; ++k) term[ch][k][v] = 255.0 * inv[ch][k] * n[k];
        }
    }
    double worst = 0;
    int worstAt = 0;
    for (int y = 0; y < 256; ++y) {
        for (int u = 0; u < 256; ++u) {
            for (int v = 0; v < 256; ++v) {
                const dewarping::RgbPixel p = dewarping::YuvToRgb(c, y, u, v);
                const int got[3] = {p.r, p.g, p.b};
                for (int ch = 0; ch < 3; ++ch) {
                    const double want = Clamp255(term[ch][0][y] + term[ch][1][u] + term[ch][2][v]);
                    const double err = std::fabs(got[ch] - want);
                    if (err > worst) {
                        worst = err;
                        worstAt = (y << 16) | (u << 8) | v;
                    }
                }
            }
        }
    }
    EXPECT_LE(worst, kMaxError) << "at Y " << (worstAt >> 16) << " U " << ((worstAt >> 8) & 255)
                                << " V " << (worstAt & 255);
    RecordProperty("max_error", std::to_string(worst));
}

TEST_P(ColorConversion, RgbToYuvAndGreyWithinHalfALevelForEveryTriple) {
    double term[4][3][256];  // [Y, U, V, full-range luma][component][value]
    const double scale[3] = {yScale, cScale, cScale};
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < 3; ++k) {
            for (int row = 0; row < 3; ++row)
                term[row][k][v] = scale[row] * fwd[row][k] * v / 255.0;
            term[3][k][v] = fwd[0][k] * v;
        }
    }
    const double base[4] = {yOff, 128.0, 128.0, 0.0};
    double worst[4] = {0, 0, 0, 0};
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};  // reached Y, U, V
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const dewarping::ChromaPair uv = dewarping::RgbToUv(c, r, g, b);
                const int got[4] = {dewarping::RgbToY(c, r, g, b), uv.u, uv.v,
                                    dewarping::RgbToGrey(c, r, g, b)};
                for (int row = 0; row < 4; ++row) {
                    const double want =
                        Clamp255(base[row] + term[row][0][r] + term[row][1][g] + term[row][2][b]);
                    worst[row] = std::max(worst[row], std::fabs(got[row] - want));
                }
                for (int row = 0; row < 3; ++row) {
                    lo[row] = std::min(lo[row], got[row]);
                    hi[row] = std::max(hi[row], got[row]);
                }
            }
        }
    }
    const char* names[4] = {"Y", "U", "V", "grey"};
    for (int row = 0; row < 4; ++row) EXPECT_LE(worst[row], kMaxError) << names[row];
    // Limited range stays inside its nominal ranges; full range chroma ends
    // at 1 (exact 0.5 rounds up) and 255 (exact 255.5, clamped).
    EXPECT_EQ(lo[0], limited ? 16 : 0);
    EXPECT_EQ(hi[0], limited ? 235 : 255);
    for (int row = 1; row < 3; ++row) {
        EXPECT_EQ(lo[row], limited ? 16 : 1) << names[row];
        EXPECT_EQ(hi[row], limited ? 240 : 255) << names[row];
    }
    RecordProperty("max_error_y", std::to_string(worst[0]));
    RecordProperty("max_error_uv", std::to_string(std::max(worst[1], worst[2])));
}

TEST_P(ColorConversion, GreyStaysGreyAndBlackAndWhiteAreExact) {
    const dewarping::YuvPixel black = dewarping::YuvBlack(GetParam().range);
    const int yTop = limited ? 235 : 255;
    EXPECT_EQ(black.y, limited ? 16 : 0);
    EXPECT_EQ(black.u, 128);
    EXPECT_EQ(black.v, 128);
    for (int g = 0; g < 256; ++g) {
        // RGB grey -> YUV: no chroma, the Y of grey, black and white at the
        // ends of the Y range.
        const dewarping::ChromaPair uv = dewarping::RgbToUv(c, g, g, g);
        ASSERT_EQ(uv.u, 128) << g;
        ASSERT_EQ(uv.v, 128) << g;
        const int y = dewarping::RgbToY(c, g, g, g);
        ASSERT_EQ(dewarping::GreyToY(c, g), y) << g;
        ASSERT_NEAR(y, yOff + yScale * g / 255.0, kMaxError) << g;
        ASSERT_EQ(dewarping::RgbToGrey(c, g, g, g), g);
        // And back: R = G = B, the grey of Y; full range loses nothing,
        // limited range has 220 levels for 256, so one step at most.
        const dewarping::RgbPixel p = dewarping::YuvToRgb(c, y, 128, 128);
        ASSERT_EQ(p.r, p.g) << g;
        ASSERT_EQ(p.r, p.b) << g;
        ASSERT_EQ(dewarping::YToGrey(c, y), p.r) << g;
        ASSERT_LE(std::abs(p.r - g), limited ? 1 : 0) << g;
    }
    // Every Y with neutral chroma is grey, clamped outside the nominal range.
    for (int y = 0; y < 256; ++y) {
        const dewarping::RgbPixel p = dewarping::YuvToRgb(c, y, 128, 128);
        ASSERT_TRUE(p.r == p.g && p.r == p.b) << y;
        if (y <= black.y) {
            ASSERT_EQ(p.r, 0) << y;
        }
        if (y >= yTop) {
            ASSERT_EQ(p.r, 255) << y;
        }
    }
    EXPECT_EQ(dewarping::RgbToY(c, 0, 0, 0), black.y);
    EXPECT_EQ(dewarping::RgbToY(c, 255, 255, 255), yTop);
    EXPECT_EQ(dewarping::GreyToY(c, dewarping::kGreyBlack), black.y);
    EXPECT_EQ(dewarping::YToGrey(c, black.y), dewarping::kGreyBlack);
    EXPECT_EQ(dewarping::YToGrey(c, yTop), 255);
}

// The kernels may form the sums with 16-bit multiply-add pairs: every
// coefficient must fit in int16 for that to give the same bits.
TEST_P(ColorConversion, CoefficientsFitSixteenBitMultiplyAdd) {
    const std::int32_t all[] = {c.yGain, c.vToR, c.uToG,    c.vToG,    c.uToB,    c.rToY,
                                c.gToY,  c.bToY, c.lumaSum, c.rToU,    c.gToU,    c.bToU,
                                c.rToV,  c.gToV, c.bToV,    c.rToGrey, c.gToGrey, c.bToGrey};
    for (std::int32_t k : all) {
        EXPECT_GE(k, INT16_MIN);
        EXPECT_LE(k, INT16_MAX);
    }
}

INSTANTIATE_TEST_SUITE_P(MatricesAndRanges, ColorConversion, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// Pure red, computed by hand from the definitions (Y = off + sy * Kr * 255,
// U = 128 - sc * Kr / (2 (1 - Kb)) * 255, V = 128 + sc / 2 * 255), rounded,
// V clamped where full range reaches 255.5.
struct Red {
    ColorMatrix matrix;
    ColorRange range;
    int y, u, v;
};

TEST(ColorConversion, PureRedMatchesHandComputedValues) {
    const Red kRed[] = {
        {ColorMatrix::kBt601, ColorRange::kLimited, 81, 90, 240},   // 81.48, 90.20
        {ColorMatrix::kBt601, ColorRange::kFull, 76, 85, 255},      // 76.25, 84.97
        {ColorMatrix::kBt709, ColorRange::kLimited, 63, 102, 240},  // 62.56, 102.34
        {ColorMatrix::kBt709, ColorRange::kFull, 54, 99, 255},      // 54.21, 98.78
    };
    for (const Red& k : kRed) {
        const ColorCoeffs c = dewarping::DeriveColorCoeffs(k.matrix, k.range);
        const dewarping::ChromaPair uv = dewarping::RgbToUv(c, 255, 0, 0);
        EXPECT_EQ(dewarping::RgbToY(c, 255, 0, 0), k.y);
        EXPECT_EQ(uv.u, k.u);
        EXPECT_EQ(uv.v, k.v);
    }
}

}  // namespace
