// Stand-alone image resize, nearest or bilinear, 1 to 4 bytes per pixel.
#pragma once

#include "dewarping.h"

namespace dewarping {

// Checks and runs the resize. Needs no engine state.
DewarpResult ResizeImage(const tagBuffer* source, tagBuffer* destination, int bilinear);

}  // namespace dewarping
