// Virtual camera arithmetic: the range of stored cameras behind a view's
// sub-views (each view's range comes from its layout), the clamps a host's
// PTZ request goes through, the rule that decides whether a camera changed,
// and the turn of the double panorama. Pure functions on the view states;
// the engine calls them and does the rebuilds.
#pragma once

#include "dewarping.h"
#include "views/view_state.h"

namespace dewarping {

// The cameras behind the sub-views of one view: sub-view i is camera
// first + i of its view state. count 0: the view has no cameras there.
// layouts/layout_queries.h gives each view's range.
struct CameraRange {
    int first = 0;
    int count = 0;
};

// Index test as an unsigned comparison, so a negative index is out of range.
inline bool ContainsIndex(CameraRange range, int index) {
    return static_cast<unsigned>(index) < static_cast<unsigned>(range.count);
}

// A host's pan, tilt and zoom after the clamps: zoom first raised to
// zoomMin, then lowered to zoomMax (so zoomMax wins when min > max); tilt
// into 0 ... 1; pan as given. The two integers are copied, not used.
tagPTZ_VALUE ClampRequest(const tagPTZ_VALUE& request, float zoomMin, float zoomMax);

// Moves a stored camera to a clamped request. Returns false, touching
// nothing, when pan, tilt and zoom all equal the stored ones; otherwise
// stores each value that passes its sanity test (pan >= -1, tilt > -1.5,
// zoom >= 0.1), keeps the stored value for one that fails, and returns true:
// the sub-view is to be rebuilt. The camera's integers are left alone.
bool UpdateCamera(tagPTZ_VALUE& camera, const tagPTZ_VALUE& clamped);

// The double panorama's turn: a pan fraction of a full turn <-> radians.
double PanAngleFromPan(double pan);
double PanFromPanAngle(double panAngle);

// Number of records the double panorama's preset occupies (record 0 holds
// the pan, the rest zero).
constexpr int kDoublePanoramaPresetRecords = 4;

// Copies whole records (integers included, no clamping) between a host's
// preset array and the cameras of a range.
void LoadPreset(tagPTZ_VALUE* cameras, CameraRange range, const tagPTZ_VALUE* records);
void StorePreset(const tagPTZ_VALUE* cameras, CameraRange range, tagPTZ_VALUE* records);

}  // namespace dewarping
