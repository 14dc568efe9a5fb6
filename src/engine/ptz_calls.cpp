// The PTZ calls, presets, zoom limits and display-space queries of the
// engine. They check their arguments against the engine state, move cameras
// through the views arithmetic and, for a moved perspective camera, rebuild
// that one rectangle of the remap table at once, leaving the table's ready
// flag as it was: the rest of the table still matches the view. (A moved
// camera whose rectangle cannot be built at that moment marks the table
// stale instead.) The double panorama is never rebuilt here; its turn is
// applied when it is drawn.
#include "engine/ptz_calls.h"

#include <algorithm>
#include <cmath>

#include "layouts/layout_queries.h"
#include "layouts/layout_steps.h"
#include "layouts/view_layouts.h"
#include "maps/perspective/lens_projection.h"
#include "remap/packed_table.h"
#include "views/display_queries.h"
#include "views/ptz.h"

namespace dewarping {
namespace {

// A rectangle can only be rebuilt when the input and output formats were
// accepted (there is geometry to build for) and the output fits the table,
// whose stride is the output width; larger outputs cannot show table-driven
// views at all.
bool CanRebuild(const DewarpEngine& e, int effectiveWidth) {
    return e.inputSet && e.outputSet && e.inputWidth > 0 && e.inputHeight > 0 &&
           effectiveWidth > 0 && e.outputWidth > 0 && e.outputHeight > 0 &&
           TableCovers(e.remap, e.outputWidth, e.outputHeight);
}

// The same stretch flag and scale factor that Update() builds the whole view
// with: in maximum-resolution mode the builders work in the effective width
// and stretch source columns back by input width / effective width. The
// effective width is taken afresh, as Update() takes it: the stored one is
// that of the last SetInputParams or Update, and after a switch of
// SetCameraMaxResolution it would pair the old mode's width with the new
// mode's stretch (an unstretched rectangle in the 5:4 space, say).
struct Stretch {
    bool on = false;
    float scale = 1.0f;
};

Stretch StretchOf(const DewarpEngine& e, int effectiveWidth) {
    Stretch st;
    if (e.maxResolutionMode && effectiveWidth > 0 && effectiveWidth != e.inputWidth) {
        st.on = true;
        st.scale = static_cast<float>(static_cast<long double>(e.inputWidth) /
                                      static_cast<long double>(effectiveWidth));
    }
    return st;
}

bool IsCurrentView(const DewarpEngine& e, int view) { return view == e.viewType; }

// A camera moved while its rectangle could not be built (a frame refused
// since the last Update, or an output larger than the table). The table no
// longer matches the cameras, and handing the same frames again would not
// mark it stale, so the next Update that can render rebuilds the whole view.
void MarkMovedCameraStale(DewarpEngine& e) { e.remap.ready = false; }

// After one camera's rectangle was rebuilt, only its entries changed: the
// packed words are made again for that rectangle alone (where the rebuild
// steps place it), not for the whole table.
void RepackMovedCell(DewarpEngine& e, int view, int subView) {
    const ViewLayout* layout = FindViewLayout(view);
    const CellEntry* cell = layout != nullptr ? PerspectiveCell(*layout, subView) : nullptr;
    if (cell == nullptr) {
        Repack(e.remap);
        e.tableChanges.MarkAll();
        return;
    }
    const ViewRect rect = PlaceRect(cell->place, e.outputWidth, e.outputHeight);
    RepackRect(e.remap, rect.x, rect.y, rect.width, rect.height);
    e.tableChanges.MarkRect(rect.x, rect.y, rect.width, rect.height);
}

}  // namespace

DewarpResult SetPtzPosition(DewarpEngine& e, int view, int subView, tagPTZ_VALUE* value) {
    if (value == nullptr) return RESULT_NULL_POINTER;
    value->reserved1 = 0;
    value->reserved2 = 0;
    if (!e.initialized) return RESULT_INVALID_INPUT;
    if (!IsCurrentView(e, view)) return RESULT_NOT_CURRENT_VIEW;

    const tagPTZ_VALUE request = ClampRequest(*value, e.zoomMin, e.zoomMax);
    const int effectiveWidth = ComputeEffectiveWidth(e);
    const Stretch st = StretchOf(e, effectiveWidth);
    const bool stretch = st.on;
    const float scale = st.scale;

    if (view == VIEW_DOUBLE_PANORAMA) {
        if (subView != 0 && subView != 1) return RESULT_INVALID_DISPLAY_INDEX;
        const int position = e.panoramaState.position;
        if (position == POSITION_CEILING || position == POSITION_FLOOR) {
            e.panoramaState.panAngle = PanAngleFromPan(request.pan);
        }
        return RESULT_SUCCESS;
    }

    if (view == VIEW_PANORAMA_2RECT || view == VIEW_PANORAMA_3RECT) {
        const CameraRange range = WallCameraRange(view);
        if (!ContainsIndex(range, subView)) return RESULT_INVALID_DISPLAY_INDEX;
        WallCompositeState& wall = e.wallState;
        tagPTZ_VALUE& camera = wall.cameras[range.first + subView];
        if (UpdateCamera(camera, request)) {
            if (!CanRebuild(e, effectiveWidth)) {
                MarkMovedCameraStale(e);
                return RESULT_SUCCESS;
            }
            if (!RebuildWallSubView(wall, FilterFor(e.quality, e.resampling), subView, stretch, scale,
                                    view, effectiveWidth, e.inputHeight, e.outputWidth,
                                    e.outputHeight, e.remap)) {
                return RESULT_INVALID_DISPLAY_INDEX;  // not reached: the index was checked
            }
            RepackMovedCell(e, view, subView);
            e.area.current = false;
        }
        return RESULT_SUCCESS;
    }

    CompositeViewState& composite = e.compositeState;
    const CameraRange range = CompositeCameraRange(composite.position, view);
    if (range.count == 0) return RESULT_SUCCESS;  // a view without perspective cameras
    if (!ContainsIndex(range, subView)) return RESULT_INVALID_DISPLAY_INDEX;
    if (UpdateCamera(composite.cameras[range.first + subView], request)) {
        if (!CanRebuild(e, effectiveWidth)) {
            MarkMovedCameraStale(e);
            return RESULT_SUCCESS;
        }
        if (!RebuildSubView(composite, FilterFor(e.quality, e.resampling), subView, stretch, scale, view,
                            effectiveWidth, e.inputHeight, e.outputWidth, e.outputHeight,
                            e.remap)) {
            return RESULT_INVALID_DISPLAY_INDEX;  // not reached: the index was checked
        }
        RepackMovedCell(e, view, subView);
        e.area.current = false;
    }
    return RESULT_SUCCESS;
}

DewarpResult GetPtzPosition(const DewarpEngine& e, int view, int subView, tagPTZ_VALUE* value) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    if (value == nullptr) return RESULT_NULL_POINTER;
    if (!IsCurrentView(e, view)) return RESULT_NOT_CURRENT_VIEW;

    if (view == VIEW_DOUBLE_PANORAMA) {
        const int position = e.panoramaState.position;
        if ((position == POSITION_CEILING || position == POSITION_FLOOR) &&
            (subView == 0 || subView == 1)) {
            value->pan = PanFromPanAngle(e.panoramaState.panAngle);
        }
        return RESULT_SUCCESS;
    }
    if (view == VIEW_PANORAMA_2RECT || view == VIEW_PANORAMA_3RECT) {
        const CameraRange range = WallCameraRange(view);
        if (ContainsIndex(range, subView)) *value = e.wallState.cameras[range.first + subView];
        return RESULT_SUCCESS;
    }

    const CompositeViewState& composite = e.compositeState;
    const CameraRange range = CompositeCameraRange(composite.position, view);
    if (composite.position == POSITION_WALL && range.count == 0) {
        // A wall view without a perspective camera answers a marker record.
        *value = tagPTZ_VALUE{-99.0, -99.0, -99.0, -99, -99};
        return RESULT_SUCCESS;
    }
    if (ContainsIndex(range, subView)) *value = composite.cameras[range.first + subView];
    return RESULT_SUCCESS;
}

DewarpResult SetZoomLimits(DewarpEngine& e, float minZoom, float maxZoom) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    if (minZoom <= 0.0f) return RESULT_INVALID_INPUT;
    if (maxZoom > 20.0f) return RESULT_INVALID_INPUT;
    e.zoomMax = maxZoom;
    e.zoomMin = minZoom;
    return RESULT_SUCCESS;
}

DewarpResult GetZoomLimits(const DewarpEngine& e, float& minZoom, float& maxZoom) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    minZoom = e.zoomMin;
    maxZoom = e.zoomMax;
    return RESULT_SUCCESS;
}

// The records a preset of the view reads: its perspective cameras.
int PresetRecords(const DewarpEngine& e, int view) {
    if (view == VIEW_PANORAMA_2RECT || view == VIEW_PANORAMA_3RECT) {
        return WallCameraRange(view).count;
    }
    return CompositeCameraRange(e.compositeState.position, view).count;
}

DewarpResult SetPreset(DewarpEngine& e, int view, const tagPTZ_VALUE* records) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    if (records == nullptr) return RESULT_NULL_POINTER;
    // A camera that is not a number can only render black: refused before
    // anything changes.
    const int count = PresetRecords(e, view);
    for (int k = 0; k < count; ++k) {
        const tagPTZ_VALUE& r = records[k];
        if (!std::isfinite(r.pan) || !std::isfinite(r.tilt) || !std::isfinite(r.zoom)) {
            return RESULT_INVALID_INPUT;
        }
    }
    // The view becomes current and the table stale before the view is judged;
    // viewSet is left as it was.
    e.viewType = view;
    e.remap.ready = false;

    if (view == VIEW_PANORAMA_2RECT || view == VIEW_PANORAMA_3RECT) {
        LoadPreset(e.wallState.cameras, WallCameraRange(view), records);
        return RESULT_SUCCESS;
    }
    if (view == VIEW_360 || view == VIEW_SINGLE_PANORAMA || view == VIEW_DOUBLE_PANORAMA) {
        return RESULT_INVALID_INPUT;
    }
    LoadPreset(e.compositeState.cameras, CompositeCameraRange(e.compositeState.position, view),
               records);
    return RESULT_SUCCESS;
}

DewarpResult GetPreset(const DewarpEngine& e, eView& view, tagPTZ_VALUE* records) {
    view = static_cast<eView>(e.viewType);
    if (records == nullptr) return RESULT_SUCCESS;
    if (!e.initialized) return RESULT_INVALID_INPUT;

    const int current = e.viewType;
    if (current == VIEW_PANORAMA_2RECT || current == VIEW_PANORAMA_3RECT) {
        StorePreset(e.wallState.cameras, WallCameraRange(current), records);
        return RESULT_SUCCESS;
    }
    if (current == VIEW_360 || current == VIEW_SINGLE_PANORAMA) return RESULT_INVALID_INPUT;
    if (current == VIEW_DOUBLE_PANORAMA) {
        std::fill(records, records + kDoublePanoramaPresetRecords, tagPTZ_VALUE{});
        records[0].pan = PanFromPanAngle(e.panoramaState.panAngle);
        return RESULT_SUCCESS;
    }
    StorePreset(e.compositeState.cameras, CompositeCameraRange(e.compositeState.position, current),
                records);
    return RESULT_SUCCESS;
}

int GetSubViewIndex(const DewarpEngine& e, int x, int y) {
    if (!e.initialized) return static_cast<int>(RESULT_INVALID_INPUT);
    int index = 0;
    if (!SubViewIndexAt(e.viewType, e.outputWidth, e.outputHeight, x, y, index)) {
        return static_cast<int>(RESULT_INVALID_INPUT);
    }
    return index;
}

DewarpResult GetBorderPoints(const DewarpEngine& e, int subView, int capacity, float* xs, float* ys,
                             int& count) {
    if (!e.initialized || !e.inputSet || !e.outputSet) return RESULT_INVALID_INPUT;
    if (!e.viewSet) return RESULT_INVALID_VIEW_TYPE;
    if (subView < 0) return RESULT_INVALID_DISPLAY_INDEX;

    const OutlineSource source = BorderOutlineSource(e.position, e.viewType);
    if (source.owner == OutlineOwner::kBadPosition) return RESULT_INVALID_CAMERA_POSITION;
    if (source.owner == OutlineOwner::kNone) return RESULT_INVALID_VIEW_TYPE;
    if (subView >= source.count) return RESULT_INVALID_DISPLAY_INDEX;
    if (capacity > 0 && (xs == nullptr || ys == nullptr)) return RESULT_NULL_POINTER;

    const PerspectiveMapState& map =
        source.owner == OutlineOwner::kWall ? e.wallState.mapState : e.compositeState.mapState;
    const SubViewOutline& outline = map.outlines[subView];
    const int points = static_cast<int>(std::min(outline.x.size(), outline.y.size()));
    const int n = std::max(0, std::min(points, capacity));  // a negative capacity copies nothing
    count = n;
    if (n == 0) return RESULT_INVALID_DISPLAY_INDEX;  // never built, or no room
    std::copy(outline.x.begin(), outline.x.begin() + n, xs);
    std::copy(outline.y.begin(), outline.y.begin() + n, ys);
    return RESULT_SUCCESS;
}

void PanTiltByInputXY(const DewarpEngine* e, int width, int height, int x, int y, int position,
                      double zoom, double& pan, double& tilt) {
    if (e == nullptr || !e->compositeState.mapState.lens.calibrated || !(zoom > 0) ||
        !std::isfinite(zoom)) {
        PanTiltFromInputPoint(width, height, x, y, position, zoom, pan, tilt);
        return;
    }
    // The lens is in the input frame's pixels; the host's point is in a
    // width x height picture of that frame.
    const int frameWidth = e->inputWidth > 0 ? e->inputWidth : width;
    const int frameHeight = e->inputHeight > 0 ? e->inputHeight : height;
    const double sx = width > 0 ? static_cast<double>(frameWidth) / width : 1.0;
    const double sy = height > 0 ? static_cast<double>(frameHeight) / height : 1.0;
    const LensSetting& lens = e->compositeState.mapState.lens;
    const PanTiltRanges ranges =
        LensPanTiltRange(frameWidth > 0 ? frameWidth : 1, 640, zoom, lens.lens.halfField);
    PanTiltFromLensPoint(lens, x * sx, y * sy, position, ranges.horizontal, ranges.vertical, pan,
                         tilt);
}

}  // namespace dewarping
