// Update(): check the configuration, rebuild the tables when stale, then run
// the one remap pass that the mounting position and view type call for.
#include <cstddef>

#include "engine/engine.h"
#include "maps/panorama/layouts.h"
#include "remap/packed_table.h"
#include "remap/remap_passes.h"

namespace dewarping {
namespace {

enum class Pass {
    kNone,
    kWholeCircle,
    kComposite,
    kCompositeBilinear,  // the single rectangle samples bilinearly at any quality
    kWallComposite,
    kDoublePanorama,
    kWallPanorama,
};

Pass ChoosePass(int position, int view) {
    if (view == VIEW_360) return Pass::kWholeCircle;
    if (view == VIEW_SINGLE_RECTANGLE) return Pass::kCompositeBilinear;
    if (position == POSITION_WALL) {
        if (view == VIEW_SINGLE_PANORAMA) return Pass::kWallPanorama;
        if (view == VIEW_PANORAMA_2RECT || view == VIEW_PANORAMA_3RECT) {
            return Pass::kWallComposite;
        }
        return Pass::kNone;
    }
    if (view == VIEW_DOUBLE_PANORAMA) return Pass::kDoublePanorama;
    if (view == VIEW_QUAD || view == VIEW_360_3RECT || view == VIEW_360_8RECT) {
        return Pass::kComposite;
    }
    return Pass::kNone;
}

void RebuildTables(DewarpEngine& e, bool stretch, float scale) {
    const int view = e.viewType;
    if (e.position == POSITION_WALL) {
        if (view == VIEW_SINGLE_PANORAMA) {
            BuildPanorama(e.panoramaState, e.remap, stretch, scale, 1, e.inputWidth,
                          e.inputHeight, e.outputWidth, e.outputHeight);
        } else if (view == VIEW_PANORAMA_2RECT || view == VIEW_PANORAMA_3RECT) {
            BuildWallComposite(e.wallState, e.remap, stretch, scale, view, e.effectiveWidth,
                               e.inputHeight, e.outputWidth, e.outputHeight);
        } else {
            BuildCompositeLayout(e.compositeState, e.remap, stretch, scale, view,
                                 e.inputWidth, e.effectiveWidth, e.inputHeight,
                                 e.outputWidth, e.outputHeight);
        }
    } else if (view == VIEW_DOUBLE_PANORAMA) {
        BuildPanorama(e.panoramaState, e.remap, stretch, scale, 2, e.inputWidth,
                      e.inputHeight, e.outputWidth, e.outputHeight);
    } else {
        BuildCompositeLayout(e.compositeState, e.remap, stretch, scale, view, e.inputWidth,
                             e.effectiveWidth, e.inputHeight, e.outputWidth, e.outputHeight);
    }
}

Sampling ByQuality(int quality) {
    return quality != 0 ? Sampling::kBilinear : Sampling::kNearest;
}

Sampling SamplingOf(const DewarpEngine& e, Pass pass) {
    switch (pass) {
        case Pass::kComposite:
            return ByQuality(e.compositeState.quality);
        case Pass::kWallComposite:
            return ByQuality(e.wallState.quality);
        case Pass::kDoublePanorama:
        case Pass::kWallPanorama:
            return ByQuality(e.panoramaState.quality);
        default:
            return Sampling::kBilinear;
    }
}

// The rule each table row is read under by a table-driven pass.
PassKinds KindsOf(const DewarpEngine& e, Pass pass) {
    const Sampling sampling = SamplingOf(e, pass);
    switch (pass) {
        case Pass::kWallComposite:
            return WallCompositeKinds(sampling, e.outputHeight / 2);
        case Pass::kDoublePanorama:
            return DoublePanoramaKinds(sampling);
        case Pass::kWallPanorama:
            return WallPanoramaKinds(sampling);
        default:
            return CompositeKinds(sampling);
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
    const Pass pass = ChoosePass(e.position, e.viewType);
    if (pass == Pass::kNone) return RESULT_INVALID_VIEW_TYPE;

    // Every pass reads and writes 3 or 4 bytes per pixel; anything else would
    // address outside the host's frames.
    const int inBpp = e.inputBytesPerPixel;
    const int outBpp = static_cast<int>(e.outputBytesPerPixel);
    if (inBpp < 3 || inBpp > 4 || outBpp < 3 || outBpp > 4) {
        return RESULT_INVALID_COLOR_FORMAT;
    }
    // Table-driven views step through the table with the output width as
    // stride: the output must fit the table.
    if (pass != Pass::kWholeCircle &&
        (e.outputWidth > kTableMaxWidth || e.outputHeight > kTableMaxHeight)) {
        return RESULT_INVALID_IMAGE_RANGE;
    }

    if (!e.remap.ready && pass != Pass::kWholeCircle) {
        // A derived circle lives in the effective-width space of the moment
        // it was derived. When the view or the maximum-resolution mode changed
        // the effective width since, derive it again, or the panoramas would
        // unroll a circle centred for the other width (and stay so, since a
        // frame of the same size does not mark the tables stale).
        if (e.circleSourceWidth != 0 && e.circleSourceWidth != e.effectiveWidth) {
            DerivePanoramaCircles(e);
        }
        RebuildTables(e, stretch, scale);
        e.remap.packed.current = false;
    }
    // The passes read the packed table, 4 bytes a pixel instead of 8, once
    // it is packed for them.
    if (pass != Pass::kWholeCircle) {
        const PassKinds kinds = KindsOf(e, pass);
        if (!PackedFor(e.remap, kinds, e.inputWidth, e.inputHeight, e.outputWidth,
                       e.outputHeight)) {
            PackTable(e.remap, kinds, e.inputWidth, e.inputHeight);
        }
    }

    const InputFrame in{e.inputPixels, e.inputWidth, e.inputHeight, inBpp};
    const OutputFrame out{e.outputPixels, e.outputWidth, e.outputHeight, outBpp};
    switch (pass) {
        case Pass::kWholeCircle:
            if (e.outputWidth == e.inputWidth && e.outputHeight == e.inputHeight) {
                PassthroughCopy(in, out);
            } else {
                ScaleWholeCircle(in, out);
            }
            break;
        case Pass::kComposite:
        case Pass::kCompositeBilinear:
            RemapComposite(SamplingOf(e, pass), in, out, e.remap);
            break;
        case Pass::kWallComposite:
            RemapWallComposite(SamplingOf(e, pass), e.outputHeight / 2, in, out, e.remap);
            // The working rectangle is left on the panorama strip.
            e.wallState.subViewRect = {0, 0, e.outputWidth, e.outputHeight / 2};
            break;
        case Pass::kDoublePanorama:
            RemapDoublePanorama(SamplingOf(e, pass),
                                e.panoramaState.panAngle - e.panoramaState.referenceAngle,
                                in, out, e.remap);
            break;
        case Pass::kWallPanorama:
            RemapWallPanorama(SamplingOf(e, pass), in, out, e.remap);
            break;
        case Pass::kNone:
            break;
    }
    return RESULT_SUCCESS;
}

}  // namespace dewarping
