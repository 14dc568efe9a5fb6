// Video out through FFmpeg's libraries: one encoded video stream and any
// number of audio tracks, each copied packet for packet from an input or,
// where the container cannot hold its codec (or when asked), decoded and
// encoded again. The container follows the file name (out.mp4, out.mkv, ...)
// and, unless an encoder is named, so does the video codec: H.264 for MP4,
// Matroska, QuickTime and MPEG-TS, VP9 for WebM, PNG (or the picture type)
// for an image sequence, MJPEG for AVI and .mjpeg, raw video for .y4m, GIF
// for .gif. A file is written under a hidden temporary name beside the
// target, ".NAME.dewarp-partial.EXT", and renamed into place by Finish(); an
// output that is abandoned or fails is deleted, so a partial file never sits
// under the target's name. The temporary file is locked while it is
// written: one that a killed run left behind is removed by the next run to
// the same target, and a second run to a target still being written is
// refused.
#ifndef DEWARP_VIDEO_OUTPUT_H
#define DEWARP_VIDEO_OUTPUT_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// An audio track of the input: its codec parameters and the time base of
// the packets given to WriteAudio (an input stream's), and optionally the
// stream's metadata (language, title) and disposition to carry over.
struct AudioCopy {
    const AVCodecParameters* parameters = nullptr;
    AVRational timeBase{1, 48000};
    const AVDictionary* metadata = nullptr;
    int disposition = 0;
};

// What becomes of the audio tracks. kAuto copies each track the container
// can hold and encodes the others with the container's usual codec (AAC for
// MP4, QuickTime, MPEG-TS and Matroska, Opus for WebM), or drops them with a
// note where the container holds no sound; kCopy copies every track (an
// error where one cannot go in); kNone writes no sound; kEncode encodes
// every track with the encoder `codec`.
struct AudioSettings {
    enum Mode { kAuto, kCopy, kNone, kEncode } mode = kAuto;
    std::string codec;
};

struct VideoFormat {
    int width = 0;
    int height = 0;
    AVRational timeBase{1, 25};   // of the pts given to WriteFrame
    AVRational frameRate{25, 1};  // nominal
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries colorPrimaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic colorTransfer = AVCOL_TRC_UNSPECIFIED;
};

// The video encoder Open() uses for a container when none is named (null
// when this FFmpeg has none that fits); path picks an image sequence's type.
const AVCodec* DefaultVideoEncoder(const AVOutputFormat* container, const std::string& path);

// ".NAME.dewarp-partial.EXT" beside path: where the output is written
// before it is renamed into place.
std::string PartialPath(const std::string& path);

class VideoOutput {
public:
    VideoOutput();
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;
    ~VideoOutput();  // abandons (and deletes) an output that Finish() did not complete

    // The input's audio tracks and what to do with them, before Open();
    // WriteAudio() then takes packets whose stream_index is the track's
    // place in `tracks`.
    void SetAudioTracks(std::vector<AudioCopy> tracks, AudioSettings settings) {
        tracks_ = std::move(tracks);
        audioSettings_ = std::move(settings);
    }

    // Creates the encoder and the container. The encoder's pixel format is
    // YUV 4:2:0 planar where the encoder takes it (full-range yuvj420p for
    // MJPEG). audio, when it has parameters, is one more track (track 0 when
    // SetAudioTracks() gave none), treated as kAuto says. The format's colour
    // tags go on the encoder and the stream (MJPEG is BT.601 full range
    // whatever they say; RGB formats take no matrix).
    bool Open(const std::string& path, const VideoFormat& format, const EncoderSettings& settings,
              const AudioCopy& audio, std::string& error);

    AVPixelFormat pixelFormat() const { return encoder_->pix_fmt; }
    const char* encoderName() const { return encoder_->codec->name; }
    AVColorSpace colorSpace() const { return encoder_->colorspace; }
    AVColorRange colorRange() const { return encoder_->color_range; }
    // Notes for the user: a dropped or re-encoded track, a stale partial
    // file removed; one line each.
    const std::vector<std::string>& notes() const { return notes_; }
    std::string audioNote() const;  // the notes joined, for one line
    // What became of each track, for --stats: "2 audio tracks copied", ...
    std::string audioSummary() const;
    bool copiesAudio() const;
    // The temporary file being written (empty for an image sequence or a URL).
    const std::string& temporaryPath() const { return temp_; }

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
    // One packet of the audio track packet->stream_index (a place in the
    // tracks given), copied or re-encoded; unreferences it.
    bool WriteAudio(AVPacket* packet, std::string& error);

    // Flushes the encoder, writes the trailer and renames the file into place.
    bool Finish(std::string& error);

private:
    struct AudioTrack;
    bool Encode(AVFrame* frame, std::string& error);
    bool OpenAudio(std::string& error);
    bool OpenTemporary(std::string& error);
    bool EncodeAudio(AudioTrack& t, AVFrame* frame, std::string& error);
    bool DrainAudio(AudioTrack& t, bool last, std::string& error);
    void Abandon();

    std::string path_, temp_;
    int tempFd_ = -1;  // holds the temporary file's lock
    AVFormatContext* format_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* videoOut_ = nullptr;
    std::vector<AudioCopy> tracks_;
    AudioSettings audioSettings_;
    std::vector<std::unique_ptr<AudioTrack>> audio_;  // one per track; dropped ones have no stream
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVRational inTimeBase_{1, 25};
    long long lastPts_ = 0;
    bool havePts_ = false;
    bool headerWritten_ = false;
    bool finished_ = false;
    std::vector<std::string> notes_;
};

}  // namespace dewarp

#endif
