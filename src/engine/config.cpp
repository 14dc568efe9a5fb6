// Configuration calls: check the arguments in order, store, and clear the
// table's ready flag only where the current tables no longer match.
#include "engine/engine.h"
#include "engine/frame_check.h"
#include "lens/builtin_lens.h"

namespace dewarping {
namespace {

// The lens centre is taken only strictly inside the largest frame the
// input's setter accepts: 2560 x 2048 for SetInputParams() (its size list's
// largest; also before any input), kFrameMaxSide on each side for
// SetInputFrame(). The radius is always taken.
struct CentreRange {
    double width;
    double height;
};

CentreRange CircleCentreRange(const DewarpEngine& e) {
    if (e.inputSet && e.inputByFrame) return {kFrameMaxSide, kFrameMaxSide};
    return {2560.0, 2048.0};
}

void ApplyCircle(FisheyeCircle& circle, double centerX, double centerY, double radius,
                 CentreRange range) {
    if (centerX > 0.0 && centerX < range.width && centerY > 0.0 && centerY < range.height) {
        circle.centerX = centerX;
        circle.centerY = centerY;
    }
    circle.radius = radius;
}

void ApplyCircleToPanoramas(DewarpEngine& e, double centerX, double centerY, double radius) {
    const CentreRange range = CircleCentreRange(e);
    ApplyCircle(e.panoramaState.circle, centerX, centerY, radius, range);
    ApplyCircle(e.wallState.circle, centerX, centerY, radius, range);
}

bool SameCircle(const FisheyeCircle& a, const FisheyeCircle& b) {
    return a.centerX == b.centerX && a.centerY == b.centerY && a.radius == b.radius;
}

bool IsAcceptedView(int position, int view) {
    switch (view) {
        case VIEW_360:
        case VIEW_SINGLE_RECTANGLE:
            return true;
        case VIEW_DOUBLE_PANORAMA:
        case VIEW_QUAD:
        case VIEW_360_3RECT:
            return position == POSITION_CEILING || position == POSITION_FLOOR;
        case VIEW_SINGLE_PANORAMA:
        case VIEW_PANORAMA_2RECT:
            return position == POSITION_WALL;
        default:
            return false;
    }
}

// The checks both frame setters make first, in this order. A null
// descriptor is refused like a null pixel pointer.
DewarpResult CheckFrame(const DewarpEngine& e, const tagBuffer* buffer) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    if (buffer == nullptr) return RESULT_NULL_POINTER;
    if (buffer->bytesPerPixel < 1 || buffer->bytesPerPixel > 4) return RESULT_INVALID_IMAGE_RANGE;
    if (buffer->pixels == nullptr) return RESULT_NULL_POINTER;
    return RESULT_SUCCESS;
}

}  // namespace

DewarpResult SetInputParams(DewarpEngine& e, const tagBuffer* buffer) {
    DewarpResult result = CheckFrame(e, buffer);
    if (result == RESULT_SUCCESS && !IsAcceptedInputSize(buffer->width, buffer->height)) {
        result = RESULT_INVALID_IMAGE_RANGE;
    }
    if (result != RESULT_SUCCESS) {
        e.inputSet = false;
        return result;
    }
    e.inputSet = true;
    e.inputByFrame = false;
    e.inputPixels = buffer->pixels;
    if (buffer->width != e.inputWidth || buffer->height != e.inputHeight ||
        buffer->bytesPerPixel != e.inputBytesPerPixel) {
        e.inputWidth = buffer->width;
        e.inputHeight = buffer->height;
        e.inputBytesPerPixel = buffer->bytesPerPixel;
        e.remap.ready = false;
    }
    e.effectiveWidth = ComputeEffectiveWidth(e);
    // The derived circle replaces one SetFishEyeCameraParameters() placed;
    // tables built for the other circle are stale.
    const FisheyeCircle panorama = e.panoramaState.circle;
    const FisheyeCircle wall = e.wallState.circle;
    DerivePanoramaCircles(e);
    if (!SameCircle(panorama, e.panoramaState.circle) || !SameCircle(wall, e.wallState.circle)) {
        e.remap.ready = false;
    }
    return RESULT_SUCCESS;
}

void DerivePanoramaCircles(DewarpEngine& e) {
    const FisheyeCircle circle = PanoramaCircle(e.effectiveWidth, e.inputHeight);
    ApplyCircleToPanoramas(e, circle.centerX, circle.centerY, circle.radius);
    e.circleSourceWidth = e.effectiveWidth;
}

DewarpResult SetOutputParams(DewarpEngine& e, const tagBuffer* buffer) {
    DewarpResult result = CheckFrame(e, buffer);
    if (result == RESULT_SUCCESS && !e.inputSet) result = RESULT_INVALID_INPUT;
    if (result == RESULT_SUCCESS &&
        !IsAcceptedOutputSize(e.inputWidth, e.inputHeight, buffer->width, buffer->height)) {
        result = RESULT_INVALID_IMAGE_RANGE;
    }
    if (result != RESULT_SUCCESS) {
        e.outputSet = false;
        return result;
    }
    const unsigned bpp = static_cast<unsigned>(buffer->bytesPerPixel);
    if (!e.outputByFrame && buffer->width == e.outputWidth && buffer->height == e.outputHeight &&
        bpp == e.outputBytesPerPixel && buffer->pixels == e.outputPixels) {
        e.outputSet = true;
        return RESULT_SUCCESS;
    }
    // The table follows the output's size, clamped to the table limit (an
    // output beyond it shows only the whole circle, which reads no table).
    // When the new table cannot be allocated, the previous output stays.
    const int tableWidth = buffer->width < kTableMaxWidth ? buffer->width : kTableMaxWidth;
    const int tableHeight = buffer->height < kTableMaxHeight ? buffer->height : kTableMaxHeight;
    if ((tableWidth != e.remap.width || tableHeight != e.remap.height) &&
        !SizeTable(e.remap, tableWidth, tableHeight)) {
        return RESULT_INVALID_IMAGE_RANGE;
    }
    e.outputSet = true;
    e.outputByFrame = false;
    e.outputWidth = buffer->width;
    e.outputHeight = buffer->height;
    e.outputBytesPerPixel = bpp;
    e.outputPixels = buffer->pixels;
    e.remap.ready = false;
    return RESULT_SUCCESS;
}

DewarpResult SetCameraPosition(DewarpEngine& e, int position) {
    if (position != POSITION_CEILING && position != POSITION_FLOOR &&
        position != POSITION_WALL) {
        return RESULT_INVALID_CAMERA_POSITION;
    }
    e.wallState.position = position;
    e.compositeState.position = position;
    e.panoramaState.position = position;
    if (position != e.position) {
        e.remap.ready = false;
        e.position = position;
        if (position == POSITION_WALL) ResetWallCameras(e.wallState);
        ResetCompositeCameras(e.compositeState, position);
    }
    return RESULT_SUCCESS;
}

DewarpResult SetViewType(DewarpEngine& e, int view) {
    // Negative values are refused like values above 6: no layout can show
    // them, and storing one would only make every Update() fail later.
    if (view > VIEW_PANORAMA_2RECT) return RESULT_INVALID_VIEW_TYPE;
    if (!e.initialized) {
        e.viewSet = false;
        return RESULT_INVALID_INPUT;
    }
    if (view < 0 || !IsAcceptedView(e.position, view)) {
        e.viewSet = false;
        return RESULT_INVALID_VIEW_TYPE;
    }
    if (view != e.viewType) {
        e.remap.ready = false;
        e.viewType = view;
    }
    e.viewSet = true;
    return RESULT_SUCCESS;
}

DewarpResult SetViewQuality(DewarpEngine& e, int quality) {
    e.quality = quality;
    e.remap.ready = false;
    return RESULT_SUCCESS;
}

DewarpResult SetFishEyeCameraParameters(DewarpEngine& e, double centerX, double centerY) {
    // Takes effect at the next rebuild; the next accepted SetInputParams()
    // replaces it with the circle derived from the frame size.
    ApplyCircleToPanoramas(e, centerX, centerY, centerY * 1.1);
    e.circleSourceWidth = 0;
    return RESULT_SUCCESS;
}

DewarpResult SetCameraMaxResolution(DewarpEngine& e, int width, int height) {
    e.maxResolutionMode = width == 2560 && height == 2048;
    return RESULT_SUCCESS;
}

}  // namespace dewarping
