#include "engine/engine.h"

#include <new>

namespace dewarping {

DewarpEngine* CreateEngine() noexcept {
    DewarpEngine* e = nullptr;
    try {
        e = new DewarpEngine;
        ResetCompositeCameras(e->compositeState, POSITION_CEILING);
        ResetWallCameras(e->wallState);
    } catch (const std::bad_alloc&) {
        delete e;
        return nullptr;
    }
    // The table stays empty until an output is set (SetOutputParams).
    e->initialized = true;
    return e;
}

void DestroyEngine(DewarpEngine* engine) noexcept {
    if (engine != nullptr) DestroyGlExecutor(engine->gl);
    delete engine;
}

}  // namespace dewarping
