// Layout queries of the public interface and SelectView (view_queries.cpp).
#pragma once

#include "dewarping.h"
#include "engine/engine.h"

namespace dewarping {

DewarpResult CameraCount(int view, int position, int& count);
DewarpResult DefaultCameras(int view, int position, tagPTZ_VALUE* records, int& count);
DewarpResult ViewCells(const DewarpEngine& e, tagViewCell* cells, int capacity, int& count);
DewarpResult CameraRanges(const DewarpEngine& e, int camera, double zoom, tagCameraRanges* ranges);
DewarpResult SelectView(DewarpEngine& e, int position, int view);

}  // namespace dewarping
