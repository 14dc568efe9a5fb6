// Cameras as text: "index:pan,tilt,zoom;index:pan,tilt,zoom;...", the
// GStreamer element's ptz property and the dewarp command's --ptz. Numbers
// are read and written in the C locale whatever the process's locale, and
// written so that they read back to the same double.
#ifndef DEWARPING_HOST_PTZ_TEXT_H
#define DEWARPING_HOST_PTZ_TEXT_H

#include <string>

#include "dewarping.h"

namespace dewarp_host {

// Indices the text may name (whether the view has them is asked apart,
// CheckPtz below).
constexpr int kMaxPtzIndex = 99;

struct PtzEntry {
    int index;    // sub-view, 0 .. kMaxPtzIndex
    int fields;   // how many of pan, tilt, zoom were given: 1 .. 3
    double pan;   // fraction of a turn (ceiling/floor) or of the side range (wall)
    double tilt;  // fraction of the vertical range
    double zoom;  // magnification
};

// A view has at most VIEW_MAX_CAMERAS cameras, so a list names at most that many.
struct PtzList {
    int count = 0;
    PtzEntry entries[VIEW_MAX_CAMERAS];
};

// Parses "i:p[,t[,z]];..." (spaces allowed around every item, an empty text
// is an empty list). False for anything else: a missing or repeated index,
// an index above kMaxPtzIndex, more entries than VIEW_MAX_CAMERAS, a number
// that is not finite.
bool ParsePtz(const char* text, PtzList& list);

// Writes the list; entries with one field carry only the pan.
std::string FormatPtz(const PtzList& list);

// Whether every index of the list is a camera of the view for the mounting
// (GetCameraCount); else a line in error: "view 360 has no PTZ cameras" or
// "camera 9 does not exist on view quad (its cameras are 0 to 3)".
bool CheckPtz(eView view, ePosition position, const PtzList& list, std::string& error);

// Moves the listed cameras of the current view; fields not given keep their
// values. Stops at the first refusal and answers it.
DewarpResult ApplyPtz(CDewarping& dw, eView view, const PtzList& list);

// The cameras of the current view as a list: pan only for the double
// panorama's turn, all three fields for the others.
PtzList ReadPtz(const CDewarping& dw, eView view, ePosition position);

}  // namespace dewarp_host

#endif
