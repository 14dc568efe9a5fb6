// Checks of a host's tagFrame before the engine takes it: the format, the
// size limits, every plane the format needs and its address range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dewarping.h"

namespace dewarping {

constexpr int kFrameMinSide = 16;
constexpr int kFrameMaxSide = 8192;
constexpr std::int64_t kOutputMaxPixels = 7680LL * 4320LL;

enum class FrameRole { kInput, kOutput };

// The bytes one plane of a format occupies: rowBytes of every row, rows rows.
struct PlaneExtent {
    int rowBytes = 0;
    int rows = 0;
};

// Planes of a format (1 to 3), or 0 for an unknown format.
int PlaneCount(int format);

// Extent of plane k of a width x height frame of this format (width and
// height even for the subsampled formats). Zero extent for an unused plane.
PlaneExtent PlaneExtentOf(int format, int width, int height, int plane);

// A frame's planes as address ranges [first, end): the last row ends at its
// row bytes, not at its stride.
struct PlaneRange {
    std::uintptr_t first = 0;
    std::uintptr_t end = 0;
};

// Every check a tagFrame must pass, in the order its result code is chosen:
// null record, format/matrix/range, size, planes (null pointer, stride,
// address range). RESULT_SUCCESS when the engine may take it.
DewarpResult CheckFrameRecord(const tagFrame* frame, FrameRole role);

// The checks of the record itself, before its planes: format, matrix,
// range and size.
DewarpResult CheckFrameShape(const tagFrame* frame, FrameRole role);

// True when a plane of the output frame shares a byte with a plane of the
// input frame. Both frames must have passed CheckFrameRecord, or be shapes
// (plane 0 null), which overlap nothing.
bool FramesOverlap(const tagFrame& input, const tagFrame& output);

}  // namespace dewarping
