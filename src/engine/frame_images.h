// The engine's frames as the format passes see them: each side's planes with
// their strides and blacks, whichever setter set it, and the colour
// coefficients of the pair.
#pragma once

#include "color/yuv_rgb.h"
#include "engine/engine.h"
#include "remap/frame.h"

namespace dewarping {

// Fills both images and the coefficients of the current frames. Cached:
// the coefficients are derived again only when the colour tags change.
void ImagesOf(DewarpEngine& e, InputImage& in, OutputImage& out, ColorCoeffs& coeffs);

}  // namespace dewarping
