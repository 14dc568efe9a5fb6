#include "engine/engine.h"

#include <new>

namespace dewarping {

DewarpEngine* CreateEngine() noexcept {
    DewarpEngine* e = nullptr;
    try {
        e = new DewarpEngine;
        ResetCompositeCameras(e->compositeState, POSITION_CEILING);
        ResetWallCameras(e->wallState);
        // Allocated and zeroed once; every view and size reuses them.
        e->remap.xTable.assign(kTableCapacity, 0);
        e->remap.yTable.assign(kTableCapacity, 0);
    } catch (const std::bad_alloc&) {
        delete e;
        return nullptr;
    }
    e->remap.width = kTableMaxWidth;
    e->remap.height = kTableMaxHeight;
    e->initialized = true;
    return e;
}

void DestroyEngine(DewarpEngine* engine) noexcept { delete engine; }

}  // namespace dewarping
