// Demuxing and decoding with libavformat and libavcodec. The decoder runs
// with its own threads and returns frames in its own buffers; nothing here
// converts or copies a picture.
#include "video_input.h"

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/error.h>
}

namespace dewarp {

// Opens a file or stream with libavformat, decodes its video with libavcodec and returns one frame
// per call, handing sound packets to a sink on the way if one is set. Open must succeed before
// Next or the rate and count queries are used. A deadline, set again before each step that waits
// for input, limits the wait. Next counts its frames and at the end holds them against the number
// the container announces, if there is one.
std::string AvErrorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// The free calls accept null, so this also serves after an Open that failed halfway and left its
// allocations in the members.
VideoInput::~VideoInput() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&format_);
}

// libavformat polls this while it waits for input; a nonzero result ends the wait. Only the
// deadline sets timedOut_, which is how Text tells a timeout from other failures.
int VideoInput::Interrupt(void* self) {
    auto* in = static_cast<VideoInput*>(self);
    if (in->cancel_ && *in->cancel_) return 1;
    if (in->abort_ && in->abort_->load(std::memory_order_relaxed)) return 1;
    if (std::chrono::steady_clock::now() < in->deadline_) return 0;
    in->timedOut_ = true;
    return 1;
}

// Call right before a blocking libavformat call: the deadline is a fixed moment, and one set for
// an earlier call may already have passed.
void VideoInput::Arm() {
    timedOut_ = false;
    deadline_ = std::chrono::steady_clock::now() + timeout_;
}

// The code of an interrupted call does not say why it ended, so the flags are asked first.
std::string VideoInput::Text(int averror) const {
    if (cancel_ && *cancel_) return "interrupted";
    if (timedOut_) {
        const double s = std::chrono::duration<double>(timeout_).count();
        char text[64];
        std::snprintf(text, sizeof text, "no answer within %g s", s);
        return text;
    }
    return AvErrorText(averror);
}

bool VideoInput::Open(const std::string& url, double timeoutSeconds, std::string& error) {
    url_ = url;
    timeout_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeoutSeconds));
    // Allocated here because the callback must be in place before opening begins. The callback
    // holds this, so the object must not move while format_ is open.
    format_ = avformat_alloc_context();
    if (!format_) {
        error = "out of memory opening " + url;
        return false;
    }
    format_->interrupt_callback = {&VideoInput::Interrupt, this};
    Arm();
    int r = avformat_open_input(&format_, url.c_str(), nullptr, nullptr);
    if (r < 0) {  // format_ is freed on failure
        error = "cannot open " + url + ": " + Text(r);
        return false;
    }
    // Opening and probing each get the full timeout, so Open may take twice as long.
    Arm();
    r = avformat_find_stream_info(format_, nullptr);
    if (r < 0) {
        error = "cannot read " + url + ": " + Text(r);
        return false;
    }
    const int v = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0) {
        error = url + " has no video stream";
        return false;
    }
    video_ = format_->streams[v];
    // Maps a stream's index in the file to its number among the sound streams, -1 for the rest.
    // Streams video, sound, subtitle, sound give -1, 0, -1, 1.
    audioTrack_.assign(format_->nb_streams, -1);
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        AVStream* s = format_->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        audioTrack_[i] = static_cast<int>(audio_.size());
        audio_.push_back(s);
    }

    const AVCodecParameters* par = video_->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        error = "cannot decode " + url + ": no decoder for its video codec '" +
                avcodec_get_name(par->codec_id) + "'";
        return false;
    }
    decoder_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!decoder_ || !packet_ || !frame_) {
        error = "out of memory opening " + url;
        return false;
    }
    r = avcodec_parameters_to_context(decoder_, par);
    if (r >= 0) {
        decoder_->pkt_timebase = video_->time_base;
        decoder_->thread_count = 0;  // as many as the machine has
        r = avcodec_open2(decoder_, codec, nullptr);
    }
    if (r < 0) {
        error = "cannot decode " + url + ": the " + codec->name +
                " decoder refuses it: " + AvErrorText(r);
        return false;
    }
    if (par->width <= 0 || par->height <= 0) {
        error = "cannot decode " + url + ": its video has no size";
        return false;
    }
    return true;
}

AVRational VideoInput::frameRate() const {
    AVRational r = av_guess_frame_rate(format_, video_, nullptr);
    if (r.num <= 0 || r.den <= 0) r = {25, 1};
    return r;
}

// Tries the container's count, then duration times rate, then the tag; -1 means unknown. 10 s at
// 30000/1001 is 299.7 frames, rounded to 300.
long long VideoInput::announcedFrames() const {
    if (video_->nb_frames > 0) return video_->nb_frames;
    // Files without a frame count but with a duration (Matroska, image2).
    const AVRational rate = video_->avg_frame_rate;
    if (video_->duration > 0 && rate.num > 0 && rate.den > 0) {
        const double seconds = video_->duration * av_q2d(video_->time_base);
        return std::llround(seconds * av_q2d(rate));
    }
    // Matroska as FFmpeg writes it: the video track's own length in a tag,
    // "DURATION" = "HH:MM:SS.fraction" (not the file's, which the sound may
    // make longer).
    const AVDictionaryEntry* tag = av_dict_get(video_->metadata, "DURATION", nullptr, 0);
    unsigned hours = 0, minutes = 0;
    double secs = 0;
    // All three parts must be read: 00:01:30.5 gives 90.5 s, which at 24 frames a second is 2172
    // frames.
    if (tag && rate.num > 0 && rate.den > 0 &&
        std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &secs) == 3) {
        const double seconds = hours * 3600.0 + minutes * 60.0 + secs;
        if (seconds > 0) return std::llround(seconds * av_q2d(rate));
    }
    return -1;
}

// The returned frame is the object's own frame_, and the next call clears it: use it or take a
// reference before calling again.
VideoInput::Status VideoInput::Next(AVFrame*& frame, std::string& error) {
    // A frame the decoder already holds comes first; EAGAIN asks for a packet.
    for (;;) {
        av_frame_unref(frame_);
        const int got = avcodec_receive_frame(decoder_, frame_);
        if (got != AVERROR(EAGAIN)) {
            if (got >= 0) {
                if (frame_->pts == AV_NOPTS_VALUE) frame_->pts = frame_->best_effort_timestamp;
                ++decoded_;
                frame = frame_;
                return Status::kFrame;
            }
            if (got == AVERROR_EOF) {
                // The container's frame count, or failing that one derived
                // from its duration (with two frames of slack for rounding).
                const long long announced = announcedFrames();
                // With a derived count of 300, 298 frames still pass and 297 are an error; a count
                // from the container must be met in full.
                const long long slack = video_->nb_frames > 0 ? 0 : 2;
                if (announced > 0 && decoded_ < announced - slack) {
                    error = url_ + " ends after " + std::to_string(decoded_) + " of the " +
                            std::to_string(announced) +
                            " frames it announces: the file is truncated or damaged";
                    return Status::kError;
                }
                return Status::kEnd;
            }
            error = "cannot decode frame " + std::to_string(decoded_ + 1) + " of " + url_ + ": " +
                    AvErrorText(got);
            return Status::kError;
        }
        if (draining_) return Status::kEnd;  // not reached: a drained decoder says EOF
        Arm();
        const int r = av_read_frame(format_, packet_);
        if (r < 0) {
            if (r != AVERROR_EOF) {
                error = "cannot read " + url_ + " after frame " + std::to_string(decoded_) + ": " +
                        Text(r);
                return Status::kError;
            }
            draining_ = true;
            // A null packet tells the decoder that no more input comes. It then gives out the
            // frames it held back, and after them AVERROR_EOF, which ends the loop above.
            avcodec_send_packet(decoder_, nullptr);
            continue;
        }
        if (packet_->stream_index == video_->index) {
            // The receive above has just said EAGAIN, so the decoder has room for this packet and
            // no retry is needed.
            const int sent = avcodec_send_packet(decoder_, packet_);
            av_packet_unref(packet_);
            // A damaged packet is skipped, as players do; a stream that loses
            // frames that way is caught against its frame count at the end.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                error = "cannot decode " + url_ + ": " + AvErrorText(sent);
                return Status::kError;
            }
        } else if (audioSink_ && packet_->stream_index >= 0 &&
                   static_cast<std::size_t>(packet_->stream_index) < audioTrack_.size() &&
                   audioTrack_[static_cast<std::size_t>(packet_->stream_index)] >= 0) {
            // The sink sees the sound stream's number, not the file's index. The packet is
            // released right after the call, so a sink that keeps it needs its own reference.
            packet_->stream_index = audioTrack_[static_cast<std::size_t>(packet_->stream_index)];
            const bool ok = audioSink_(packet_, error);
            av_packet_unref(packet_);
            if (!ok) return Status::kError;
        } else {
            av_packet_unref(packet_);
        }
    }
}

}  // namespace dewarp
