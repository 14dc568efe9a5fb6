// CDewarping::SetResampling / GetResampling: the filter the views sample
// with beside the quality, and area-correct minification.
#include "dewarping.h"
#include "engine/engine.h"
#include "plan/sampling.h"

// Stores the host's filter and antialias choice on the engine and reads it back. Changing either
// marks the remap table stale, so the next table-driven update rebuilds it.
DewarpResult CDewarping::SetResampling(eResampling filter, bool antialias) noexcept {
    if (engine_ == nullptr) return RESULT_NOT_INITIALIZED;
    dewarping::DewarpEngine& e = *engine_;
    const int f = static_cast<int>(filter);
    // Checked before anything is stored, so a refused call leaves both earlier settings in force.
    if (f < 0 || f >= dewarping::kResamplingChoices) return RESULT_INVALID_PARAMETER_TYPE;
    // Setting the same values again keeps the built table.
    if (f != e.resampling || antialias != e.antialias) e.remap.ready = false;
    e.resampling = f;
    e.antialias = antialias;
    return RESULT_SUCCESS;
}

DewarpResult CDewarping::GetResampling(eResampling& filter, bool& antialias) const noexcept {
    if (engine_ == nullptr) return RESULT_NOT_INITIALIZED;
    filter = static_cast<eResampling>(engine_->resampling);
    antialias = engine_->antialias;
    return RESULT_SUCCESS;
}
