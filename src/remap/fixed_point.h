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

// The wall panorama's bilinear entries are sampled only when their integer
// parts lie in 1 .. size - 3: one pixel narrower on each side than the 2 x 2
// neighbourhood needs. Smallest valid entry, in 1/32 pixel:
constexpr std::int32_t kWallBilinearMinEntry = kSubpixelScale;  // integer part 1
// Integer parts must stay below size - kWallBilinearEndMargin.
constexpr int kWallBilinearEndMargin = 2;

// Alpha written into byte 3 of every 4-byte output pixel.
constexpr std::uint8_t kOpaque = 255;

}  // namespace dewarping
