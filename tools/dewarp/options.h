// The command line of dewarp: every option, parsed into one record. Options
// that configure the library map one to one onto CDewarping calls.
#ifndef DEWARP_OPTIONS_H
#define DEWARP_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "dewarping.h"
#include "lens_file.h"
#include "names.h"
#include "ptz_text.h"

namespace dewarp {

struct Size {
    int width = 0;
    int height = 0;
};

// One camera of --ptz: its index and the fields given (the others keep
// the camera's values).
using PtzOption = dewarp_host::PtzEntry;

// A pan sweep of one sub-view over a raw stream, from pan0 at the first frame
// to pan1 at the last.
struct SweepOption {
    int subView = 0;
    double pan0 = 0;
    double pan1 = 0;
};

struct Options {
    // What to do.
    bool help = false;
    bool version = false;       // --version: the library's version text
    std::string demoDir;        // --demo DIR
    std::string input, output;  // IN and OUT of the picture mode
    std::optional<Size> raw;    // --raw WxH: frames on stdin and stdout
    bool video = false;         // IN OUT are a video (anything but two picture names)

    // Library configuration.
    ePosition position = POSITION_CEILING;
    std::optional<eView> view;  // default: quad, or panorama for wall mounting
    int quality = 1;
    // --filter nearest|bilinear|bicubic (default: as the quality picks) and
    // --antialias: SetResampling().
    CDewarping::eResampling filter = CDewarping::RESAMPLING_DEFAULT;
    bool antialias = false;
    std::optional<Size> out;
    std::vector<PtzOption> ptz;
    std::optional<std::pair<float, float>> zoomLimits;
    std::optional<std::pair<double, double>> center;
    bool maxResolution = false;
    std::optional<tagLens> lens;  // --lens (with --lens-k, --lens-table, --lens-points), --lens-file
    std::optional<std::pair<double, double>> mount;  // --mount-tilt, --mount-roll: degrees
    bool detectCircle = false;                       // --detect-circle
    std::optional<int> threads;  // --threads N: the library's thread limit per frame

    // Tool behaviour.
    std::string outline;  // --outline OUT.png
    bool fit = false;     // --fit: scale into the nearest size of the tagBuffer interface
    bool crop = false;    // --crop: pad or crop about the centre into that size
    ePixelFormat pixelFormat = PIXEL_FORMAT_RGB24;  // --pix-fmt of raw input frames
    std::optional<ePixelFormat> outPixelFormat;     // --out-pix-fmt of raw output frames
    std::optional<eColorMatrix> matrix;             // --matrix of YUV frames
    std::optional<eColorRange> range;               // --range of YUV frames
    bool progress = false;
    std::optional<long long> frames;
    std::optional<SweepOption> sweep;
    std::optional<double> panSpeed;  // turns per frame of the double panorama

    // Video mode.
    std::string codec;  // --codec NAME: the video encoder
    std::optional<int> crf;
    std::optional<long long> bitrate;
    std::string preset;
    bool stats = false;    // --stats: where the wall time went
    bool verbose = false;  // --verbose: FFmpeg's own log on standard error
    double timeout = 10;   // --timeout S: seconds a network input may stay silent
    std::string audio;     // --audio copy|none|CODEC (empty: copy what the container holds)
    bool keepPartial = false;  // --keep-partial: finish the output after a read error
    std::optional<double> detectAtSeconds;   // --detect-at SECONDS: the frame --detect-circle reads
    std::optional<long long> detectAtFrame;  // --detect-at Nf
};

// True for a name that picture mode reads or writes: .png, .jpg or .jpeg,
// without the %d of an image sequence.
bool IsPictureName(const std::string& name);

// Parses argv. On a usage error returns false with a one-line message.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The view that the options select for their mounting position.
eView ChosenView(const Options& options);

// Lens projections by their command-line names: LensProjectionByName and
// LensProjectionName of lens_file.h.

// The --lens option that gives this lens's projection, centre, radius,
// field of view and factor.
std::string LensOptionText(const tagLens& lens);

// Names as written on the command line: views and mountings from the host
// kit's table (host/names.h), which the viewer and the element share.
const char* ViewName(eView view);
const char* PixelFormatName(ePixelFormat format);  // FFmpeg's names: rgb24 ... nv12, yuv420p
const char* MatrixName(eColorMatrix matrix);
const char* RangeName(eColorRange range);
const char* PositionName(ePosition position);
std::string SizeText(Size s);

// Every view, in display order.
using ViewEntry = dewarp_host::ViewName;
const std::vector<ViewEntry>& ViewTable();

}  // namespace dewarp

#endif
