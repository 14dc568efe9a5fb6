// The command line of dewarp-view: what to open and how to start.
#ifndef DEWARP_VIEW_OPTIONS_H
#define DEWARP_VIEW_OPTIONS_H

#include <optional>
#include <string>

#include "dewarping.h"
#include "lens_options.h"
#include "names.h"

namespace viewer {

// How frames reach the window (--renderer): the default takes GL where it works.
enum class Renderer { kAuto, kGl, kCpu };

struct Options {
    bool help = false;
    bool version = false;
    std::string input;  // a picture, a video file or a stream URL
    bool demo = false;  // --demo: the synthetic room instead of an input

    ePosition position = POSITION_CEILING;
    std::optional<eView> view;  // default: quad, or panorama for a wall camera
    int quality = 1;
    // --filter and --antialias: SetResampling() (keys f and a change them).
    CDewarping::eResampling filter = CDewarping::RESAMPLING_DEFAULT;
    bool antialias = false;
    std::string lensFile;  // --lens-file: read at start when it exists, written by calibration
    dewarp_host::LensOptions lens;  // --lens, --lens-k, ...: the dewarp command's, over the file's
    int width = 1280, height = 720;  // --size: the window's size at start
    std::optional<int> threads;
    double timeout = 10;  // --timeout: seconds a network input may stay silent
    std::string screenshotDir;
    std::string readyFile;  // --ready-file: written once the first frame is on screen
    bool stats = false;
    bool loop = false;     // --loop: a video file starts again at its end
    bool verbose = false;  // --verbose: FFmpeg's own log on stderr
    bool offscreen = false;  // --offscreen: no window (SDL's offscreen driver), for scripts
    std::string snapshot;    // --snapshot: the first frame shown, as a PNG, then quit
    Renderer renderer = Renderer::kAuto;
};

bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
std::string HelpText();

// Views and mountings by their command-line names: the host kit's table,
// which the dewarp command uses too.
inline const char* ViewName(eView view) { return dewarp_host::NameOfView(view); }
inline const char* PositionName(ePosition position) {
    return dewarp_host::NameOfPosition(position);
}
// The view a mounting starts with.
using dewarp_host::DefaultView;
// True for a name that ends in .png, .jpg or .jpeg: opened as a still picture.
bool IsPictureName(const std::string& name);

}  // namespace viewer

#endif
