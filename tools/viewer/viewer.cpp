/*
 * Turns pointer, wheel and key input into camera moves and lens edits, and renders the current
 * frame into an RGBA picture. Rendering needs an input frame and an output size, which arrive
 * separately through SetInput() and Resize(), after Start() has set up the library. Drag moves are
 * only summed as they come in and reach the library together in Flush(), while moved_ collects
 * whether anything changed until ApplyGestures() reads and clears it. Calibration is a second mode
 * on the same window: pointer events then go to calibration_ in frame coordinates, frameView_
 * draws instead of dw_, and the views get the edited lens when the mode is left.
 */
#include "viewer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "image_io.h"
#include "lens_file.h"
#include "lens_options.h"

namespace viewer {
namespace {

// One wheel notch zooms by a quarter of an octave: four notches double it.
constexpr double kZoomPerNotch = 1.189207115002721;
// A press and release closer than this (window pixels) is a click, not a drag.
constexpr double kClickSlop = 3.0;

// How near (window pixels) a press must be to a calibration handle.
constexpr double kGrabPixels = 12;

// Outline colours, one per sub-view.
constexpr dewarp::Rgb kOutlineColours[8] = {
    {255, 64, 64},  {64, 220, 64},  {80, 140, 255}, {255, 220, 40},
    {255, 64, 255}, {40, 230, 230}, {255, 150, 40}, {240, 240, 240},
};

}  // namespace

// Sets up the views' instance, then the calibration picture's, then lens and view. A refusal of
// the mounting, thread limit, lens or view ends the start with its reason in error.
bool Viewer::Start(const Options& o, std::string& error) {
    options_ = o;
    dw_.Initialize();
    position_ = o.position;
    quality_ = o.quality;
    DewarpResult r = dw_.SetCameraPosition(position_);
    if (r != RESULT_SUCCESS) {
        error = std::string("cannot set up the library: ") + dw_.GetErrorString(r);
        return false;
    }
    dw_.SetViewQuality(quality_);
    filter_ = o.filter;
    antialias_ = o.antialias;
    // The library's own resampling is left alone unless the options ask for something else.
    if (filter_ != CDewarping::RESAMPLING_DEFAULT || antialias_) dw_.SetResampling(filter_, antialias_);
    if (o.threads && (r = dw_.SetThreadLimit(*o.threads)) != RESULT_SUCCESS) {
        error = "--threads " + std::to_string(*o.threads) + ": " + dw_.GetErrorString(r);
        return false;
    }
    // A second instance shows the whole frame for calibration, so its view and output never
    // disturb the cameras of dw_.
    frameView_.Initialize();
    frameView_.SetViewQuality(1);
    frameView_.SetViewType(VIEW_360);
    if (o.threads) frameView_.SetThreadLimit(*o.threads);
    // A lens file that does not exist is no error: WriteLens() creates it under the same path. One
    // that exists but cannot be read stops the start.
    struct stat st {};
    if (!o.lensFile.empty() && ::stat(o.lensFile.c_str(), &st) == 0) {
        if (!ReadLensFile(o.lensFile, lens_, error)) return false;
        haveLens_ = true;
    }
    // The command line's lens and mount over the file's.
    if (o.lens.lens) lens_.lens = *o.lens.lens;
    // The mount is overridden apart from the lens, so giving one on the command line keeps the
    // other from the file.
    if (o.lens.mount) {
        lens_.mountTilt = o.lens.mount->first;
        lens_.mountRoll = o.lens.mount->second;
    }
    haveLens_ = haveLens_ || o.lens.lens || o.lens.mount;
    if (haveLens_ && !ApplyLens(error)) return false;
    return ConfigureView(o.view.value_or(DefaultView(position_)), error);
}

// Mounting and view in one SelectView(); refused, nothing changes.
bool Viewer::ConfigureView(eView view, std::string& error) {
    // view_ changes only once the library has accepted the view. The cameras' starting pose is
    // then read back into start_, which is what ResetCameras() returns to. A drag in hand is
    // dropped because its hit belongs to the old layout.
    if (!dewarp_host::SetUpView(dw_, position_, view, error)) return false;
    view_ = view;
    eView shown = view;
    dw_.GetPreset(shown, start_);
    drag_ = Drag{};
    return true;
}

// The library judges the frame first, so after a refusal input_, the calibration and its mode are
// as before. input_ copies the description and its plane pointers, not the pixels;
// ToggleCalibration() hands it to Detect() later, so the planes must still be valid then.
bool Viewer::SetInput(const tagFrame& frame, std::string& error) {
    const bool resized =
        !haveInput_ || frame.width != input_.width || frame.height != input_.height;
    const DewarpResult r = dw_.SetInputFrame(&frame);
    if (r != RESULT_SUCCESS) {
        error = "input frame " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                " refused: " + dw_.GetErrorString(r);
        return false;
    }
    frameView_.SetInputFrame(&frame);
    if (resized) {
        // Placement follows the frame's aspect; a lens of another size is
        // found anew.
        frameViewReady_ = false;
        // Edits not yet applied to the views go with the calibration, and the window returns to
        // the views.
        calibration_.reset();
        calibrating_ = false;
    }
    input_ = frame;
    haveInput_ = true;
    return true;
}

bool Viewer::Resize(int width, int height, std::string& error) {
    // The library's output limits.
    width = std::max(FRAME_MIN_SIDE, std::min(OUTPUT_MAX_SIDE, width));
    height = std::max(FRAME_MIN_SIDE, std::min(OUTPUT_MAX_SIDE, height));
    // The product is taken in 64 bits so that it cannot overflow. Both sides lose a tenth per
    // round, which roughly keeps the aspect: 1000 becomes 900, then 810, until the area fits.
    while (static_cast<long long>(width) * height > OUTPUT_MAX_PIXELS) {
        width = width * 9 / 10;
        height = height * 9 / 10;
    }
    // An unchanged size keeps the picture, and with it the pixel pointer the library already
    // holds.
    if (width == shown_.width && height == shown_.height) return true;
    shown_ = dewarp::Picture(width, height, 4);
    tagFrame out{};
    out.width = width;
    out.height = height;
    out.format = PIXEL_FORMAT_RGBA;
    out.planes[0] = shown_.pixels.data();
    out.strides[0] = width * 4;
    const DewarpResult r = dw_.SetOutputFrame(&out);
    if (r != RESULT_SUCCESS) {
        error = "output " + std::to_string(width) + "x" + std::to_string(height) +
                " refused: " + dw_.GetErrorString(r);
        return false;
    }
    // frameView_ was given a pointer into the replaced picture, so RenderCalibration() must hand
    // it the new one before its next update. Cells have moved too, which makes the old drag's hit
    // stale.
    frameViewReady_ = false;
    drag_ = Drag{};
    return true;
}

// ---------------------------------------------------------------- gestures

dewarp_host::Hit Viewer::HitAt(double x, double y) const {
    // The layout is read anew for each test, so a hit fits the view and size of the moment.
    return dewarp_host::HitTest(dewarp_host::ReadLayout(dw_), x, y);
}

void Viewer::PointerDown(double x, double y) {
    if (calibrating_) {
        double fx = 0, fy = 0;
        ToFrame(x, y, fx, fy);
        calibration_->PointerDown(fx, fy);
        moved_ = true;
        return;
    }
    // Moves still pending from an earlier drag are played before its state is overwritten.
    Flush();
    drag_ = Drag{};
    drag_.hit = HitAt(x, y);
    drag_.active = dewarp_host::Steers(drag_.hit, CameraCount());
    // Three positions are kept: start decides click or drag, last yields the next difference, and
    // played is how far the library has followed.
    drag_.startX = drag_.lastX = drag_.playedX = x;
    drag_.startY = drag_.lastY = drag_.playedY = y;
}

// Only sums the move; the library is called in Flush(), so many events between two renders cost
// one camera move. Going from 100 to 104 to 110 leaves 10 pending with playedX still at 100, and
// Flush() then drags from 100 by 10.
void Viewer::PointerMove(double x, double y) {
    if (calibrating_) {
        double fx = 0, fy = 0;
        ToFrame(x, y, fx, fy);
        calibration_->PointerMove(fx, fy);
        moved_ = true;
        return;
    }
    if (!drag_.active) return;
    drag_.pendingX += x - drag_.lastX;
    drag_.pendingY += y - drag_.lastY;
    drag_.lastX = x;
    drag_.lastY = y;
    // Measured from the press on each axis: 3 pixels is still a click, 4 is a drag. Once set,
    // moved stays set even if the pointer comes back to where it started.
    if (std::fabs(x - drag_.startX) > kClickSlop || std::fabs(y - drag_.startY) > kClickSlop)
        drag_.moved = true;
}

void Viewer::PointerUp(double x, double y) {
    if (calibrating_) {
        PointerMove(x, y);
        calibration_->PointerUp();
        return;
    }
    // The release point counts as a last move, and is played before the click test, so that aiming
    // starts from the cameras' final pose.
    PointerMove(x, y);
    Flush();
    if (drag_.active && drag_.hit.kind == CELL_OVERVIEW && !drag_.moved) AimAt(drag_.hit, x, y);
    drag_.active = false;
}

void Viewer::Wheel(double x, double y, double notches) {
    if (calibrating_) return;
    // The drag so far is played first, so the zoom is about the point that lies under the pointer
    // after it.
    Flush();
    ZoomAt(x, y, notches);
}

// Reports a change once, whether it came from a drag, click, wheel or calibration edit; the caller
// can skip a render when it is false.
bool Viewer::ApplyGestures() {
    Flush();
    const bool moved = moved_;
    moved_ = false;
    return moved;
}

// Plays the summed moves of the drag in hand: the scene point under the
// pointer follows it.
void Viewer::Flush() {
    // The pending move is cleared and the played position advanced even when the library refuses
    // the move, so it is not tried again. The |= does not short-circuit: the library call runs
    // even if moved_ is already true.
    if (!drag_.active || (drag_.pendingX == 0 && drag_.pendingY == 0)) return;
    const double dx = drag_.pendingX, dy = drag_.pendingY;
    drag_.pendingX = drag_.pendingY = 0;
    moved_ |= dewarp_host::Drag(dw_, position_, drag_.hit, drag_.playedX, drag_.playedY, dx, dy) ==
              RESULT_SUCCESS;
    drag_.playedX += dx;
    drag_.playedY += dy;
}

// A click on the overview aims the camera that looks nearest to the point.
void Viewer::AimAt(const dewarp_host::Hit& hit, double x, double y) {
    // Aiming needs the frame's size, which is unknown before the first input.
    if (!haveInput_) return;
    moved_ |= dewarp_host::AimAt(dw_, position_, hit, input_.width, input_.height, x, y) ==
              RESULT_SUCCESS;
}

// Does nothing outside a perspective cell. Notches may be negative or fractional: -4 gives a
// factor of 0.5, and 2 gives about 1.41.
void Viewer::ZoomAt(double x, double y, double notches) {
    const dewarp_host::Hit hit = HitAt(x, y);
    if (hit.kind != CELL_PERSPECTIVE) return;
    moved_ |= dewarp_host::ZoomAbout(dw_, position_, hit, x, y, std::pow(kZoomPerNotch, notches)) ==
              RESULT_SUCCESS;
}

// ---------------------------------------------------------------- keys

bool Viewer::SelectView(eView view, std::string& message) {
    // Choosing the current view again leaves its cameras where they are.
    if (view == view_) return true;
    return ConfigureView(view, message);  // refused, the view stays
}

// position_ is advanced first because ConfigureView() reads it, and goes round 0, 1, 2, 0. If the
// new mounting refuses the current view, its default view is tried, and only that second refusal
// reaches message. When both fail the old mounting is put back.
bool Viewer::NextPosition(std::string& message) {
    const ePosition before = position_;
    position_ = static_cast<ePosition>((position_ + 1) % 3);
    // The view stays where the new mounting shows it.
    std::string ignored;
    if (ConfigureView(view_, ignored) || ConfigureView(DefaultView(position_), message))
        return true;
    position_ = before;
    return false;
}

// Swaps 0 and 1, so quality_ must hold one of the two. The title shows it only while the filter is
// the default one.
void Viewer::ToggleQuality() {
    quality_ = 1 - quality_;
    dw_.SetViewQuality(quality_);
}

// Goes round the four values 0 to 3, the order of the names in Title(). The library takes filter
// and antialiasing in one call, so the current antialias_ is passed along.
void Viewer::NextFilter() {
    filter_ = static_cast<CDewarping::eResampling>((filter_ + 1) % 4);
    dw_.SetResampling(filter_, antialias_);
}

void Viewer::ToggleAntialias() {
    antialias_ = !antialias_;
    dw_.SetResampling(filter_, antialias_);
}

// Puts back the pose ConfigureView() read when the view was set. Pending moves are dropped, or the
// next Flush() would shift the cameras again.
void Viewer::ResetCameras() {
    dw_.SetPreset(view_, start_);
    drag_ = Drag{};
}

// ---------------------------------------------------------------- rendering

bool Viewer::Render(std::string& error) {
    // Before the first frame or size this returns false with error untouched, so an empty error
    // means nothing to draw yet.
    if (!haveInput_ || shown_.width == 0) return false;
    if (calibrating_) return RenderCalibration(error);
    const DewarpResult r = dw_.Update();
    if (r != RESULT_SUCCESS) {
        error = std::string("Update: ") + dw_.GetErrorString(r);
        return false;
    }
    // The outlines go on top of the finished picture, so they follow the update.
    DrawOutlines();
    return true;
}

// Each rectangle's border, as the library projects it onto the input frame,
// in window pixels over the overview where the view has one: the segments
// inside the overview's picture, with the colour of their camera.
void Viewer::Outlines(std::vector<OutlineSegment>& segments) const {
    segments.clear();
    const int cameras = CameraCount();
    const dewarp_host::Layout layout = dewarp_host::ReadLayout(dw_);
    const tagViewCell* overview = nullptr;
    for (int i = 0; i < layout.count; ++i)
        if (layout.cells[i].kind == CELL_OVERVIEW) overview = &layout.cells[i];
    // Also keeps the divisions below from a frame without width.
    if (overview == nullptr || cameras == 0 || input_.width <= 0) return;
    // The frame's picture inside the overview cell.
    struct {
        int x, y, width, height;
    } c = {overview->pictureX, overview->pictureY, overview->pictureWidth,
           overview->pictureHeight};
    const double sx = static_cast<double>(c.width) / input_.width;
    const double sy = static_cast<double>(c.height) / input_.height;
    constexpr int kCapacity = 1024;
    float xs[kCapacity], ys[kCapacity];
    // The overview's own edges bound the lines.
    for (int i = 0; i < cameras; ++i) {
        int count = 0;
        if (dw_.GetBorderPoints(i, kCapacity, xs, ys, count) != RESULT_SUCCESS || count < 2)
            continue;
        for (int k = 0; k < count; ++k) {
            const int j = (k + 1) % count;
            // Whole numbers are pixel centres, so the half pixel is added before scaling and taken
            // off after. With a picture at x 10 and scale 0.5, frame pixel 100 lands at 10 + 50.25
            // - 0.5 = 59.75. Point j wraps to 0 after the last one, which closes the border.
            const double x0 = c.x + (xs[k] + 0.5) * sx - 0.5, y0 = c.y + (ys[k] + 0.5) * sy - 0.5;
            const double x1 = c.x + (xs[j] + 0.5) * sx - 0.5, y1 = c.y + (ys[j] + 0.5) * sy - 0.5;
            const auto inside = [&c](double x, double y) {
                return x >= c.x && y >= c.y && x < c.x + c.width && y < c.y + c.height;
            };
            // A segment with either end outside the picture is left out whole, not clipped, so no
            // line runs into a neighbouring cell.
            if (!inside(x0, y0) || !inside(x1, y1)) continue;
            const dewarp::Rgb& rgb = kOutlineColours[i % 8];
            segments.push_back({x0, y0, x1, y1, rgb.r, rgb.g, rgb.b});
        }
    }
}

// outlines_ is a member so that its storage is reused from one render to the next.
void Viewer::DrawOutlines() {
    Outlines(outlines_);
    for (const OutlineSegment& s : outlines_)
        dewarp::DrawLine(shown_, s.x0, s.y0, s.x1, s.y1, 2, dewarp::Rgb{s.r, s.g, s.b});
}

// Adds no outlines; Outlines() supplies the segments for a caller that wants them. During
// calibration it returns false with error untouched, since that picture is drawn by Render().
bool Viewer::RenderGl(const tagGlFrame& input, const tagGlTarget& target, std::string& error) {
    if (!haveInput_ || shown_.width == 0 || calibrating_) return false;
    const DewarpResult r = dw_.RenderGl(&input, &target);
    if (r != RESULT_SUCCESS) {
        error = std::string("RenderGl: ") + dw_.GetErrorString(r) + " (" +
                dw_.GetLastErrorDetail() + ")";
        return false;
    }
    return true;
}

// Takes the lowest free number, searching from 1 on each call, so a deleted file's number is used
// again. In a directory that does not exist the first name counts as free, and the write reports
// the failure. Without a picture, shown_ is written.
bool Viewer::Screenshot(const std::string& dir, std::string& path, std::string& error,
                        const dewarp::Picture* picture) const {
    const std::string prefix = dir.empty() ? std::string() : dir + "/";
    for (int n = 1; n < 100000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "dewarp-view-%04d.png", n);
        struct stat st {};
        if (::stat((prefix + name).c_str(), &st) == 0) continue;
        path = prefix + name;
        return dewarp::WritePicture(path, picture ? *picture : shown_, error);
    }
    error = "no free screenshot name in " + (dir.empty() ? std::string(".") : dir);
    return false;
}

std::string Viewer::Title() const {
    std::string t = "dewarp-view - ";
    if (calibrating_) {
        // The lens as it stands: projection, field of view, centre and radius.
        const tagLens& l = calibration_->Settings().lens;
        // The name may be null for a projection without one, and is replaced below because %s must
        // not get a null pointer.
        const char* name = LensProjectionName(l.projection);
        char text[160];
        std::snprintf(text, sizeof text,
                      "calibration - %s %g deg - centre %.1f, %.1f - radius %.1f",
                      name ? name : "?", l.fieldOfView, l.centerX, l.centerY, l.radius);
        return t + text;
    }
    // Indexed by filter_; under the default filter the quality decides instead, and 0 reads as
    // nearest.
    static const char* const kFilterNames[] = {"", " - nearest", " - bilinear", " - bicubic"};
    return t + ViewName(view_) + " - " + PositionName(position_) +
           (filter_ == CDewarping::RESAMPLING_DEFAULT ? (quality_ ? "" : " - nearest")
                                                      : kFilterNames[filter_]) +
           (antialias_ ? " - antialias" : "");
}

// ---------------------------------------------------------------- calibration

bool Viewer::ApplyLens(std::string& error) {
    DewarpResult r = RESULT_SUCCESS;
    // Projection 0 stands for no lens. Otherwise the mount correction is sent only after the lens
    // was accepted, and r keeps the first refusal.
    if (lens_.lens.projection == 0) {
        r = dw_.ClearLens();
    } else {
        r = dw_.SetLens(&lens_.lens);
        if (r == RESULT_SUCCESS) r = dw_.SetMountCorrection(lens_.mountTilt, lens_.mountRoll);
    }
    if (r != RESULT_SUCCESS) {
        error = std::string("the lens is refused: ") + dw_.GetErrorString(r) +
                dewarp_host::LensRefusalDetail(dw_);
        return false;
    }
    return true;
}

// Needs an input frame, as it divides by its size. A 1600x1600 frame in an 800x600 window gets
// scale min(0.5, 0.375) = 0.375, so w and h are 600, x is 100 and y is 0. The floor of 16 keeps a
// very narrow frame from shrinking to nothing.
void Viewer::CalibrationPlacement(double& scale, int& x, int& y, int& w, int& h) const {
    // The whole frame, its aspect kept, centred in the window.
    scale = std::min(static_cast<double>(shown_.width) / input_.width,
                     static_cast<double>(shown_.height) / input_.height);
    w = std::max(16, std::min(shown_.width, static_cast<int>(std::lround(input_.width * scale))));
    h = std::max(16, std::min(shown_.height, static_cast<int>(std::lround(input_.height * scale))));
    x = (shown_.width - w) / 2;
    y = (shown_.height - h) / 2;
}

void Viewer::ToFrame(double x, double y, double& fx, double& fy) const {
    // Input pixel i covers window pixels [offset + i scale, offset + (i + 1)
    // scale); whole numbers are pixel centres on both sides.
    double scale = 1;
    int ox = 0, oy = 0, w = 0, h = 0;
    CalibrationPlacement(scale, ox, oy, w, h);
    // The inverse of the mapping in Outlines(). At scale 0.5 and offset 0, window pixel 0 gives
    // 0.5, midway between frame pixels 0 and 1. The result is not clamped, so a pointer on the
    // black border gives a point outside the frame.
    fx = (x - ox + 0.5) / scale - 0.5;
    fy = (y - oy + 0.5) / scale - 0.5;
}

bool Viewer::ToggleCalibration(std::string& message) {
    if (!haveInput_) return false;
    if (calibrating_) {
        // Leaving applies the lens to the views.
        lens_ = calibration_->Settings();
        haveLens_ = true;
        calibrating_ = false;
        return ApplyLens(message);
    }
    // Kept after leaving, so coming back resumes the earlier edits; only a new frame size starts
    // over. A failed detection still enters the mode, so message may hold a note although the
    // result is true.
    if (!calibration_) {
        calibration_ = std::make_unique<Calibration>(input_.width, input_.height);
        // A lens given in a file is where calibration starts; without one,
        // the circle found in the frame.
        if (haveLens_)
            calibration_->SetSettings(lens_);
        else if (!calibration_->Detect(input_))
            message = "no image circle found: starting from a centred one";
    }
    calibrating_ = true;
    drag_ = Drag{};
    return true;
}

// Lower case steps the field of view by 1, upper case by 10. Other keys return before moved_ is
// set and cause no redraw.
void Viewer::CalibrationKey(int key) {
    if (!calibrating_) return;
    switch (key) {
        case 'n':
            calibration_->NextProjection();
            break;
        case 'u':
            calibration_->AdjustFieldOfView(1);
            break;
        case 'd':
            calibration_->AdjustFieldOfView(-1);
            break;
        case 'U':
            calibration_->AdjustFieldOfView(10);
            break;
        case 'D':
            calibration_->AdjustFieldOfView(-10);
            break;
        default:
            return;
    }
    moved_ = true;
}

// Saves the settings being edited, which the views may not have yet. On success message carries
// the same lens as command-line options, on failure the reason.
bool Viewer::WriteLens(std::string& message) {
    if (!calibrating_) return false;
    const std::string path = options_.lensFile.empty() ? "lens.txt" : options_.lensFile;
    if (!WriteLensFile(path, calibration_->Settings(), message)) return false;
    message = LensOptions(calibration_->Settings());
    return true;
}

bool Viewer::RenderCalibration(std::string& error) {
    double scale = 1;
    int x = 0, y = 0, w = 0, h = 0;
    CalibrationPlacement(scale, x, y, w, h);
    // Done once per window or frame size. frameView_ draws straight into a rectangle of shown_,
    // which is why the start is At(x, y) while the stride is that of the whole window row.
    if (!frameViewReady_) {
        std::fill(shown_.pixels.begin(), shown_.pixels.end(), 0);
        tagFrame out{};
        out.width = w;
        out.height = h;
        out.format = PIXEL_FORMAT_RGBA;
        out.planes[0] = shown_.At(x, y);
        out.strides[0] = shown_.width * 4;
        const DewarpResult r = frameView_.SetOutputFrame(&out);
        if (r != RESULT_SUCCESS) {
            error = std::string("calibration picture: ") + frameView_.GetErrorString(r);
            return false;
        }
        // Handles are found in frame coordinates, so 12 window pixels at scale 0.375 become a
        // radius of 32. The radius is set only here, so whoever replaces calibration_ must also
        // clear frameViewReady_.
        frameViewReady_ = true;
        // The handles are as wide on the screen at every scale.
        calibration_->SetGrabRadius(kGrabPixels / scale);
    }
    // The border around the frame is black; the overlay of the last render
    // may lie there.
    for (int row = 0; row < shown_.height; ++row) {
        std::uint8_t* line = shown_.At(0, row);
        // Rows above and below the frame are cleared whole, the others only left and right of it,
        // as the update fills the middle.
        if (row < y || row >= y + h) {
            std::fill(line, line + shown_.width * 4, 0);
        } else {
            std::fill(line, line + x * 4, 0);
            std::fill(line + (x + w) * 4, line + shown_.width * 4, 0);
        }
    }
    const DewarpResult r = frameView_.Update();
    if (r != RESULT_SUCCESS) {
        error = std::string("calibration picture: ") + frameView_.GetErrorString(r);
        return false;
    }
    // Drawn last and over the whole window, so handles outside the frame's edge can show on the
    // border.
    calibration_->DrawOverlay(shown_.pixels.data(), shown_.width, shown_.height, shown_.width * 4,
                              scale, x, y);
    return true;
}

}  // namespace viewer
