// Update(): check the configuration, rebuild the tables when stale, then run
// the one remap pass that the view's layout names, sampling as it says.
#include <cstddef>

#include "engine/engine.h"
#include "engine/frame_images.h"
#include "layouts/layout_steps.h"
#include "layouts/view_layouts.h"
#include "remap/packed_table.h"
#include "remap/remap_passes.h"

namespace dewarping {
namespace {

// The view's descriptor when the mounting can show it, else null.
const ViewLayout* ShownLayout(int position, int view) {
    const ViewLayout* layout = FindViewLayout(view);
    return layout != nullptr && AllowsMounting(*layout, position) ? layout : nullptr;
}

// VIEW_360 of frames whose aspects differ goes through a table: the frame
// fitted into the output, black around it, rather than stretched.
bool FittedWholeFrame(const DewarpEngine& e, const ViewLayout& layout, bool keepAspect) {
    if (!keepAspect || layout.pass != LayoutPass::kWholeCircle) return false;
    const ViewRect whole{0, 0, e.outputWidth, e.outputHeight};
    const ViewRect picture = FitPicture(whole, e.inputWidth, e.inputHeight);
    return picture.width != whole.width || picture.height != whole.height;
}

void RebuildTables(DewarpEngine& e, const ViewLayout& layout, bool stretch, float scale,
                   bool keepAspect) {
    const int view = e.viewType;
    const Filter filter = FilterForQuality(e.quality);
    switch (layout.family) {
        case ViewFamily::kPanorama:
            BuildPanorama(e.panoramaState, filter, e.remap, stretch, scale, view, e.inputWidth,
                          e.inputHeight, e.outputWidth, e.outputHeight);
            break;
        case ViewFamily::kWall:
            BuildWallComposite(e.wallState, filter, e.remap, stretch, scale, view, e.effectiveWidth,
                               e.inputHeight, e.outputWidth, e.outputHeight);
            break;
        case ViewFamily::kComposite:
            BuildCompositeLayout(e.compositeState, filter, e.remap, stretch, scale, view,
                                 e.inputWidth, e.effectiveWidth, e.inputHeight, e.outputWidth,
                                 e.outputHeight, keepAspect);
            break;
        case ViewFamily::kWholeFrame:
            BuildFittedWholeFrame(e.remap, e.inputWidth, e.inputHeight, e.outputWidth,
                                  e.outputHeight);
            break;
    }
}

Filter FilterOfView(const DewarpEngine& e, const ViewLayout& layout) {
    return ViewFilter(layout, FilterForQuality(e.quality));
}

// The raw-entry strip on top of a wall composite (empty for other views);
// the wall composite pass range-tests its rows itself.
ViewRect StripOf(const ViewLayout& layout, int outputWidth, int outputHeight) {
    for (int k = 0; k < layout.cellCount; ++k) {
        if (layout.cells[k].kind == CellKind::kWallStrip) {
            return PlaceRect(layout.cells[k].place, outputWidth, outputHeight);
        }
    }
    return {};
}

// The rule each table row is read under by a table-driven pass.
RowRules KindsOf(const DewarpEngine& e, const ViewLayout& layout) {
    const Filter sampling = FilterOfView(e, layout);
    switch (layout.pass) {
        case LayoutPass::kWallComposite:
            return WallCompositeKinds(sampling,
                                      StripOf(layout, e.outputWidth, e.outputHeight).height);
        case LayoutPass::kDoublePanorama:
            return DoublePanoramaKinds(sampling);
        case LayoutPass::kWallPanorama:
            return WallPanoramaKinds(sampling);
        default:
            return CompositeKinds(sampling);
    }
}

// The view's pass over the frames: tagBuffer planes, or images of any
// format with their colour coefficients (the extra argument the format
// passes take before the table).
template <class In, class Out, class... Colour>
void RunPass(DewarpEngine& e, const ViewLayout& layout, bool fitted, const In& in, const Out& out,
             const Colour&... colour) {
    const Filter sampling = FilterOfView(e, layout);
    switch (layout.pass) {
        case LayoutPass::kWholeCircle:
            if (fitted) {
                RemapComposite(Filter::kNearest, in, out, colour..., e.remap);
            } else if (e.outputWidth == e.inputWidth && e.outputHeight == e.inputHeight) {
                PassthroughCopy(in, out, colour...);
            } else {
                ScaleWholeCircle(in, out, colour...);
            }
            break;
        case LayoutPass::kComposite:
            RemapComposite(sampling, in, out, colour..., e.remap);
            break;
        case LayoutPass::kWallComposite: {
            const ViewRect strip = StripOf(layout, e.outputWidth, e.outputHeight);
            RemapWallComposite(sampling, strip.height, in, out, colour..., e.remap);
            // The working rectangle is left on the panorama strip.
            e.wallState.subViewRect = strip;
            break;
        }
        case LayoutPass::kDoublePanorama:
            RemapDoublePanorama(sampling, e.panoramaState.panAngle - e.panoramaState.referenceAngle,
                                in, out, colour..., e.remap);
            RemapDoublePanoramaLeftoverRow(sampling, in, out, colour..., e.remap);
            break;
        case LayoutPass::kWallPanorama:
            RemapWallPanorama(sampling, in, out, colour..., e.remap);
            break;
    }
}

}  // namespace

DewarpResult Update(DewarpEngine& e) {
    if (!e.initialized || !e.inputSet || !e.outputSet) return RESULT_INVALID_INPUT;
    if (!e.viewSet) return RESULT_INVALID_VIEW_TYPE;

    e.effectiveWidth = ComputeEffectiveWidth(e);
    const bool stretch = e.maxResolutionMode && e.effectiveWidth != e.inputWidth;
    // Divided in extended precision, rounded once to single precision.
    const float scale = static_cast<float>(static_cast<long double>(e.inputWidth) /
                                           static_cast<long double>(e.effectiveWidth));

    if (e.position != POSITION_CEILING && e.position != POSITION_FLOOR &&
        e.position != POSITION_WALL) {
        return RESULT_INVALID_CAMERA_POSITION;
    }
    // No layout step builds anything for a view the mounting cannot show, so
    // refusing before the rebuild changes nothing observable.
    const ViewLayout* const shown = ShownLayout(e.position, e.viewType);
    if (shown == nullptr) return RESULT_INVALID_VIEW_TYPE;
    const ViewLayout& layout = *shown;
    const LayoutPass pass = layout.pass;

    // Every pass reads and writes 3 or 4 bytes per pixel on the tagBuffer
    // path; anything else would address outside the host's frames.
    const bool byFrame = e.inputByFrame || e.outputByFrame;
    const int inBpp = e.inputBytesPerPixel;
    const int outBpp = static_cast<int>(e.outputBytesPerPixel);
    if ((!e.inputByFrame && (inBpp < 3 || inBpp > 4)) ||
        (!e.outputByFrame && (outBpp < 3 || outBpp > 4))) {
        return RESULT_INVALID_COLOR_FORMAT;
    }
    // Frames keep the overview's aspect; tagBuffer outputs fill the cell.
    // A table built the other way is stale.
    const bool keepAspect = byFrame;
    if (e.tableKeepsAspect != keepAspect) {
        e.remap.ready = false;
        e.tableKeepsAspect = keepAspect;
    }
    // (A tagBuffer output beyond the table's 2048 x 1536 keeps the table-less
    // scaling of the whole frame.)
    const bool fitted = FittedWholeFrame(e, layout, keepAspect) &&
                        TableCovers(e.remap, e.outputWidth, e.outputHeight);
    const bool tableDriven = pass != LayoutPass::kWholeCircle || fitted;
    // Table-driven views step through the table with the output width as
    // stride: the table must cover the output.
    if (tableDriven && !TableCovers(e.remap, e.outputWidth, e.outputHeight)) {
        return RESULT_INVALID_IMAGE_RANGE;
    }
    // A side may have moved since its partner was checked.
    if (InputOutputOverlap(e)) return RESULT_INVALID_INPUT;

    if (!e.remap.ready && tableDriven) {
        // A derived circle lives in the effective-width space of the moment
        // it was derived. When the view or the maximum-resolution mode changed
        // the effective width since, derive it again, or the panoramas would
        // unroll a circle centred for the other width (and stay so, since a
        // frame of the same size does not mark the tables stale).
        if (e.circleSourceWidth != 0 && e.circleSourceWidth != e.effectiveWidth) {
            DerivePanoramaCircles(e);
        }
        RebuildTables(e, layout, stretch, scale, keepAspect);
        e.remap.packed.current = false;
    }
    // The tagBuffer passes read the packed table, 4 bytes a pixel instead of
    // 8, once it is packed for them. Frames keep only the entries: most of
    // their passes sample planes of other shapes from the entries anyway, and
    // an object set by frames holds 8 bytes per output pixel, not 12.
    if (byFrame) {
        if (!e.remap.packed.words.empty()) DropPacking(e.remap);
    } else if (pass != LayoutPass::kWholeCircle) {
        const RowRules kinds = KindsOf(e, layout);
        if (!PackedFor(e.remap, kinds, e.inputWidth, e.inputHeight, e.outputWidth,
                       e.outputHeight)) {
            PackTable(e.remap, kinds, e.inputWidth, e.inputHeight);
        }
    }

    if (byFrame) {
        InputImage in;
        OutputImage out;
        ColorCoeffs coeffs;
        ImagesOf(e, in, out, coeffs);
        RunPass(e, layout, fitted, in, out, coeffs);
    } else {
        // tagBuffer frames: rows packed, black is zero bytes.
        InputFrame in{e.inputPixels, e.inputWidth, e.inputHeight, inBpp};
        in.stride = static_cast<std::ptrdiff_t>(e.inputWidth) * inBpp;
        OutputFrame out{e.outputPixels, e.outputWidth, e.outputHeight, outBpp};
        out.stride = static_cast<std::ptrdiff_t>(e.outputWidth) * outBpp;
        RunPass(e, layout, false, in, out);
    }
    return RESULT_SUCCESS;
}

}  // namespace dewarping
