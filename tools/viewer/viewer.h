// The viewer's state without the window: one CDewarping rendering into the
// RGBA picture that the window shows pixel for pixel, the pointer gestures
// that steer its cameras, the keys' actions, the outlines drawn on the
// overview and calibration mode. Everything here is in window pixels; the
// SDL loop in main.cpp only forwards events and uploads Shown().
#ifndef DEWARP_VIEW_VIEWER_H
#define DEWARP_VIEW_VIEWER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calibration.h"
#include "dewarping.h"
#include "gestures.h"  // the host kit's
#include "options.h"
#include "picture.h"

namespace viewer {

// One piece of a rectangle's outline over the overview, in window pixels.
struct OutlineSegment {
    double x0, y0, x1, y1;
    std::uint8_t r, g, b;
};

class Viewer {
public:
    // Configures the library from the options; the window size comes with
    // Resize(), the frames with SetInput(). False with a line in error.
    bool Start(const Options& options, std::string& error);

    // A new input frame (planes may move each call). False when refused.
    bool SetInput(const tagFrame& frame, std::string& error);
    // The window's new size: the output follows it.
    bool Resize(int width, int height, std::string& error);

    // Pointer events in window pixels. Moves of a drag are summed until
    // ApplyGestures(), so a burst of them rebuilds the moved rectangle once.
    void PointerDown(double x, double y);
    void PointerMove(double x, double y);
    void PointerUp(double x, double y);
    void Wheel(double x, double y, double notches);
    // Plays what the pointer did since the last call on the cameras; true
    // when a camera moved (the next Render() shows it).
    bool ApplyGestures();

    // Keys. Each returns false with a line in message when refused.
    bool SelectView(eView view, std::string& message);
    bool NextPosition(std::string& message);
    void ToggleQuality();
    void NextFilter();      // as the quality, nearest, bilinear, bicubic
    void ToggleAntialias();
    void ResetCameras();

    // Renders the current input into Shown(): the dewarped view with the
    // rectangles' outlines on the overview, or the calibration picture.
    bool Render(std::string& error);
    const dewarp::Picture& Shown() const { return shown_; }

    // Writes Shown() (or `picture`, e.g. the GL window read back) as the
    // next free dewarp-view-NNNN.png in dir (empty: the current directory);
    // the path in path.
    bool Screenshot(const std::string& dir, std::string& path, std::string& error,
                    const dewarp::Picture* picture = nullptr) const;

    // The GL renderer's way: the current view drawn by RenderGl() from the
    // input's textures into `target` (a window's framebuffer), the same
    // picture as Render() leaves in Shown() without the overview's outlines;
    // Shown() is left alone. Not in calibration mode (its picture is drawn
    // on the CPU). The loader first, then ReleaseGl() with the context
    // current before it goes.
    void SetGlLoader(DewarpGlLoader loader) { dw_.SetGlLoader(loader); }
    bool RenderGl(const tagGlFrame& input, const tagGlTarget& target, std::string& error);
    void ReleaseGl() { dw_.ReleaseGl(false); }
    // The rectangles' outlines as Render() draws them over the overview
    // (none for a view without one), for a renderer that draws them itself.
    void Outlines(std::vector<OutlineSegment>& segments) const;
    int outputWidth() const { return shown_.width; }
    int outputHeight() const { return shown_.height; }

    // Calibration mode: the input frame itself with the lens circle.
    bool calibrating() const { return calibrating_; }
    bool ToggleCalibration(std::string& message);
    void CalibrationKey(int key);  // 'n' projection, 'u'/'d' +-1 degree, 'U'/'D' +-10
    bool WriteLens(std::string& message);

    eView view() const { return view_; }
    ePosition position() const { return position_; }
    int quality() const { return quality_; }
    bool hasInput() const { return haveInput_; }
    int inputWidth() const { return input_.width; }
    int inputHeight() const { return input_.height; }
    std::string Title() const;

private:
    bool ConfigureView(eView view, std::string& error);
    dewarp_host::Hit HitAt(double x, double y) const;
    int CameraCount() const { return dewarp_host::CameraCount(view_, position_); }
    void Flush();
    void AimAt(const dewarp_host::Hit& hit, double x, double y);
    void ZoomAt(double x, double y, double notches);
    void DrawOutlines();
    bool ApplyLens(std::string& error);
    bool RenderCalibration(std::string& error);
    // Where calibration mode draws the frame: scale and offset, window
    // pixels per input pixel and from the top left.
    void CalibrationPlacement(double& scale, int& x, int& y, int& w, int& h) const;
    // A window point in input-frame pixels, as calibration mode shows the frame.
    void ToFrame(double x, double y, double& fx, double& fy) const;

    Options options_;
    CDewarping dw_;
    eView view_ = VIEW_QUAD;
    ePosition position_ = POSITION_CEILING;
    int quality_ = 1;
    CDewarping::eResampling filter_ = CDewarping::RESAMPLING_DEFAULT;
    bool antialias_ = false;
    tagPTZ_VALUE start_[8] = {};  // the view's cameras as configured, for ResetCameras()
    tagFrame input_{};
    bool haveInput_ = false;
    dewarp::Picture shown_;
    std::vector<OutlineSegment> outlines_;

    struct Drag {
        bool active = false;
        bool moved = false;
        dewarp_host::Hit hit{};
        double startX = 0, startY = 0, lastX = 0, lastY = 0;
        double playedX = 0, playedY = 0;  // where the moves played so far brought the pointer
        double pendingX = 0, pendingY = 0;
    } drag_;
    bool moved_ = false;  // a camera moved since the last ApplyGestures()

    // Calibration mode.
    bool calibrating_ = false;
    bool haveLens_ = false;  // a lens (from the file or calibration) is set
    LensSettings lens_{};
    std::unique_ptr<Calibration> calibration_;
    CDewarping frameView_;  // VIEW_360 of the input: the frame as it is
    bool frameViewReady_ = false;
};

}  // namespace viewer

#endif
