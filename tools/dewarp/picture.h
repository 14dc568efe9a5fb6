// In-memory pictures of the dewarp command and the little drawing it needs:
// 8-bit RGB or RGBA pixels, rows packed, (0, 0) the top-left pixel.
// Box-filter shrinking for thumbnails, padding/cropping about the centre (the
// lens axis stays on the frame centre), anti-aliased-free lines and a 5 x 7
// bitmap font for labels.
#ifndef DEWARP_PICTURE_H
#define DEWARP_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace dewarp {

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3;  // 3 (RGB) or 4 (RGBA)
    std::vector<std::uint8_t> pixels;

    Picture() = default;
    Picture(int w, int h, int c) : width(w), height(h), channels(c), pixels(Bytes(w, h, c)) {}
    static std::size_t Bytes(int w, int h, int c) {
        return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
               static_cast<std::size_t>(c);
    }
    std::uint8_t* At(int x, int y) {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
    }
    const std::uint8_t* At(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
    }
};

struct Rgb {
    std::uint8_t r, g, b;
};

// A copy with the given number of channels (alpha 255 when added).
Picture WithChannels(const Picture& p, int channels);

// The picture centred in a width x height frame: cropped where larger, padded
// with black where smaller.
Picture PadOrCrop(const Picture& p, int width, int height);

// The picture scaled to fit inside a width x height frame, keeping its
// aspect, centred on black: the whole lens circle stays in view.
Picture ScaleInto(const Picture& p, int width, int height);

// Shrinks to width x height by averaging the source area behind each pixel.
Picture Shrink(const Picture& p, int width, int height);

// Copies src into dst with its top-left corner at (x, y), clipped.
void Paste(Picture& dst, const Picture& src, int x, int y);

void FillRect(Picture& p, int x, int y, int w, int h, Rgb colour);

// A line of the given thickness in pixels between two points given in
// pixel-centre coordinates; clipped to the picture.
void DrawLine(Picture& p, double x0, double y0, double x1, double y1, double thickness, Rgb colour);

// Text in the built-in 5 x 7 font (upper-case letters, digits and - . : / ( ) x,
// lower case is drawn as upper case), each font pixel scale x scale. Returns
// the width drawn.
int DrawText(Picture& p, int x, int y, const std::string& text, int scale, Rgb colour);
int TextWidth(const std::string& text, int scale);
constexpr int kGlyphHeight = 7;

}  // namespace dewarp

#endif
