// White-box access to the engine behind a CDewarping, for tests only.
#pragma once

#include <cstring>

#include "dewarping.h"
#include "engine/engine.h"

namespace dewarping_test {

// CDewarping holds exactly one member, the engine pointer.
inline dewarping::DewarpEngine* EngineOf(const CDewarping& dw) {
    static_assert(sizeof(CDewarping) == sizeof(dewarping::DewarpEngine*),
                  "CDewarping is one pointer");
    dewarping::DewarpEngine* engine = nullptr;
    std::memcpy(&engine, static_cast<const void*>(&dw), sizeof engine);
    return engine;
}

}  // namespace dewarping_test
