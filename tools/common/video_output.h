// Video out through FFmpeg's libraries: one encoded video stream and,
// optionally, an audio stream copied packet for packet from an input. The
// container follows the file name (out.mp4, out.mkv, ...). A file is written
// under a temporary name beside the target and renamed into place by
// Finish(); an output that is abandoned or fails is deleted, so a partial
// file never sits under the target's name.
#ifndef DEWARP_VIDEO_OUTPUT_H
#define DEWARP_VIDEO_OUTPUT_H

#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace dewarp {

struct EncoderSettings {
    std::string codec;       // an encoder name; empty: H.264 (libx264), else MPEG-4 part 2
    std::optional<int> crf;  // constant quality where the encoder has it (x264: 0-51)
    std::optional<long long> bitrate;             // bits per second
    std::string preset;                           // the encoder's speed preset, where it has one
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;  // NONE: YUV 4:2:0 where the encoder takes it
};

// An audio stream to copy: its codec parameters and the time base of the
// packets given to WriteAudio (an input stream's).
struct AudioCopy {
    const AVCodecParameters* parameters = nullptr;
    AVRational timeBase{1, 48000};
};

struct VideoFormat {
    int width = 0;
    int height = 0;
    AVRational timeBase{1, 25};   // of the pts given to WriteFrame
    AVRational frameRate{25, 1};  // nominal
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
};

class VideoOutput {
public:
    VideoOutput() = default;
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;
    ~VideoOutput();  // abandons (and deletes) an output that Finish() did not complete

    // Creates the encoder and the container. The encoder's pixel format is
    // YUV 4:2:0 planar where the encoder takes it. audio, when it has
    // parameters, is the stream whose packets WriteAudio() copies; a container
    // that cannot hold its codec drops it with a note in audioNote().
    bool Open(const std::string& path, const VideoFormat& format, const EncoderSettings& settings,
              const AudioCopy& audio, std::string& error);

    AVPixelFormat pixelFormat() const { return encoder_->pix_fmt; }
    const char* encoderName() const { return encoder_->codec->name; }
    const std::string& audioNote() const { return audioNote_; }
    bool copiesAudio() const { return audioOut_ != nullptr; }

    // A writable frame in the encoder's format and size, for the next
    // WriteFrame(); its planes may be filled in place.
    AVFrame* NextFrame(std::string& error);
    // Encodes the frame from NextFrame() with pts in the format's time base.
    bool WriteFrame(long long pts, std::string& error);

    // For more than one frame in flight (one filled while another is
    // encoded): a new frame in the encoder's format and size, owned by the
    // caller (av_frame_free), and the encoding of such a frame. The encoder
    // may keep a reference to a frame it was given: av_frame_make_writable()
    // before filling it again.
    AVFrame* AllocateFrame(std::string& error) const;
    bool WriteFrame(AVFrame* frame, long long pts, std::string& error);
    // Copies one packet of the audio stream given to Open() (and unreferences it).
    bool WriteAudio(AVPacket* packet, std::string& error);

    // Flushes the encoder, writes the trailer and renames the file into place.
    bool Finish(std::string& error);

private:
    bool Encode(AVFrame* frame, std::string& error);
    void Abandon();

    std::string path_, temp_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    AVRational audioInTimeBase_{1, 48000};
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVRational inTimeBase_{1, 25};
    long long lastPts_ = 0;
    bool havePts_ = false;
    bool headerWritten_ = false;
    bool finished_ = false;
    std::string audioNote_;
};

}  // namespace dewarp

#endif
