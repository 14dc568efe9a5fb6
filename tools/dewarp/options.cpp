// Command-line parsing for dewarp. Accepts "--name value" and "--name=value";
// numbers must be complete (no trailing text) and finite.
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "lens_options.h"

namespace dewarp {
namespace {

// Turns the argument list into an Options value in two stages. A loop reads the arguments from
// left to right and checks each value by itself; the tests after it pick the mode and refuse
// combinations that make no sense, which has to wait until the last argument because options may
// come in any order. The first problem sets the error text and returns false, leaving the options
// partly filled, so a caller must not use them then. Small helpers convert numbers, lists and
// sizes, and the name tables here and in dewarp_host translate between words and enum values.
bool ParseDouble(const std::string& s, double& v) {
    // strtod() consumes nothing from an empty string and leaves `end` on the terminator, so
    // without this test "" would pass as 0.
    if (s.empty()) return false;
    char* end = nullptr;
    // strtod() sets errno on a range error but does not clear it on success, so an old value would
    // make a good number look bad.
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    // "2.5x" stops at the x and fails the terminator test, 1e999 fails through errno, and "inf"
    // and "nan", which strtod() accepts, fail isfinite(). `v` has been overwritten even when the
    // result is false.
    return errno == 0 && *end == '\0' && std::isfinite(v);
}

// Same scheme as ParseDouble() in base 10: "010" is ten, and "0x10" stops at the x and is refused.
// A value too large for long long fails through errno; narrower limits are up to the caller.
bool ParseInt(const std::string& s, long long& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoll(s.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// Keeps empty fields, so the result has one part more than there are separators: "1,10," gives
// "1", "10" and "", and an empty string gives one empty part. Callers depend on this to refuse
// stray separators by counting parts.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// "1280x960" is cut at the first x into 1280 and 960; in "640x480x2" the second piece is "480x2",
// which ParseInt() refuses. `size` is written only on success.
bool ParseSize(const std::string& s, Size& size) {
    const std::size_t x = s.find_first_of("xX");
    long long w = 0, h = 0;
    // The missing-x test has to come first, since npos + 1 wraps to 0 and the whole string would
    // be read as the height. The limit of 16384 per side also keeps the casts to int below from
    // losing digits.
    if (x == std::string::npos || !ParseInt(s.substr(0, x), w) || !ParseInt(s.substr(x + 1), h) ||
        w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        return false;
    }
    size = {static_cast<int>(w), static_cast<int>(h)};
    return true;
}

// Needs exactly `count` numbers. When a later one is bad, `out` already holds the earlier ones, so
// its contents mean nothing after a false return.
bool ParseDoubles(const std::string& s, char sep, std::size_t count, std::vector<double>& out) {
    const std::vector<std::string> parts = Split(s, sep);
    if (parts.size() != count) return false;
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!ParseDouble(parts[i], out[i])) return false;
    }
    return true;
}

}  // namespace

// Writes a lens in the form that --lens reads. Centre and radius are rounded to two decimals and
// the last two values to six significant digits, so reading the text back can give a slightly
// different lens. A projection without a name shows as "?".
std::string LensOptionText(const tagLens& l) {
    char text[200];
    const char* name = LensProjectionName(l.projection);
    std::snprintf(text, sizeof text, "--lens %s,%.2f,%.2f,%.2f,%g,%g", name ? name : "?",
                  l.centerX, l.centerY, l.radius, l.fieldOfView, l.pixelFactor);
    return text;
}

namespace {

// Checks only that the index lies from 0 to 15, not that the chosen layout has such a sub-view:
// the view may still be changed by a later argument.
bool ParseSubView(const std::string& s, int& index) {
    long long v = 0;
    if (!ParseInt(s, v) || v < 0 || v > 15) return false;
    index = static_cast<int>(v);
    return true;
}

struct FormatName {
    ePixelFormat format;
    const char* name;
};
// Read in both directions, by ParsePixelFormat() for the command line and by PixelFormatName() for
// messages. A new format also needs its name in the error text for --pix-fmt and, if its chroma is
// subsampled, a place in the even-size test of ParseOptions().
const FormatName kFormats[] = {
    {PIXEL_FORMAT_RGB24, "rgb24"},  {PIXEL_FORMAT_BGR24, "bgr24"}, {PIXEL_FORMAT_RGBA, "rgba"},
    {PIXEL_FORMAT_BGRA, "bgra"},    {PIXEL_FORMAT_GRAY8, "gray"},  {PIXEL_FORMAT_NV12, "nv12"},
    {PIXEL_FORMAT_I420, "yuv420p"},
};

bool ParsePixelFormat(const std::string& s, ePixelFormat& f) {
    for (const FormatName& e : kFormats) {
        if (s == e.name) {
            f = e.format;
            return true;
        }
    }
    // An input spelling only: PixelFormatName() answers "yuv420p" for this format.
    if (s == "i420") {  // the same layout under its other name
        f = PIXEL_FORMAT_I420;
        return true;
    }
    return false;
}

}  // namespace

// Falls back to "?" and so never returns null, which lets callers append the result to a
// std::string without a test.
const char* PixelFormatName(ePixelFormat format) {
    for (const FormatName& e : kFormats) {
        if (e.format == format) return e.name;
    }
    return "?";
}

// Two-way choices: any value other than BT.709 is named bt601 here, and any range other than full
// is named limited below.
const char* MatrixName(eColorMatrix m) { return m == COLOR_MATRIX_BT709 ? "bt709" : "bt601"; }
const char* RangeName(eColorRange r) { return r == COLOR_RANGE_FULL ? "full" : "limited"; }

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The language makes the initialisation of a local static run once even if threads race to it.
const std::vector<ViewEntry>& ViewTable() {
    static const std::vector<ViewEntry> views = [] {
        int count = 0;
        const ViewEntry* entries = dewarp_host::ViewNames(count);
        return std::vector<ViewEntry>(entries, entries + count);
    }();
    return views;
}

const char* ViewName(eView view) { return dewarp_host::NameOfView(view); }

const char* PositionName(ePosition position) { return dewarp_host::NameOfPosition(position); }

// Decides between picture and video mode from the name alone, without opening the file. A name
// with a percent sign is an image sequence: frames/%04d.png ends in .png but counts as video.
bool IsPictureName(const std::string& name) {
    std::string l = name;
    // The cast matters for names with bytes above 127: where char is signed they are negative, and
    // passing such a value to tolower() is undefined.
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto ends = [&](const char* e) {
        const std::size_t n = std::strlen(e);
        // The length test comes first because l.size() - n would wrap around for a name shorter
        // than the extension.
        return l.size() >= n && l.compare(l.size() - n, n, e) == 0;
    };
    return (ends(".png") || ends(".jpg") || ends(".jpeg")) && name.find('%') == std::string::npos;
}

std::string SizeText(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// The default depends on the mounting, so this gives a settled answer only after the whole command
// line has been read; a --position may follow.
eView ChosenView(const Options& o) { return o.view ? *o.view : dewarp_host::DefaultView(o.position); }

// A repeated option replaces its earlier value, except that --ptz adds to the list and the lens
// options build on one another. With --help or --version the function returns true before the mode
// checks, so input and output may be empty although it succeeded.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    std::vector<std::string> positional;
    // The input format has a value even when the option is absent, so this flag is what tells an
    // explicit "--pix-fmt rgb24" from the default when the option is refused outside raw mode.
    bool pixFmtGiven = false;
    std::string videoOnly;  // the last option that only video mode takes
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An empty argument and a lone "-" count as file names, as does everything after "--",
        // which is how a name that starts with a dash can be given.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            if (arg == "--") {
                for (++i; i < argc; ++i) positional.push_back(argv[i]);
                break;
            }
            positional.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        const std::size_t eq = arg.find('=');
        // Cut at the first equals sign, so the value may contain more of them: "--out=640x480"
        // gives "--out" and "640x480". "--codec=" gives an empty value that still counts as
        // present, which is why several branches test for an empty one.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        // Fetches the option's value; false when it is missing.
        auto take = [&]() {
            if (inlineValue) return true;
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value (see dewarp --help)";
                return false;
            }
            // Takes the next argument whatever it looks like, so negative numbers work:
            // "--pan-speed -0.002". Advancing `i` keeps the loop from reading the value again as
            // an option.
            value = argv[++i];
            return true;
        };
        // Returns false so that a branch can report and leave in one statement. The expected text
        // is copied into `error` at once, so callers may pass c_str() of a temporary string.
        auto bad = [&](const char* expected) {
            error = "bad value '" + value + "' for " + name + ": expected " + expected;
            return false;
        };
        auto flag = [&]() {
            if (inlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            return true;
        };

        // Reading goes on after --help, so "--help --bogus" is still an error about --bogus.
        if (name == "-h" || name == "--help") {
            if (!flag()) return false;
            o.help = true;
        } else if (name == "--version") {
            if (!flag()) return false;
            o.version = true;
        } else if (name == "--demo") {
            if (!take()) return false;
            // An empty name has to be refused here because an empty demoDir is how the rest of the
            // program knows that --demo was not given.
            if (value.empty()) return bad("a directory");
            o.demoDir = value;
        } else if (name == "--raw") {
            if (!take()) return false;
            Size s;
            // Whether the size must be even depends on the pixel format, which may come later on
            // the line, so that test waits until after the loop.
            if (!ParseSize(value, s)) return bad("WIDTHxHEIGHT, e.g. 1280x960");
            o.raw = s;
        } else if (name == "--pix-fmt" || name == "--out-pix-fmt") {
            if (!take()) return false;
            ePixelFormat f{};
            if (!ParsePixelFormat(value, f)) {
                return bad("rgb24, bgr24, rgba, bgra, gray, nv12 or yuv420p");
            }
            if (name == "--pix-fmt") {
                o.pixelFormat = f;
                pixFmtGiven = true;
            } else {
                o.outPixelFormat = f;
            }
        } else if (name == "--matrix") {
            if (!take()) return false;
            if (value == "bt601")
                o.matrix = COLOR_MATRIX_BT601;
            else if (value == "bt709")
                o.matrix = COLOR_MATRIX_BT709;
            else
                return bad("bt601 or bt709");
        } else if (name == "--range") {
            if (!take()) return false;
            // "tv" and "pc" are FFmpeg's words for the same two ranges.
            if (value == "limited" || value == "tv")
                o.range = COLOR_RANGE_LIMITED;
            else if (value == "full" || value == "pc")
                o.range = COLOR_RANGE_FULL;
            else
                return bad("limited or full");
        } else if (name == "--position") {
            if (!take()) return false;
            if (!dewarp_host::PositionByName(value, o.position))
                return bad(dewarp_host::PositionNameList().c_str());
        } else if (name == "--view") {
            if (!take()) return false;
            // The initial value is just a placeholder. o.view is set only for a known name and
            // otherwise stays empty, which makes ChosenView() use the mounting's default.
            eView view = VIEW_QUAD;
            if (!dewarp_host::ViewByName(value, view))
                return bad(dewarp_host::ViewNameList().c_str());
            o.view = view;
        } else if (name == "--quality") {
            if (!take()) return false;
            if (value == "0")
                o.quality = 0;
            else if (value == "1")
                o.quality = 1;
            else
                return bad("0 (nearest) or 1 (bilinear)");
        } else if (name == "--filter") {
            if (!take()) return false;
            if (!dewarp_host::ResamplingByName(value, o.filter)) {
                return bad(dewarp_host::ResamplingNameList().c_str());
            }
        } else if (name == "--antialias") {
            if (!flag()) return false;
            o.antialias = true;
        } else if (name == "--out") {
            if (!take()) return false;
            Size s;
            if (!ParseSize(value, s)) return bad("WIDTHxHEIGHT, e.g. 640x480");
            o.out = s;
        } else if (name == "--ptz") {
            if (!take()) return false;
            // The element's ptz text: one camera or several, ';' between.
            dewarp_host::PtzList list;
            if (!dewarp_host::ParsePtz(value.c_str(), list) || list.count == 0)
                return bad("INDEX:PAN,TILT,ZOOM[;INDEX:...], e.g. 0:0.25,0.5,2");
            // Entries are appended in command-line order, and several for the same camera are all
            // kept: "--ptz 0:0.1,0.5,2;1:0.3,0.5,2 --ptz 0:0.2,0.5,2" leaves three.
            o.ptz.insert(o.ptz.end(), list.entries, list.entries + list.count);
        } else if (name == "--zoom-limits") {
            if (!take()) return false;
            std::vector<double> v;
            if (!ParseDoubles(value, ',', 2, v)) return bad("MIN,MAX, e.g. 1,10");
            o.zoomLimits = std::make_pair(static_cast<float>(v[0]), static_cast<float>(v[1]));
        } else if (name == "--center") {
            if (!take()) return false;
            std::vector<double> v;
            if (!ParseDoubles(value, ',', 2, v)) return bad("CX,CY in input pixels");
            o.center = std::make_pair(v[0], v[1]);
        } else if (dewarp_host::IsLensOption(name)) {
            // --lens, --lens-k, --lens-points, --lens-table, --mount-tilt
            // and --mount-roll, parsed as the viewer parses them.
            if (!take()) return false;
            // Starts from the lens and mount gathered so far, so that --lens, --lens-k and the
            // mount options add up to one description in whatever order they come. The result is
            // copied back only after the parse succeeds.
            dewarp_host::LensOptions lens{o.lens, o.mount};
            if (!dewarp_host::ParseLensOption(name, value, lens, error)) return false;
            o.lens = lens.lens;
            o.mount = lens.mount;
        } else if (name == "--lens-file") {
            // The file's lens and mount correction replace those of the
            // options before it; the options after it change them.
            if (!take()) return false;
            LensSettings s;
            if (!ReadLensFile(value, s, error)) {
                error = "--lens-file " + error;
                return false;
            }
            // Cleared first so that a file without a projection also removes the lens of an
            // earlier --lens, rather than leaving it paired with the file's mount correction.
            o.lens.reset();
            if (s.lens.projection != 0) o.lens = s.lens;
            o.mount = std::make_pair(s.mountTilt, s.mountRoll);
        } else if (name == "--detect-circle") {
            if (!flag()) return false;
            o.detectCircle = true;
        } else if (name == "--threads") {
            if (!take()) return false;
            long long v = 0;
            if (!ParseInt(value, v) || v < 0 || v > 1024)
                return bad("a thread count (0: automatic)");
            o.threads = static_cast<int>(v);
        } else if (name == "--max-resolution") {
            if (!flag()) return false;
            o.maxResolution = true;
        } else if (name == "--outline") {
            if (!take()) return false;
            if (value.empty()) return bad("a picture file name");
            o.outline = value;
        } else if (name == "--fit") {
            if (!flag()) return false;
            o.fit = true;
        } else if (name == "--crop") {
            if (!flag()) return false;
            o.crop = true;
        } else if (name == "--progress") {
            if (!flag()) return false;
            o.progress = true;
        } else if (name == "--frames") {
            if (!take()) return false;
            long long n = 0;
            if (!ParseInt(value, n) || n <= 0) return bad("a positive frame count");
            o.frames = n;
        } else if (name == "--sweep") {
            if (!take()) return false;
            const std::vector<std::string> parts = Split(value, ':');
            SweepOption s;
            // "0:0:1" means sub-view 0 from pan 0 to pan 1. The pans need only be finite, so a
            // sweep may run backwards or over more than one turn. The part count is tested first
            // because the other tests index into the parts.
            if (parts.size() != 3 || !ParseSubView(parts[0], s.subView) ||
                !ParseDouble(parts[1], s.pan0) || !ParseDouble(parts[2], s.pan1)) {
                return bad("SUBVIEW:PAN0:PAN1, e.g. 0:0:1");
            }
            o.sweep = s;
        } else if (name == "--pan-speed") {
            if (!take()) return false;
            double v = 0;
            if (!ParseDouble(value, v)) return bad("turns per frame, e.g. 0.002");
            o.panSpeed = v;
        } else if (name == "--codec") {
            if (!take()) return false;
            if (value.empty()) return bad("an encoder name, e.g. libx264 or mpeg4");
            o.codec = value;
            // Each option that only video mode understands records its name here; the check after
            // the loop uses it to refuse picture, raw and demo runs. A new video option that
            // skipped this would be accepted there and silently ignored.
            videoOnly = name;
        } else if (name == "--crf") {
            if (!take()) return false;
            long long v = 0;
            // The widest range accepted for any encoder; a narrower one, such as x264's 0 to 51,
            // is not enforced here.
            if (!ParseInt(value, v) || v < 0 || v > 63) return bad("a quality from 0 to 63");
            o.crf = static_cast<int>(v);
            videoOnly = name;
        } else if (name == "--bitrate") {
            if (!take()) return false;
            long long v = 0;
            std::string digits = value;
            long long unit = 1;
            // The suffix is case-sensitive: "4M" becomes 4 times 1000000 and "2500k" 2500 times
            // 1000, while "4m" keeps its letter and fails as a number. A bare "M" leaves no digits
            // and fails too.
            if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'M')) {
                unit = digits.back() == 'k' ? 1000 : 1000000;
                digits.pop_back();
            }
            // Divides the limit instead of multiplying the value, so a huge number cannot overflow
            // before it is tested. For M the quotient is 1000: "1000M" passes and "1001M" does
            // not.
            if (!ParseInt(digits, v) || v <= 0 || v > 1000000000 / unit) {
                return bad("bits per second, e.g. 4M or 2500k");
            }
            o.bitrate = v * unit;
            videoOnly = name;
        } else if (name == "--preset") {
            if (!take()) return false;
            if (value.empty()) return bad("an encoder preset, e.g. veryfast");
            o.preset = value;
            videoOnly = name;
        } else if (name == "--stats") {
            if (!flag()) return false;
            o.stats = true;
            videoOnly = name;
        } else if (name == "--verbose") {
            if (!flag()) return false;
            o.verbose = true;
            videoOnly = name;
        } else if (name == "--audio") {
            if (!take()) return false;
            if (value.empty()) return bad("copy, none or an audio encoder, e.g. aac");
            o.audio = value;
            videoOnly = name;
        } else if (name == "--keep-partial") {
            if (!flag()) return false;
            o.keepPartial = true;
            videoOnly = name;
        } else if (name == "--detect-at") {
            if (!take()) return false;
            long long n = 0;
            double t = 0;
            std::string number = value;
            // back() is undefined on an empty string, so an empty value gets a zero unit and then
            // fails in ParseDouble().
            const char unit = number.empty() ? '\0' : number.back();
            if (unit == 'f' || unit == 's') number.pop_back();
            // "120f" is frame 120; "2.5" and "2.5s" are both 2.5 seconds. "2.5f" fails as a whole
            // number, and its f keeps it out of the seconds branch.
            if (unit == 'f' && ParseInt(number, n) && n >= 0) {
                o.detectAtFrame = n;
            } else if (unit != 'f' && ParseDouble(number, t) && t >= 0) {
                o.detectAtSeconds = t;
            } else {
                return bad("SECONDS (e.g. 2.5) or a frame number counted from 0 (e.g. 120f)");
            }
            videoOnly = name;
        } else if (name == "--timeout") {
            if (!take()) return false;
            double v = 0;
            if (!ParseDouble(value, v) || v <= 0 || v > 3600) return bad("seconds, e.g. 10");
            o.timeout = v;
            videoOnly = name;
        } else {
            error = "unknown option '" + arg + "' (see dewarp --help)";
            return false;
        }
    }

    // Which mode, and options that only make sense in it.
    if (o.help || o.version) return true;
    // Counts how many of the three modes were asked for; file names count as one mode however many
    // there are. "--raw 640x480 in.png" gives 2 and is refused below.
    const int modes = (!o.demoDir.empty()) + (o.raw.has_value()) + (!positional.empty());
    if (modes == 0) {
        error = "nothing to do: give IN OUT, --raw WxH or --demo DIR (see dewarp --help)";
        return false;
    }
    if (modes > 1 || positional.size() > 2) {
        error = "give exactly one of IN OUT, --raw WxH or --demo DIR (see dewarp --help)";
        return false;
    }
    if (!positional.empty()) {
        // More than two names were refused above, so this catches exactly one.
        if (positional.size() != 2) {
            error = "picture mode needs an input and an output file: dewarp IN OUT [options]";
            return false;
        }
        o.input = positional[0];
        o.output = positional[1];
        // Two picture names, or one (dewarp IN.png OUT.gif is a misspelt
        // picture), make picture mode; anything else is video.
        o.video = !IsPictureName(o.input) && !IsPictureName(o.output);
    }
    const bool stream = o.raw.has_value() || o.video;
    // Names the last such option given: "in.png out.png --crf 20 --stats" complains about --stats.
    if (!videoOnly.empty() && !o.video) {
        error = videoOnly + " needs video mode (dewarp IN.mp4 OUT.mp4)";
        return false;
    }
    if (!o.raw && (pixFmtGiven || o.outPixelFormat)) {
        error = "--pix-fmt and --out-pix-fmt need --raw WxH";
        return false;
    }
    // Both formats store one chroma sample for each block of 2x2 pixels, so an odd side would
    // leave half a block: 641x480 is refused with nv12 but accepted with rgb24.
    if (o.raw && (o.pixelFormat == PIXEL_FORMAT_NV12 || o.pixelFormat == PIXEL_FORMAT_I420) &&
        (o.raw->width % 2 != 0 || o.raw->height % 2 != 0)) {
        error = std::string("--raw ") + SizeText(*o.raw) + ": " + PixelFormatName(o.pixelFormat) +
                " frames need an even width and height";
        return false;
    }
    if (o.fit && o.crop) {
        error = "--fit scales and --crop crops: choose one";
        return false;
    }
    if (!stream && (o.sweep || o.panSpeed || o.frames || o.progress)) {
        error =
            "--sweep, --pan-speed, --frames and --progress need a video (dewarp IN.mp4 "
            "OUT.mp4) or --raw WxH";
        return false;
    }
    if (o.sweep && o.panSpeed) {
        error = "--sweep and --pan-speed cannot be combined";
        return false;
    }
    // Asks ChosenView() rather than o.view so that a missing --view is judged by the default
    // layout.
    if (o.panSpeed && ChosenView(o) != VIEW_DOUBLE_PANORAMA) {
        error =
            "--pan-speed turns the double panorama: add --view double-panorama "
            "(use --sweep for the rectangles)";
        return false;
    }
    // Several of these are compared with their defaults, so "--threads 0" and "--position ceiling"
    // pass even when written out, as they change nothing.
    if (!o.demoDir.empty() && (!o.outline.empty() || o.fit || o.crop || o.matrix || o.range ||
                               o.threads || o.view || !o.ptz.empty() || o.zoomLimits || o.center ||
                               o.maxResolution || o.position != POSITION_CEILING)) {
        error =
            "--demo makes every view of every mounting itself; it takes only --out, "
            "--quality, --lens (or --lens-file) and --mount-tilt/--mount-roll";
        return false;
    }
    // Projection 0 means that lens details were given but no --lens ever named a projection.
    // Tested only now because --lens-k may come before --lens.
    if (o.lens && o.lens->projection == 0) {
        error = "--lens-k, --lens-table and --lens-points complete a --lens PROJECTION,CX,CY,RADIUS,FOV";
        return false;
    }
    if (!o.demoDir.empty() && o.lens && o.lens->projection == LENS_PROJECTION_TABLE) {
        error = "--demo renders the closed-form and polynomial lenses, not a table";
        return false;
    }
    // Allows picture and video mode, which leaves just the raw stream and the demo to refuse.
    if (o.detectCircle && (o.raw || !o.demoDir.empty())) {
        error = "--detect-circle needs a picture or a video (dewarp IN OUT --detect-circle)";
        return false;
    }
    if ((o.detectAtSeconds || o.detectAtFrame) && !o.detectCircle) {
        error = "--detect-at chooses the frame of --detect-circle: add --detect-circle";
        return false;
    }
    // File names without the video flag mean picture mode, where the input is read as RGB and has
    // no YUV matrix or range to describe.
    if (!positional.empty() && !o.video && (o.matrix || o.range)) {
        error = "--matrix and --range describe YUV frames: they need a video or --raw WxH";
        return false;
    }
    if (o.video && (o.fit || o.crop)) {
        error = "--fit and --crop are for pictures and raw streams";
        return false;
    }
    // Video has been refused just above, so this concerns raw streams. The four accepted formats
    // keep whole pixels of 3 or 4 bytes side by side; gray is refused along with the two YUV
    // formats.
    if (o.raw && (o.fit || o.crop) && o.pixelFormat != PIXEL_FORMAT_RGB24 &&
        o.pixelFormat != PIXEL_FORMAT_BGR24 && o.pixelFormat != PIXEL_FORMAT_RGBA &&
        o.pixelFormat != PIXEL_FORMAT_BGRA) {
        error = "--fit and --crop take frames of rgb24, bgr24, rgba or bgra";
        return false;
    }
    if (stream && !o.outline.empty()) {
        // The outline is drawn on a picture; a stream has no picture to draw on.
        error = "--outline needs picture mode (dewarp IN OUT --outline OUTLINE.png)";
        return false;
    }
    return true;
}

}  // namespace dewarp
