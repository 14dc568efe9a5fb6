// Video in through FFmpeg's libraries: opens anything libavformat opens (a
// file, an RTSP or HTTP URL, an image sequence such as frames/%04d.png),
// decodes its best video stream and hands out the decoder's own frames,
// planes and strides untouched. Packets of every audio stream can be passed
// on undecoded, for copying into an output. Every blocking call is
// bounded by a time-out, so a camera that does not answer ends with an error
// instead of a hang. Shared by the command-line tools; uses no dewarping type.
#ifndef DEWARP_VIDEO_INPUT_H
#define DEWARP_VIDEO_INPUT_H

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace dewarp {

class VideoInput {
public:
    VideoInput() = default;
    VideoInput(const VideoInput&) = delete;
    VideoInput& operator=(const VideoInput&) = delete;
    ~VideoInput();

    // Opens the input and its video decoder. timeoutSeconds bounds the
    // opening and each later read (network inputs). On failure returns
    // false with one line in error.
    bool Open(const std::string& url, double timeoutSeconds, std::string& error);

    // Where each audio packet goes while Next() reads (for copying); without
    // a sink audio is skipped. The packet's stream_index is its track's place
    // in audioStreams(). The sink returns false to stop with an error.
    using PacketSink = std::function<bool(AVPacket* packet, std::string& error)>;
    void SetAudioSink(PacketSink sink) { audioSink_ = std::move(sink); }

    enum class Status { kFrame, kEnd, kError };
    // The next decoded video frame, valid until the next call. Its pts is in
    // the video stream's time base (the best-effort timestamp when the
    // container gives none). kEnd after the last frame; kError with a line.
    Status Next(AVFrame*& frame, std::string& error);

    const AVStream* videoStream() const { return video_; }
    // The first audio track (the container's default where it marks one),
    // null when there is none; every audio track, in the file's order.
    const AVStream* audioStream() const { return audio_.empty() ? nullptr : audio_[0]; }
    const std::vector<AVStream*>& audioStreams() const { return audio_; }
    const AVCodecContext* decoder() const { return decoder_; }
    AVRational frameRate() const;  // the container's guess, 25 fps when unknown
    // The frame count the container announces, or -1 when it does not.
    long long announcedFrames() const;
    const std::string& url() const { return url_; }

    // A flag (set by a signal handler, say) that ends a blocking read early;
    // Next() then fails with "interrupted".
    void SetCancelFlag(const volatile std::sig_atomic_t* flag) { cancel_ = flag; }
    // A flag that ends a blocking read early as well, from another thread
    // (a later stage that failed): Next() then fails and its text does not
    // matter.
    void SetAbortFlag(const std::atomic<bool>* flag) { abort_ = flag; }

private:
    static int Interrupt(void* self);
    void Arm();  // restarts the time-out before a blocking call
    std::string Text(int averror) const;

    std::string url_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVStream* video_ = nullptr;
    std::vector<AVStream*> audio_;
    std::vector<int> audioTrack_;  // stream index -> place in audio_, or -1
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    PacketSink audioSink_;
    bool draining_ = false;
    long long decoded_ = 0;
    std::chrono::steady_clock::duration timeout_{};
    std::chrono::steady_clock::time_point deadline_{};
    bool timedOut_ = false;
    const volatile std::sig_atomic_t* cancel_ = nullptr;
    const std::atomic<bool>* abort_ = nullptr;
};

// FFmpeg's text for an error code.
std::string AvErrorText(int averror);

}  // namespace dewarp

#endif
