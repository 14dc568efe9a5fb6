// Encoding and muxing with libavcodec and libavformat. Timestamps are those
// of the input: each frame's pts is rescaled into the encoder's time base
// (the input's own where the encoder takes it) and the muxer's, and copied
// audio keeps its packets' timestamps, so picture and sound stay together.
#include "video_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

#include "video_input.h"

namespace dewarp {
namespace {

// Names that are not plain files: URLs other than file:, devices.
bool IsPlainFile(const std::string& path) {
    const std::size_t colon = path.find("://");
    return colon == std::string::npos || path.rfind("file:", 0) == 0;
}

const AVCodec* DefaultEncoder() {
    // libx264 is an optional part of an FFmpeg build, hence the fallback to MPEG-4. Null if that
    // is missing too, which Open() reports.
    if (const AVCodec* c = avcodec_find_encoder_by_name("libx264")) return c;
    return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

// Prefers planar 4:2:0, then NV12, then whatever the encoder lists first. Each preference has its
// own pass, so the list's order does not matter: {NV12, YUV420P} still gives YUV420P.
AVPixelFormat ChoosePixelFormat(const AVCodec* codec) {
    const AVPixelFormat* formats = codec->pix_fmts;
    if (!formats) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_YUV420P) return *f;
    }
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_NV12) return *f;
    }
    return formats[0];
}

}  // namespace

// Without a successful Finish() the output counts as failed and its temporary file is removed, so
// a caller can simply return on an error.
VideoOutput::~VideoOutput() {
    if (!finished_) Abandon();
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
}

void VideoOutput::Abandon() {
    if (format_) {
        // Muxers flagged AVFMT_NOFILE do their own I/O. For the others the file is closed while
        // format_ still holds the pointer to it, and before it is removed below.
        if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
        avformat_free_context(format_);
        format_ = nullptr;
    }
    if (!temp_.empty()) std::remove(temp_.c_str());
    // Makes a second call harmless: a failed Open() abandons the output, and the destructor does
    // so again.
    temp_.clear();
}

bool VideoOutput::Open(const std::string& path, const VideoFormat& f,
                       const EncoderSettings& settings, const AudioCopy& audio,
                       std::string& error) {
    path_ = path;
    // Clears the container and the temporary file; the encoder, packet and frame are left to the
    // destructor.
    auto fail = [&](const std::string& why) {
        error = "cannot write " + path + ": " + why;
        Abandon();
        return false;
    };
    // The container is guessed from the final name. The temporary name made further down would not
    // do, as it ends in random letters.
    int r = avformat_alloc_output_context2(&format_, nullptr, nullptr, path.c_str());
    if (r < 0 || !format_) {
        format_ = nullptr;
        return fail("no container format for this name (try .mp4 or .mkv)");
    }
    const AVCodec* codec = settings.codec.empty()
                               ? DefaultEncoder()
                               : avcodec_find_encoder_by_name(settings.codec.c_str());
    if (!codec && !settings.codec.empty()) {
        // The setting may name a codec instead of an encoder: "h264" is looked up as a codec, and
        // its default encoder is taken.
        if (const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(settings.codec.c_str()))
            codec = avcodec_find_encoder(d->id);
    }
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
        return fail(settings.codec.empty()
                        ? std::string("no video encoder in this FFmpeg")
                        : "no video encoder '" + settings.codec + "' in this FFmpeg");
    }
    // Zero is a definite no. A negative answer means the muxer cannot tell, and is let through
    // here, while the audio below needs a definite yes.
    if (avformat_query_codec(format_->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
        return fail(std::string("the ") + format_->oformat->name + " container cannot hold " +
                    codec->name + " video");
    }
    encoder_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!encoder_ || !packet_ || !frame_) return fail("out of memory");
    encoder_->width = f.width;
    encoder_->height = f.height;
    encoder_->pix_fmt =
        settings.pixelFormat != AV_PIX_FMT_NONE ? settings.pixelFormat : ChoosePixelFormat(codec);
    encoder_->sample_aspect_ratio = {1, 1};
    encoder_->framerate = f.frameRate;
    // The input's time base keeps every timestamp exact; MPEG-4 part 2 and
    // its kin take a denominator of at most 16 bits, and get the frame rate.
    inTimeBase_ = f.timeBase;
    // A time base of 1/12800 is kept. 1/90000 is over the limit, so at 30000/1001 fps the encoder
    // counts in units of 1001/30000 s and WriteFrame() rescales the timestamps.
    encoder_->time_base = f.timeBase.den <= 65535 ? f.timeBase : av_inv_q(f.frameRate);
    encoder_->colorspace = f.colorSpace;
    encoder_->color_range = f.colorRange;
    encoder_->thread_count = 0;
    // Containers such as MP4 store the codec's headers once, outside the packets. The flag has to
    // be set before avcodec_open2, which produces them.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // Looks for the option in the encoder's private settings, so any encoder with a "crf" option
    // is served, not just libx264. With neither quality nor bit rate given, such an encoder keeps
    // its own default.
    const bool hasCrf = av_opt_find(encoder_->priv_data, "crf", nullptr, 0, 0) != nullptr;
    if (settings.crf && hasCrf) {
        av_opt_set_int(encoder_->priv_data, "crf", *settings.crf, 0);
    } else if (settings.crf || (!settings.bitrate && !hasCrf)) {
        // A fixed quantiser where the encoder has no constant-quality mode;
        // without one MPEG-4 would fall to its 200 kbit/s default.
        encoder_->flags |= AV_CODEC_FLAG_QSCALE;
        // The quantiser is given in lambda units, 118 to a step: the default of 3 becomes 354.
        encoder_->global_quality = FF_QP2LAMBDA * (settings.crf ? *settings.crf : 3);
    }
    if (settings.bitrate) encoder_->bit_rate = *settings.bitrate;
    if (!settings.preset.empty() &&
        av_opt_set(encoder_->priv_data, "preset", settings.preset.c_str(), 0) < 0) {
        return fail(std::string("the ") + codec->name + " encoder has no preset '" +
                    settings.preset + "'");
    }
    r = avcodec_open2(encoder_, codec, nullptr);
    if (r < 0) {
        return fail(std::string("the ") + codec->name + " encoder refuses " +
                    std::to_string(f.width) + "x" + std::to_string(f.height) + ": " +
                    AvErrorText(r));
    }
    videoOut_ = avformat_new_stream(format_, nullptr);
    if (!videoOut_) return fail("out of memory");
    // Only a wish: avformat_write_header may choose another time base, so Encode() reads the
    // stream's value anew for each packet.
    videoOut_->time_base = encoder_->time_base;
    videoOut_->avg_frame_rate = f.frameRate;
    // Has to follow avcodec_open2, as the global headers copied here exist only from then on.
    avcodec_parameters_from_context(videoOut_->codecpar, encoder_);

    if (audio.parameters) {
        const AVCodecID id = audio.parameters->codec_id;
        if (avformat_query_codec(format_->oformat, id, FF_COMPLIANCE_NORMAL) == 1) {
            audioOut_ = avformat_new_stream(format_, nullptr);
            if (!audioOut_) return fail("out of memory");
            avcodec_parameters_copy(audioOut_->codecpar, audio.parameters);
            // The tag comes from the input's container and may mean nothing in this one; zero lets
            // the muxer pick its own.
            audioOut_->codecpar->codec_tag = 0;
            audioOut_->time_base = audio.timeBase;
            audioInTimeBase_ = audio.timeBase;
        } else {
            // Not a failure: the video is still written, audioOut_ stays null and WriteAudio()
            // drops the packets.
            audioNote_ = std::string("the ") + avcodec_get_name(id) + " audio cannot go into " +
                         format_->oformat->name + ": the output has no sound";
        }
    }

    if (!(format_->oformat->flags & AVFMT_NOFILE)) {
        std::string target = path;
        if (IsPlainFile(path)) {
            // A hidden temporary name beside the target, renamed by Finish().
            const std::size_t slash = path.find_last_of('/');
            const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
            const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
            // For "out/clip.mp4" this gives "out/.clip.mp4.XXXXXX". Staying in the same directory
            // keeps the later rename within one file system.
            std::string name = dir + "." + base + ".XXXXXX";
            // mkstemp overwrites the X's in place, so it needs a writable buffer with its own
            // terminator.
            std::vector<char> buf(name.begin(), name.end());
            buf.push_back('\0');
            const int fd = mkstemp(buf.data());
            if (fd < 0) return fail(std::strerror(errno));
            close(fd);
            // Recorded before avio_open, so that a failure from here on removes the file mkstemp
            // created.
            temp_ = buf.data();
            target = temp_;
        }
        r = avio_open(&format_->pb, target.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return fail(AvErrorText(r));
    }
    r = avformat_write_header(format_, nullptr);
    if (r < 0) return fail(AvErrorText(r));
    headerWritten_ = true;
    return true;
}

AVFrame* VideoOutput::NextFrame(std::string& error) {
    // No buffer yet, so this is the first call; later calls reuse the frame. Its old picture may
    // still be in it, so the caller has to fill it completely.
    if (!frame_->buf[0]) {
        frame_->format = encoder_->pix_fmt;
        frame_->width = encoder_->width;
        frame_->height = encoder_->height;
        const int r = av_frame_get_buffer(frame_, 0);
        if (r < 0) {
            error = "cannot write " + path_ + ": " + AvErrorText(r);
            return nullptr;
        }
    }
    // The encoder may still hold a reference to the last frame.
    const int r = av_frame_make_writable(frame_);
    if (r < 0) {
        error = "cannot write " + path_ + ": " + AvErrorText(r);
        return nullptr;
    }
    return frame_;
}

// Unlike NextFrame() this makes a new frame on each call, so several can be in work at once. The
// caller owns it, passes it to the WriteFrame() that takes a frame, and frees it.
AVFrame* VideoOutput::AllocateFrame(std::string& error) const {
    AVFrame* f = av_frame_alloc();
    if (!f) {
        error = "cannot write " + path_ + ": out of memory";
        return nullptr;
    }
    f->format = encoder_->pix_fmt;
    f->width = encoder_->width;
    f->height = encoder_->height;
    const int r = av_frame_get_buffer(f, 0);
    if (r < 0) {
        av_frame_free(&f);
        error = "cannot write " + path_ + ": " + AvErrorText(r);
        return nullptr;
    }
    return f;
}

// Writes the frame that NextFrame() returned and the caller has filled.
bool VideoOutput::WriteFrame(long long pts, std::string& error) {
    return WriteFrame(frame_, pts, error);
}

bool VideoOutput::WriteFrame(AVFrame* frame, long long pts, std::string& error) {
    long long p = av_rescale_q(pts, inTimeBase_, encoder_->time_base);
    // A coarser encoder clock may merge two timestamps; keep them apart.
    if (havePts_ && p <= lastPts_) p = lastPts_ + 1;
    lastPts_ = p;
    havePts_ = true;
    frame->pts = p;
    return Encode(frame, error);
}

// Sends one frame and writes out every packet that is ready, so the encoder has room again at the
// next call. A null frame, from Finish(), makes it give up all it still holds.
bool VideoOutput::Encode(AVFrame* frame, std::string& error) {
    int r = avcodec_send_frame(encoder_, frame);
    if (r < 0) {
        error = "cannot encode " + path_ + ": " + AvErrorText(r);
        return false;
    }
    for (;;) {
        r = avcodec_receive_packet(encoder_, packet_);
        // EAGAIN means it needs another frame first, EOF that the flush is complete; both are
        // normal ends.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            error = "cannot encode " + path_ + ": " + AvErrorText(r);
            return false;
        }
        // With an encoder at 1/25 and a stream at 1/12800, a pts of 3 becomes 1536.
        av_packet_rescale_ts(packet_, encoder_->time_base, videoOut_->time_base);
        packet_->stream_index = videoOut_->index;
        // Takes over the packet's data and leaves packet_ blank, ready for the next round.
        r = av_interleaved_write_frame(format_, packet_);
        if (r < 0) {
            error = "cannot write " + path_ + ": " + AvErrorText(r);
            return false;
        }
    }
}

// Uses up the packet whether it is written or dropped. Without an audio stream it reports success,
// so that reading goes on.
bool VideoOutput::WriteAudio(AVPacket* packet, std::string& error) {
    if (!audioOut_) {
        av_packet_unref(packet);
        return true;
    }
    av_packet_rescale_ts(packet, audioInTimeBase_, audioOut_->time_base);
    packet->stream_index = audioOut_->index;
    // The byte position in the input says nothing about the output; -1 marks it unknown.
    packet->pos = -1;
    const int r = av_interleaved_write_frame(format_, packet);
    if (r < 0) {
        error = "cannot write the audio of " + path_ + ": " + AvErrorText(r);
        return false;
    }
    return true;
}

// The order matters: the encoder's last packets go before the trailer, and the file is closed
// before it gets its final name. finished_ is set only at the end, so after a failure on the way
// the destructor still discards the temporary file.
bool VideoOutput::Finish(std::string& error) {
    if (!Encode(nullptr, error)) return false;
    int r = av_write_trailer(format_);
    if (r < 0) {
        error = "cannot write " + path_ + ": " + AvErrorText(r);
        return false;
    }
    if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) {
        // Closing flushes buffered data, so a full disk may show only here; checking it first
        // keeps an incomplete file from replacing the target.
        r = avio_closep(&format_->pb);
        if (r < 0) {
            error = "cannot write " + path_ + ": " + AvErrorText(r);
            return false;
        }
    }
    if (!temp_.empty()) {
        // mkstemp() made the file readable by the owner only; give it the
        // permissions a plain fopen() would have.
        const mode_t mask = umask(0);
        // The mask can be read only by setting it, so it is put back at once. With 022 the file
        // gets mode 0644.
        umask(mask);
        chmod(temp_.c_str(), 0666 & ~mask);
        // Replaces an existing file in one step, so a reader sees either the old file or the whole
        // new one.
        if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
            error = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        temp_.clear();
    }
    // Frees the output streams as well, so no frame or audio may be written after this.
    avformat_free_context(format_);
    format_ = nullptr;
    finished_ = true;
    return true;
}

}  // namespace dewarp
