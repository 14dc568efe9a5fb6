/*
 * Builds lens and circle values by scaling the frame width with fixed factors; the height only
 * moves the centre, and nothing is cached between calls.
 */
#include "lens/builtin_lens.h"

#include <cmath>

namespace dewarping {

double PerspectiveSphereRadius(int inputWidth) { return kLensSphereFactor * inputWidth; }

Lens PerspectiveLens(int inputWidth, int inputHeight) {
    Lens lens;
    lens.projection = LensProjection::kSphereStereographic;
    lens.sphereRadius = PerspectiveSphereRadius(inputWidth);
    lens.circle.centerX = inputWidth * 0.5;
    lens.circle.centerY = inputHeight * 0.5;
    // Project reads projection and sphereRadius, so both must be set before this call.
    lens.circle.radius = lens.Project(std::acos(0.0));  // where rays at 90 degrees land
    return lens;
}

FisheyeCircle PanoramaCircle(int effectiveWidth, int inputHeight) {
    FisheyeCircle circle;
    // Integer division drops the half pixel: width 1001 gives 500, where PerspectiveLens gives
    // 500.5.
    circle.centerX = static_cast<double>(effectiveWidth / 2);
    circle.centerY = static_cast<double>(inputHeight / 2);
    circle.radius = effectiveWidth * kPanoramaCircleFactor;
    return circle;
}

Lens AimingLens(int width, int height) {
    Lens lens;
    lens.projection = LensProjection::kRectilinear;
    // Unproject divides by this, so the width must be above zero.
    lens.sphereRadius = width * kAimSphereFactor;
    lens.circle.centerX = static_cast<double>(width / 2);
    lens.circle.centerY = static_cast<double>(height / 2);
    lens.circle.radius = 0.0;  // a pinhole has no circle edge
    return lens;
}

}  // namespace dewarping
