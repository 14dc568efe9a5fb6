// Colour arithmetic of the fused remap passes: YUV <-> RGB and grey, in fixed
// point, per pixel. The matrix (BT.601 or BT.709) and the range (limited or
// full) are resolved once per configuration into a ColorCoeffs record by
// DeriveColorCoeffs; the inline functions below are what a kernel calls per
// pixel: plain int32 multiply-adds, one arithmetic shift, a clamp, no tables
// and no branches, so the scalar and the vector paths can share the same
// integer steps and agree byte for byte. docs/color.md has the definitions.
//
// Exact arithmetic (F = kColorBits = 13, rnd = kColorRound = 4096, ">>" an
// arithmetic shift, i.e. a floor also for negatives, clamp to 0 .. 255):
//
//   YUV -> RGB   y' = Y - yOffset, u' = U - 128, v' = V - 128
//                R = clamp((yGain*y'               + vToR*v' + rnd) >> F)
//                G = clamp((yGain*y' + uToG*u'     + vToG*v' + rnd) >> F)
//                B = clamp((yGain*y' + uToB*u'               + rnd) >> F)
//   RGB -> Y     Y = ((rToY*R + gToY*G + bToY*B + rnd) >> F) + yOffset
//   RGB -> U, V  U = clamp(((rToU*R + gToU*G + bToU*B + rnd) >> F) + 128)
//                V = clamp(((rToV*R + gToV*G + bToV*B + rnd) >> F) + 128)
//   grey -> Y    Y = ((lumaSum*g + rnd) >> F) + yOffset     (= RGB -> Y of g,g,g)
//   Y -> grey    g = clamp((yGain*y' + rnd) >> F)           (= R of Y,128,128)
//   RGB -> grey  g = (rToGrey*R + gToGrey*G + bToGrey*B + rnd) >> F
//
// Every coefficient fits in int16 (the largest magnitude, BT.709 limited
// u -> B, is 17305) and every operand above (y', u', v', R, G, B) lies in
// -128 .. 255, so each sum of products is exact in int32 and a vector kernel
// may form it with 32-bit multiplies or with 16-bit multiply-add pairs
// (pmaddwd) and get the same bits. Adding a constant inside the shift instead
// of after it ((x + (128 << F)) >> F == (x >> F) + 128) is also exact.
#pragma once

#include <algorithm>
#include <cstdint>

namespace dewarping {

enum class ColorMatrix { kBt601, kBt709 };
enum class ColorRange { kLimited, kFull };  // limited: Y 16..235, U, V 16..240

// Untagged video is taken as BT.601 limited range.
constexpr ColorMatrix kDefaultColorMatrix = ColorMatrix::kBt601;
constexpr ColorRange kDefaultColorRange = ColorRange::kLimited;

constexpr int kColorBits = 13;                       // coefficients in 1/8192
constexpr std::int32_t kColorOne = 1 << kColorBits;  // 8192
constexpr std::int32_t kColorRound = kColorOne / 2;  // 4096: halves up
constexpr std::int32_t kChromaZero = 128;            // U, V of every grey

// One matrix and range in 1/8192. Weights that must sum exactly are derived
// by subtraction: rToU + gToU + bToU == 0 and rToV + gToV + bToV == 0 (grey
// has U = V = 128), rToY + gToY + bToY == lumaSum (white maps to the top of
// the Y range), rToGrey + gToGrey + bToGrey == kColorOne (grey g -> g).
struct ColorCoeffs {
    std::int32_t yOffset;  // 16 limited, 0 full: Y of black
    // YUV -> RGB
    std::int32_t yGain;  // 255/219 (limited) or 1 (full)
    std::int32_t vToR, uToG, vToG, uToB;
    // RGB -> YUV
    std::int32_t rToY, gToY, bToY, lumaSum;
    std::int32_t rToU, gToU, bToU;
    std::int32_t rToV, gToV, bToV;
    // RGB -> grey: the full-range luma of the same matrix
    std::int32_t rToGrey, gToGrey, bToGrey;
};

// Derives the coefficients from Kr and Kb in double and rounds them to
// 1/8192 (halves away from zero). Called once per configuration.
ColorCoeffs DeriveColorCoeffs(ColorMatrix matrix, ColorRange range);

struct RgbPixel {
    std::uint8_t r, g, b;
};
struct YuvPixel {
    std::uint8_t y, u, v;
};
struct ChromaPair {
    std::uint8_t u, v;
};

// Black in each space: the value of "no source" pixels and of the border.
constexpr YuvPixel YuvBlack(ColorRange range) {
    return range == ColorRange::kLimited ? YuvPixel{16, 128, 128} : YuvPixel{0, 128, 128};
}
constexpr RgbPixel kRgbBlack{0, 0, 0};
constexpr std::uint8_t kGreyBlack = 0;

inline std::uint8_t ClampToByte(std::int32_t v) {
    return static_cast<std::uint8_t>(std::min<std::int32_t>(std::max<std::int32_t>(v, 0), 255));
}

inline RgbPixel YuvToRgb(const ColorCoeffs& c, std::int32_t y, std::int32_t u, std::int32_t v) {
    const std::int32_t ly = c.yGain * (y - c.yOffset) + kColorRound;
    u -= kChromaZero;
    v -= kChromaZero;
    return {ClampToByte((ly + c.vToR * v) >> kColorBits),
            ClampToByte((ly + c.uToG * u + c.vToG * v) >> kColorBits),
            ClampToByte((ly + c.uToB * u) >> kColorBits)};
}

// Never needs a clamp: the weights are positive and sum to at most 8192.
inline std::uint8_t RgbToY(const ColorCoeffs& c, std::int32_t r, std::int32_t g, std::int32_t b) {
    return static_cast<std::uint8_t>(
        ((c.rToY * r + c.gToY * g + c.bToY * b + kColorRound) >> kColorBits) + c.yOffset);
}

// One sample's chroma. A kernel writing subsampled chroma decides what to
// feed it (one of the covered pixels, or their rounded average). Full range
// reaches 255.5 for pure blue and red, hence the clamp.
inline ChromaPair RgbToUv(const ColorCoeffs& c, std::int32_t r, std::int32_t g, std::int32_t b) {
    return {ClampToByte(((c.rToU * r + c.gToU * g + c.bToU * b + kColorRound) >> kColorBits) +
                        kChromaZero),
            ClampToByte(((c.rToV * r + c.gToV * g + c.bToV * b + kColorRound) >> kColorBits) +
                        kChromaZero)};
}

inline std::uint8_t GreyToY(const ColorCoeffs& c, std::int32_t grey) {
    return static_cast<std::uint8_t>(((c.lumaSum * grey + kColorRound) >> kColorBits) + c.yOffset);
}

inline std::uint8_t YToGrey(const ColorCoeffs& c, std::int32_t y) {
    return ClampToByte((c.yGain * (y - c.yOffset) + kColorRound) >> kColorBits);
}

inline std::uint8_t RgbToGrey(const ColorCoeffs& c, std::int32_t r, std::int32_t g,
                              std::int32_t b) {
    return static_cast<std::uint8_t>(
        (c.rToGrey * r + c.gToGrey * g + c.bToGrey * b + kColorRound) >> kColorBits);
}

}  // namespace dewarping
