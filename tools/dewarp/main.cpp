// dewarp: the command-line face of the dewarping library. Picture mode reads
// one PNG or JPEG fisheye frame and writes one view; raw mode dewarps a stream
// of raw frames from standard input to standard output (an FFmpeg pipe);
// --demo renders a synthetic room and writes every view of it.
#include <cstdio>
#include <string>
#include <vector>

#include "dewarping.h"
#include "modes.h"
#include "options.h"
#include "session.h"

namespace dewarp {
namespace {

// Parses the command line into one Options value, then acts on the first thing it asks for: help,
// version, demo, raw stream, video or picture. A parse error ends the run with the usage status
// before any mode starts; otherwise the mode function's return value becomes the exit status. The
// help text is part fixed and part generated: the view list comes from ViewTable() and the size
// list from AcceptedInputSizes() and AcceptedOutputSizes(), so those two sections follow the
// tables without an edit here. The mode tests in main() rely on ParseOptions() having refused
// mixed modes.
void PrintHelp() {
    std::printf(
        "usage: dewarp IN.png|IN.jpg OUT.png [options]      dewarp one picture\n"
        "       dewarp IN.mp4 OUT.mp4 [options]               dewarp a video (see Video mode)\n"
        "       dewarp --raw WxH [options] < frames > frames  dewarp a raw video stream\n"
        "       dewarp --demo DIR [--out WxH] [--quality Q]   render the demo room and all views\n"
        "       dewarp --help | --version\n"
        "\n"
        "Library settings:\n"
        "  --position ceiling|floor|wall  how the camera is mounted (default ceiling)\n"
        "  --view NAME           the layout (default quad; panorama for wall):\n");
    // Printed between two fixed blocks because the rows belong under the --view line. The name is
    // padded to 16 columns; a longer one is printed whole and pushes its purpose text to the
    // right.
    for (const ViewEntry& e : ViewTable()) std::printf("      %-16s %s\n", e.name, e.purpose);
    // This text is a printf format with no arguments, so a literal percent sign has to be doubled:
    // frames/%%04d.png prints as frames/%04d.png. A single one would make printf read an argument
    // that was not passed.
    std::printf(
        "  --quality 0|1         0 nearest, 1 bilinear sampling (default 1)\n"
        "  --filter nearest|bilinear|bicubic  the sampling filter instead of the quality's\n"
        "  --antialias           area-correct minification: minified parts of a view read\n"
        "                        a prefiltered input (VIEW_360 scaled goes through a table)\n"
        "  --out WxH             output size (default: the input size); anything from 16x16\n"
        "                        up to 8192 per side and 7680x4320 pixels in all\n"
        "  --ptz I:PAN,TILT,ZOOM aim camera I (repeatable, or I:...;J:... in one); pan and\n"
        "                        tilt are fractions (ceiling/floor: pan 1 is a full turn),\n"
        "                        zoom a magnification; fields left out keep their values\n"
        "  --zoom-limits MIN,MAX bounds for the zoom of --ptz (default 1,10; MAX at most 20)\n"
        "  --center CX,CY        lens circle centre of the panoramas, in input pixels\n"
        "  --max-resolution      the camera's sensor runs at 2560x2048 (anamorphic streams)\n"
        "  --lens P,CX,CY,R,FOV[,F]  a calibrated lens: projection P (equidistant, equisolid,\n"
        "                        stereographic, orthographic, polynomial, table), centre and\n"
        "                        radius in input pixels, field of view in degrees, factor F\n"
        "  --lens-k K1,K2,K3,K4  the polynomial lens's coefficients\n"
        "  --lens-table FILE     the table lens: lines of ANGLE RADIUS\n"
        "  --lens-points A:R,... the table lens's samples inline, ANGLE:RADIUS each\n"
        "  --lens-file FILE      the lens and mount correction of a lens file (key = value\n"
        "                        lines, see docs/calibration.md); options after it change them\n"
        "  --mount-tilt D, --mount-roll D  the camera's axis off its mounting, degrees\n"
        "  --threads N           threads that may work on one frame, this one included\n"
        "                        (default 0: the library decides; 1: this thread only)\n"
        "\n"
        "Picture mode:\n"
        "  --detect-circle       find the image circle, print the --lens it gives, use it\n"
        "  --outline FILE.png    also write the input with every sub-view's outline drawn\n"
        "  Pictures of any size from 16x16 to 8192x8192 are taken as they are.\n"
        "  --fit                 first scale the input, keeping its aspect, into the nearest\n"
        "                        size of the list below (black bars where the aspect differs)\n"
        "  --crop                first pad or crop the input about its centre to that size\n"
        "  OUT may end in .png, .jpg or .jpeg; files appear complete or not at all.\n"
        "\n"
        "Video mode (neither IN nor OUT a picture name; built with FFmpeg's libraries):\n"
        "  IN is anything FFmpeg opens: a file, an rtsp:// or http:// URL, an image sequence\n"
        "  (frames/%%04d.png). OUT's name picks the container (.mp4, .mkv, .mov, ...) and\n"
        "  the codec: H.264 for .mp4 .mkv .mov .ts, VP9 for .webm, PNG for %%04d.png, MJPEG\n"
        "  for .avi and .mjpeg, raw for .y4m, GIF for .gif. Every audio track is copied, or\n"
        "  re-encoded where the container cannot hold it (AAC; Opus for .webm); every frame\n"
        "  keeps its timestamp and the colour tags go over (untagged: BT.709 from 1280x720\n"
        "  up, else BT.601). OUT may not be IN. A bar with frames, fps and time left shows\n"
        "  when standard error is a terminal. --frames, --sweep (over the whole video unless\n"
        "  --frames), --pan-speed and --progress work as in raw mode.\n"
        "  OUT is written as .OUT.dewarp-partial.EXT beside it and renamed when complete.\n"
        "  A read error (a truncated or damaged input) fails and leaves no OUT; Ctrl-C\n"
        "  (SIGINT, SIGTERM) stops reading and finishes OUT with the frames so far (exit\n"
        "  status 130), a second Ctrl-C quits at once and leaves nothing. A run killed\n"
        "  outright leaves its .dewarp-partial file, which the next run to OUT removes.\n"
        "  --codec NAME          video encoder (default: the container's, as above)\n"
        "  --audio copy|none|CODEC  copy every track (an error where one cannot go in),\n"
        "                        drop the sound, or encode every track with CODEC\n"
        "  --keep-partial        after a read error, finish OUT with the frames before it\n"
        "                        (the exit status is still 1)\n"
        "  --detect-circle       as in picture mode, on the best of the first 30 frames\n"
        "  --detect-at T         ... or on the frame at T seconds (2.5) or number N (120f)\n"
        "  --crf Q               constant quality (x264: 0 lossless to 51, default 23; an\n"
        "                        encoder without it takes Q as its quantiser)\n"
        "  --bitrate RATE        bits per second instead, e.g. 4M or 2500k\n"
        "  --preset NAME         the encoder's speed preset, e.g. veryfast or slow\n"
        "  --stats               how long each stage was busy (decode, convert, dewarp,\n"
        "                        encode: they run side by side), how long the encoder waited\n"
        "                        for frames, the CPU time, and the pixel formats handed over\n"
        "  --timeout S           seconds a network input may stay silent (default 10)\n"
        "  --verbose             FFmpeg's own messages on standard error\n"
        "\n"
        "Raw mode (frames as FFmpeg's rawvideo lays them: planes one after the other, rows\n"
        "packed, no headers):\n"
        "  --raw WxH             input frame size (even for nv12 and yuv420p)\n"
        "  --pix-fmt F           input pixel format: rgb24 (default), bgr24, rgba, bgra, gray,\n"
        "                        nv12 or yuv420p\n"
        "  --out-pix-fmt F       output pixel format, any of those (default: rgb24 -> rgba,\n"
        "                        bgr24 -> bgra, every other format as it came in)\n"
        "  --frames N            stop after N frames\n"
        "  --sweep I:PAN0:PAN1   pan sub-view I from PAN0 at the first frame to PAN1 at the\n"
        "                        last (needs --frames N unless standard input is a file)\n"
        "  --pan-speed S         turn the double panorama by S turns per frame\n"
        "  --progress            frames and frames per second on standard error (default:\n"
        "                        only when standard error is a terminal)\n"
        "  --fit, --crop         as in picture mode, for rgb24, bgr24, rgba and bgra frames\n"
        "\n"
        "Colour (video and raw mode): YUV frames convert to and from RGB and grey through\n"
        "their matrix and range; YUV to YUV keeps the samples as they are.\n"
        "  --matrix bt601|bt709  the YUV frames' matrix (default: the video's tag, else bt601)\n"
        "  --range limited|full  their range (default: the video's tag, else limited)\n"
        "\n"
        "Example: ffmpeg -i in.mp4 -f rawvideo -pix_fmt yuv420p - |\n"
        "         dewarp --raw 1280x960 --pix-fmt yuv420p --view quad |\n"
        "         ffmpeg -f rawvideo -pix_fmt yuv420p -s 1280x960 -framerate 30 -i - \\\n"
        "                -pix_fmt yuv420p out.mp4\n"
        "         (-framerate: the input's frame rate, which ffprobe shows; dewarp IN OUT\n"
        "         does all this in one process and keeps the sound)\n"
        "\n"
        "The sizes of the library's tagBuffer interface (SetInputParams, SetOutputParams),\n"
        "which --fit and --crop aim at; for each input size, the output sizes it takes:\n");
    // Each input size starts a paragraph of its own. Items gather in `line`, which is printed when
    // the next one would not fit and once more after the last.
    for (const Size& in : AcceptedInputSizes()) {
        // Wrapped to 100 columns under the input size.
        std::string line = "  " + SizeText(in);
        // Pads the size to a 13-column margin: "  1280x960" is 10 characters and gains 3 blanks.
        // resize() would also cut a longer text, so the margin has to stay wider than the longest
        // size name.
        line.resize(13, ' ');
        const std::vector<Size> outs = AcceptedOutputSizes(in);
        for (std::size_t i = 0; i < outs.size(); ++i) {
            // The comma is part of the item, so it counts towards the width below and cannot be
            // wrapped onto the next line by itself.
            const std::string item = SizeText(outs[i]) + (i + 1 < outs.size() ? "," : "");
            // The extra 1 is the blank that joins the item to the line. With 90 characters in the
            // line, "1280x960," (9) makes exactly 100 and stays; with 91 it wraps.
            if (line.size() + item.size() + 1 > 100) {
                std::printf("%s\n", line.c_str());
                line = std::string(13, ' ');
            }
            // A line that holds just the margin already ends in a blank, so the first item follows
            // directly and lines up at column 13 on wrapped lines too.
            line += (line.back() == ' ' ? "" : " ") + item;
        }
        // Prints the unfinished last line, which the loop leaves in `line`. An input size without
        // output sizes still gets its own line here.
        std::printf("%s\n", line.c_str());
    }
    // A named object, so it is still alive while printf reads the text that GetVersion() points
    // to.
    CDewarping dw;
    std::printf("\n%s\n", dw.GetVersion());
}

}  // namespace
}  // namespace dewarp

// The order of the tests matters. ParseOptions() returns early for --help and --version without
// checking the mode or filling in file names, so both have to be handled before the modes;
// otherwise "dewarp --help" would fall through to RunPicture() with no input.
int main(int argc, char** argv) {
    using namespace dewarp;
    Options options;
    std::string error;
    // Fail() prints the message, but its return value is dropped on purpose: a command-line
    // mistake exits with 2 (kExitUsage), which lets a script tell it from a run that failed with
    // 1.
    if (!ParseOptions(argc, argv, options, error)) {
        Fail(error);
        return kExitUsage;
    }
    // Tested before the version, so "dewarp --help --version" prints just the help.
    if (options.help) {
        PrintHelp();
        // When standard output is a file or a pipe, printf may do no more than fill a buffer, and
        // a write error such as a full disk can surface only at the flush. Checking it turns such
        // a loss into exit status 1.
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    if (options.version) {
        // The temporary object lives until the end of the full expression, so the returned text
        // may point into it and still be valid while printf runs. Keeping the pointer in a
        // variable for a later statement would lose that guarantee.
        std::printf("%s\n", CDewarping().GetVersion());
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    // At most one of the demo directory, the raw size and the file names is set by now, so the
    // order of these mode tests does not change which mode runs.
    if (!options.demoDir.empty()) return RunDemo(options);
    if (options.raw) return RunStream(options);
    // Set when neither file name is a picture name. The test stays outside the #ifdef so that a
    // build without FFmpeg answers with an explanation instead of trying to read the video as a
    // picture.
    if (options.video) {
#ifdef DEWARP_WITH_VIDEO
        // RunVideo() exists only in builds with FFmpeg's libraries, so even the call has to be
        // compiled out elsewhere, or the program would not link.
        return RunVideo(options);
#else
        // Fail() returns the error status, so the message and the exit status come from one
        // statement.
        return Fail("cannot read " + options.input +
                    ": this dewarp was built without video (it needs FFmpeg's libraries: "
                    "Debian libavformat-dev libavcodec-dev libavutil-dev libswscale-dev)");
#endif
    }
    // What is left is two file names of which at least one is a picture name; "dewarp IN.png
    // OUT.gif" also ends up here.
    return RunPicture(options);
}
