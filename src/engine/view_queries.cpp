// Layout queries for hosts: the cameras of a view, their defaults, the cells
// of the current view in the current output and how a camera's pan, tilt and
// zoom turn its view. Every answer is read from the view descriptors
// (layouts/view_layouts.h), the camera defaults and the builders' own range
// functions, so a host that asks draws the same picture the library draws.
// SelectView sets the mounting and the view in one step.
#include "engine/view_queries.h"

#include <cmath>

#include "engine/frame_check.h"
#include "layouts/layout_cells.h"
#include "layouts/layout_queries.h"
#include "layouts/view_layouts.h"
#include "lens/lens_record.h"
#include "maps/perspective/calibrated_view.h"
#include "maps/perspective/lens_projection.h"
#include "views/ptz.h"

namespace dewarping {

// The header's limits are the ones the checks apply.
static_assert(FRAME_MIN_SIDE == kFrameMinSide && INPUT_MAX_SIDE == kFrameMaxSide &&
                  OUTPUT_MAX_SIDE == kFrameMaxSide && OUTPUT_MAX_PIXELS == kOutputMaxPixels,
              "frame limits");
static_assert(LENS_MAX_EXTENT == kLensMaxExtent && LENS_MIN_PIXEL_FACTOR == kLensMinPixelFactor &&
                  LENS_MAX_PIXEL_FACTOR == kLensMaxPixelFactor,
              "lens limits");
static_assert(VIEW_MAX_CELLS == kMaxLayoutCells && VIEW_MAX_CAMERAS <= kMaxSubViews, "view limits");

namespace {

const ViewLayout* ShownLayout(int position, int view) {
    const ViewLayout* layout = FindViewLayout(view);
    return layout != nullptr && AllowsMounting(*layout, position) ? layout : nullptr;
}

bool ValidPosition(int position) {
    return position == POSITION_CEILING || position == POSITION_FLOOR || position == POSITION_WALL;
}

// The overview keeps the frame's aspect when either side came as a frame
// (update.cpp builds it so).
bool KeepsAspect(const DewarpEngine& e) { return e.inputByFrame || e.outputByFrame; }

tagViewCell MakeCell(const ViewRect& r, int kind, int camera) {
    tagViewCell c{};
    c.x = r.x;
    c.y = r.y;
    c.width = r.width;
    c.height = r.height;
    c.kind = kind;
    c.camera = camera;
    c.pictureX = r.x;
    c.pictureY = r.y;
    c.pictureWidth = r.width;
    c.pictureHeight = r.height;
    return c;
}

void SetPicture(tagViewCell& c, const ViewRect& p) {
    c.pictureX = p.x;
    c.pictureY = p.y;
    c.pictureWidth = p.width;
    c.pictureHeight = p.height;
}

// The cells of a layout for an output of w x h, at most kMaxLayoutCells + 1
// (the double panorama's one map is two strips).
int LayoutViewCells(const DewarpEngine& e, const ViewLayout& layout, int w, int h,
                    tagViewCell* out) {
    int n = 0;
    if (layout.pass == LayoutPass::kWholeCircle) {
        tagViewCell c = MakeCell({0, 0, w, h}, CELL_OVERVIEW, -1);
        if (KeepsAspect(e)) SetPicture(c, FitPicture({0, 0, w, h}, e.inputWidth, e.inputHeight));
        out[n++] = c;
        return n;
    }
    const LayoutCells cells = PlaceCells(layout, w, h);
    for (int k = 0; k < cells.count; ++k) {
        const LayoutCell& cell = cells.cells[k];
        switch (cell.content) {
            case CellKind::kPerspective:
                out[n++] = MakeCell(cell.rect, CELL_PERSPECTIVE, cell.subView);
                break;
            case CellKind::kOverview: {
                tagViewCell c = MakeCell(cell.rect, CELL_OVERVIEW, -1);
                if (KeepsAspect(e)) {
                    SetPicture(c, FitPicture(cell.rect, e.inputWidth, e.inputHeight));
                }
                out[n++] = c;
                break;
            }
            case CellKind::kWallStrip:
            case CellKind::kWallPanorama:
                out[n++] = MakeCell(cell.rect, CELL_PANORAMA, -1);
                break;
            case CellKind::kDoublePanorama: {
                // Two strips of H / 2 rows, both turned by the one camera.
                const int half = h / 2;
                out[n++] = MakeCell({0, 0, w, half}, CELL_PANORAMA, 0);
                out[n++] = MakeCell({0, half, w, half}, CELL_PANORAMA, 0);
                break;
            }
        }
    }
    return n;
}

// The real input width the builders see, or a nominal one before any input
// (the ranges hardly depend on it: R and the view plane both scale with it).
int RangeInputWidth(const DewarpEngine& e) {
    if (e.inputSet && e.inputWidth > 0) return e.inputWidth;
    return 1280;
}

}  // namespace

DewarpResult CameraCount(int view, int position, int& count) {
    if (!ValidPosition(position)) return RESULT_INVALID_CAMERA_POSITION;
    const ViewLayout* layout = ShownLayout(position, view);
    if (layout == nullptr) return RESULT_INVALID_VIEW_TYPE;
    count = layout->pass == LayoutPass::kDoublePanorama ? 1 : PerspectiveCellCount(*layout);
    return RESULT_SUCCESS;
}

DewarpResult DefaultCameras(int view, int position, tagPTZ_VALUE* records, int& count) {
    int n = 0;
    const DewarpResult r = CameraCount(view, position, n);
    if (r != RESULT_SUCCESS) return r;
    count = n;
    if (records == nullptr) return RESULT_SUCCESS;
    const ViewLayout& layout = *FindViewLayout(view);
    switch (layout.family) {
        case ViewFamily::kComposite: {
            CompositeViewState state;
            ResetCompositeCameras(state, position);
            const CameraRange range = CompositeCameraRange(position, view);
            for (int i = 0; i < n; ++i) records[i] = state.cameras[range.first + i];
            break;
        }
        case ViewFamily::kWall: {
            WallCompositeState state;
            ResetWallCameras(state);
            const CameraRange range = WallCameraRange(view);
            for (int i = 0; i < n; ++i) records[i] = state.cameras[range.first + i];
            break;
        }
        case ViewFamily::kPanorama:
            if (n > 0) {
                // As GetPreset() reports the turn of a new object.
                records[0] = tagPTZ_VALUE{};
                records[0].pan = PanFromPanAngle(PanoramaState{}.panAngle);
            }
            break;
        case ViewFamily::kWholeFrame:
            break;
    }
    return RESULT_SUCCESS;
}

DewarpResult ViewCells(const DewarpEngine& e, tagViewCell* cells, int capacity, int& count) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    if (!e.viewSet) return RESULT_INVALID_VIEW_TYPE;
    if (!e.outputSet) return RESULT_INVALID_INPUT;
    const ViewLayout* layout = ShownLayout(e.position, e.viewType);
    if (layout == nullptr) return RESULT_INVALID_VIEW_TYPE;
    if (capacity > 0 && cells == nullptr) return RESULT_NULL_POINTER;
    tagViewCell all[kMaxLayoutCells + 1];
    const int n = LayoutViewCells(e, *layout, e.outputWidth, e.outputHeight, all);
    for (int k = 0; k < n && k < capacity; ++k) cells[k] = all[k];
    count = n;
    return RESULT_SUCCESS;
}

DewarpResult CameraRanges(const DewarpEngine& e, int camera, double zoom, tagCameraRanges* ranges) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    if (ranges == nullptr) return RESULT_NULL_POINTER;
    if (!e.viewSet) return RESULT_INVALID_VIEW_TYPE;
    if (!e.outputSet) return RESULT_INVALID_INPUT;
    if (!(std::isfinite(zoom) && zoom > 0)) return RESULT_INVALID_INPUT;
    const ViewLayout* layout = ShownLayout(e.position, e.viewType);
    if (layout == nullptr) return RESULT_INVALID_VIEW_TYPE;
    tagViewCell all[kMaxLayoutCells + 1];
    const int n = LayoutViewCells(e, *layout, e.outputWidth, e.outputHeight, all);
    const tagViewCell* cell = nullptr;
    for (int k = 0; k < n && cell == nullptr; ++k) {
        if (all[k].camera == camera && camera >= 0) cell = &all[k];
    }
    if (cell == nullptr) return RESULT_INVALID_DISPLAY_INDEX;

    tagCameraRanges r{};
    r.minZoom = e.zoomMin;
    r.maxZoom = e.zoomMax;
    if (cell->kind == CELL_PANORAMA) {
        // Each strip shows half a turn across the output's width.
        r.panRadians = 2 * kPi;
        r.tiltRadians = 0;
        r.focalPixels = cell->width / kPi;
        *ranges = r;
        return RESULT_SUCCESS;
    }
    const PerspectiveMapState& map =
        layout->family == ViewFamily::kWall ? e.wallState.mapState : e.compositeState.mapState;
    const int rw = cell->width;
    if (rw <= 0) return RESULT_INVALID_DISPLAY_INDEX;
    // The builders' own ranges: the calibrated lens's in the real frame's
    // width, the built-in model's in the effective width.
    const PanTiltRanges pt =
        map.lens.calibrated ? CalibratedRanges(map.lens, RangeInputWidth(e), rw, zoom)
                            : PanTiltRange(e.inputSet ? ComputeEffectiveWidth(e) : 1280, rw, zoom);
    // A zoom so small or large that the view has no size in single
    // precision has no ranges either.
    if (!(pt.pixelSize > 0) || !std::isfinite(pt.pixelSize)) return RESULT_INVALID_INPUT;
    r.focalPixels = static_cast<double>(pt.sphereRadius) / pt.pixelSize;
    if (!(r.focalPixels > 0) || !std::isfinite(r.focalPixels) || !std::isfinite(pt.horizontal) ||
        !std::isfinite(pt.vertical)) {
        return RESULT_INVALID_INPUT;
    }
    if (e.position == POSITION_WALL) {
        r.panRadians = 2.0 * pt.horizontal;
        r.tiltRadians = 2.0 * pt.vertical;
    } else {
        r.panRadians = 2 * kPi;
        r.tiltRadians = pt.vertical;
    }
    *ranges = r;
    return RESULT_SUCCESS;
}

DewarpResult SelectView(DewarpEngine& e, int position, int view) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    if (!ValidPosition(position)) return RESULT_INVALID_CAMERA_POSITION;
    if (ShownLayout(position, view) == nullptr) return RESULT_INVALID_VIEW_TYPE;
    const DewarpResult r = SetCameraPosition(e, position);
    if (r != RESULT_SUCCESS) return r;
    if (view != e.viewType) {
        e.remap.ready = false;
        e.viewType = view;
    }
    e.viewSet = true;
    return RESULT_SUCCESS;
}

}  // namespace dewarping
