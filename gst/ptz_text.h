// The `ptz` property's text: the cameras of one view as
// "index:pan,tilt,zoom;index:pan,tilt,zoom;...". Numbers are written in the
// C locale and read back to the same double.
#ifndef FISHEYEDEWARP_PTZ_TEXT_H
#define FISHEYEDEWARP_PTZ_TEXT_H

#include <string>

#include "dewarping.h"

namespace fisheyedewarp {

// The most cameras a view has (the eight rectangles of VIEW_360_8RECT).
constexpr int kMaxCameras = 8;

struct PtzEntry {
    int index;    // sub-view, 0 .. kMaxCameras - 1
    int fields;   // how many of pan, tilt, zoom were given: 1 .. 3
    double pan;   // fraction of a turn (ceiling/floor) or of the side range (wall)
    double tilt;  // fraction of the vertical range
    double zoom;  // magnification
};

struct PtzList {
    int count = 0;
    PtzEntry entries[kMaxCameras];
};

// Parses "i:p[,t[,z]];..." (spaces allowed around every item, an empty text
// is an empty list). False for anything else: a missing or repeated index,
// an index outside 0 .. kMaxCameras - 1, a number that is not finite.
bool ParsePtz(const char* text, PtzList& list);

// Writes the list; entries with one field carry only the pan.
std::string FormatPtz(const PtzList& list);

}  // namespace fisheyedewarp

#endif
