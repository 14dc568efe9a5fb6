// Temporary stand-ins until the PTZ and query operations land.
#include "engine/ptz_calls.h"

namespace dewarping {

// Reports success without checking or changing anything; the record behind the pointer keeps the
// caller's values.
DewarpResult SetPtzPosition(DewarpEngine&, int, int, tagPTZ_VALUE*) { return RESULT_SUCCESS; }
DewarpResult GetPtzPosition(const DewarpEngine&, int, int, tagPTZ_VALUE*) {
    return RESULT_SUCCESS;
}
DewarpResult SetZoomLimits(DewarpEngine&, float, float) { return RESULT_SUCCESS; }
DewarpResult GetZoomLimits(const DewarpEngine& e, float& minZoom, float& maxZoom) {
    minZoom = e.zoomMin;
    maxZoom = e.zoomMax;
    return RESULT_SUCCESS;
}
DewarpResult SetPreset(DewarpEngine&, int, const tagPTZ_VALUE*) { return RESULT_SUCCESS; }
// Hands back the engine's current view but writes no records, so the caller's array keeps its
// contents.
DewarpResult GetPreset(const DewarpEngine& e, eView& view, tagPTZ_VALUE*) {
    view = static_cast<eView>(e.viewType);
    return RESULT_SUCCESS;
}
int GetSubViewIndex(const DewarpEngine&, int, int) { return -1; }
// Zeroing count tells the caller that no points were written to xs and ys, in step with the
// refusal returned.
DewarpResult GetBorderPoints(const DewarpEngine&, int, int, float*, float*, int& count) {
    count = 0;
    return RESULT_INVALID_DISPLAY_INDEX;
}
void PanTiltByInputXY(int, int, int, int, int, double, double& pan, double& tilt) {
    pan = 0;
    tilt = 0;
}

}  // namespace dewarping
