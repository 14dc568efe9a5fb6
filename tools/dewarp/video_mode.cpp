// Video mode: dewarp IN OUT for anything FFmpeg opens. One CDewarping runs
// the whole video; the decoder's frames go in, the encoder's frames come
// out, the audio is copied packet for packet and every frame keeps its
// timestamp. --sweep and --pan-speed move a camera before each frame, as in
// raw mode. The output appears complete under its name or not at all (or,
// with --keep-partial, with the frames read before a read error).
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "library_format.h"
#include "modes.h"
#include "pipeline.h"
#include "session.h"
#include "video_input.h"
#include "video_output.h"

namespace dewarp {
namespace {

using Clock = std::chrono::steady_clock;

// What the library names its worker threads (dewarping.h).
constexpr const char* kLibraryThreadName = "dewarp-band";

// Set by SIGINT and SIGTERM: the video ends after the frame in hand and the
// output is finished with the frames so far, as a recording is stopped. A
// second signal ends the program at once: the temporary output is deleted
// and nothing is written.
volatile std::sig_atomic_t gStop = 0;
char gPartial[4096] = {};  // the temporary output, for the second signal
extern "C" void OnStop(int) {
    if (gStop) {
        if (gPartial[0]) unlink(gPartial);
        _exit(kExitInterrupted);
    }
    gStop = 1;
}

// True when both names are one existing file, whatever the path, link or
// hard link that names it: the same device and inode.
bool SameFile(const std::string& a, const std::string& b) {
    auto local = [](const std::string& n) { return n.rfind("file:", 0) == 0 ? n.substr(5) : n; };
    struct stat sa {}, sb {};
    return stat(local(a).c_str(), &sa) == 0 && stat(local(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The matrix of YUV samples tagged `space`; untagged, what players assume:
// BT.709 from 1280 x 720 (either side) up, BT.601 below.
eColorMatrix MatrixOf(AVColorSpace space, int width, int height) {
    switch (space) {
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_FCC:
            return COLOR_MATRIX_BT601;
        case AVCOL_SPC_UNSPECIFIED:
        case AVCOL_SPC_RESERVED:
            return width >= 1280 || height >= 720 ? COLOR_MATRIX_BT709 : COLOR_MATRIX_BT601;
        default:  // BT.709, and the nearest of the two for the rest (BT.2020, SMPTE 240M)
            return COLOR_MATRIX_BT709;
    }
}

bool IsFullRangeFormat(int format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P;
}

bool IsYuvFormat(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && !(d->flags & AV_PIX_FMT_FLAG_PAL) &&
           d->nb_components >= 3;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char* AvPixelFormatName(int format) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "?";
}

// Time spent in each stage, for --stats.
struct Stopwatch {
    Clock::duration total{};
    Clock::time_point started;
    void Start() { started = Clock::now(); }
    void Stop() { total += Clock::now() - started; }
};

// One line on a terminal, rewritten in place: a bar when the length is known,
// frames, frames per second and the time left.
class ProgressBar {
public:
    ProgressBar(bool on, long long total) : on_(on), tty_(isatty(STDERR_FILENO)), total_(total) {}
    void Frame(long long n) {
        if (!on_) return;
        const auto now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(tty_ ? 200 : 1000)) return;
        last_ = now;
        Print(n);
    }
    void Done(long long n) {
        if (!on_) return;
        Print(n);
        if (tty_) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    void Print(long long n) {
        const double s = Seconds(Clock::now() - start_);
        const double fps = s > 0 ? n / s : 0.0;
        char line[160];
        if (total_ > 0) {
            constexpr int kWidth = 30;
            const double f = std::min(1.0, static_cast<double>(n) / total_);
            char bar[kWidth + 1];
            for (int i = 0; i < kWidth; ++i) bar[i] = i < static_cast<int>(f * kWidth) ? '#' : '.';
            bar[kWidth] = '\0';
            const long long left = fps > 0 ? std::llround(std::max(0LL, total_ - n) / fps) : 0;
            std::snprintf(line, sizeof line,
                          "dewarp: [%s] %lld/%lld frames, %.1f fps, %lld:%02lld left", bar, n,
                          total_, fps, left / 60, left % 60);
        } else {
            std::snprintf(line, sizeof line, "dewarp: frame %lld, %.1f fps", n, fps);
        }
        // A terminal's line is rewritten in place; a file gets one per second.
        std::fprintf(stderr, tty_ ? "\r%s\033[K" : "%s\n", line);
        std::fflush(stderr);
    }
    bool on_, tty_;
    long long total_;
    Clock::time_point start_ = Clock::now(), last_ = start_;
};

struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;

// The frame record of an FFmpeg frame in one of the library's formats: its
// own planes and strides.
tagFrame Describe(const AVFrame* f, ePixelFormat format) {
    tagFrame t{};
    t.width = f->width;
    t.height = f->height;
    t.format = format;
    for (int i = 0; i < 3; ++i) {
        t.planes[i] = f->data[i];
        t.strides[i] = f->linesize[i];
    }
    return t;
}

// Hands the decoder's frames to the library: NV12, I420 (also full-range
// yuvj420p), grey and packed RGB go in as the decoder made them, planes and
// strides untouched; any other format (4:2:2, 10-bit, ...) is converted to
// I420 here first, and --stats says so.
class LibraryInput {
public:
    LibraryInput() = default;
    LibraryInput(const LibraryInput&) = delete;
    LibraryInput& operator=(const LibraryInput&) = delete;
    ~LibraryInput() { av_frame_free(&copy_); }

    // The frame record for this decoded frame, colour tags included: the
    // frame's own, else the stream's (matrix and range when untagged).
    bool Take(const AVFrame* f, const Options& o, eColorMatrix streamMatrix, bool streamFull,
              tagFrame& frame, std::string& error) {
        const AVPixelFormat src = static_cast<AVPixelFormat>(f->format);
        ePixelFormat format{};
        bool full = false;
        const bool even = f->width % 2 == 0 && f->height % 2 == 0;
        if (LibraryFormat(src, format, full) && (even || !IsYuv(format))) {
            frame = Describe(f, format);
            converted_ = false;
        } else {
            // I420 of an even size: odd sizes lose their last row or column.
            AVFrame* c = Converted(f, error);
            if (!c) return false;
            frame = Describe(c, PIXEL_FORMAT_I420);
            format = PIXEL_FORMAT_I420;
            converted_ = true;
        }
        if (f->color_range == AVCOL_RANGE_JPEG || IsFullRangeFormat(src))
            full = true;
        else if (f->color_range == AVCOL_RANGE_MPEG)
            full = false;
        else
            full = full || streamFull;
        const eColorMatrix matrix = f->colorspace == AVCOL_SPC_UNSPECIFIED
                                        ? streamMatrix
                                        : MatrixOf(f->colorspace, f->width, f->height);
        frame.matrix = o.matrix.value_or(matrix);
        frame.range = o.range.value_or(full ? COLOR_RANGE_FULL : COLOR_RANGE_LIMITED);
        source_ = src;
        format_ = format;
        return true;
    }
    AVPixelFormat source() const { return source_; }
    ePixelFormat format() const { return format_; }
    bool converted() const { return converted_; }

private:
    AVFrame* Converted(const AVFrame* f, std::string& error) {
        const int w = f->width & ~1, h = f->height & ~1;
        if (!copy_ || copy_->width != w || copy_->height != h) {
            av_frame_free(&copy_);
            copy_ = av_frame_alloc();
            if (!copy_) {
                error = "out of memory for the converted frames";
                return nullptr;
            }
            copy_->width = w;
            copy_->height = h;
            copy_->format = AV_PIX_FMT_YUV420P;
            if (av_frame_get_buffer(copy_, 0) < 0) {
                error = "out of memory for the converted frames";
                return nullptr;
            }
        }
        const AVPixelFormat src = static_cast<AVPixelFormat>(f->format);
        sws_.reset(sws_getCachedContext(sws_.release(), w, h, src, w, h, AV_PIX_FMT_YUV420P,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!sws_) {
            error =
                std::string("cannot convert the decoder's ") + AvPixelFormatName(src) + " frames";
            return nullptr;
        }
        // The copy keeps the frame's range (and its matrix: YUV stays YUV),
        // so that the frame's tags still describe it.
        int* inv = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(sws_.get(), &inv, &srcRange, &table, &dstRange, &brightness,
                                 &contrast, &saturation);
        const bool full = srcRange != 0 || f->color_range == AVCOL_RANGE_JPEG;
        sws_setColorspaceDetails(sws_.get(), inv, full ? 1 : 0, table, full ? 1 : 0, brightness,
                                 contrast, saturation);
        sws_scale(sws_.get(), f->data, f->linesize, 0, h, copy_->data, copy_->linesize);
        return copy_;
    }

    Sws sws_;
    AVFrame* copy_ = nullptr;
    AVPixelFormat source_ = AV_PIX_FMT_NONE;
    ePixelFormat format_ = PIXEL_FORMAT_I420;
    bool converted_ = false;
};

// Where the library renders: straight into the encoder's frame when the
// encoder takes one of the library's formats (I420, NV12, ...), else into an
// RGB24 frame that is converted to the encoder's format.
class LibraryOutput {
public:
    // sameYuv: the input's YUV samples mean what the encoder's will (same
    // matrix and range), so the library may copy them YUV to YUV; otherwise
    // a YUV encoder's frames are made from RGB through their own tags.
    bool Configure(Size size, AVPixelFormat encoderFormat, bool bt709, bool fullRange,
                   bool sameYuv, std::string& error) {
        size_ = size;
        matrix_ = bt709 ? COLOR_MATRIX_BT709 : COLOR_MATRIX_BT601;
        range_ = fullRange ? COLOR_RANGE_FULL : COLOR_RANGE_LIMITED;
        bool full = false;
        direct_ = LibraryFormat(encoderFormat, format_, full) && (sameYuv || !IsYuv(format_));
        if (direct_) return true;
        format_ = PIXEL_FORMAT_RGB24;
        rgb_.assign(FrameBytes(PIXEL_FORMAT_RGB24, size), 0);
        sws_.reset(sws_getContext(size.width, size.height, AV_PIX_FMT_RGB24, size.width,
                                  size.height, encoderFormat, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr));
        if (!sws_) {
            error = std::string("cannot convert to the encoder's ") +
                    AvPixelFormatName(encoderFormat) + " frames";
            return false;
        }
        // RGB to YUV with the matrix and range the output is tagged with.
        int* inv = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(sws_.get(), &inv, &srcRange, &table, &dstRange, &brightness,
                                 &contrast, &saturation);
        const int* coefficients = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(sws_.get(), inv, srcRange, coefficients, fullRange ? 1 : 0,
                                 brightness, contrast, saturation);
        return true;
    }
    ePixelFormat format() const { return format_; }
    bool direct() const { return direct_; }

    // The frame record the library renders the encoder's frame into, with
    // the matrix and range the output is tagged with (YUV to YUV keeps the
    // samples whatever they say).
    tagFrame Target(AVFrame* encoderFrame) {
        tagFrame t = direct_ ? Describe(encoderFrame, format_)
                             : PackedFrame(PIXEL_FORMAT_RGB24, size_, rgb_.data());
        t.matrix = matrix_;
        t.range = range_;
        return t;
    }
    void Finish(AVFrame* encoderFrame) {
        if (direct_) return;
        const uint8_t* src[4] = {rgb_.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {size_.width * 3, 0, 0, 0};
        sws_scale(sws_.get(), src, srcStride, 0, size_.height, encoderFrame->data,
                  encoderFrame->linesize);
    }

private:
    Size size_;
    ePixelFormat format_ = PIXEL_FORMAT_RGB24;
    eColorMatrix matrix_ = COLOR_MATRIX_BT601;
    eColorRange range_ = COLOR_RANGE_LIMITED;
    bool direct_ = false;
    std::vector<unsigned char> rgb_;
    Sws sws_;
};

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// One step of the stream, in the input's order: a video frame (the
// decoder's, then the encoder's once rendered) with its timestamp and
// number, or a packet of the copied audio.
struct Step {
    FramePtr frame;
    PacketPtr audio;
    long long pts = 0;
    long long index = 0;
};

// The first error of any stage; the others stop when they see it.
class Failure {
public:
    // Keeps the first error only; true when this one was it.
    bool Set(const std::string& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_.load(std::memory_order_relaxed)) return false;
        text_ = error;
        failed_.store(true);
        return true;
    }
    bool failed() const { return failed_.load(); }
    const std::atomic<bool>* flag() const { return &failed_; }
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
    std::atomic<bool> failed_{false};
};

// Rendered frames that may wait for the encoder: enough to ride out the
// encoder's uneven pace (x264 takes some frames at once and blocks on
// others for several frame times), at most about 64 MiB of them.
int QueuedFrames(std::size_t frameBytes) {
    constexpr std::size_t kBytes = std::size_t{64} << 20;
    const std::size_t n = frameBytes > 0 ? kBytes / frameBytes : 8;
    return static_cast<int>(std::min<std::size_t>(8, std::max<std::size_t>(2, n)));
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Processor time so far of this process's threads named `name`, in seconds
// (Linux: /proc/self/task/TID/schedstat, nanoseconds, else the clock ticks
// of .../stat); -1 where the system does not tell.
double NamedThreadsCpuSeconds(const char* name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    double total = 0;
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name + "/";
        char comm[32] = {};
        if (FILE* f = std::fopen((dir + "comm").c_str(), "r")) {
            if (!std::fgets(comm, sizeof comm, f)) comm[0] = '\0';
            std::fclose(f);
        }
        comm[std::strcspn(comm, "\n")] = '\0';
        if (std::strcmp(comm, name) != 0) continue;
        unsigned long long ns = 0;
        bool known = false;
        if (FILE* f = std::fopen((dir + "schedstat").c_str(), "r")) {
            known = std::fscanf(f, "%llu", &ns) == 1;
            std::fclose(f);
        }
        if (known) {
            total += 1e-9 * static_cast<double>(ns);
            continue;
        }
        // Fields 14 and 15 of stat, user and system ticks, after the name's ')'.
        char line[1024] = {};
        if (FILE* f = std::fopen((dir + "stat").c_str(), "r")) {
            if (!std::fgets(line, sizeof line, f)) line[0] = '\0';
            std::fclose(f);
        }
        const char* p = std::strrchr(line, ')');
        unsigned long long user = 0, system = 0;
        if (p && std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                             &system) == 2) {
            total += tick * static_cast<double>(user + system);
        }
    }
    closedir(tasks);
    return total;
}

// The frame of the input whose image circle --detect-circle uses, as a
// frame record in `frame` (its planes stay in `reader` or `frames` until
// they are used again): the one --detect-at names, else the best found in
// the first kDetectFrames frames (the first one found with a confidence of
// kDetectEnough or more ends the search).
constexpr int kDetectFrames = 30;
constexpr double kDetectEnough = 0.9;
bool FindCircleFrame(const Options& o, VideoInput& reader, LibraryInput& frames,
                     Session& session, eColorMatrix matrix, bool full, FramePtr& best,
                     tagFrame& frame, std::string& error) {
    const AVStream* video = reader.videoStream();
    const long long start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    const bool chosen = o.detectAtFrame || o.detectAtSeconds;
    best.reset();
    double bestConfidence = -1;
    long long bestIndex = -1;
    for (long long n = 0;; ++n) {
        AVFrame* f = nullptr;
        std::string e;
        const VideoInput::Status s = reader.Next(f, e);
        if (s == VideoInput::Status::kError) {
            error = "--detect-circle: " + e;
            return false;
        }
        if (s == VideoInput::Status::kEnd) break;
        const double t = (f->pts - start) * av_q2d(video->time_base);
        if (o.detectAtFrame && n < *o.detectAtFrame) continue;
        if (o.detectAtSeconds && t + 1e-6 < *o.detectAtSeconds) continue;
        tagFrame candidate{};
        if (!frames.Take(f, o, matrix, full, candidate, error)) return false;
        tagLens lens{};
        lens.projection = LENS_PROJECTION_EQUIDISTANT;
        lens.fieldOfView = 180;
        lens.pixelFactor = 1;
        double confidence = 0;
        const bool found =
            session.library().FindImageCircle(&candidate, &lens, &confidence) == RESULT_SUCCESS;
        if (chosen || (found && confidence > bestConfidence)) {
            best.reset(av_frame_clone(f));
            bestConfidence = found ? confidence : 0;
            bestIndex = n;
        }
        if (chosen || bestConfidence >= kDetectEnough || n + 1 >= kDetectFrames) break;
    }
    if (!best) {
        if (chosen) {
            error = "--detect-at: " + o.input + " ends before " +
                    (o.detectAtFrame ? "frame " + std::to_string(*o.detectAtFrame)
                                     : std::to_string(*o.detectAtSeconds) + " s");
        } else {
            error = "--detect-circle: no image circle in the first " +
                    std::to_string(kDetectFrames) + " frames of " + o.input +
                    " (--detect-at picks another frame; --lens gives the circle)";
        }
        return false;
    }
    if (!frames.Take(best.get(), o, matrix, full, frame, error)) return false;
    char at[96];
    std::snprintf(at, sizeof at, "--detect-circle: frame %lld (%.3f s) of the input", bestIndex,
                  (best->pts - start) * av_q2d(video->time_base));
    Note(at);
    return true;
}

}  // namespace

int RunVideo(const Options& o) {
    // FFmpeg's own messages only when asked for: errors arrive as one line.
    av_log_set_level(o.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    std::string error;
    // A shell that starts the program in the background ignores SIGINT for
    // it; that stays so.
    if (std::signal(SIGINT, OnStop) == SIG_IGN) std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, OnStop);
    if (SameFile(o.input, o.output)) {
        return Fail(o.output + " is the input " + o.input +
                    " itself: choose another output name (nothing was written)");
    }
    VideoInput input;
    input.SetCancelFlag(&gStop);
    if (!input.Open(o.input, o.timeout, error)) return Fail(error);
    const AVCodecParameters* par = input.videoStream()->codecpar;
    const Size inSize{par->width, par->height};
    const Size outSize = o.out ? *o.out : DefaultOutputSize(inSize, PIXEL_FORMAT_I420);
    if (!o.out && (outSize.width != inSize.width || outSize.height != inSize.height)) {
        Note("output " + SizeText(outSize) + ": the largest even size within the limits (--out " +
             "chooses another size)");
    }

    long long total = input.announcedFrames();
    if (o.frames && (total < 0 || *o.frames < total)) total = *o.frames;
    if (o.sweep && total < 0) {
        return Fail("--sweep over " + o.input +
                    ", whose length is not known, needs --frames N, the number of frames to "
                    "sweep over");
    }

    // The library is configured before the output file exists, so that a
    // refused size or view fails before anything is written: on stand-in
    // frames of the formats the decoder and the encoder will most likely
    // use (the real frames replace them, rebuilding only if they differ).
    // How the input's YUV samples are read: their tags, or untagged what
    // players assume (BT.709 from 1280 x 720 up, else BT.601; limited
    // range), or what the options say.
    const eColorMatrix inMatrix =
        o.matrix.value_or(MatrixOf(par->color_space, inSize.width, inSize.height));
    const bool inFull = o.range ? *o.range == COLOR_RANGE_FULL
                                : par->color_range == AVCOL_RANGE_JPEG ||
                                      IsFullRangeFormat(input.decoder()->pix_fmt);
    LibraryInput toLibrary;

    // --detect-circle reads the circle off a frame of the input, through a
    // second reader: the best of the first frames, or the one --detect-at
    // names. The session then finds it again on that frame and uses it.
    ePixelFormat likelyIn = PIXEL_FORMAT_I420;
    bool full = false;
    if (!LibraryFormat(input.decoder()->pix_fmt, likelyIn, full)) likelyIn = PIXEL_FORMAT_I420;
    std::vector<unsigned char> standInIn(FrameBytes(likelyIn, inSize));
    std::vector<unsigned char> standInOut(FrameBytes(PIXEL_FORMAT_I420, outSize));
    tagFrame in = PackedFrame(likelyIn, inSize, standInIn.data());
    tagFrame out = PackedFrame(PIXEL_FORMAT_I420, outSize, standInOut.data());
    Session session;
    VideoInput probe;
    LibraryInput probeFrames;
    FramePtr probeFrame;  // its planes stay until the first real frame replaces them
    if (o.detectCircle) {
        probe.SetCancelFlag(&gStop);
        if (!probe.Open(o.input, o.timeout, error)) return Fail(error);
        if (!FindCircleFrame(o, probe, probeFrames, session, inMatrix, inFull, probeFrame, in,
                             error))
            return Fail(error);
    }
    if (!session.Configure(o, in, out, error)) return Fail(error);

    // The output is tagged as the input's YUV is (the library keeps YUV
    // samples as they are), or as the options say; primaries and transfer
    // go over as the input has them.
    const bool bt709 = inMatrix == COLOR_MATRIX_BT709;
    const bool fullRange = inFull;
    VideoFormat format;
    format.width = outSize.width;
    format.height = outSize.height;
    format.timeBase = input.videoStream()->time_base;
    format.frameRate = input.frameRate();
    const bool keepSpace = par->color_space != AVCOL_SPC_UNSPECIFIED &&
                           par->color_space != AVCOL_SPC_RESERVED &&
                           par->color_space != AVCOL_SPC_RGB &&
                           (!o.matrix || MatrixOf(par->color_space, 0, 0) == *o.matrix);
    format.colorSpace =
        keepSpace ? par->color_space : (bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M);
    format.colorRange = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    format.colorPrimaries = par->color_primaries;
    format.colorTransfer = par->color_trc;
    EncoderSettings settings{o.codec, o.crf, o.bitrate, o.preset, AV_PIX_FMT_NONE};
    VideoOutput output;
    std::vector<AudioCopy> tracks;
    for (const AVStream* a : input.audioStreams())
        tracks.push_back({a->codecpar, a->time_base, a->metadata, a->disposition});
    AudioSettings audioSettings;
    if (o.audio == "copy")
        audioSettings.mode = AudioSettings::kCopy;
    else if (o.audio == "none")
        audioSettings.mode = AudioSettings::kNone;
    else if (!o.audio.empty())
        audioSettings = {AudioSettings::kEncode, o.audio};
    output.SetAudioTracks(std::move(tracks), audioSettings);
    if (!output.Open(o.output, format, settings, {}, error)) return Fail(error);
    std::snprintf(gPartial, sizeof gPartial, "%s", output.temporaryPath().c_str());
    for (const std::string& n : output.notes()) Note(n);
    // What the encoder's samples mean (MJPEG is BT.601 full range, say).
    const bool outBt709 = IsYuvFormat(output.pixelFormat())
                              ? MatrixOf(output.colorSpace(), outSize.width, outSize.height) ==
                                    COLOR_MATRIX_BT709
                              : bt709;
    const bool outFull = IsYuvFormat(output.pixelFormat())
                             ? output.colorRange() == AVCOL_RANGE_JPEG ||
                                   IsFullRangeFormat(output.pixelFormat())
                             : fullRange;
    LibraryOutput fromLibrary;
    if (!fromLibrary.Configure(outSize, output.pixelFormat(), outBt709, outFull,
                               outBt709 == bt709 && outFull == fullRange, error)) {
        return Fail(error);
    }

    // Three stages on three threads, so that the dewarp of one frame runs
    // while the encoder codes the ones before and the decoder reads the
    // next: decode (a thread of its own), convert and dewarp (this thread),
    // encode (a thread of its own). Bounded queues between them keep the
    // steps in order and the frames in flight few; the encoder's frames
    // circulate between the last two stages. The first error stops every
    // stage and the output is abandoned; a stop (SIGINT, SIGTERM) ends the
    // reading, and the frames already read are finished and written.
    const int frameBytes =
        av_image_get_buffer_size(output.pixelFormat(), outSize.width, outSize.height, 1);
    const int queued = QueuedFrames(frameBytes > 0 ? static_cast<std::size_t>(frameBytes) : 0);
    BoundedQueue<Step> decoded(4), rendered(static_cast<std::size_t>(queued));
    BoundedQueue<FramePtr> spare(static_cast<std::size_t>(queued) + 2);
    for (int i = 0; i < queued + 2; ++i) {
        FramePtr f(output.AllocateFrame(error));
        if (!f) return Fail(error);
        spare.Push(f);
    }
    Failure failure;
    auto fail = [&](const std::string& e) {
        if (!failure.Set(e)) return;
        decoded.Cancel();
        rendered.Cancel();
        spare.Cancel();
    };
    input.SetAbortFlag(failure.flag());

    // Busy time of each stage, and the time they waited for each other.
    Stopwatch decode, convert, dewarp, encode;
    Clock::duration audioWaited{}, dewarpWaitedIn{}, dewarpWaitedOut{}, encodeWaited{};

    input.SetAudioSink([&](AVPacket* p, std::string& e) {
        Step step;
        step.audio.reset(av_packet_alloc());
        if (!step.audio) {
            e = "out of memory for the audio packets";
            return false;
        }
        av_packet_move_ref(step.audio.get(), p);
        if (decoded.Push(step, &audioWaited)) return true;
        e = "stopped";  // another stage failed; its error is the one shown
        return false;
    });

    tagPTZ_VALUE camera{};
    const int movingSubView = o.sweep ? o.sweep->subView : 0;
    if ((o.sweep || o.panSpeed) && !session.ReadCamera(movingSubView, camera, error)) {
        return Fail(error);
    }
    const double startPan = camera.pan;

    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    // The library's processor time: the dewarp stage's own share of each
    // Update and everything its worker threads (named, see dewarping.h) do.
    const double workersStart = NamedThreadsCpuSeconds(kLibraryThreadName);
    double callerCpu = 0;
    ProgressBar progress(o.progress || isatty(STDERR_FILENO), total);

    std::string readError;  // with --keep-partial
    auto decodeStage = [&] {
        long long fallbackPts = 0;
        for (long long n = 0; !o.frames || n < *o.frames; ++n) {
            AVFrame* frame = nullptr;
            std::string e;
            decode.Start();
            const VideoInput::Status s = input.Next(frame, e);
            decode.Stop();
            if (s == VideoInput::Status::kEnd || gStop || failure.failed()) break;
            if (s == VideoInput::Status::kError) {
                // --keep-partial: the frames read so far are finished and
                // written, as after a stop; the error is told at the end.
                if (o.keepPartial) {
                    readError = e;
                } else {
                    fail(e);
                }
                break;
            }
            Step step;
            step.pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : fallbackPts;
            fallbackPts =
                step.pts + std::max<long long>(
                               1, av_rescale_q(1, av_inv_q(format.frameRate), format.timeBase));
            step.index = n;
            step.frame.reset(av_frame_clone(frame));  // a reference: no picture is copied
            if (!step.frame) {
                fail("out of memory for the decoded frames");
                break;
            }
            if (!decoded.Push(step)) break;
        }
        decoded.Close();
    };

    // The library renders the decoded frame into one of the encoder's.
    auto render = [&](const Step& step, AVFrame* target, std::string& e) {
        const int made = av_frame_make_writable(target);  // the encoder may still hold it
        if (made < 0) {
            e = "cannot write " + o.output + ": " + AvErrorText(made);
            return false;
        }
        convert.Start();
        const bool took = toLibrary.Take(step.frame.get(), o, inMatrix, inFull, in, e);
        convert.Stop();
        if (!took) return false;
        out = fromLibrary.Target(target);
        if (!session.SetFrames(in, out, e)) return false;
        if (o.sweep) {
            const double t = total > 1 ? static_cast<double>(step.index) / (total - 1) : 0.0;
            camera.pan = o.sweep->pan0 + (o.sweep->pan1 - o.sweep->pan0) * t;
        } else if (o.panSpeed) {
            camera.pan = startPan + *o.panSpeed * static_cast<double>(step.index);
            camera.pan -= static_cast<long long>(camera.pan);  // keep it in one turn
            if (camera.pan < 0) camera.pan += 1;
        }
        dewarp.Start();
        const double cpu0 = ThreadCpuSeconds();
        const bool done =
            (!(o.sweep || o.panSpeed) || session.MoveCamera(movingSubView, camera, e)) &&
            session.Render(e);
        callerCpu += ThreadCpuSeconds() - cpu0;
        dewarp.Stop();
        if (!done) return false;
        convert.Start();
        fromLibrary.Finish(target);
        convert.Stop();
        return true;
    };

    auto dewarpStage = [&] {
        Step step;
        while (decoded.Pop(step, &dewarpWaitedIn)) {
            if (step.frame) {
                FramePtr target;
                if (!spare.Pop(target)) break;
                std::string e;
                if (!render(step, target.get(), e)) {
                    fail(e);
                    break;
                }
                step.frame = std::move(target);  // the decoder's frame goes back to its pool
            }
            if (!rendered.Push(step, &dewarpWaitedOut)) break;
        }
        rendered.Close();
    };

    long long written = 0;
    auto encodeStage = [&] {
        Step step;
        while (rendered.Pop(step, &encodeWaited)) {
            std::string e;
            encode.Start();
            const bool ok = step.audio ? output.WriteAudio(step.audio.get(), e)
                                       : output.WriteFrame(step.frame.get(), step.pts, e);
            encode.Stop();
            if (!ok) {
                fail(e);
                break;
            }
            if (step.frame) {
                progress.Frame(++written);
                spare.Push(step.frame);  // room for every frame: never waits
            }
        }
    };

    {
        std::thread decoder, encoder;
        try {
            decoder = std::thread(decodeStage);
            encoder = std::thread(encodeStage);
        } catch (const std::system_error& e) {
            fail(std::string("cannot start the video threads: ") + e.what());
        }
        if (!failure.failed()) dewarpStage();
        if (decoder.joinable()) decoder.join();
        if (encoder.joinable()) encoder.join();
    }
    input.SetAudioSink(nullptr);

    if (failure.failed()) {
        progress.Done(written);
        return Fail(failure.text());
    }
    encode.Start();
    const bool finished = written > 0 && output.Finish(error);
    encode.Stop();
    progress.Done(written);
    if (written == 0) {
        if (!readError.empty()) return Fail(readError);
        return Fail(o.input +
                    (gStop ? ": interrupted before the first frame" : " has no video frames"));
    }
    if (!finished) return Fail(error);
    gPartial[0] = '\0';
    if (!readError.empty()) {
        Fail(readError);
        Note("--keep-partial: " + o.output + " holds the " + std::to_string(written) +
             " frames read before the error");
        return kExitFailure;
    }
    if (gStop) {
        Note("interrupted: " + o.output + " holds the first " + std::to_string(written) +
             " frames");
        return kExitInterrupted;
    }

    if (o.stats) {
        const double wall = Seconds(Clock::now() - start);
        const double cpu = CpuSeconds() - cpuStart;
        const double workersEnd = NamedThreadsCpuSeconds(kLibraryThreadName);
        auto part = [&](const char* name, Clock::duration d) {
            char text[80];
            std::snprintf(text, sizeof text, "%s %.3f s (%.1f%%)", name, Seconds(d),
                          wall > 0 ? 100 * Seconds(d) / wall : 0.0);
            return std::string(text);
        };
        char head[160];
        std::snprintf(head, sizeof head, "%lld frames %s -> %s in %.3f s (%.1f fps): ", written,
                      SizeText(inSize).c_str(), SizeText(outSize).c_str(), wall,
                      wall > 0 ? written / wall : 0.0);
        // The decoder's busy time leaves out its waits for room (in the sink).
        Note(std::string("stats: ") + head + part("decode", decode.total - audioWaited) + ", " +
             part("convert", convert.total) + ", " + part("dewarp", dewarp.total) + ", " +
             part("encode", encode.total));
        char cpuText[160];
        int used = std::snprintf(cpuText, sizeof cpuText, "%.3f s (%.1f processors on average)",
                                 cpu, wall > 0 ? cpu / wall : 0.0);
        if (workersStart >= 0 && workersEnd >= 0) {
            const double library = callerCpu + (workersEnd - workersStart);
            std::snprintf(cpuText + used, sizeof cpuText - static_cast<std::size_t>(used),
                          ", of which the library's %.3f s (%.1f%%)", library,
                          cpu > 0 ? 100 * library / cpu : 0.0);
        }
        Note(
            "stats: each figure is the wall time a stage was busy, on its own thread (decode; "
            "convert and dewarp; encode), so they overlap; the encoder " +
            part("waited", encodeWaited) + " for frames, the dewarp stage " +
            part("waited", dewarpWaitedIn) + " for the decoder and " +
            part("waited", dewarpWaitedOut) + " for the encoder; process CPU time " + cpuText);
        Note(std::string("stats: library input ") + PixelFormatName(toLibrary.format()) +
             (toLibrary.converted() ? std::string(" (converted from the decoder's ") +
                                          AvPixelFormatName(toLibrary.source()) + ")"
                                    : std::string(" (the decoder's own planes, no conversion)")) +
             ", library output " + PixelFormatName(fromLibrary.format()) +
             (fromLibrary.direct() ? " (the encoder's own planes)" : " (then converted)") +
             ", encoder " + output.encoderName() + " " + AvPixelFormatName(output.pixelFormat()) +
             ", " + output.audioSummary());
    }
    return 0;
}

}  // namespace dewarp
