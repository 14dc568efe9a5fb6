// The GL executor of a render plan: CDewarping::SetGlLoader, RenderGl and
// ReleaseGl (include/dewarping.h) on the engine. The plan comes from
// PreparePlan (engine/plan.h) with the sizes and formats of the GL frames;
// the table lives in an integer texture uploaded when it changed (all of it
// after a rebuild, the moved cell's rectangle after a camera move:
// DewarpEngine::tableChanges); each output plane is one draw of a fragment
// shader that repeats the plan runner's integer arithmetic (gl_shaders.h).
#pragma once

#include <cstdint>

#include "dewarping.h"
#include "engine/engine.h"

namespace dewarping {

DewarpResult GlSetLoader(DewarpEngine& e, DewarpGlLoader loader);
DewarpResult GlRender(DewarpEngine& e, const tagGlFrame* input, const tagGlTarget* output);
DewarpResult GlRelease(DewarpEngine& e, bool contextLost);

// What the executor has done so far, for tests and benchmarks.
struct GlStats {
    std::uint64_t tableBytes = 0;     // bytes handed to glTexImage2D/glTexSubImage2D for tables
    std::uint64_t tableUploads = 0;   // such calls
    std::uint64_t programsBuilt = 0;  // programs compiled and linked
    std::uint64_t draws = 0;
};
GlStats GlStatsOf(const DewarpEngine& e);

}  // namespace dewarping
