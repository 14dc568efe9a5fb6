// The demo's synthetic fisheye frames: a furnished box room seen through the
// lens model that the perspective views invert, so every straight edge of the
// room must come out straight in them.
#ifndef DEWARP_SCENE_H
#define DEWARP_SCENE_H

#include "dewarping.h"
#include "picture.h"

namespace dewarp {

// Renders the room as seen by a fisheye camera mounted on the ceiling
// (looking down), on the floor (looking up) or on a wall (looking across the
// room), as a width x height RGB frame: through the built-in lens model, or
// through a calibrated lens (its table law not supported: null then) on a
// camera hanging mountTilt and mountRoll degrees off its mounting.
Picture RenderRoom(ePosition mounting, int width, int height, const tagLens* lens = nullptr,
                   double mountTilt = 0, double mountRoll = 0);

// The room, in metres: x to the east, y to the north, z up; the floor is at
// z = 0. Exposed for tests that know where an edge lies.
struct RoomLayout {
    static constexpr double kHalfWidth = 3.0;  // east and west walls at x = +-3
    static constexpr double kHalfDepth = 2.5;  // north and south walls at y = +-2.5
    static constexpr double kHeight = 3.0;
    // The long magenta board on the north wall, in a white frame (its top and
    // bottom edges are horizontal lines).
    static constexpr double kBoardLeft = -1.8, kBoardRight = 1.8;
    static constexpr double kBoardBottom = 0.35, kBoardTop = 1.0;
    static constexpr double kBoardFrame = 0.08;  // white border round it
};

}  // namespace dewarp

#endif
