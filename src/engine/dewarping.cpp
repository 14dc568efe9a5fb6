// CDewarping: the exported class. Each member checks for the engine and
// forwards; nothing thrown inside crosses this boundary.
#include "dewarping.h"

#include <new>

#include "engine/engine.h"
#include "engine/ptz_calls.h"
#include "engine/view_queries.h"
#include "remap/band_runner.h"
#include "resize/resize.h"

using dewarping::DewarpEngine;

namespace {

// Runs f on the engine, mapping a missing engine to RESULT_NOT_INITIALIZED, an
// allocation failure (the outline lists grow during a rebuild) to
// RESULT_OUT_OF_MEMORY, and anything else thrown to RESULT_INVALID_INPUT, the
// code of a call that could not be carried out.
template <typename Engine, typename F>
DewarpResult WithEngine(Engine* engine, F&& f) noexcept {
    // This test comes before f runs, so the lambdas below may use their reference without a check
    // of their own.
    if (engine == nullptr) return RESULT_NOT_INITIALIZED;
    try {
        // Nothing is rolled back when f throws: whatever it had already stored in the engine
        // stays, and only the result code tells the caller.
        return f(*engine);
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    } catch (...) {
        return RESULT_INVALID_INPUT;
    }
}

}  // namespace

CDewarping::CDewarping() noexcept : engine_(nullptr) {}

CDewarping::~CDewarping() { Release(); }

// Ownership moves with the pointer. The source is left null, so its destructor destroys nothing
// and its wrapped calls return RESULT_NOT_INITIALIZED until it is initialized again.
CDewarping::CDewarping(CDewarping&& other) noexcept : engine_(other.engine_) {
    other.engine_ = nullptr;
}

CDewarping& CDewarping::operator=(CDewarping&& other) noexcept {
    // Without this test a self-move would destroy the engine in Release() and leave the object
    // empty.
    if (this != &other) {
        Release();
        engine_ = other.engine_;
        other.engine_ = nullptr;
    }
    return *this;
}

void CDewarping::Initialize() noexcept {
    // A repeated call keeps the existing engine with all its settings; only Release() followed by
    // Initialize() gives a new one. As nothing is returned, a failed creation shows up as
    // RESULT_NOT_INITIALIZED from the next wrapped call.
    if (engine_ != nullptr) return;
    engine_ = dewarping::CreateEngine();  // stays null (no engine) if memory ran out
}

void CDewarping::Release() noexcept {
    if (engine_ == nullptr) return;
    dewarping::DestroyEngine(engine_);
    // Nulling the pointer makes a second Release(), or the destructor after an explicit one, a
    // no-op instead of a double destroy.
    engine_ = nullptr;
}

// Clears the table's ready flag on every call, even when the quality is unchanged, so repeating it
// per frame costs a rebuild each time.
DewarpResult CDewarping::SetViewQuality(int quality) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) { return dewarping::SetViewQuality(e, quality); });
}

// The radius is not a parameter: it is derived as 1.1 times centerY, so centerY 1000 gives 1100. A
// centre outside the accepted range keeps the old centre while the radius still changes. With no
// input set, (3000, 1000) is such a case, since x must be below 2560.
DewarpResult CDewarping::SetFishEyeCameraParameters(double centerX, double centerY) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
        return dewarping::SetFishEyeCameraParameters(e, centerX, centerY);
    });
}

// A changed position resets the composite cameras, and the wall cameras too when the new position
// is the wall. Repeating the current position leaves them as they are.
DewarpResult CDewarping::SetCameraPosition(ePosition position) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
        return dewarping::SetCameraPosition(e, static_cast<int>(position));
    });
}

// The view is checked against the position held at this moment, so the position has to be set
// first: VIEW_QUAD passes for ceiling and floor but is refused for wall.
DewarpResult CDewarping::SetViewType(eView view) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
        return dewarping::SetViewType(e, static_cast<int>(view));
    });
}

// Reports the last view that was accepted, since a refused SetViewType() leaves viewType alone.
// The const on the lambda's parameter is what guards the engine in the getters: engine_ still
// points to a non-const engine inside a const member.
DewarpResult CDewarping::GetViewType(eView& view) const noexcept {
    return WithEngine(engine_, [&](const DewarpEngine& e) {
        view = static_cast<eView>(e.viewType);
        return RESULT_SUCCESS;
    });
}

// The pixel pointer is stored, not the pixels. A refused buffer also clears inputSet, so the
// earlier input no longer counts as set.
DewarpResult CDewarping::SetInputParams(const tagBuffer* input) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) { return dewarping::SetInputParams(e, input); });
}

// Needs an accepted input first, because the allowed output sizes depend on the input size;
// without one the result is RESULT_INVALID_INPUT.
DewarpResult CDewarping::SetOutputParams(const tagBuffer* output) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) { return dewarping::SetOutputParams(e, output); });
}

// Only exactly 2560 x 2048 switches the mode on. Any other pair switches it off and still returns
// success.
DewarpResult CDewarping::SetCameraMaxResolution(int width, int height) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
        return dewarping::SetCameraMaxResolution(e, width, height);
    });
}

DewarpResult CDewarping::SetLens(const tagLens* lens) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) { return dewarping::SetLens(e, lens); });
}

DewarpResult CDewarping::GetLens(tagLens* lens) const noexcept {
    return WithEngine(engine_, [&](const DewarpEngine& e) { return dewarping::GetLens(e, lens); });
}

DewarpResult CDewarping::ClearLens() noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) { return dewarping::ClearLens(e); });
}

DewarpResult CDewarping::SetMountCorrection(double tiltDegrees, double rollDegrees) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
        return dewarping::SetMountCorrection(e, tiltDegrees, rollDegrees);
    });
}

DewarpResult CDewarping::FindImageCircle(const tagFrame* frame, tagLens* lens,
                                         double* confidence) const noexcept {
    // The engine is only required to exist here; the unnamed parameter shows that none of its
    // settings enter the search.
    return WithEngine(engine_, [&](const DewarpEngine&) {
        return dewarping::FindImageCircle(frame, lens, confidence);
    });
}

DewarpResult CDewarping::LensFromOnvif(double offsetX, double offsetY, const tagLensPoint* points,
                                       int pointCount, double xFactor, int width, int height,
                                       tagLens* lens) const noexcept {
    // The engine contributes only its detail field, the same one GetLastErrorDetail() returns.
    return WithEngine(engine_, [&](const DewarpEngine& e) {
        return dewarping::LensFromOnvif(offsetX, offsetY, points, pointCount, xFactor, width,
                                        height, lens, e.detail);
    });
}

const char* CDewarping::GetLastErrorDetail() const noexcept {
    return engine_ != nullptr ? engine_->detail : "";
}

DewarpResult CDewarping::SetInputFrame(const tagFrame* frame) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) { return dewarping::SetInputFrame(e, frame); });
}

DewarpResult CDewarping::SetOutputFrame(const tagFrame* frame) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) { return dewarping::SetOutputFrame(e, frame); });
}

DewarpResult CDewarping::SetThreadLimit(int threads) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
        // A negative limit is refused before the store, so the previous one stays in force. Zero
        // is accepted. The new value applies from the next call that opens a ThreadLimitScope.
        if (threads < 0) return RESULT_INVALID_PARAMETER_TYPE;
        e.threadLimit = threads;
        return RESULT_SUCCESS;
    });
}

DewarpResult CDewarping::GetThreadLimit(int& threads) const noexcept {
    return WithEngine(engine_, [&](const DewarpEngine& e) {
        threads = e.threadLimit;
        return RESULT_SUCCESS;
    });
}

// The members that run passes or rebuild tables carry the object's thread
// limit to every band-runner call they make.
DewarpResult CDewarping::Update() noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
        // The scope object needs a name: an unnamed temporary would be destroyed at the semicolon,
        // before the work below starts.
        const dewarping::ThreadLimitScope limit(e.threadLimit);
        return dewarping::Update(e);
    });
}

const char* CDewarping::GetErrorString(DewarpResult code) const noexcept {
    // The null test must stay first, as the next line reads through engine_. Without an engine
    // every code gets this same text.
    if (engine_ == nullptr || code == RESULT_NOT_INITIALIZED) return "SDK not initialized";
    // Callers must expect a null pointer here: an engine that exists but is not initialized has no
    // text for codes other than RESULT_NOT_INITIALIZED.
    if (!engine_->initialized) return nullptr;
    return dewarping::ErrorText(code);
}

const char* CDewarping::GetVersion() const noexcept { return dewarping::kVersionText; }

// Needs no engine, so the list can be read before Initialize().
const char* CDewarping::GetViewModeList(eLensType lens) const noexcept {
    return dewarping::ViewModeListText(static_cast<int>(lens));
}

DewarpResult CDewarping::SetPtzPosition(eView view, int subView, tagPTZ_VALUE* value) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
        const dewarping::ThreadLimitScope limit(e.threadLimit);
        return dewarping::SetPtzPosition(e, static_cast<int>(view), subView, value);
    });
}

DewarpResult CDewarping::GetPtzPosition(eView view, int subView,
                                        tagPTZ_VALUE* value) const noexcept {
    return WithEngine(engine_, [&](const DewarpEngine& e) {
        return dewarping::GetPtzPosition(e, static_cast<int>(view), subView, value);
    });
}

DewarpResult CDewarping::SetZoomLimits(float minZoom, float maxZoom) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
        return dewarping::SetZoomLimits(e, minZoom, maxZoom);
    });
}

DewarpResult CDewarping::GetZoomLimits(float& minZoom, float& maxZoom) const noexcept {
    return WithEngine(engine_, [&](const DewarpEngine& e) {
        return dewarping::GetZoomLimits(e, minZoom, maxZoom);
    });
}

DewarpResult CDewarping::SetPreset(eView view, const tagPTZ_VALUE* records) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
        return dewarping::SetPreset(e, static_cast<int>(view), records);
    });
}

DewarpResult CDewarping::GetPreset(eView& view, tagPTZ_VALUE* records) const noexcept {
    return WithEngine(engine_, [&](const DewarpEngine& e) {
        return dewarping::GetPreset(e, view, records);
    });
}

DewarpResult CDewarping::SelectView(ePosition position, eView view) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
        return dewarping::SelectView(e, static_cast<int>(position), static_cast<int>(view));
    });
}

DewarpResult CDewarping::GetCameraCount(eView view, ePosition position, int& count) const noexcept {
    // The count follows from the two arguments alone, not from the view or position currently set.
    return WithEngine(engine_, [&](const DewarpEngine&) {
        return dewarping::CameraCount(static_cast<int>(view), static_cast<int>(position), count);
    });
}

DewarpResult CDewarping::GetDefaultCameras(eView view, ePosition position, tagPTZ_VALUE* records,
                                           int& count) const noexcept {
    return WithEngine(engine_, [&](const DewarpEngine&) {
        return dewarping::DefaultCameras(static_cast<int>(view), static_cast<int>(position),
                                         records, count);
    });
}

DewarpResult CDewarping::GetViewCells(tagViewCell* cells, int capacity, int& count) const noexcept {
    return WithEngine(engine_, [&](const DewarpEngine& e) {
        return dewarping::ViewCells(e, cells, capacity, count);
    });
}

DewarpResult CDewarping::GetCameraRanges(int camera, double zoom,
                                         tagCameraRanges* ranges) const noexcept {
    return WithEngine(engine_, [&](const DewarpEngine& e) {
        return dewarping::CameraRanges(e, camera, zoom, ranges);
    });
}

int CDewarping::GetSubViewIndex(int x, int y) const noexcept {
    // The return value doubles as index and error code, hence the cast. This call bypasses
    // WithEngine, so an exception from the function below would end the program at noexcept.
    if (engine_ == nullptr) return static_cast<int>(RESULT_NOT_INITIALIZED);
    return dewarping::GetSubViewIndex(*engine_, x, y);
}

DewarpResult CDewarping::GetBorderPoints(int subView, int capacity, float* xs, float* ys,
                                         int& count) const noexcept {
    return WithEngine(engine_, [&](const DewarpEngine& e) {
        return dewarping::GetBorderPoints(e, subView, capacity, xs, ys, count);
    });
}

void CDewarping::GetPanTiltByInputXY(int width, int height, int x, int y, ePosition position,
                                     double zoom, double& pan, double& tilt) const noexcept {
    // There is no result code to return, so engine_ is handed over as a pointer, null included,
    // and the callee has to deal with a missing engine.
    dewarping::PanTiltByInputXY(engine_, width, height, x, y, static_cast<int>(position), zoom,
                                pan, tilt);
}

DewarpResult CDewarping::ResizeImage(const tagBuffer* source, tagBuffer* destination,
                                     int bilinear) const noexcept {
    // Repeats the pattern of WithEngine because an unexpected exception maps to a different code
    // here: RESULT_INVALID_IMAGE_RANGE instead of RESULT_INVALID_INPUT.
    if (engine_ == nullptr) return RESULT_NOT_INITIALIZED;
    try {
        return dewarping::ResizeImage(source, destination, bilinear);
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    } catch (...) {
        return RESULT_INVALID_IMAGE_RANGE;
    }
}

// ---- GPU rendering: the GL executor (src/gl) where the build has it ----
#if defined(DEWARPING_WITH_GL)
#include "gl/gl_executor.h"
#endif

DewarpResult CDewarping::SetGlLoader(DewarpGlLoader loader) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
#if defined(DEWARPING_WITH_GL)
        return dewarping::GlSetLoader(e, loader);
#else
        (void)loader;
        // A literal can be stored as it is, since it outlives the engine. The caller reads it
        // through GetLastErrorDetail().
        e.detail = "this build of the library has no GL executor (DEWARPING_WITH_GL)";
        return RESULT_GL_UNAVAILABLE;
#endif
    });
}

DewarpResult CDewarping::RenderGl(const tagGlFrame* input, const tagGlTarget* output) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
#if defined(DEWARPING_WITH_GL)
        // Rendering takes the same thread limit as Update(), because it may rebuild tables as
        // well.
        const dewarping::ThreadLimitScope limit(e.threadLimit);
        return dewarping::GlRender(e, input, output);
#else
        (void)input;
        (void)output;
        e.detail = "this build of the library has no GL executor (DEWARPING_WITH_GL)";
        return RESULT_GL_UNAVAILABLE;
#endif
    });
}

DewarpResult CDewarping::ReleaseGl(bool contextLost) noexcept {
    return WithEngine(engine_, [&](DewarpEngine& e) {
#if defined(DEWARPING_WITH_GL)
        return dewarping::GlRelease(e, contextLost);
#else
        (void)contextLost;
        (void)e;
        // With no executor in this build there is nothing to release, so callers can run the same
        // shutdown sequence in both builds.
        return RESULT_SUCCESS;
#endif
    });
}

#if !defined(DEWARPING_WITH_GL)
namespace dewarping {
// An empty definition lets code that destroys an executor link without src/gl. It has to stay
// under the inverted condition, or a GL build would define the function twice.
void DestroyGlExecutor(GlExecutor*) noexcept {}
}  // namespace dewarping
#endif
// ---- end of GPU rendering ----
