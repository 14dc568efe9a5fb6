// Views, mountings and filters by the names the front ends take on their command
// lines and properties ("quad", "double-panorama", "ceiling", ...), and
// setting one up through SelectView(). One table for every front end: the
// dewarp command, the viewer, the GStreamer element (its enum nicks) and,
// through ViewNames()/PositionNames(), any binding that wants the same words.
#ifndef DEWARPING_HOST_NAMES_H
#define DEWARPING_HOST_NAMES_H

#include <string>

#include "dewarping.h"

namespace dewarp_host {

struct ViewName {
    eView view;
    const char* name;     // as on the command line: "360", "quad", "360-8rect", ...
    const char* purpose;  // one line for help texts
};

struct PositionName {
    ePosition position;
    const char* name;  // "ceiling", "floor", "wall"
    const char* purpose;
};

struct ResamplingName {
    CDewarping::eResampling filter;
    const char* name;  // "default", "nearest", "bilinear", "bicubic"
    const char* purpose;
};

// Every view in display order (the order of eView), and every mounting.
const ViewName* ViewNames(int& count);
const PositionName* PositionNames(int& count);
// Every filter SetResampling() takes, "default" (the quality's) first.
const ResamplingName* ResamplingNames(int& count);

// "?" for a value the tables do not hold.
const char* NameOfView(eView view);
const char* NameOfPosition(ePosition position);
const char* NameOfResampling(CDewarping::eResampling filter);
// False for a name the tables do not hold.
bool ViewByName(const std::string& name, eView& view);
bool PositionByName(const std::string& name, ePosition& position);
bool ResamplingByName(const std::string& name, CDewarping::eResampling& filter);
// "360, panorama, ..., 360-8rect or panorama-3rect" and "ceiling, floor or
// wall", for "expected ..." messages.
std::string ViewNameList();
std::string PositionNameList();
std::string ResamplingNameList();  // "default, nearest, bilinear or bicubic"

// The view a mounting starts with: the panorama on a wall, else the quad.
eView DefaultView(ePosition position);

// Whether the library shows the view for the mounting (GetCameraCount), and
// the names of those it shows, "360, quad, ...".
bool ViewShownFor(eView view, ePosition position);
std::string ViewsShownFor(ePosition position);

// Mounting and view in one SelectView(), the preset-only views included;
// on refusal a line "view quad is not shown for a wall camera: <library
// text> (1006); views for wall: 360, panorama, ..." in error.
bool SetUpView(CDewarping& dw, ePosition position, eView view, std::string& error);

// The cameras of a view for a mounting (GetCameraCount); 0 for a pair the
// mounting cannot show.
int CameraCount(eView view, ePosition position);

}  // namespace dewarp_host

#endif
