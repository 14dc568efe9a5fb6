// Fixed-point conventions shared by the table builders and the per-frame
// kernels. docs/rounding.md explains where pixel centres sit and how each
// quantity rounds.
#pragma once

#include <cstdint>

namespace dewarping {

// Table entries of the bilinear views are input positions in 1/32 pixel:
// integer part = entry >> 5 (arithmetic, a floor), fraction = low 5 bits.
constexpr int kSubpixelBits = 5;
constexpr int kSubpixelScale = 1 << kSubpixelBits;  // 32
constexpr int kSubpixelMask = kSubpixelScale - 1;   // 31

// Bilinear weights are products of two 1/32 fractions: they sum to 1024.
constexpr int kBilinearWeightBits = 2 * kSubpixelBits;          // 10
constexpr int kBilinearRound = 1 << (kBilinearWeightBits - 1);  // 512, half up

// The overview map and the whole-circle scaling step source positions with
// 15 fraction bits.
constexpr int kStepFractionBits = 15;
constexpr std::int32_t kStepOne = 1 << kStepFractionBits;  // 32768

// The sampling rules, in one place: the builders decide with them which
// entries they keep, the packing which entries it may rewrite, and the
// kernels (scalar and AVX2) which path an entry takes.

// A whole-pixel coordinate samples inside a side of `size` pixels.
inline bool WholePixelInside(std::int32_t v, int size) {
    return static_cast<std::uint32_t>(v) < static_cast<std::uint32_t>(size);
}

// A bilinear sample at integer part i reads i and i + 1: both lie inside a
// side of `size` pixels when 0 <= i <= size - 2.
inline int LastBilinearBase(int size) { return size - 2; }
inline bool BilinearBaseInside(std::int32_t i, int size) {
    return size >= 2 &&
           static_cast<std::uint32_t>(i) <= static_cast<std::uint32_t>(LastBilinearBase(size));
}

// Under the clamped rule a coordinate beyond the last pixel samples that
// pixel whatever its fraction: entries clamped into 0 .. ClampedBilinearEnd
// sample exactly as the originals.
inline std::int32_t ClampedBilinearEnd(int size) { return (size - 1) * kSubpixelScale; }

// Inset bilinear entries (the wall panorama's) are sampled only when their integer
// parts lie in 1 .. size - 3: one pixel narrower on each side than the 2 x 2
// neighbourhood needs. Smallest valid entry, in 1/32 pixel:
constexpr std::int32_t kInsetBilinearMinEntry = kSubpixelScale;  // integer part 1
// Integer parts must stay below size - kInsetBilinearEndMargin.
constexpr int kInsetBilinearEndMargin = 2;

inline bool InsetBilinearSamples(std::int32_t entry, int size) {
    return entry >= kInsetBilinearMinEntry && (entry >> kSubpixelBits) < size - kInsetBilinearEndMargin;
}

// Alpha written into byte 3 of every 4-byte output pixel.
constexpr std::uint8_t kOpaque = 255;

}  // namespace dewarping
