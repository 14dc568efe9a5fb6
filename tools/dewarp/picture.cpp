// Pixel operations of the dewarp command: channel conversion, centred
// padding/cropping, box-filter shrinking, lines and a 5 x 7 bitmap font.
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dewarp {

// Converts, scales, crops and draws on 8-bit pictures with interleaved channels. ScaleInto chains
// the resizing steps: Shrink resamples to the fitting size, PadOrCrop centres the result, and
// Paste copies the rows, matching the channel count through WithChannels. DrawLine and DrawText
// both end in FillRect, which does the clipping for them, so their coordinates may lie outside the
// picture. The resizing functions return new pictures, while pasting and drawing change the one
// they are given. Colour work reads or writes the first three channels, so pictures need at least
// three there.
Picture WithChannels(const Picture& p, int channels) {
    if (p.channels == channels) return p;
    Picture out(p.width, p.height, channels);
    // Widened before multiplying, so the pixel count is not computed in int.
    const std::size_t n = static_cast<std::size_t>(p.width) * p.height;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* s = &p.pixels[i * p.channels];
        std::uint8_t* d = &out.pixels[i * channels];
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        // A fourth channel that is added becomes opaque; going from four channels to three simply
        // drops it.
        if (channels == 4) d[3] = 255;
    }
    return out;
}

// Keeps the scale and centres the source. Going from 1000 to 640 columns gives an offset of -180,
// cutting 180 from each side; from 640 to 1280 it is 320, a margin on each side. Division
// truncates towards zero, so the spare pixel of an odd difference falls on the right or bottom.
Picture PadOrCrop(const Picture& p, int width, int height) {
    Picture out(width, height, p.channels);
    // Offsets of the source in the destination; negative means cropped.
    const int ox = (width - p.width) / 2;
    const int oy = (height - p.height) / 2;
    if (p.channels == 4) {
        // Makes the margins opaque; the area under the source then takes the source's own alpha
        // from Paste.
        for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    }
    Paste(out, p, ox, oy);
    return out;
}

Picture ScaleInto(const Picture& p, int width, int height) {
    // The smaller ratio makes both sides fit: 1600 x 1200 into 640 x 640 gives min(0.4, 0.533) =
    // 0.4, so 640 x 480 with 80 rows of margin above and below. A ratio above 1 enlarges.
    const double s =
        std::min(static_cast<double>(width) / p.width, static_cast<double>(height) / p.height);
    // The lower bound of 1 keeps a very thin picture from rounding to nothing, and the upper bound
    // keeps rounding from exceeding the target.
    const int w = std::max(1, std::min(width, static_cast<int>(std::lround(p.width * s))));
    const int h = std::max(1, std::min(height, static_cast<int>(std::lround(p.height * s))));
    return PadOrCrop(Shrink(p, w, h), width, height);
}

// Each output pixel is the mean of the source rectangle it covers, with partly covered pixels
// weighted by their overlap. From 5 columns to 2, sx is 2.5 and the first output column takes
// source columns 0 and 1 fully and column 2 by half. Alpha is averaged like the colours.
Picture Shrink(const Picture& p, int width, int height) {
    Picture out(width, height, p.channels);
    const double sx = static_cast<double>(p.width) / width;
    const double sy = static_cast<double>(p.height) / height;
    std::vector<double> acc(static_cast<std::size_t>(p.channels));
    for (int y = 0; y < height; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < width; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            std::fill(acc.begin(), acc.end(), 0.0);
            double area = 0;
            // The test against p.height stops the loop when rounding puts y1 slightly beyond the
            // last row; the column loop does the same with p.width.
            for (int v = static_cast<int>(y0); v < p.height && v < y1; ++v) {
                const double wy = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
                for (int u = static_cast<int>(x0); u < p.width && u < x1; ++u) {
                    const double w = wy * (std::min<double>(u + 1, x1) - std::max<double>(u, x0));
                    const std::uint8_t* s = p.At(u, v);
                    for (int c = 0; c < p.channels; ++c) acc[c] += w * s[c];
                    area += w;
                }
            }
            std::uint8_t* d = out.At(x, y);
            for (int c = 0; c < p.channels; ++c) {
                d[c] = static_cast<std::uint8_t>(std::lround(area > 0 ? acc[c] / area : 0));
            }
        }
    }
    return out;
}

// Overwrites without blending, alpha included. The source may hang over any edge of dst, and x and
// y may be negative.
void Paste(Picture& dst, const Picture& src, int x, int y) {
    const Picture s = WithChannels(src, dst.channels);
    // The visible part in source coordinates: with x = -180, 1000 source columns and 640 in dst,
    // u0 is 180 and u1 is 820, so 640 columns land at column 0.
    const int u0 = std::max(0, -x), v0 = std::max(0, -y);
    const int u1 = std::min(s.width, dst.width - x), v1 = std::min(s.height, dst.height - y);
    // Without this, a source entirely to one side would give a negative width, which becomes a
    // huge byte count for memcpy. An empty row range just skips the loop.
    if (u1 <= u0) return;
    for (int v = v0; v < v1; ++v) {
        std::memcpy(dst.At(x + u0, y + v), s.At(u0, v),
                    static_cast<std::size_t>(u1 - u0) * dst.channels);
    }
}

// Clips to the picture, and a width or height of zero or less draws nothing. Alpha keeps its
// value.
void FillRect(Picture& p, int x, int y, int w, int h, Rgb colour) {
    for (int v = std::max(0, y); v < std::min(p.height, y + h); ++v) {
        for (int u = std::max(0, x); u < std::min(p.width, x + w); ++u) {
            std::uint8_t* d = p.At(u, v);
            d[0] = colour.r;
            d[1] = colour.g;
            d[2] = colour.b;
        }
    }
}

void DrawLine(Picture& p, double x0, double y0, double x1, double y1, double thickness,
              Rgb colour) {
    // Stamps a square of the thickness at steps of half a pixel along the line.
    const double length = std::hypot(x1 - x0, y1 - y0);
    // From (0,0) to (3,4) the length is 5, giving 10 steps and 11 stamps, both ends included. The
    // minimum of 1 avoids dividing by zero when the ends coincide.
    const int steps = std::max(1, static_cast<int>(std::ceil(length * 2)));
    // Thickness 3 gives half 1 and size 3, centred on the line; thickness 2 covers the pixel
    // before the centre and the centre itself. Below 1, one pixel is still drawn.
    const int half = static_cast<int>(thickness / 2);
    const int size = std::max(1, static_cast<int>(thickness));
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const int cx = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
        const int cy = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
        FillRect(p, cx - half, cy - half, size, size, colour);
    }
}

namespace {

// Each row string needs five characters, because DrawText reads columns 0 to 4 without checking
// the length.
struct Glyph {
    char c;
    const char* rows[kGlyphHeight];
};

// 5 x 7 glyphs; '#' is ink.
const Glyph kFont[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
};

const Glyph* FindGlyph(char c) {
    // The font has capitals only, so lower-case letters borrow them.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kFont) {
        if (g.c == c) return &g;
    }
    return nullptr;  // spaces and unknown characters leave a gap
}

constexpr int kAdvance = 6;  // glyph width 5 plus one column of spacing

}  // namespace

int TextWidth(const std::string& text, int scale) {
    // The last character has no spacing after it: three characters at scale 2 give (18 - 1) * 2 =
    // 34. Empty text is handled apart because the formula would turn negative.
    return text.empty() ? 0 : (static_cast<int>(text.size()) * kAdvance - 1) * scale;
}

// x and y are the top left corner, and each font dot becomes a square of scale pixels. The
// returned width leaves out the final spacing column, so text that continues from it needs scale
// more pixels.
int DrawText(Picture& p, int x, int y, const std::string& text, int scale, Rgb colour) {
    int cx = x;
    for (char c : text) {
        if (const Glyph* g = FindGlyph(c)) {
            for (int row = 0; row < kGlyphHeight; ++row) {
                for (int col = 0; col < 5; ++col) {
                    if (g->rows[row][col] == '#') {
                        FillRect(p, cx + col * scale, y + row * scale, scale, scale, colour);
                    }
                }
            }
        }
        // Advances even when there is no glyph, which keeps the drawn text in step with TextWidth.
        cx += kAdvance * scale;
    }
    return TextWidth(text, scale);
}

}  // namespace dewarp
