// The engine behind one CDewarping: every setting, the view states and the
// remap table of one camera stream. Configuration calls check, store and
// mark the table stale; Update() is where tables are rebuilt.
#pragma once

#include <cstdint>

#include "color/yuv_rgb.h"
#include "dewarping.h"
#include "lens/lens_record.h"
#include "plan/render_plan.h"
#include "plan/sampling.h"
#include "remap/area_pyramid.h"
#include "remap/frame.h"
#include "remap/remap_table.h"
#include "views/view_state.h"

namespace dewarping {

// Which entries of the remap table changed since an executor that keeps its
// own copy of the table (the GL one, src/gl) last took them: all of them (a
// rebuild, a new packing) or the bounding rectangle of the moved cameras'
// cells. Only that executor clears it, after it uploads.
struct TableChanges {
    bool all = true;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // columns [x0, x1), rows [y0, y1)

    void MarkAll() { all = true; }
    void MarkRect(int x, int y, int width, int height) {
        if (width <= 0 || height <= 0) return;
        if (x1 <= x0 || y1 <= y0) {
            x0 = x, y0 = y, x1 = x + width, y1 = y + height;
            return;
        }
        x0 = x < x0 ? x : x0;
        y0 = y < y0 ? y : y0;
        x1 = x + width > x1 ? x + width : x1;
        y1 = y + height > y1 ? y + height : y1;
    }
    void Clear() { all = false, x0 = y0 = x1 = y1 = 0; }
};

struct GlExecutor;  // src/gl, in builds with DEWARPING_WITH_GL
// Frees the executor's memory (never its GL objects: no context may be current).
void DestroyGlExecutor(GlExecutor* gl) noexcept;

struct DewarpEngine {
    int quality = 0;  // as the host set it: FilterForQuality picks the filter
    // SetResampling(): 0 follows the quality, else the filter (FilterFor);
    // antialias samples the input's pyramid where a view minifies.
    int resampling = 0;
    bool antialias = false;
    // The levels of the table's entries and the input pyramid they read
    // (antialias), and whether the table holds VIEW_360's centred entries.
    AreaSampling area;
    bool tableAreaWhole = false;
    bool initialized = false;
    bool inputSet = false;
    bool outputSet = false;
    bool viewSet = false;
    bool maxResolutionMode = false;  // sensor runs at 2560 x 2048
    int position = POSITION_CEILING;
    int viewType = -1;  // -1: no view yet
    CompositeViewState compositeState;
    PanoramaState panoramaState;
    WallCompositeState wallState;
    int effectiveWidth = 0;  // input height * 5/4 in max-resolution mode, else input width
    // The effective width the panorama circles were derived from by
    // SetInputParams; 0 once SetFishEyeCameraParameters placed them.
    int circleSourceWidth = 0;
    int inputWidth = 0;
    int inputHeight = 0;
    int inputBytesPerPixel = 0;
    const std::uint8_t* inputPixels = nullptr;  // host's frame, read only
    int outputWidth = 0;
    int outputHeight = 0;
    unsigned outputBytesPerPixel = 0;
    std::uint8_t* outputPixels = nullptr;  // host's frame
    // Sides set through the tagFrame members (SetInputFrame/SetOutputFrame)
    // keep their record here; a tagBuffer setter clears its side's flag. With
    // neither flag set, Update() runs the tagBuffer path exactly as before.
    bool inputByFrame = false;
    bool outputByFrame = false;
    // Whether the table was last built for frames (the overview keeping its
    // aspect) or for tagBuffers (filling its cell).
    bool tableKeepsAspect = false;
    tagFrame inputFrame{};
    tagFrame outputFrame{};
    // The colour coefficients of the frames' tags, derived when they change.
    ColorCoeffs colorCoeffs{};
    int colorKey = -1;  // -1: not derived yet
    // The host's calibrated lens (SetLens) and mount correction. The views
    // carry their own copy (LensSetting in their states), made by ApplyLens.
    bool lensSet = false;
    LensRecord lensRecord{};
    double mountTilt = 0;  // degrees
    double mountRoll = 0;
    // Why the last refused lens call refused ("" after one that succeeded):
    // a constant text, kept for GetLastErrorDetail(). Const members set it too.
    mutable const char* detail = "";
    float zoomMax = 10.0f;
    float zoomMin = 1.0f;
    int threadLimit = 0;  // threads per band-runner call, caller included; 0: the runner decides
    RemapTable remap;
    // The per-frame pass of the configuration, compiled by PreparePlan
    // (engine/plan.h) at each Update; it reads `remap`.
    RenderPlan plan;
    // What an executor holding a copy of the table has still to upload, and
    // that executor (null until RenderGl; see include/dewarping.h).
    TableChanges tableChanges;
    GlExecutor* gl = nullptr;
};

// Creates an engine with every default and an empty table. Returns null when
// memory runs out.
DewarpEngine* CreateEngine() noexcept;
void DestroyEngine(DewarpEngine* engine) noexcept;

// Configuration (config.cpp).
DewarpResult SetInputParams(DewarpEngine& e, const tagBuffer* buffer);
DewarpResult SetOutputParams(DewarpEngine& e, const tagBuffer* buffer);
DewarpResult SetCameraPosition(DewarpEngine& e, int position);
// Frames of any size and format (frames.cpp).
DewarpResult SetInputFrame(DewarpEngine& e, const tagFrame* frame);
DewarpResult SetOutputFrame(DewarpEngine& e, const tagFrame* frame);
// True when the current input and output frames share a byte (either side
// set either way).
bool InputOutputOverlap(const DewarpEngine& e);
// True when a candidate side shares a byte with the other side as set.
bool OverlapsOutput(const DewarpEngine& e, const tagFrame& input);
bool OverlapsInput(const DewarpEngine& e, const tagFrame& output);
// The bytes a tagBuffer occupies, as a one-plane frame of one byte per sample.
tagFrame BufferAsFrame(const std::uint8_t* pixels, int width, int height, int bytesPerPixel);
DewarpResult SetViewType(DewarpEngine& e, int view);
DewarpResult SetViewQuality(DewarpEngine& e, int quality);
DewarpResult SetFishEyeCameraParameters(DewarpEngine& e, double centerX, double centerY);
DewarpResult SetCameraMaxResolution(DewarpEngine& e, int width, int height);
// Derives both panorama circles from the current effective width and input
// height: centred in the (effective) frame, radius 0.456 of its width.
void DerivePanoramaCircles(DewarpEngine& e);

// Lens and mounting (lens_calls.cpp).
DewarpResult SetLens(DewarpEngine& e, const tagLens* lens);
DewarpResult GetLens(const DewarpEngine& e, tagLens* lens);
DewarpResult ClearLens(DewarpEngine& e);
DewarpResult SetMountCorrection(DewarpEngine& e, double tiltDegrees, double rollDegrees);
DewarpResult FindImageCircle(const tagFrame* frame, tagLens* lens, double* confidence);
DewarpResult LensFromOnvif(double offsetX, double offsetY, const tagLensPoint* points,
                           int pointCount, double xFactor, int width, int height, tagLens* lens,
                           const char*& detail);

// Accepted frame sizes (size_tables.cpp).
bool IsAcceptedInputSize(int width, int height);
bool IsAcceptedOutputSize(int inputWidth, int inputHeight, int width, int height);
// Input height * 5/4 for an accepted input size, else 0.
int MaxResolutionEffectiveWidth(int inputWidth, int inputHeight);
// The effective width for the engine's current input, view and mode.
int ComputeEffectiveWidth(const DewarpEngine& e);

// Per frame (update.cpp).
DewarpResult Update(DewarpEngine& e);

// Texts (result_texts.cpp).
const char* ErrorText(DewarpResult code);
extern const char kVersionText[];
const char* ViewModeListText(int lens);

}  // namespace dewarping
