// The whole input frame scaled into a rectangle of the output with centred
// geometry, in 1/32 pixel: what VIEW_360 reads when it samples area-correct.
#pragma once

#include "remap/remap_table.h"
#include "views/view_state.h"

namespace dewarping {

// Output pixel (j, i) of rect shows input position ((j + 1/2) Win / w - 1/2,
// (i + 1/2) Hin / h - 1/2): entry floor(32 ((2 j + 1) Win - w) / (2 w)), and
// the same for rows, clamped into 0 .. (size - 1) * 32. Integer only. False,
// writing nothing, for a rectangle without pixels.
bool BuildCentredOverviewMap(const ViewRect& rect, int inputWidth, int inputHeight,
                             RemapTable& table);

}  // namespace dewarping
