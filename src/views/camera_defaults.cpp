// Default pan, tilt and zoom of every virtual camera. The values are exact
// decimals as written: 0.33 and 0.66 are not thirds, 0.498 and 0.502 not 0.5
// (a tilt just short of the horizon, mirrored for floor mounting).
#include "views/view_state.h"

namespace dewarping {
namespace {

constexpr double kDefaultZoom = 1.66;

void SetCamera(tagPTZ_VALUE& camera, double pan, double tilt, double zoom) {
    camera.pan = pan;
    camera.tilt = tilt;
    camera.zoom = zoom;
}

}  // namespace

void ResetCompositeCameras(CompositeViewState& state, int position) {
    if (position == POSITION_WALL) {
        SetCamera(state.cameras[7], 0.5, 0.5, kDefaultZoom);
        return;
    }
    if (position != POSITION_CEILING && position != POSITION_FLOOR) return;
    const double t = position == POSITION_CEILING ? 0.498 : 0.502;
    static const double kPans[kCompositeCameraCount] = {
        0.0, 0.25, 0.5, 0.75,                                // quad
        0.0, 0.33, 0.66,                                     // 360 + 3 rectangles
        0.0,                                                 // single rectangle
        0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875};  // 360 + 8 rectangles
    for (int i = 0; i < kCompositeCameraCount; ++i) {
        SetCamera(state.cameras[i], kPans[i], t, kDefaultZoom);
    }
}

void ResetWallCameras(WallCompositeState& state) {
    static const double kPans[kWallCameraCount] = {0.2, 0.8, 0.2, 0.5, 0.8};
    for (int i = 0; i < kWallCameraCount; ++i) {
        SetCamera(state.cameras[i], kPans[i], 0.35, kDefaultZoom);
    }
}

}  // namespace dewarping
