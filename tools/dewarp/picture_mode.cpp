// Picture mode: one PNG or JPEG fisheye frame in, one dewarped view out, and
// optionally the input with the outline of every sub-view drawn on it.
// Pictures of any size go in as they are; --fit and --crop bring them to the
// nearest size of the library's tagBuffer interface first.
#include <cmath>
#include <cstdio>

#include "image_io.h"
#include "modes.h"

namespace dewarp {

// Turns one fisheye picture into one dewarped view, with an optional copy of the input that
// carries the sub-view outlines. The input is read, brought to a listed size on request, wrapped
// together with the output buffer as RGB24 frames, and handed to a Session that configures and
// then renders. Files are written only after rendering and outlining have succeeded. Errors travel
// as text to stderr and end the run with the failure code.
int Fail(const std::string& message) {
    std::fprintf(stderr, "dewarp: %s\n", message.c_str());
    return kExitFailure;
}

void Note(const std::string& message) { std::fprintf(stderr, "dewarp: %s\n", message.c_str()); }

Picture DrawOutlines(const Picture& input, const std::vector<Session::Outline>& outlines) {
    static const Rgb kPalette[] = {{255, 60, 60},  {60, 220, 60},   {70, 140, 255},
                                   {255, 220, 40}, {255, 80, 255},  {40, 230, 230},
                                   {255, 150, 40}, {180, 120, 255}, {255, 255, 255}};
    Picture p = WithChannels(input, 3);
    // Integer division scales line and label with the picture: 1280 wide gives 4 for both, 300
    // wide gives 0, which the minimums lift to 2 and 1.
    const double thickness = std::max(2, p.width / 320);
    const int scale = std::max(1, p.width / 320);
    for (const Session::Outline& o : outlines) {
        const Rgb c = kPalette[o.subView % 9];
        // Joins consecutive points only; the last is not linked back to the first.
        for (std::size_t k = 1; k < o.xs.size(); ++k) {
            DrawLine(p, o.xs[k - 1], o.ys[k - 1], o.xs[k], o.ys[k], thickness, c);
        }
        // The label is centred on the mean of the points. Session::Outlines skips sub-views
        // without points, so the divisor is at least 1.
        double sx = 0, sy = 0;
        for (std::size_t k = 0; k < o.xs.size(); ++k) sx += o.xs[k], sy += o.ys[k];
        const std::string label = std::to_string(o.subView);
        const int lx = static_cast<int>(sx / o.xs.size()) - TextWidth(label, 2 * scale) / 2;
        // Text is drawn at 2 * scale, 14 * scale high, so half its height is kGlyphHeight * scale.
        const int ly = static_cast<int>(sy / o.ys.size()) - kGlyphHeight * scale;
        FillRect(p, lx - scale, ly - scale, TextWidth(label, 2 * scale) + 2 * scale,
                 kGlyphHeight * 2 * scale + 2 * scale, {0, 0, 0});
        DrawText(p, lx, ly, label, 2 * scale, c);
    }
    return p;
}

int RunPicture(const Options& o) {
    // Names are checked before the costly work; an empty one passes here.
    for (const std::string* name : {&o.output, &o.outline}) {
        if (!name->empty() && !HasPictureExtension(*name)) {
            return Fail("cannot write " + *name + ": the name must end in .png, .jpg or .jpeg");
        }
    }
    Picture input;
    std::string error;
    if (!ReadPicture(o.input, input, error)) return Fail(error);

    Size inSize{input.width, input.height};
    if (o.fit || o.crop) {
        const Size fitted = NearestInputSize(inSize);
        if (fitted.width != inSize.width || fitted.height != inSize.height) {
            Note(std::string(o.fit ? "--fit: " : "--crop: ") + SizeText(inSize) +
                 (o.fit ? " scaled into " : " centred in ") + SizeText(fitted) +
                 (o.fit ? " (black bars where the aspect differs)"
                        : " (padded with black or cropped)"));
            // With both options set, --fit wins.
            input = o.fit ? ScaleInto(input, fitted.width, fitted.height)
                          : PadOrCrop(input, fitted.width, fitted.height);
            // Later sizes and the frame record derive from inSize, so it must follow the replaced
            // picture.
            inSize = fitted;
        }
    }
    const Size outSize = o.out ? *o.out : DefaultOutputSize(inSize, PIXEL_FORMAT_RGB24);
    if (!o.out && (outSize.width != inSize.width || outSize.height != inSize.height)) {
        Note("output " + SizeText(outSize) + ": the largest output within the limits (--out " +
             "chooses another size)");
    }
    Picture frame = input;  // the library's working copy (its tagBuffer interface may write to it)
    Picture view(outSize.width, outSize.height, 3);
    Session session;
    // The frame records point into frame and view, so both must outlive Render, which runs only if
    // Configure succeeds.
    if (!session.Configure(o, PackedFrame(PIXEL_FORMAT_RGB24, inSize, frame.pixels.data()),
                           PackedFrame(PIXEL_FORMAT_RGB24, outSize, view.pixels.data()), error) ||
        !session.Render(error)) {
        return Fail(error);
    }
    Picture outlined;
    if (!o.outline.empty()) {
        const auto outlines = session.Outlines();
        if (outlines.empty()) {
            return Fail(std::string("--outline: view ") + ViewName(session.view()) +
                        " reports no sub-view outlines");
        }
        outlined = DrawOutlines(input, outlines);
    }
    if (!WritePicture(o.output, view, error)) return Fail(error);
    if (!o.outline.empty() && !WritePicture(o.outline, outlined, error)) {
        std::remove(o.output.c_str());  // both files or neither
        return Fail(error);
    }
    return 0;
}

}  // namespace dewarp
