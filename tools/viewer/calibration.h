// The viewer's lens calibration, without any window: the lens being fitted
// to the input frame, how the pointer moves its centre and radius, and the
// overlay that shows them. Positions are input-frame pixels with whole
// numbers at pixel centres, as in the lens record (docs/lenses.md).
//
// The grab radius is in input pixels. A window shows the frame at some
// scale, and a handle should be a fixed number of window pixels wide
// whatever the zoom: the caller sets SetGrabRadius(windowPixels / scale)
// whenever the scale changes.
#ifndef DEWARP_VIEW_CALIBRATION_H
#define DEWARP_VIEW_CALIBRATION_H

#include <cstdint>

#include "dewarping.h"
#include "lens_file.h"

class Calibration {
public:
    // What a pointer press took hold of.
    enum class Grab { kNone, kCenter, kRim };

    // Starts from a circle centred in the frame, its radius half the shorter
    // side, equidistant over 180 degrees, square pixels, no mount correction.
    Calibration(int frameWidth, int frameHeight);

    // Finds the image circle (CDewarping::FindImageCircle) and takes its
    // centre and radius, keeping the projection and the rest. False, with
    // the lens as it was, when there is none (or the frame is refused).
    bool Detect(const tagFrame& frame);
    double DetectConfidence() const { return confidence_; }  // of the last found circle, 0..1

    const LensSettings& Settings() const { return settings_; }
    void SetSettings(const LensSettings& settings);

    // The pointer, in input pixels. A press within the grab radius of the
    // centre holds the centre, within it of the rim the radius (the nearer of
    // the two when both are); anywhere else nothing. While the centre is
    // held it moves by the pointer's displacement since the press; while the
    // rim is held the radius is the pointer's distance from the centre
    // (at least one pixel).
    void PointerDown(double x, double y);
    void PointerMove(double x, double y);
    void PointerUp();
    Grab Held() const { return held_; }
    Grab HitTest(double x, double y) const;  // what a press here would hold
    void SetGrabRadius(double inputPixels);  // default kDefaultGrabRadius
    double GrabRadius() const { return grabRadius_; }
    static constexpr double kDefaultGrabRadius = 12;

    // Equidistant, equisolid, stereographic, orthographic, and round again;
    // a polynomial or table lens goes to equidistant. The field of view is
    // clamped into the new projection's range.
    void NextProjection();

    // Changes the field of view by this many degrees, clamped to the
    // projection's range: [1, 359] for equidistant, equisolid and
    // stereographic, [1, 180] for orthographic; a polynomial or table lens
    // goes no further than the library accepts it (where theta_d still
    // increases, or the table still reaches).
    void AdjustFieldOfView(double degrees);
    static constexpr double kMinFieldOfView = 1;
    static constexpr double kMaxFieldOfView = 359;

    // Draws the circle, the centre cross and the rim handle into an RGBA
    // picture (rows strideBytes apart) in which the frame is drawn with its
    // top-left corner at window pixel (offsetX, offsetY), scale window pixels
    // per input pixel. Only pixels of the frame's picture that lie in the
    // buffer are touched; the held handle is drawn brighter.
    void DrawOverlay(std::uint8_t* rgba, int width, int height, int strideBytes, double scale,
                     double offsetX, double offsetY) const;

private:
    int frameWidth_, frameHeight_;
    LensSettings settings_;
    double confidence_ = 0;
    double grabRadius_ = kDefaultGrabRadius;
    Grab held_ = Grab::kNone;
    double pressX_ = 0, pressY_ = 0;              // where the press was
    double pressCenterX_ = 0, pressCenterY_ = 0;  // the centre then
    double handleAngle_ = 0;                      // where the rim handle sits, radians
};

#endif
