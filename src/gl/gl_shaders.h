// The executor's shaders, GLSL ES 3.00 text that is also GLSL 3.30 core (and
// WebGL 2) once the version line is swapped: the plan runner's integer
// arithmetic (remap/plan_runner.h) per output sample, with texelFetch of
// whole texels, never the GPU's filtering.
#pragma once

#include <string>

namespace dewarping {

// What the input textures hold.
enum class GlInput { kPacked, kGrey, kNv12, kI420 };
constexpr int kGlInputCount = 4;

// What one draw writes: a packed RGBA8 target, a grey R8 target, the Y plane
// of a YUV target, its interleaved UV plane (NV12), or its U and V planes
// together (I420, two colour attachments).
enum class GlPass { kPacked, kGrey, kLuma, kChromaPair, kChromaPlanes };
constexpr int kGlPassCount = 5;

// The numbers the shaders know the sampling rules and entry sources by.
constexpr int kGlRuleNearestMarked = 0;
constexpr int kGlRuleNearestRaw = 1;
constexpr int kGlRuleBilinearClamped = 2;
constexpr int kGlRuleBilinearInset = 3;
constexpr int kGlRuleBilinearEdge = 4;

constexpr int kGlSourceTable = 0;
constexpr int kGlSourceTurnedStrip = 1;
constexpr int kGlSourceScale = 2;
constexpr int kGlSourceIdentity = 3;

// uC[] of the shaders: ColorCoeffs in this order.
constexpr int kGlCoeffCount = 19;

// The version line and what follows it, for a GLSL ES context or a desktop
// core one.
std::string GlVertexShader(bool es);
std::string GlFragmentShader(bool es, GlInput input, GlPass pass);

}  // namespace dewarping
