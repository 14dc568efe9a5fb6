// The host's interactive surface: virtual cameras, presets, zoom limits and
// the display-space queries, as engine operations.
#pragma once

#include "dewarping.h"
#include "engine/engine.h"

namespace dewarping {

DewarpResult SetPtzPosition(DewarpEngine& e, int view, int subView, tagPTZ_VALUE* value);
DewarpResult GetPtzPosition(const DewarpEngine& e, int view, int subView,
                            tagPTZ_VALUE* value);
DewarpResult SetZoomLimits(DewarpEngine& e, float minZoom, float maxZoom);
DewarpResult GetZoomLimits(const DewarpEngine& e, float& minZoom, float& maxZoom);
DewarpResult SetPreset(DewarpEngine& e, int view, const tagPTZ_VALUE* records);
DewarpResult GetPreset(const DewarpEngine& e, eView& view, tagPTZ_VALUE* records);
int GetSubViewIndex(const DewarpEngine& e, int x, int y);
DewarpResult GetBorderPoints(const DewarpEngine& e, int subView, int capacity, float* xs,
                             float* ys, int& count);

// A point of a width x height fisheye image to pan and tilt. Needs no
// engine (e may be null) unless a lens is set: then through the lens, with
// (x, y) scaled from width x height onto the input frame.
void PanTiltByInputXY(const DewarpEngine* e, int width, int height, int x, int y, int position,
                      double zoom, double& pan, double& tilt);

}  // namespace dewarping
