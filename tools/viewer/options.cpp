// Command-line parsing for dewarp-view. Accepts "--name value" and
// "--name=value"; numbers must be complete and finite.
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace viewer {
namespace {

// Parses the whole string or fails. An empty string is refused first, because strtod would convert
// nothing, leave end on the terminator and so pass as 0. The result v is written even when the
// function returns false, so callers use it only after success.
bool ParseDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    // Each test catches a different input: errno catches "1e999", the terminator test catches the
    // tail of "10s", and isfinite catches "inf" and "nan", which strtod accepts as numbers.
    return errno == 0 && *end == '\0' && std::isfinite(v);
}

// The integer counterpart of ParseDouble, with the same handling of empty text and trailing
// characters. Base 10 is fixed, so "010" is ten and "0x10" fails at the x. The wide result lets
// callers check their range before narrowing to int.
bool ParseInt(const std::string& s, long long& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

}  // namespace

bool IsPictureName(const std::string& name) {
    std::string l = name;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of a non-ASCII name can be where char is signed.
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto ends = [&](const char* e) {
        const std::size_t n = std::strlen(e);
        // The length test must come first: for a name shorter than the ending the subtraction
        // would wrap and compare would throw. For "a.png" the size is 5 and n is 4, so the
        // comparison starts at index 1.
        return l.size() >= n && l.compare(l.size() - n, n, e) == 0;
    };
    return (ends(".png") || ends(".jpg") || ends(".jpeg")) && name.find('%') == std::string::npos &&
           name.find("://") == std::string::npos;
}

// The text is a raw string, printed exactly as laid out here, and it ends at the first parenthesis
// followed directly by a quote, so the text itself must not contain that pair. Defaults such as
// 1280x720 and 10 seconds repeat the initializers in Options and have to be changed together with
// them.
std::string HelpText() {
    return R"(Usage: dewarp-view INPUT [options]
       dewarp-view --demo [options]

Shows a fisheye picture (PNG, JPEG), video file or stream (rtsp://, http://,
anything FFmpeg opens) dewarped at the window's size.

Options:
  --demo                 the built-in synthetic room instead of an input
  --view NAME            360, panorama, double-panorama, quad, single, 360-3rect,
                         panorama-2rect, 360-8rect, panorama-3rect
                         (default quad; panorama for a wall camera)
  --position P           ceiling (default), floor or wall
  --quality Q            1 bilinear (default), 0 nearest
  --filter F             nearest, bilinear or bicubic instead of the quality's (default)
  --antialias            area-correct minification (the mean over each pixel's footprint)
  --lens-file FILE       the lens to dewarp through, when FILE exists; where
                         calibration mode writes it (default lens.txt)
  --lens P,CX,CY,R,FOV[,F]  the lens as dewarp takes it (projection equidistant,
                         equisolid, stereographic, orthographic, polynomial or
                         table; centre and radius in input pixels; field of
                         view in degrees; pixel factor), over the file's
  --lens-k K1,K2,K3,K4   the polynomial lens's terms
  --lens-points A:R,...  the table lens's samples (--lens-table FILE: one
                         "ANGLE RADIUS" a line)
  --mount-tilt D, --mount-roll D  the mount correction, degrees
  --size WxH             the window's size at start (default 1280x720)
  --threads N            the library's thread limit (0: automatic)
  --timeout S            seconds a stream may stay silent (default 10)
  --loop                 start a video file again at its end
  --verbose              FFmpeg's own log on stderr
  --offscreen            no window, no display needed (SDL's offscreen
                         driver, as SDL_VIDEODRIVER=offscreen): for scripts;
                         without it and without a display the viewer fails
  --screenshot-dir DIR   where s saves screenshots (default: the current directory)
  --ready-file FILE      written once the first frame is on screen
  --snapshot FILE        writes the first frame on screen to FILE (PNG), then quits
  --renderer gl|cpu      gl: the frame uploaded once and dewarped on the GPU into
                         the window (OpenGL ES 3 or OpenGL 3.3); cpu: dewarped
                         on the CPU and shown as a picture. Default: gl where
                         it works, else cpu with a message
  --stats                once a second on stderr: frames shown and dropped,
                         render time and the latency from a mouse event to
                         the frame presented
  --version, --help

Mouse:
  drag in a rectangle    pans and tilts that rectangle
  wheel over a rectangle zooms about the pointer
  click on the overview  aims the nearest rectangle at the point
  drag the double panorama  turns it

Keys:
  1 .. 9     views in the order of --view above (those the mounting shows)
  p          next mounting: ceiling, floor, wall
  b          quality: bilinear / nearest
  f          filter: as the quality, nearest, bilinear, bicubic
  a          antialias on / off
  r          cameras back to the view's start
  space      pause / play
  s          screenshot: a PNG of exactly what is shown; its path on stdout
  c          calibration mode on / off (leaving it applies the lens)
  q, Esc     quit (as does closing the window)

Calibration mode shows the input frame with the lens circle:
  drag the centre cross  moves the centre     drag the rim  changes the radius
  n or Tab   next projection                  Up / Down     field of view +- 1 degree
  PgUp/PgDn  field of view +- 10 degrees      Enter or w    write the lens file
                                                            (prints its dewarp options)
)";
}

// Works through the arguments from left to right and stops at the first error, with the message in
// error. Options handled before that point have already been stored in o, so after false its
// contents are only partly filled. A repeated setting such as --size takes its last value, while a
// second input is an error.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is too short to be an option and is taken as the input. Values that begin
        // with '-' do not reach this test when they follow their option, since take() has already
        // stepped over them.
        if (arg.size() < 2 || arg[0] != '-') {
            if (!o.input.empty()) {
                error = "one input only: '" + o.input + "' and '" + arg + "'";
                return false;
            }
            o.input = arg;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        const std::size_t eq = arg.find('=');
        // Only the first '=' splits, so "--lens-file=a=b.txt" gives the value "a=b.txt". Arguments
        // with a single dash are not split: "-h=1" stays whole and ends as an unknown option.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        // Makes value ready for the current option. Without an inline value it advances the loop's
        // own i, so the loop does not see the value again as an argument. The next argument is
        // taken whatever it looks like: "--size --loop" tries "--loop" as a size. "--snapshot="
        // succeeds with an empty value, which is why the file options test for that themselves.
        auto take = [&]() {
            if (inlineValue) return true;
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value (see dewarp-view --help)";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Returns false in every case, so a branch can set the message and leave ParseOptions in
        // one statement. It quotes value, so it belongs after take().
        auto bad = [&](const char* expected) {
            error = "bad value '" + value + "' for " + name + ": expected " + expected;
            return false;
        };
        // Refuses an inline value for a plain switch, so "--demo=0" is an error and does not turn
        // the demo on.
        auto flag = [&]() {
            if (!inlineValue) return true;
            error = "option " + name + " takes no value";
            return false;
        };
        long long n = 0;
        // Parsing goes on after this option, so a bad option later on the line still makes the
        // call fail.
        if (name == "-h" || name == "--help") {
            if (!flag()) return false;
            o.help = true;
        } else if (name == "--version") {
            if (!flag()) return false;
            o.version = true;
        } else if (name == "--demo") {
            if (!flag()) return false;
            o.demo = true;
        } else if (name == "--loop") {
            if (!flag()) return false;
            o.loop = true;
        } else if (name == "--stats") {
            if (!flag()) return false;
            o.stats = true;
        } else if (name == "--verbose") {
            if (!flag()) return false;
            o.verbose = true;
        } else if (name == "--offscreen") {
            if (!flag()) return false;
            o.offscreen = true;
        } else if (dewarp_host::IsLensOption(name)) {
            // Each lens option is parsed by itself here; the set as a whole is checked after the
            // loop, when the order of the options no longer matters.
            if (!take()) return false;
            if (!dewarp_host::ParseLensOption(name, value, o.lens, error)) return false;
        } else if (name == "--view") {
            if (!take()) return false;
            // Parsed into a local because o.view is optional: it stays empty unless the option is
            // given, which lets a default that depends on the mounting be told from an explicit
            // choice.
            eView view = VIEW_QUAD;
            if (!dewarp_host::ViewByName(value, view))
                return bad(dewarp_host::ViewNameList().c_str());
            o.view = view;
        } else if (name == "--position") {
            if (!take()) return false;
            if (!dewarp_host::PositionByName(value, o.position))
                return bad(dewarp_host::PositionNameList().c_str());
        } else if (name == "--quality") {
            if (!take()) return false;
            // Compared as text, so "01" and "1.0" are refused as well.
            if (value != "0" && value != "1") return bad("0 (nearest) or 1 (bilinear)");
            o.quality = value == "1";
        } else if (name == "--filter") {
            if (!take()) return false;
            if (!dewarp_host::ResamplingByName(value, o.filter)) {
                return bad(dewarp_host::ResamplingNameList().c_str());
            }
        } else if (name == "--antialias") {
            o.antialias = true;
        } else if (name == "--lens-file") {
            if (!take()) return false;
            if (value.empty()) return bad("a file name");
            o.lensFile = value;
        } else if (name == "--size") {
            if (!take()) return false;
            // For "1280x720" the separator is at index 4, giving 1280 and 720. In "1280x720x3" the
            // second part is "720x3", which ParseInt refuses.
            const std::size_t x = value.find_first_of("xX");
            long long w = 0, h = 0;
            // The test for a missing separator has to stay first, as the substr calls rely on x
            // being a real position. The limits are checked on the wide values, so the casts to
            // int below cannot lose anything.
            if (x == std::string::npos || !ParseInt(value.substr(0, x), w) ||
                !ParseInt(value.substr(x + 1), h) || w < FRAME_MIN_SIDE || h < FRAME_MIN_SIDE ||
                w > OUTPUT_MAX_SIDE || h > OUTPUT_MAX_SIDE) {
                const std::string range = "WIDTHxHEIGHT from " + std::to_string(FRAME_MIN_SIDE) +
                                          "x" + std::to_string(FRAME_MIN_SIDE) + " to " +
                                          std::to_string(OUTPUT_MAX_SIDE) + "x" +
                                          std::to_string(OUTPUT_MAX_SIDE) + ", e.g. 1280x720";
                return bad(range.c_str());
            }
            o.width = static_cast<int>(w);
            o.height = static_cast<int>(h);
        } else if (name == "--threads") {
            if (!take()) return false;
            // An explicit 0 is stored and remains distinct from the option being absent, which
            // leaves o.threads empty.
            if (!ParseInt(value, n) || n < 0 || n > 1024)
                return bad("a thread count (0: automatic)");
            o.threads = static_cast<int>(n);
        } else if (name == "--timeout") {
            if (!take()) return false;
            double v = 0;
            // Fractions such as 0.5 are accepted; zero is not, and 3600 is the largest value
            // taken.
            if (!ParseDouble(value, v) || v <= 0 || v > 3600) return bad("seconds, e.g. 10");
            o.timeout = v;
        } else if (name == "--screenshot-dir") {
            if (!take()) return false;
            if (value.empty()) return bad("a directory");
            o.screenshotDir = value;
        } else if (name == "--ready-file") {
            if (!take()) return false;
            if (value.empty()) return bad("a file name");
            o.readyFile = value;
        } else if (name == "--snapshot") {
            if (!take()) return false;
            if (value.empty()) return bad("a file name");
            o.snapshot = value;
        } else if (name == "--renderer") {
            if (!take()) return false;
            // The automatic choice has no name here: kAuto remains only when the option is not
            // given.
            if (value == "gl")
                o.renderer = Renderer::kGl;
            else if (value == "cpu")
                o.renderer = Renderer::kCpu;
            else
                return bad("gl or cpu");
        } else {
            error = "unknown option '" + arg + "' (see dewarp-view --help)";
            return false;
        }
    }
    // Help and version need no input, so they return before the checks on the command line as a
    // whole.
    if (o.help || o.version) return true;
    if (!dewarp_host::CheckLensOptions(o.lens, error)) return false;
    // True when both or neither are given: --demo with "a.png" compares true with true, and an
    // empty command line false with false. Exactly one source passes.
    if (o.demo == !o.input.empty()) {
        error = o.demo ? "--demo shows the built-in room: give no input as well"
                       : "nothing to show: give a picture, a video or a stream URL, or --demo "
                         "(see dewarp-view --help)";
        return false;
    }
    return true;
}

}  // namespace viewer
