// Plain descriptions of the host's frames as the passes see them.
#pragma once

#include <cstdint>

namespace dewarping {

// Rows packed without gaps: row length = width * bytesPerPixel. Read only.
struct InputFrame {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
};

struct OutputFrame {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
};

}  // namespace dewarping
