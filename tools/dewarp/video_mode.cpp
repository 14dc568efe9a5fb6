// Video mode: dewarp IN OUT for anything FFmpeg opens. One CDewarping runs
// the whole video; the decoder's frames go in, the encoder's frames come
// out, the audio is copied packet for packet and every frame keeps its
// timestamp. --sweep and --pan-speed move a camera before each frame, as in
// raw mode. The output appears complete under its name or not at all.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "modes.h"
#include "session.h"
#include "video_input.h"
#include "video_output.h"

namespace dewarp {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char* PixelFormatName(int format) {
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
    ProgressBar(bool on, long long total) : on_(on), total_(total) {}
    void Frame(long long n) {
        if (!on_) return;
        const auto now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        Print(n);
    }
    void Done(long long n) {
        if (!on_) return;
        Print(n);
        std::fputc('\n', stderr);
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
            const long long left =
                fps > 0 ? std::llround(std::max(0LL, total_ - n) / fps) : 0;
            std::snprintf(line, sizeof line,
                          "dewarp: [%s] %lld/%lld frames, %.1f fps, %lld:%02lld left", bar, n,
                          total_, fps, left / 60, left % 60);
        } else {
            std::snprintf(line, sizeof line, "dewarp: frame %lld, %.1f fps", n, fps);
        }
        std::fprintf(stderr, "\r%s\033[K", line);
        std::fflush(stderr);
    }
    bool on_;
    long long total_;
    Clock::time_point start_ = Clock::now(), last_ = start_;
};

struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;

int SwsColorSpace(AVColorSpace s) {
    return s == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

// Hands the decoder's frames to the library. The library reads packed 3-byte
// pixels today, so each frame is converted to RGB24 first (with the frame's
// own matrix and range); this is the one place that knows it.
class LibraryInput {
public:
    void Configure(Size size) {
        size_ = size;
        rgb_.assign(static_cast<std::size_t>(size.width) * size.height * 3, 0);
    }
    unsigned char* pixels() { return rgb_.data(); }
    int bytesPerPixel() const { return 3; }
    const char* format() const { return "rgb24"; }
    bool converts() const { return true; }

    bool Take(const AVFrame* f, std::string& error) {
        const AVPixelFormat src = static_cast<AVPixelFormat>(f->format);
        sws_.reset(sws_getCachedContext(sws_.release(), f->width, f->height, src, size_.width,
                                        size_.height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr,
                                        nullptr, nullptr));
        if (!sws_) {
            error = std::string("cannot convert the decoder's ") + PixelFormatName(src) +
                    " frames";
            return false;
        }
        int* inv = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(sws_.get(), &inv, &srcRange, &table, &dstRange, &brightness,
                                 &contrast, &saturation);
        const bool full = f->color_range == AVCOL_RANGE_JPEG || src == AV_PIX_FMT_YUVJ420P ||
                          src == AV_PIX_FMT_YUVJ422P || src == AV_PIX_FMT_YUVJ444P;
        sws_setColorspaceDetails(sws_.get(), sws_getCoefficients(SwsColorSpace(f->colorspace)),
                                 full ? 1 : 0, table, 1, brightness, contrast, saturation);
        uint8_t* dst[4] = {rgb_.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {size_.width * 3, 0, 0, 0};
        sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
        source_ = src;
        return true;
    }
    AVPixelFormat source() const { return source_; }

private:
    Size size_;
    std::vector<unsigned char> rgb_;
    Sws sws_;
    AVPixelFormat source_ = AV_PIX_FMT_NONE;
};

// Turns the library's output into the encoder's frame: packed RGB24 today,
// converted to the encoder's format (BT.601, limited range) in one place.
class LibraryOutput {
public:
    void Allocate(Size size) {
        size_ = size;
        rgb_.assign(static_cast<std::size_t>(size.width) * size.height * 3, 0);
    }
    bool Configure(AVPixelFormat encoderFormat, std::string& error) {
        sws_.reset(sws_getContext(size_.width, size_.height, AV_PIX_FMT_RGB24, size_.width,
                                  size_.height, encoderFormat, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr));
        if (!sws_) {
            error = std::string("cannot convert to the encoder's ") +
                    PixelFormatName(encoderFormat) + " frames";
            return false;
        }
        return true;
    }
    unsigned char* pixels() { return rgb_.data(); }
    int bytesPerPixel() const { return 3; }
    const char* format() const { return "rgb24"; }
    AVColorSpace colorSpace() const { return AVCOL_SPC_SMPTE170M; }
    AVColorRange colorRange() const { return AVCOL_RANGE_MPEG; }

    void Give(AVFrame* encoderFrame) {
        const uint8_t* src[4] = {rgb_.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {size_.width * 3, 0, 0, 0};
        sws_scale(sws_.get(), src, srcStride, 0, size_.height, encoderFrame->data,
                  encoderFrame->linesize);
    }

private:
    Size size_;
    std::vector<unsigned char> rgb_;
    Sws sws_;
};

}  // namespace

int RunVideo(const Options& o) {
    // FFmpeg's own messages only when asked for: errors arrive as one line.
    av_log_set_level(o.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    std::string error;
    VideoInput input;
    if (!input.Open(o.input, o.timeout, error)) return Fail(error);
    const AVCodecParameters* par = input.videoStream()->codecpar;
    const Size inSize{par->width, par->height};
    const Size outSize = o.out ? *o.out : DefaultOutputSize(inSize, ChosenView(o));
    if (!o.out && (outSize.width != inSize.width || outSize.height != inSize.height)) {
        Note("output " + SizeText(outSize) + ": view " + ViewName(ChosenView(o)) +
             " renders at most " + SizeText(kLargestTableOutput) + " (--out chooses another size)");
    }

    long long total = input.announcedFrames();
    if (o.frames && (total < 0 || *o.frames < total)) total = *o.frames;
    if (o.sweep && total < 0) {
        return Fail("--sweep over " + o.input +
                    ", whose length is not known, needs --frames N, the number of frames to "
                    "sweep over");
    }

    LibraryInput toLibrary;
    toLibrary.Configure(inSize);
    LibraryOutput fromLibrary;
    Session session;
    // The library is configured before the output exists, so that a refused
    // size or view fails before any file is made.
    fromLibrary.Allocate(outSize);
    if (!session.Configure(o, toLibrary.pixels(), inSize, toLibrary.bytesPerPixel(),
                           fromLibrary.pixels(), outSize, fromLibrary.bytesPerPixel(), error)) {
        return Fail(error);
    }

    VideoFormat format;
    format.width = outSize.width;
    format.height = outSize.height;
    format.timeBase = input.videoStream()->time_base;
    format.frameRate = input.frameRate();
    format.colorSpace = fromLibrary.colorSpace();
    format.colorRange = fromLibrary.colorRange();
    EncoderSettings settings{o.codec, o.crf, o.bitrate, o.preset, AV_PIX_FMT_NONE};
    VideoOutput output;
    AudioCopy audio;
    if (const AVStream* a = input.audioStream()) audio = {a->codecpar, a->time_base};
    if (!output.Open(o.output, format, settings, audio, error)) return Fail(error);
    if (!output.audioNote().empty()) Note(output.audioNote());
    if (!fromLibrary.Configure(output.pixelFormat(), error)) return Fail(error);

    Stopwatch decode, convert, dewarp, encode;
    input.SetAudioSink([&](AVPacket* p, std::string& e) { return output.WriteAudio(p, e); });

    tagPTZ_VALUE camera{};
    const int movingSubView = o.sweep ? o.sweep->subView : 0;
    if ((o.sweep || o.panSpeed) && !session.ReadCamera(movingSubView, camera, error)) {
        return Fail(error);
    }
    const double startPan = camera.pan;

    const auto start = Clock::now();
    ProgressBar progress(o.progress || isatty(STDERR_FILENO), total);
    long long n = 0;
    long long fallbackPts = 0;
    for (; !o.frames || n < *o.frames; ++n) {
        AVFrame* frame = nullptr;
        decode.Start();
        const VideoInput::Status s = input.Next(frame, error);
        decode.Stop();
        if (s == VideoInput::Status::kEnd) break;
        if (s == VideoInput::Status::kError) {
            progress.Done(n);
            return Fail(error);
        }
        if (frame->width != inSize.width || frame->height != inSize.height) {
            progress.Done(n);
            return Fail(o.input + " changes its frame size at frame " + std::to_string(n + 1) +
                        " (" + SizeText({frame->width, frame->height}) + " after " +
                        SizeText(inSize) + ")");
        }
        const long long pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : fallbackPts;
        fallbackPts = pts + std::max<long long>(
                                1, av_rescale_q(1, av_inv_q(format.frameRate), format.timeBase));

        convert.Start();
        const bool took = toLibrary.Take(frame, error);
        convert.Stop();
        if (!took) return Fail(error);

        if (o.sweep) {
            const double t = total > 1 ? static_cast<double>(n) / (total - 1) : 0.0;
            camera.pan = o.sweep->pan0 + (o.sweep->pan1 - o.sweep->pan0) * t;
        } else if (o.panSpeed) {
            camera.pan = startPan + *o.panSpeed * static_cast<double>(n);
            camera.pan -= static_cast<long long>(camera.pan);  // keep it in one turn
            if (camera.pan < 0) camera.pan += 1;
        }
        dewarp.Start();
        const bool rendered =
            (!(o.sweep || o.panSpeed) || session.MoveCamera(movingSubView, camera, error)) &&
            session.Render(error);
        dewarp.Stop();
        if (!rendered) return Fail(error);

        AVFrame* target = output.NextFrame(error);
        if (!target) return Fail(error);
        convert.Start();
        fromLibrary.Give(target);
        convert.Stop();
        encode.Start();
        const bool written = output.WriteFrame(pts, error);
        encode.Stop();
        if (!written) return Fail(error);
        progress.Frame(n + 1);
    }
    encode.Start();
    const bool finished = n > 0 && output.Finish(error);
    encode.Stop();
    progress.Done(n);
    if (n == 0) return Fail(o.input + " has no video frames");
    if (!finished) return Fail(error);

    if (o.stats) {
        const double wall = Seconds(Clock::now() - start);
        auto part = [&](const char* name, const Stopwatch& w) {
            char text[80];
            std::snprintf(text, sizeof text, "%s %.3f s (%.1f%%)", name, Seconds(w.total),
                          wall > 0 ? 100 * Seconds(w.total) / wall : 0.0);
            return std::string(text);
        };
        char head[160];
        std::snprintf(head, sizeof head, "%lld frames %s -> %s in %.3f s (%.1f fps): ", n,
                      SizeText(inSize).c_str(), SizeText(outSize).c_str(), wall,
                      wall > 0 ? n / wall : 0.0);
        Note(std::string("stats: ") + head + part("decode", decode) + ", " +
             part("convert", convert) + ", " + part("dewarp", dewarp) + ", " +
             part("encode", encode));
        Note(std::string("stats: library input ") + toLibrary.format() + " (" +
             (toLibrary.converts() ? "converted from the decoder's " : "the decoder's own ") +
             PixelFormatName(toLibrary.source()) + "), library output " + fromLibrary.format() +
             ", encoder " + output.encoderName() + " " + PixelFormatName(output.pixelFormat()) +
             (output.copiesAudio() ? ", audio copied" : ", no audio"));
    }
    return 0;
}

}  // namespace dewarp
