// Geometry without frames: the configuration's plan and tables, built from
// sizes and formats alone. Update() runs this and then the CPU runner over
// the host's frames; an executor that holds no host buffers (a GPU one) and
// the tests call it directly.
#pragma once

#include "dewarping.h"
#include "engine/engine.h"
#include "plan/render_plan.h"

namespace dewarping {

// Sets a side by size and format only: as SetInputFrame/SetOutputFrame with
// the same record, except that its planes and strides are not looked at (and
// are forgotten: Update() refuses to draw until a frame with planes is set,
// RESULT_NULL_POINTER). `shape` gives format, width, height, matrix, range.
DewarpResult SetInputShape(DewarpEngine& e, const tagFrame& shape);
DewarpResult SetOutputShape(DewarpEngine& e, const tagFrame& shape);

// Checks the configuration as Update() does, rebuilds stale tables, packs
// them where the plan's rules allow, and compiles e.plan. Touches no pixel.
// On success *plan points at e.plan, valid until the next configuration call.
DewarpResult PreparePlan(DewarpEngine& e, const RenderPlan** plan);

// Columns the double panorama's closed strip of 2 * width positions turns
// by for a rotation in radians: 0 .. 2 * width.
int DoublePanoramaShift(double rotation, int width);

}  // namespace dewarping
