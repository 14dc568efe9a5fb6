// Drives one CDewarping from the command-line options. The library answers
// every refused call with a result code; each is turned into one line that
// names the option, the value and the library's own text.
#include "session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "lens_options.h"

namespace dewarp {
namespace {

// Every size in the library's lists is a multiple of 4 up to 2560 x 2048, so
// probing that grid finds them all.
constexpr int kProbeStep = 4;
constexpr int kProbeMaxWidth = 2560;
constexpr int kProbeMaxHeight = 2048;

// Never read: the size checks only test the pointer for null.
unsigned char gProbePixel[4];

}  // namespace

// The list is built on the first call by trying 640 widths by 512 heights on a scratch CDewarping,
// and kept in a function static. Later calls only copy it. Sizes come out ordered by width, then
// by height.
std::vector<Size> AcceptedInputSizes() {
    static const std::vector<Size> sizes = [] {
        std::vector<Size> found;
        CDewarping probe;
        probe.Initialize();
        for (int w = kProbeStep; w <= kProbeMaxWidth; w += kProbeStep) {
            for (int h = kProbeStep; h <= kProbeMaxHeight; h += kProbeStep) {
                tagBuffer b = {gProbePixel, w, h, 3};
                if (probe.SetInputParams(&b) == RESULT_SUCCESS) found.push_back({w, h});
            }
        }
        return found;
    }();
    return sizes;
}

// Unlike the input list, this one is probed afresh on each call, because the answer is asked for
// one particular input. The input has to be set before any output is tried; if it is refused, the
// result is an empty list, not an error.
std::vector<Size> AcceptedOutputSizes(Size input) {
    std::vector<Size> found;
    CDewarping probe;
    probe.Initialize();
    tagBuffer in = {gProbePixel, input.width, input.height, 3};
    if (probe.SetInputParams(&in) != RESULT_SUCCESS) return found;
    for (int w = kProbeStep; w <= kProbeMaxWidth; w += kProbeStep) {
        for (int h = kProbeStep; h <= kProbeMaxHeight; h += kProbeStep) {
            tagBuffer b = {gProbePixel, w, h, 4};
            if (probe.SetOutputParams(&b) == RESULT_SUCCESS) found.push_back({w, h});
        }
    }
    return found;
}

// The separator goes in front of an item and only once s has text, so there is none at either end.
// An empty list gives an empty string.
std::string SizeList(const std::vector<Size>& sizes) {
    std::string s;
    for (const Size& z : sizes) s += (s.empty() ? "" : ", ") + SizeText(z);
    return s;
}

// Both sides of size must be positive, since each is a divisor inside a logarithm. Against a
// request of 1280 x 958, a 1280 x 960 entry costs about 0.002, while 640 x 958 would cost log 2,
// about 0.69. If the library accepted no size at all, the empty Size would come back.
Size NearestInputSize(Size size) {
    Size best{};
    double bestCost = 0;
    for (const Size& s : AcceptedInputSizes()) {
        // Relative change of each side, so that two rows cropped off a large
        // frame weigh little and halving the width weighs much.
        const double cost = std::fabs(std::log(static_cast<double>(s.width) / size.width)) +
                            std::fabs(std::log(static_cast<double>(s.height) / size.height));
        const bool larger = static_cast<long long>(s.width) * s.height >
                            static_cast<long long>(best.width) * best.height;
        // A zero width marks that nothing has been chosen yet. The 1e-12 margin makes costs that
        // differ only by rounding count as equal: for a 1000 x 1000 request, 500 x 1000 and 2000 x
        // 1000 both cost about 0.69, and the larger area wins whichever comes first.
        if (best.width == 0 || cost < bestCost - 1e-12 ||
            (std::fabs(cost - bestCost) <= 1e-12 && larger)) {
            best = s;
            bestCost = cost;
        }
    }
    return best;
}

// The scale starts at 1 and only ever goes down, so small inputs are not enlarged. The pixel limit
// needs a square root because the scale applies to both sides: 8192 x 8192 passes the side limit
// but has too many pixels, and sqrt(33177600 / 67108864) = 0.703125 gives 5760 x 5760.
Size DefaultOutputSize(Size input, ePixelFormat outputFormat) {
    double scale = 1;
    scale = std::min(scale, static_cast<double>(kMaxSide) / input.width);
    scale = std::min(scale, static_cast<double>(kMaxSide) / input.height);
    const double pixels = static_cast<double>(input.width) * input.height;
    if (pixels > kMaxOutputPixels) scale = std::min(scale, std::sqrt(kMaxOutputPixels / pixels));
    Size s{std::max(1, static_cast<int>(input.width * scale)),
           std::max(1, static_cast<int>(input.height * scale))};
    // Clearing the low bit rounds down, so making the sides even cannot push them back over a
    // limit.
    if (IsYuv(outputFormat)) {
        s.width &= ~1;
        s.height &= ~1;
    }
    return s;
}

bool IsYuv(ePixelFormat f) { return f == PIXEL_FORMAT_NV12 || f == PIXEL_FORMAT_I420; }

// The sides are widened to size_t before multiplying, so the products are not computed in int.
// Chroma sides round up: a 5 x 3 NV12 frame has 15 luma bytes and two sets of 3 x 2 chroma
// samples, 27 bytes in all. A format outside the list gives 0.
std::size_t FrameBytes(ePixelFormat f, Size s) {
    const std::size_t w = static_cast<std::size_t>(s.width), h = static_cast<std::size_t>(s.height);
    const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (f) {
        case PIXEL_FORMAT_RGB24:
        case PIXEL_FORMAT_BGR24:
            return w * h * 3;
        case PIXEL_FORMAT_RGBA:
        case PIXEL_FORMAT_BGRA:
            return w * h * 4;
        case PIXEL_FORMAT_GRAY8:
            return w * h;
        case PIXEL_FORMAT_NV12:
        case PIXEL_FORMAT_I420:
            return w * h + 2 * cw * ch;
    }
    return 0;
}

// The frame only points into data, which the caller owns and which must hold FrameBytes(f, s)
// bytes. The plane offsets have to agree with that function: I420 at 1280 x 720 puts its planes at
// 0, 921600 and 1152000 and ends at 1382400. Matrix and range are not chosen here; a caller that
// cares sets them afterwards.
tagFrame PackedFrame(ePixelFormat f, Size s, unsigned char* data) {
    tagFrame frame{};
    frame.width = s.width;
    frame.height = s.height;
    frame.format = f;
    const int cw = (s.width + 1) / 2, ch = (s.height + 1) / 2;
    const std::size_t luma = static_cast<std::size_t>(s.width) * s.height;
    frame.planes[0] = data;
    switch (f) {
        case PIXEL_FORMAT_RGB24:
        case PIXEL_FORMAT_BGR24:
            frame.strides[0] = s.width * 3;
            break;
        case PIXEL_FORMAT_RGBA:
        case PIXEL_FORMAT_BGRA:
            frame.strides[0] = s.width * 4;
            break;
        case PIXEL_FORMAT_GRAY8:
            frame.strides[0] = s.width;
            break;
        case PIXEL_FORMAT_NV12:
            frame.strides[0] = s.width;
            frame.planes[1] = data + luma;
            // Each chroma row holds two interleaved bytes per sample pair, so a width of 5 gives a
            // 6-byte row, longer than the luma row.
            frame.strides[1] = 2 * cw;
            break;
        case PIXEL_FORMAT_I420:
            frame.strides[0] = s.width;
            frame.planes[1] = data + luma;
            frame.strides[1] = cw;
            frame.planes[2] = data + luma + static_cast<std::size_t>(cw) * ch;
            frame.strides[2] = cw;
            break;
    }
    return frame;
}

bool ViewFitsPosition(eView view, ePosition position) {
    return dewarp_host::ViewShownFor(view, position);
}

std::string Session::Text(DewarpResult r) const {
    return std::string(dw_.GetErrorString(r)) + " (" + std::to_string(r) + ")";
}

std::string Session::Describe(const tagFrame& f) {
    return "size " + SizeText({f.width, f.height}) + " (" + PixelFormatName(f.format) + ")";
}

// The members are assigned before anything can be refused because the later steps and their
// messages read view_. After a false return the library keeps whatever steps had already
// succeeded.
bool Session::Configure(const Options& o, const tagFrame& in, const tagFrame& out,
                        std::string& error) {
    options_ = o;
    inSize_ = {in.width, in.height};
    outSize_ = {out.width, out.height};
    inFormat_ = in.format;
    outFormat_ = out.format;
    view_ = ChosenView(o);

    // The effective width and the panorama circle are derived when the input
    // is set, from the view and the resolution mode of that moment.
    if (o.maxResolution) dw_.SetCameraMaxResolution(2560, 2048);
    DewarpResult r = RESULT_SUCCESS;
    dw_.SetViewQuality(o.quality);
    // With neither option given the call is skipped, and the library stays on its own choice of
    // filter.
    if (o.filter != CDewarping::RESAMPLING_DEFAULT || o.antialias) {
        dw_.SetResampling(o.filter, o.antialias);
    }
    if (o.threads) {
        r = dw_.SetThreadLimit(*o.threads);
        if (r != RESULT_SUCCESS) {
            error = "--threads " + std::to_string(*o.threads) + " refused: " + Text(r);
            return false;
        }
    }
    // Mounting and view in one call, the preset-only views with their
    // default cameras.
    if (!dewarp_host::SetUpView(dw_, o.position, view_, error)) return false;

    // A false result here is not an error: it sends the frames through SetInputFrame and, further
    // down, SetOutputFrame. Those calls also replace an input that the buffer route had set before
    // its output was refused.
    if (ConfigureByBuffers(o, in, out)) {
        // Today's interface took both frames; nothing more to set.
    } else if ((r = dw_.SetInputFrame(&in)) != RESULT_SUCCESS) {
        error = "input " + Describe(in) + " is not accepted: " + Text(r) + "; frames from " +
                std::to_string(kMinSide) + "x" + std::to_string(kMinSide) + " to " +
                std::to_string(kMaxSide) + "x" + std::to_string(kMaxSide) +
                ", even sizes for nv12 and yuv420p";
        return false;
    } else if (o.center) {
        // Reached only once SetInputFrame has accepted the input. The buffer route sets the centre
        // itself, between its input and its output.
        dw_.SetFishEyeCameraParameters(o.center->first, o.center->second);
    }
    if (!ConfigureLens(o, in, error)) return false;
    if (!byBuffers_ && (r = dw_.SetOutputFrame(&out)) != RESULT_SUCCESS) {
        error = "output " + Describe(out) + " is not accepted: " + Text(r) + "; outputs from " +
                std::to_string(kMinSide) + "x" + std::to_string(kMinSide) + " up to " +
                std::to_string(kMaxSide) + " per side and 7680x4320 pixels in all, even sizes " +
                "for nv12 and yuv420p";
        return false;
    }
    if (o.zoomLimits) {
        r = dw_.SetZoomLimits(o.zoomLimits->first, o.zoomLimits->second);
        if (r != RESULT_SUCCESS) {
            error = "--zoom-limits " + std::to_string(o.zoomLimits->first) + "," +
                    std::to_string(o.zoomLimits->second) + " refused: " + Text(r) +
                    " (the minimum must be above 0, the maximum at most 20)";
            return false;
        }
    }
    // Entries are applied in the order given, each starting from the camera as the previous one
    // left it, so several may address the same sub-view. Each is wrapped in a list of one because
    // CheckPtz takes a list.
    for (const PtzOption& p : o.ptz) {
        dewarp_host::PtzList one;
        one.count = 1;
        one.entries[0] = p;
        std::string why;
        if (!dewarp_host::CheckPtz(view_, o.position, one, why)) {
            error = "--ptz: " + why;
            return false;
        }
        tagPTZ_VALUE value{};
        // The current camera is read first so that omitted fields keep their values: an entry with
        // one field changes the pan and leaves tilt and zoom alone.
        if (!ReadCamera(p.index, value, error)) return false;
        value.pan = p.pan;
        if (p.fields > 1) value.tilt = p.tilt;
        if (p.fields > 2) value.zoom = p.zoom;
        if (!MoveCamera(p.index, value, error)) return false;
    }
    return true;
}

// Works on a copy of the lens option, so options_ keeps what the user gave. With neither a lens
// nor detection SetLens is not called at all. Detection looks at the pixels of in, so its planes
// must already hold a picture.
bool Session::ConfigureLens(const Options& o, const tagFrame& in, std::string& error) {
    std::optional<tagLens> lens = o.lens;
    if (o.detectCircle) {
        // The circle of this picture, into the given lens or a 180-degree
        // equidistant one.
        tagLens found = lens ? *lens : tagLens{};
        if (!lens) {
            found.projection = LENS_PROJECTION_EQUIDISTANT;
            found.fieldOfView = 180;
            found.pixelFactor = 1;
        }
        double confidence = 0;
        const DewarpResult r = dw_.FindImageCircle(&in, &found, &confidence);
        if (r != RESULT_SUCCESS) {
            error = "--detect-circle: " + Text(r);
            return false;
        }
        std::printf("dewarp: image circle found (confidence %.2f): %s\n", confidence,
                    LensOptionText(found).c_str());
        lens = found;
    }
    if (lens) {
        const DewarpResult r = dw_.SetLens(&*lens);
        if (r != RESULT_SUCCESS) {
            error = LensOptionText(*lens) + " refused: " + Text(r) + dewarp_host::LensRefusalDetail(dw_);
            return false;
        }
    }
    if (o.mount) {
        const DewarpResult r = dw_.SetMountCorrection(o.mount->first, o.mount->second);
        if (r != RESULT_SUCCESS) {
            const std::string detail = dewarp_host::LensRefusalDetail(dw_);
            error = "--mount-tilt/--mount-roll refused: " + Text(r) +
                    (detail.empty() ? " (finite, at most 90)" : detail);
            return false;
        }
    }
    return true;
}

// The camera is addressed within view_, so Configure must have chosen the view first. The value is
// taken by copy, leaving the caller's camera untouched.
bool Session::MoveCamera(int subView, tagPTZ_VALUE value, std::string& error) {
    const DewarpResult r = dw_.SetPtzPosition(view_, subView, &value);
    if (r != RESULT_SUCCESS) {
        error = "cannot move sub-view " + std::to_string(subView) + " of view " + ViewName(view_) +
                ": " + Text(r);
        return false;
    }
    return true;
}

bool Session::ReadCamera(int subView, tagPTZ_VALUE& value, std::string& error) {
    const DewarpResult r = dw_.GetPtzPosition(view_, subView, &value);
    if (r != RESULT_SUCCESS) {
        error = "cannot read sub-view " + std::to_string(subView) + " of view " + ViewName(view_) +
                ": " + Text(r);
        return false;
    }
    return true;
}

namespace {

// Bytes per pixel and channel order (0 red first, 1 blue first) of a packed
// frame whose rows have no padding, as a tagBuffer describes it; 0 when the
// frame is not such.
int BufferBytes(const tagFrame& f, int& order) {
    int bpp = 0;
    order = f.format == PIXEL_FORMAT_BGR24 || f.format == PIXEL_FORMAT_BGRA;
    if (f.format == PIXEL_FORMAT_RGB24 || f.format == PIXEL_FORMAT_BGR24) bpp = 3;
    if (f.format == PIXEL_FORMAT_RGBA || f.format == PIXEL_FORMAT_BGRA) bpp = 4;
    // Padded rows cannot be described by a tagBuffer here: RGB24 at width 640 passes with a stride
    // of 1920, while 1924 gives 0. Grey and YUV frames also give 0, and their order then means
    // nothing.
    return bpp != 0 && f.strides[0] == f.width * bpp ? bpp : 0;
}

}  // namespace

// Returns false without a message, since the caller still has the frame route to try. byBuffers_
// is set only after both buffers are accepted, and it tells Configure to skip SetOutputFrame.
bool Session::ConfigureByBuffers(const Options& o, const tagFrame& in, const tagFrame& out) {
    // Frames that the tagBuffer interface takes as they are go through it, so
    // that everything this command did before it had frame records comes out
    // as it always did, a fourth channel carried through included: packed 3
    // or 4 bytes in one channel order, sizes on its lists, and a table-driven
    // view no larger than its 2048 x 1536 tables.
    int inOrder = 0, outOrder = 0;
    const int inBpp = BufferBytes(in, inOrder), outBpp = BufferBytes(out, outOrder);
    const bool fitsTable = out.width <= 2048 && out.height <= 1536;
    // The byte counts may differ but the channel order may not: RGB24 into RGBA qualifies, RGB24
    // into BGRA does not.
    if (inBpp == 0 || outBpp == 0 || inOrder != outOrder || (view_ != VIEW_360 && !fitsTable)) {
        return false;
    }
    tagBuffer input = {in.planes[0], in.width, in.height, inBpp};
    if (dw_.SetInputParams(&input) != RESULT_SUCCESS) return false;
    if (o.center) dw_.SetFishEyeCameraParameters(o.center->first, o.center->second);
    tagBuffer output = {out.planes[0], out.width, out.height, outBpp};
    if (dw_.SetOutputParams(&output) != RESULT_SUCCESS) return false;  // the frames take over
    byBuffers_ = true;
    return true;
}

// Always takes the frame route, even after a buffer configuration, hence the cleared flag. The
// stored sizes and formats change only when both frames are accepted; view, lens and cameras are
// not set again.
bool Session::SetFrames(const tagFrame& in, const tagFrame& out, std::string& error) {
    byBuffers_ = false;
    DewarpResult r = dw_.SetInputFrame(&in);
    if (r == RESULT_SUCCESS) r = dw_.SetOutputFrame(&out);
    if (r != RESULT_SUCCESS) {
        error = "a frame of " + Describe(in) + " into " + Describe(out) + " is refused: " + Text(r);
        return false;
    }
    inSize_ = {in.width, in.height};
    outSize_ = {out.width, out.height};
    inFormat_ = in.format;
    outFormat_ = out.format;
    return true;
}

bool Session::Render(std::string& error) {
    const DewarpResult r = dw_.Update();
    if (r != RESULT_SUCCESS) {
        error = std::string("dewarping (view ") + ViewName(view_) + ", " +
                PositionName(options_.position) + " camera) failed: " + Text(r);
        // This result gets the format pair added, because the library's text alone does not name
        // the two formats involved.
        if (r == RESULT_INVALID_COLOR_FORMAT) {
            error += std::string("; this library does not render ") + PixelFormatName(inFormat_) +
                     " frames into " + PixelFormatName(outFormat_);
        }
        return false;
    }
    return true;
}

// Only x is rescaled. For a 2560 x 1920 input the working width is 1920 * 5 / 4 = 2400, so a point
// at x = 1200 is reported at 1280. With a given or detected lens the points are passed on
// unscaled.
std::vector<Session::Outline> Session::Outlines() const {
    // In maximum-resolution mode the perspective geometry works in a 5:4
    // frame as wide as 5/4 of the height; outlines come in that width.
    const double xScale = options_.maxResolution && view_ != VIEW_360 && !options_.lens &&
                                  !options_.detectCircle
                              ? inSize_.width / static_cast<double>(inSize_.height * 5 / 4)
                              : 1.0;
    std::vector<Outline> outlines;
    constexpr int kCapacity = 4096;
    std::vector<float> xs(kCapacity), ys(kCapacity);
    // Sub-views that are refused or have no points are skipped, so the position in the result need
    // not equal the sub-view index; use Outline::subView. The two scratch arrays are reused for
    // every index, and only the first count points are copied out.
    for (int i = 0; i < 9; ++i) {
        int count = 0;
        if (dw_.GetBorderPoints(i, kCapacity, xs.data(), ys.data(), count) != RESULT_SUCCESS ||
            count <= 0) {
            continue;
        }
        Outline o{i, {}, {}};
        for (int k = 0; k < count; ++k) {
            o.xs.push_back(static_cast<float>(xs[k] * xScale));
            o.ys.push_back(ys[k]);
        }
        outlines.push_back(std::move(o));
    }
    return outlines;
}

}  // namespace dewarp
