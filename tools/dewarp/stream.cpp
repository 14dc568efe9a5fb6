// Raw mode: packed frames from standard input to standard output, one
// CDewarping for the whole stream. The input frame is read into the same
// buffer every time, so the library sees one pointer and only renders; a
// --sweep or --pan-speed moves one camera before each frame, which rebuilds
// at most that sub-view (the double panorama turns without any rebuild).
// Frames are in any of the library's formats (--pix-fmt, --out-pix-fmt); by
// default an RGB input comes out with 4 bytes per pixel in its channel order
// and a grey or YUV input in its own format.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "modes.h"
#include "session.h"

namespace dewarp {
namespace {

int BytesPerPixel(ePixelFormat f) {
    return f == PIXEL_FORMAT_RGBA || f == PIXEL_FORMAT_BGRA ? 4 : 3;
}

ePixelFormat DefaultOutputFormat(ePixelFormat in) {
    if (in == PIXEL_FORMAT_RGB24) return PIXEL_FORMAT_RGBA;
    if (in == PIXEL_FORMAT_BGR24) return PIXEL_FORMAT_BGRA;
    return in;
}

// Reads up to n bytes; returns the count (short only at end of input).
std::size_t ReadFully(std::FILE* f, unsigned char* p, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const std::size_t r = std::fread(p + got, 1, n - got, f);
        if (r == 0) break;
        got += r;
    }
    return got;
}

class Progress {
public:
    explicit Progress(bool on) : on_(on), tty_(isatty(STDERR_FILENO)) {}
    void Frame(long long n) {
        if (!on_) return;
        const auto now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(tty_ ? 250 : 1000)) return;
        last_ = now;
        Print(n, tty_ ? "\r" : "", tty_ ? "" : "\n");
    }
    void Done(long long n) {
        if (on_) Print(n, tty_ ? "\r" : "", "\n");
    }

private:
    using Clock = std::chrono::steady_clock;
    void Print(long long n, const char* lead, const char* tail) {
        const double s = std::chrono::duration<double>(Clock::now() - start_).count();
        std::fprintf(stderr, "%sdewarp: frame %lld, %.1f fps%s", lead, n, s > 0 ? n / s : 0.0,
                     tail);
        std::fflush(stderr);
    }
    bool on_, tty_;
    Clock::time_point start_ = Clock::now(), last_ = start_;
};

}  // namespace

int RunStream(const Options& o) {
    const Size raw = *o.raw;
    const ePixelFormat inFormat = o.pixelFormat;
    const ePixelFormat outFormat =
        o.outPixelFormat ? *o.outPixelFormat : DefaultOutputFormat(inFormat);
    if (isatty(STDIN_FILENO)) {
        return Fail("--raw reads frames from standard input, which is a terminal");
    }
    if (isatty(STDOUT_FILENO)) {
        return Fail("--raw writes frames to standard output, which is a terminal");
    }
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as a write error

    Size inSize = raw;
    if (o.fit || o.crop) inSize = NearestInputSize(raw);
    const bool fitting = inSize.width != raw.width || inSize.height != raw.height;
    if (fitting) {
        Note(
            std::string(o.fit ? "--fit: " : "--crop: ") + SizeText(raw) +
            (o.fit ? " frames scaled into " : " frames centred in ") + SizeText(inSize) +
            (o.fit ? " (black bars where the aspect differs)" : " (padded with black or cropped)"));
    }
    const Size outSize = o.out ? *o.out : DefaultOutputSize(inSize, outFormat);
    if (!o.out && (outSize.width != inSize.width || outSize.height != inSize.height)) {
        Note("output " + SizeText(outSize) + ": the largest " + PixelFormatName(outFormat) +
             " output within the limits (--out chooses another size)");
    }
    const std::size_t rawBytes = FrameBytes(inFormat, raw);
    const std::size_t outBytes = FrameBytes(outFormat, outSize);
    // How many frames a sweep spreads over.
    long long total = o.frames ? *o.frames : -1;
    if (o.sweep && total < 0) {
        struct stat st {};
        if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
            total = static_cast<long long>(static_cast<std::size_t>(st.st_size) / rawBytes);
        } else {
            return Fail("--sweep over a pipe needs --frames N, the number of frames to sweep over");
        }
    }

    const int inBpp = BytesPerPixel(inFormat);  // for --fit and --crop, packed formats only
    Picture rawFrame = fitting ? Picture(raw.width, raw.height, inBpp) : Picture();
    std::vector<unsigned char> frame(FrameBytes(inFormat, inSize));
    std::vector<unsigned char> out(outBytes);
    tagFrame in = PackedFrame(inFormat, inSize, frame.data());
    tagFrame target = PackedFrame(outFormat, outSize, out.data());
    for (tagFrame* f : {&in, &target}) {
        f->matrix = o.matrix.value_or(COLOR_MATRIX_BT601);
        f->range = o.range.value_or(COLOR_RANGE_LIMITED);
    }
    Session session;
    std::string error;
    if (!session.Configure(o, in, target, error)) return Fail(error);
    tagPTZ_VALUE camera{};
    const int movingSubView = o.sweep ? o.sweep->subView : 0;
    if ((o.sweep || o.panSpeed) && !session.ReadCamera(movingSubView, camera, error)) {
        return Fail(error);
    }
    const double startPan = camera.pan;

    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
    Progress progress(o.progress || isatty(STDERR_FILENO));
    long long n = 0;
    for (; !o.frames || n < *o.frames; ++n) {
        unsigned char* into = fitting ? rawFrame.pixels.data() : frame.data();
        const std::size_t got = ReadFully(stdin, into, rawBytes);
        if (got == 0 && !std::ferror(stdin)) break;
        if (got < rawBytes) {
            progress.Done(n);
            if (std::ferror(stdin)) {
                return Fail("cannot read frame " + std::to_string(n + 1) +
                            " from standard input: " + std::strerror(errno));
            }
            std::fflush(stdout);
            return Fail("input ended inside frame " + std::to_string(n + 1) + " (" +
                        std::to_string(got) + " of " + std::to_string(rawBytes) + " bytes); the " +
                        std::to_string(n) + " complete frame" + (n == 1 ? " was" : "s were") +
                        " written");
        }
        if (fitting) {
            const Picture fitted = o.fit ? ScaleInto(rawFrame, inSize.width, inSize.height)
                                         : PadOrCrop(rawFrame, inSize.width, inSize.height);
            std::memcpy(frame.data(), fitted.pixels.data(), frame.size());
        }
        if (o.sweep) {
            const double t = total > 1 ? static_cast<double>(n) / (total - 1) : 0.0;
            camera.pan = o.sweep->pan0 + (o.sweep->pan1 - o.sweep->pan0) * t;
        } else if (o.panSpeed) {
            camera.pan = startPan + *o.panSpeed * static_cast<double>(n);
            camera.pan -= static_cast<long long>(camera.pan);  // keep it in one turn
            if (camera.pan < 0) camera.pan += 1;
        }
        if ((o.sweep || o.panSpeed) && !session.MoveCamera(movingSubView, camera, error)) {
            return Fail(error);
        }
        if (!session.Render(error)) return Fail(error);
        if (std::fwrite(out.data(), 1, outBytes, stdout) != outBytes) {
            progress.Done(n);
            return Fail("cannot write frame " + std::to_string(n + 1) +
                        " to standard output: " + std::strerror(errno));
        }
        progress.Frame(n + 1);
    }
    progress.Done(n);
    if (std::fflush(stdout) != 0) {
        return Fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    if (n == 0) return Fail("no frames on standard input");
    return 0;
}

}  // namespace dewarp
