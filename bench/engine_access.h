// The engine behind a CDewarping, for benchmarks that time a pass on the
// table a real view built (the object holds nothing but the pointer).
#pragma once

#include <cstring>

#include "dewarping.h"
#include "engine/engine.h"

namespace dewarping_bench {

inline dewarping::DewarpEngine* EngineOf(const CDewarping& dw) {
    static_assert(sizeof(CDewarping) == sizeof(dewarping::DewarpEngine*), "one pointer");
    dewarping::DewarpEngine* e = nullptr;
    std::memcpy(&e, static_cast<const void*>(&dw), sizeof e);
    return e;
}

}  // namespace dewarping_bench
