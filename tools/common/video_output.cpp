// Encoding and muxing with libavcodec and libavformat. Timestamps are those
// of the input: each frame's pts is rescaled into the encoder's time base
// (the input's own where the container keeps timestamps and the encoder
// takes it, else one tick a frame at the input's frame rate) and the
// muxer's, and audio keeps its packets' timestamps, copied or re-encoded, so
// picture and sound stay together.
#include "video_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
}

#include "video_input.h"

namespace dewarp {
namespace {

// Names that are not plain files: URLs other than file:, devices.
bool IsPlainFile(const std::string& path) {
    const std::size_t colon = path.find("://");
    return colon == std::string::npos || path.rfind("file:", 0) == 0;
}

bool Named(const AVOutputFormat* f, const char* name) { return std::strcmp(f->name, name) == 0; }

// Tries the names in order and returns the first encoder this FFmpeg was built with, then whatever
// encoder it has for the fallback codec. Null when neither exists, or when the names fail and the
// fallback is AV_CODEC_ID_NONE, so callers must check.
const AVCodec* FirstEncoder(std::initializer_list<const char*> names, AVCodecID fallback) {
    for (const char* n : names) {
        if (const AVCodec* c = avcodec_find_encoder_by_name(n)) return c;
    }
    return fallback != AV_CODEC_ID_NONE ? avcodec_find_encoder(fallback) : nullptr;
}

// Containers whose packets carry no timestamps of their own, or (AVI) only
// a frame count: their encoder runs one tick a frame.
bool FrameClock(const AVOutputFormat* f) {
    // AVFMT_NOTIMESTAMPS covers the raw formats that declare it; the named muxers are added by
    // hand. Open() uses the answer to choose the encoder's time base.
    return (f->flags & AVFMT_NOTIMESTAMPS) || Named(f, "avi") || Named(f, "yuv4mpegpipe") ||
           Named(f, "mjpeg") || Named(f, "gif");
}

bool IsRgb(AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    // Palette and one- or two-component formats (grey, grey with alpha) count here too: Open()
    // uses this to decide whether a YUV matrix and range apply, and for those they do not. An
    // unknown format gives false.
    return d && ((d->flags & AV_PIX_FMT_FLAG_RGB) || (d->flags & AV_PIX_FMT_FLAG_PAL) ||
                 d->nb_components < 3);
}

AVPixelFormat ChoosePixelFormat(const AVCodec* codec) {
    const AVPixelFormat* formats = codec->pix_fmts;
    // JPEG gets the full-range format whatever the encoder lists, matching the full-range colours
    // Open() sets for it.
    if (codec->id == AV_CODEC_ID_MJPEG) return AV_PIX_FMT_YUVJ420P;
    // An encoder may publish no list at all, so null has to be handled before the loops below
    // dereference it.
    if (!formats) return AV_PIX_FMT_YUV420P;
    // One pass per preference, so the order of the encoder's own list does not matter: YUV420P
    // wins even if it is listed last, then NV12, then RGB24. An encoder with none of them gets the
    // first format it lists.
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_YUV420P) return *f;
    }
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_NV12) return *f;
    }
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_RGB24) return *f;
    }
    return formats[0];
}

// The audio encoder a container usually takes.
const AVCodec* DefaultAudioEncoder(const AVOutputFormat* f) {
    // The result can be null, or an encoder the container still refuses; OpenAudio() checks both
    // and then leaves the track out.
    if (Named(f, "webm") || Named(f, "ogg")) return FirstEncoder({"libopus"}, AV_CODEC_ID_OPUS);
    if (Named(f, "mp4") || Named(f, "mov") || Named(f, "mpegts") || Named(f, "matroska") ||
        Named(f, "ipod") || Named(f, "3gp") || Named(f, "flv") || Named(f, "adts")) {
        // FFmpeg's built-in encoder is asked for first, libfdk_aac second, and any other AAC
        // encoder last.
        return FirstEncoder({"aac", "libfdk_aac"}, AV_CODEC_ID_AAC);
    }
    return f->audio_codec != AV_CODEC_ID_NONE ? avcodec_find_encoder(f->audio_codec) : nullptr;
}

// Whether the container takes the codec. MPEG-TS answers "don't know" for
// every codec: these are the ones it carries.
bool ContainerHolds(const AVOutputFormat* f, AVCodecID id) {
    // The query has three outcomes: 1 for yes, 0 for no, and a negative value when the muxer has
    // no information. Only the negative case goes on to the list below.
    const int q = avformat_query_codec(f, id, FF_COMPLIANCE_NORMAL);
    if (q >= 0) return q == 1;
    if (Named(f, "mpegts")) {
        switch (id) {
            case AV_CODEC_ID_MP2:
            case AV_CODEC_ID_MP3:
            case AV_CODEC_ID_AAC:
            case AV_CODEC_ID_AAC_LATM:
            case AV_CODEC_ID_AC3:
            case AV_CODEC_ID_EAC3:
            case AV_CODEC_ID_DTS:
            case AV_CODEC_ID_TRUEHD:
            case AV_CODEC_ID_OPUS:
            case AV_CODEC_ID_S302M:
                return true;
            default:
                return false;
        }
    }
    return true;  // the muxer says when it writes the header
}

}  // namespace

// Picks an encoder by container, with a weaker codec as second choice where the preferred one is
// not built in. Null means nothing suitable exists, which Open() reports as an error suggesting
// --codec.
const AVCodec* DefaultVideoEncoder(const AVOutputFormat* f, const std::string& path) {
    if (Named(f, "mp4") || Named(f, "mov") || Named(f, "matroska") || Named(f, "mpegts") ||
        Named(f, "ipod") || Named(f, "3gp") || Named(f, "flv") || Named(f, "h264")) {
        const AVCodec* c = FirstEncoder({"libx264"}, AV_CODEC_ID_H264);
        // Without any H.264 encoder these containers fall back to MPEG-4 part 2; Open() still asks
        // whether the container can hold the result.
        return c ? c : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    }
    if (Named(f, "webm")) {
        const AVCodec* c = FirstEncoder({"libvpx-vp9"}, AV_CODEC_ID_VP9);
        return c ? c : FirstEncoder({"libvpx"}, AV_CODEC_ID_VP8);
    }
    if (Named(f, "avi") || Named(f, "mjpeg") || Named(f, "mpjpeg")) {
        return avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    }
    if (Named(f, "yuv4mpegpipe")) {
        // Raw frames; this muxer takes them as the decoded frames themselves
        // (FFmpeg's y4m writer refuses the rawvideo encoder before 6.0).
        const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_WRAPPED_AVFRAME);
        return c ? c : avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    }
    if (Named(f, "rawvideo")) return avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    if (Named(f, "gif")) return avcodec_find_encoder(AV_CODEC_ID_GIF);
    // Image sequences by their pictures' type; anything else as FFmpeg has it.
    const AVCodecID id = av_guess_codec(f, nullptr, path.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    if (id == AV_CODEC_ID_H264) return FirstEncoder({"libx264"}, id);
    return id != AV_CODEC_ID_NONE ? avcodec_find_encoder(id) : nullptr;
}

// Builds the hidden sibling name: out/clip.mp4 becomes out/.clip.dewarp-partial.mp4, and a name
// without an extension, clip, becomes .clip.dewarp-partial. Staying in the same directory keeps
// the final rename within one file system, where it replaces the target in one step.
std::string PartialPath(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    // A dot in first place marks a hidden file, not an extension, so such a name is kept whole and
    // the suffix goes at the end.
    if (dot == std::string::npos || dot == 0) return dir + "." + base + ".dewarp-partial";
    return dir + "." + base.substr(0, dot) + ".dewarp-partial" + base.substr(dot);
}

// One audio track of the output: copied, or decoded, resampled into the
// encoder's format and encoded again; null stream when it is dropped.
struct VideoOutput::AudioTrack {
    // Belongs to the format context, so the destructor below leaves it alone. Null marks a dropped
    // track, whose entry stays in the list to keep the indices right.
    AVStream* stream = nullptr;
    // Time base of the incoming packets; copying and the first decoded timestamp both rescale from
    // it.
    AVRational inTimeBase{1, 48000};
    std::string inCodec;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    long long nextPts = AV_NOPTS_VALUE;  // of the next samples, in 1 / sample rate
    // Frees whatever was set up, so OpenAudio() can return at any failing step without cleaning
    // up: the members it did not reach are still null.
    ~AudioTrack() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&swr);
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
    }
};

// Defined here and not inline because the list of audio tracks holds unique_ptrs to AudioTrack,
// which is only complete in this file.
VideoOutput::VideoOutput() = default;

// An output that was not finished is thrown away, partial file included. The tracks may be
// destroyed after the format context is gone because their destructor does not touch their stream
// pointers.
VideoOutput::~VideoOutput() {
    if (!finished_) Abandon();
    audio_.clear();
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
}

// Drops the output without writing a trailer. Every member it handles is reset, so the destructor
// can call it again after a failed Open() with no effect.
void VideoOutput::Abandon() {
    if (format_) {
        // Muxers flagged AVFMT_NOFILE manage their own files, so pb is closed only for the others,
        // where Open() opened it.
        if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
        avformat_free_context(format_);
        format_ = nullptr;
    }
    // Removed while the lock is still held: if the descriptor were closed first, another run could
    // lock the same file and then lose it to this remove.
    if (!temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
    if (tempFd_ >= 0) close(tempFd_);
    tempFd_ = -1;
}

std::string VideoOutput::audioNote() const {
    std::string text;
    for (const std::string& n : notes_) text += (text.empty() ? "" : "; ") + n;
    return text;
}

// True as soon as one track is kept, whether it is copied or re-encoded.
bool VideoOutput::copiesAudio() const {
    for (const auto& t : audio_) {
        if (t->stream) return true;
    }
    return false;
}

// Describes what OpenAudio() decided, for example "2 audio tracks copied" or "audio track 1 aac
// copied, track 2 pcm_s16le re-encoded as aac". The per-track form appears only when something is
// re-encoded.
std::string VideoOutput::audioSummary() const {
    int copied = 0, encoded = 0;
    for (const auto& t : audio_) {
        if (t->stream) ++(t->encoder ? encoded : copied);
    }
    // An empty list means there were no tracks to consider; a list with only null streams means
    // there were entries but none was kept.
    if (copied + encoded == 0) return audio_.empty() ? "no audio" : "no audio (dropped)";
    if (encoded == 0) {
        return copied == 1 ? "audio copied" : std::to_string(copied) + " audio tracks copied";
    }
    std::string text = "audio ";
    for (std::size_t i = 0; i < audio_.size(); ++i) {
        const AudioTrack& t = *audio_[i];
        text += (i ? ", " : "") + std::string("track ") + std::to_string(i + 1) + " ";
        if (!t.stream)
            text += "dropped";
        else if (t.encoder)
            text += t.inCodec + " re-encoded as " + t.encoder->codec->name;
        else
            text += t.inCodec + " copied";
    }
    return text;
}

// Appends one AudioTrack to audio_ for each entry of tracks_, in the same order and also for
// dropped ones, because WriteAudio() finds the track by that index. Open() calls it before the
// header is written, since the muxer must know its streams by then.
bool VideoOutput::OpenAudio(std::string& error) {
    const AVOutputFormat* of = format_->oformat;
    // Image sequences, raw video streams, GIF: no sound at all.
    const bool soundless = of->audio_codec == AV_CODEC_ID_NONE;
    int present = 0;
    // Entries without parameters stand for no track and are not counted.
    for (const AudioCopy& t : tracks_) present += t.parameters != nullptr;
    // A container without sound is an error only if sound was asked for explicitly; in automatic
    // mode the audio is left out with a note.
    if (soundless && present > 0 && audioSettings_.mode != AudioSettings::kNone) {
        if (audioSettings_.mode != AudioSettings::kAuto) {
            error = std::string("the ") + of->name + " container holds no sound: --audio none";
            return false;
        }
        notes_.push_back(std::string("the ") + of->name + " container holds no sound: " +
                         (present == 1 ? std::string("the audio is")
                                       : "the " + std::to_string(present) + " audio tracks are") +
                         " left out");
    }
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const AudioCopy& in = tracks_[i];
        auto track = std::make_unique<AudioTrack>();
        AudioTrack& t = *track;
        // Stored before it is set up, so that each early continue below still leaves an entry. The
        // reference t stays valid because the object lives on the heap and only its pointer moves.
        audio_.push_back(std::move(track));
        if (!in.parameters || audioSettings_.mode == AudioSettings::kNone || soundless) continue;
        const AVCodecID id = in.parameters->codec_id;
        t.inCodec = avcodec_get_name(id);
        t.inTimeBase = in.timeBase;
        const std::string which =
            tracks_.size() > 1 ? " (audio track " + std::to_string(i + 1) + ")" : "";
        const AVCodec* codec = nullptr;  // null: copy
        const bool holds = id != AV_CODEC_ID_NONE && ContainerHolds(of, id);
        // Leaves codec null when the packets can be copied and sets it when the track must be
        // re-encoded. An explicit choice that cannot be met fails; automatic mode copies where it
        // can, then tries the container's usual encoder, then drops the track.
        switch (audioSettings_.mode) {
            case AudioSettings::kCopy:
                if (!holds) {
                    error = std::string("the ") + of->name + " container cannot hold " + t.inCodec +
                            " audio" + which + ": --audio CODEC re-encodes it, --audio none drops it";
                    return false;
                }
                break;
            case AudioSettings::kEncode:
                codec = avcodec_find_encoder_by_name(audioSettings_.codec.c_str());
                // The user may give an encoder name or a codec name. "mp3" names a codec, not an
                // encoder, so it is looked up as a codec and yields whichever MP3 encoder this
                // FFmpeg has.
                if (!codec) {
                    if (const AVCodecDescriptor* d =
                            avcodec_descriptor_get_by_name(audioSettings_.codec.c_str()))
                        codec = avcodec_find_encoder(d->id);
                }
                if (!codec || codec->type != AVMEDIA_TYPE_AUDIO) {
                    error = "no audio encoder '" + audioSettings_.codec + "' in this FFmpeg";
                    return false;
                }
                if (!ContainerHolds(of, codec->id)) {
                    error = std::string("the ") + of->name + " container cannot hold " +
                            codec->name + " audio";
                    return false;
                }
                break;
            default:
                if (holds) break;
                codec = DefaultAudioEncoder(of);
                if (!codec || !ContainerHolds(of, codec->id)) {
                    notes_.push_back(std::string("the ") + of->name + " container holds no " +
                                     t.inCodec + " audio" + which + ": it is left out");
                    continue;
                }
                notes_.push_back("the " + t.inCodec + " audio" + which + " cannot go into " +
                                 of->name + ": re-encoded as " + codec->name);
                break;
        }
        t.stream = avformat_new_stream(format_, nullptr);
        if (!t.stream) {
            error = "out of memory";
            return false;
        }
        if (in.metadata) av_dict_copy(&t.stream->metadata, in.metadata, 0);
        t.stream->disposition = in.disposition;
        if (!codec) {
            avcodec_parameters_copy(t.stream->codecpar, in.parameters);
            // The tag was chosen for the input's container and may mean nothing in this one; 0
            // lets the muxer pick its own.
            t.stream->codecpar->codec_tag = 0;
            // Only a proposal: avformat_write_header() may change it, so WriteAudio() rescales to
            // the stream's value at that moment.
            t.stream->time_base = in.timeBase;
            continue;
        }
        // Decoded and encoded again.
        const AVCodec* dec = avcodec_find_decoder(id);
        t.decoder = dec ? avcodec_alloc_context3(dec) : nullptr;
        // The comma expression sets the packet time base after the parameters are copied but
        // before the decoder opens, so the decoder can derive its frame timestamps.
        if (!t.decoder || avcodec_parameters_to_context(t.decoder, in.parameters) < 0 ||
            (t.decoder->pkt_timebase = in.timeBase, avcodec_open2(t.decoder, dec, nullptr)) < 0) {
            error = "cannot decode the " + t.inCodec + " audio" + which + " to re-encode it";
            return false;
        }
        // Stored in the track at once, so that its destructor frees the context on any failure
        // below.
        AVCodecContext* e = t.encoder = avcodec_alloc_context3(codec);
        t.frame = av_frame_alloc();
        t.packet = av_packet_alloc();
        if (!e || !t.frame || !t.packet) {
            error = "out of memory";
            return false;
        }
        int rate = in.parameters->sample_rate > 0 ? in.parameters->sample_rate : 48000;
        if (const int* rates = codec->supported_samplerates) {
            // The input's rate, else the lowest above it, else the highest.
            int above = 0, highest = 0;
            bool same = false;
            for (const int* r = rates; *r; ++r) {
                same = same || *r == rate;
                if (*r > rate && (!above || *r < above)) above = *r;
                highest = std::max(highest, *r);
            }
            if (!same) rate = above ? above : highest;
        }
        e->sample_rate = rate;
        AVChannelLayout layout{};
        // An unspecified layout has only a channel count, so the standard layout for that count is
        // used, with at least one channel.
        if (in.parameters->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC &&
            in.parameters->ch_layout.nb_channels > 0) {
            av_channel_layout_copy(&layout, &in.parameters->ch_layout);
        } else {
            av_channel_layout_default(&layout, std::max(1, in.parameters->ch_layout.nb_channels));
        }
        // An exact match wins, then the first layout with the same number of channels, then the
        // encoder's first layout, in which case the resampler mixes up or down.
        if (const AVChannelLayout* layouts = codec->ch_layouts) {
            const AVChannelLayout* pick = nullptr;
            for (const AVChannelLayout* l = layouts; l->nb_channels; ++l) {
                if (!av_channel_layout_compare(l, &layout)) pick = l;
            }
            for (const AVChannelLayout* l = layouts; !pick && l->nb_channels; ++l) {
                if (l->nb_channels == layout.nb_channels) pick = l;
            }
            if (!pick) pick = layouts;
            av_channel_layout_uninit(&layout);
            av_channel_layout_copy(&layout, pick);
        }
        av_channel_layout_copy(&e->ch_layout, &layout);
        // A layout with a custom channel order owns allocated memory, hence real copies and an
        // uninit instead of plain assignment.
        av_channel_layout_uninit(&layout);
        // Starts from the encoder's first format and switches to the decoder's own where the
        // encoder lists it, which spares a sample format conversion.
        e->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
            if (*f == t.decoder->sample_fmt) e->sample_fmt = *f;
        }
        // One tick is one sample, which lets DrainAudio() advance the timestamp by simply adding
        // sample counts.
        e->time_base = {1, rate};
        e->bit_rate = 0;  // the encoder's own default
        // Such containers keep codec headers once in the file header instead of in the packets.
        // The flag must be set before the encoder opens.
        if (of->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int r = avcodec_open2(e, codec, nullptr);
        if (r < 0) {
            error = std::string("the ") + codec->name + " encoder refuses the " + t.inCodec +
                    " audio" + which + ": " + AvErrorText(r);
            return false;
        }
        // The size is only a start; the FIFO grows when more samples are written.
        t.fifo = av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels,
                                     std::max(e->frame_size, 1024));
        if (!t.fifo) {
            error = "out of memory";
            return false;
        }
        // Must follow avcodec_open2(), which settles the frame size and produces the codec headers
        // that the stream has to carry.
        avcodec_parameters_from_context(t.stream->codecpar, e);
        t.stream->time_base = e->time_base;
    }
    return true;
}

bool VideoOutput::OpenTemporary(std::string& error) {
    // A hidden name beside the target, renamed by Finish(), locked while
    // this run writes it: an unlocked one was left by a run that was killed.
    temp_ = PartialPath(path_);
    // The mask can only be read by setting it, so it is set and put straight back. It is needed
    // for the fchmod below.
    const mode_t mask = umask(0);
    umask(mask);
    // There is no O_TRUNC because the file may belong to a run still writing it, and nothing may
    // be erased before the lock is held. O_NOFOLLOW refuses a symbolic link, and O_CLOEXEC keeps
    // the descriptor, and with it the lock, out of programs this process starts.
    int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        error = temp_ + ": " + std::strerror(errno);
        temp_.clear();
        return false;
    }
    // LOCK_NB makes a held lock fail at once instead of waiting for the other run to end.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        error = "another dewarp is writing it (" + temp_ + " is in use)";
        // Forgets the name so that Abandon(), which Open() calls on failure, does not delete the
        // other run's file.
        temp_.clear();
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        notes_.push_back("removed " + temp_ + ", the partial output of an earlier run");
        if (ftruncate(fd, 0) != 0) {
        }
        // The mode passed to open() counts only when the file is created, so a leftover gets the
        // mode a new file would have: with a mask of 022 that is 0644.
        fchmod(fd, 0666 & ~mask);
    }
    // Kept open just to hold the lock; the data goes through the handle avio_open() creates.
    tempFd_ = fd;
    return true;
}

// Chooses the container from the name, then the encoder, its settings, the streams, the file and
// finally the header. The order matters: the encoder must be open before its parameters reach the
// stream, and all streams must exist before the header. Any failure goes through fail(), which
// removes what was begun.
bool VideoOutput::Open(const std::string& path, const VideoFormat& f,
                       const EncoderSettings& settings, const AudioCopy& audio,
                       std::string& error) {
    path_ = path;
    auto fail = [&](const std::string& why) {
        error = "cannot write " + path + ": " + why;
        Abandon();
        return false;
    };
    int r = avformat_alloc_output_context2(&format_, nullptr, nullptr, path.c_str());
    if (r < 0 || !format_) {
        format_ = nullptr;
        return fail("no container format for this name (try .mp4 or .mkv)");
    }
    const AVOutputFormat* of = format_->oformat;
    const AVCodec* codec = settings.codec.empty()
                               ? DefaultVideoEncoder(of, path)
                               : avcodec_find_encoder_by_name(settings.codec.c_str());
    // As with audio, a codec name such as h264 is accepted where no encoder bears that name.
    if (!codec && !settings.codec.empty()) {
        if (const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(settings.codec.c_str()))
            codec = avcodec_find_encoder(d->id);
    }
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
        return fail(settings.codec.empty()
                        ? std::string("no video encoder for the ") + of->name +
                              " container in this FFmpeg (--codec names one)"
                        : "no video encoder '" + settings.codec + "' in this FFmpeg");
    }
    // Only a definite no is refused here. A negative answer means the muxer cannot tell, and the
    // decision is left to writing the header.
    if (avformat_query_codec(of, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
        return fail(std::string("the ") + of->name + " container cannot hold " + codec->name +
                    " video");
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
    // The input's time base keeps every timestamp exact where the container
    // keeps timestamps; MPEG-4 part 2 and its kin take a denominator of at
    // most 16 bits, and AVI, raw streams and the like count frames: those
    // get the frame rate.
    inTimeBase_ = f.timeBase;
    // A time base of 1/12800 is kept, while 1/90000 exceeds the limit and at 25 fps becomes 1/25.
    // The limit is applied whatever the codec. WriteFrame() converts from inTimeBase_ to the value
    // chosen here.
    encoder_->time_base = f.timeBase.den <= 65535 && !FrameClock(of) ? f.timeBase
                                                                      : av_inv_q(f.frameRate);
    if (codec->id == AV_CODEC_ID_MJPEG || encoder_->pix_fmt == AV_PIX_FMT_YUVJ420P) {
        // JPEG's own colours: BT.601, full range.
        encoder_->colorspace = AVCOL_SPC_BT470BG;
        // The encoder is told the range the pixels are meant to have, and the same values reach
        // the stream's parameters later.
        encoder_->color_range = AVCOL_RANGE_JPEG;
    } else if (!IsRgb(encoder_->pix_fmt)) {
        // RGB, palette and grey formats skip this, since a YUV matrix would describe them wrongly.
        encoder_->colorspace = f.colorSpace;
        encoder_->color_range = f.colorRange;
    }
    encoder_->color_primaries = f.colorPrimaries;
    encoder_->color_trc = f.colorTransfer;
    encoder_->thread_count = 0;
    if (of->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Asks the encoder itself whether it has a constant-quality option, so no list of encoder
    // names is needed.
    const bool hasCrf = av_opt_find(encoder_->priv_data, "crf", nullptr, 0, 0) != nullptr;
    const bool lossless = codec->id == AV_CODEC_ID_PNG || codec->id == AV_CODEC_ID_RAWVIDEO ||
                          codec->id == AV_CODEC_ID_GIF || codec->id == AV_CODEC_ID_WRAPPED_AVFRAME;
    // Four outcomes: a crf where the option exists, a fixed quantiser where it does not, a VP9
    // default, or nothing, which leaves the encoder's defaults. The last covers the lossless
    // codecs, a bit rate given alone, and encoders such as libx264 that already default to
    // constant quality.
    if (settings.crf && hasCrf) {
        av_opt_set_int(encoder_->priv_data, "crf", *settings.crf, 0);
        // libvpx takes its constant quality with a bit rate of 0.
        if (codec->id == AV_CODEC_ID_VP9 || codec->id == AV_CODEC_ID_VP8) encoder_->bit_rate = 0;
    } else if (!lossless && (settings.crf || (!settings.bitrate && !hasCrf))) {
        // A fixed quantiser where the encoder has no constant-quality mode;
        // without one MPEG-4 would fall to its 200 kbit/s default.
        encoder_->flags |= AV_CODEC_FLAG_QSCALE;
        // Quality is given in lambda units, 118 per quantiser step: the default of 3 becomes 354,
        // and a requested 5 becomes 590.
        encoder_->global_quality = FF_QP2LAMBDA * (settings.crf ? *settings.crf : 3);
    } else if (!settings.crf && !settings.bitrate && (codec->id == AV_CODEC_ID_VP9)) {
        // libvpx-vp9 without a target: constant quality, as FFmpeg's docs advise.
        av_opt_set_int(encoder_->priv_data, "crf", 32, 0);
        encoder_->bit_rate = 0;
    }
    // Comes last so that an explicit bit rate replaces the 0 set above when both a quality and a
    // rate are given.
    if (settings.bitrate) encoder_->bit_rate = *settings.bitrate;
    // An encoder without a preset option and a preset name it does not know both end here, since
    // setting the option fails in either case.
    if (!settings.preset.empty() &&
               av_opt_set(encoder_->priv_data, "preset", settings.preset.c_str(), 0) < 0) {
        return fail(std::string("the ") + codec->name + " encoder has no preset '" +
                    settings.preset + "'");
    }
    if (codec->id == AV_CODEC_ID_VP9) {
        // libvpx's default speed is far below a camera's frame rate.
        av_opt_set(encoder_->priv_data, "deadline", "good", 0);
        // The results are ignored, so a VP9 encoder that lacks these options opens all the same.
        av_opt_set_int(encoder_->priv_data, "cpu-used", 5, 0);
        av_opt_set_int(encoder_->priv_data, "row-mt", 1, 0);
    }
    r = avcodec_open2(encoder_, codec, nullptr);
    if (r < 0) {
        return fail(std::string("the ") + codec->name + " encoder refuses " +
                    std::to_string(f.width) + "x" + std::to_string(f.height) + " " +
                    av_get_pix_fmt_name(encoder_->pix_fmt) + ": " + AvErrorText(r));
    }
    videoOut_ = avformat_new_stream(format_, nullptr);
    if (!videoOut_) return fail("out of memory");
    // A proposal the muxer may overrule when the header is written; Encode() therefore reads the
    // stream's value anew for each packet.
    videoOut_->time_base = encoder_->time_base;
    videoOut_->avg_frame_rate = f.frameRate;
    videoOut_->r_frame_rate = f.frameRate;
    avcodec_parameters_from_context(videoOut_->codecpar, encoder_);

    // Appended behind any tracks already in tracks_, so its place there is the stream_index its
    // packets must carry.
    if (audio.parameters) tracks_.push_back(audio);
    std::string why;
    if (!OpenAudio(why)) return fail(why);

    // Muxers that open their own files, such as the image sequence writer, get neither a temporary
    // file nor a handle here.
    if (!(of->flags & AVFMT_NOFILE)) {
        std::string target = path;
        // Only plain files take the detour over a temporary name; a URL is opened directly, since
        // it cannot be renamed afterwards.
        if (IsPlainFile(path)) {
            if (!OpenTemporary(why)) return fail(why);
            target = temp_;
        }
        r = avio_open(&format_->pb, target.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return fail(AvErrorText(r));
    }
    // Needs every stream in place and, for most muxers, the open file. From here on the streams'
    // time bases are final.
    r = avformat_write_header(format_, nullptr);
    if (r < 0) return fail(AvErrorText(r));
    headerWritten_ = true;
    // The muxer may have chosen other time bases; the encoders' stay.
    return true;
}

// Hands out one reusable frame in the encoder's format and size, for the caller to fill and pass
// on with WriteFrame(pts, error). It remains owned by this object and must not be freed. Its
// buffers are allocated on the first call.
AVFrame* VideoOutput::NextFrame(std::string& error) {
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

// Unlike NextFrame(), each call returns a new frame that the caller owns and frees. Several can
// therefore be filled at the same time and later handed to the WriteFrame() that takes a frame.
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

bool VideoOutput::WriteFrame(long long pts, std::string& error) {
    return WriteFrame(frame_, pts, error);
}

// Sets the frame's pts and encodes it. The caller keeps the frame, as the encoder takes its own
// reference. Frames must arrive in display order.
bool VideoOutput::WriteFrame(AVFrame* frame, long long pts, std::string& error) {
    long long p = av_rescale_q(pts, inTimeBase_, encoder_->time_base);
    // A coarser encoder clock may merge two timestamps; keep them apart.
    if (havePts_ && p <= lastPts_) p = lastPts_ + 1;
    lastPts_ = p;
    havePts_ = true;
    frame->pts = p;
    return Encode(frame, error);
}

// Sends one frame, or null to flush, and writes every packet that is ready. Emptying the encoder
// each time is what lets the next send succeed without an EAGAIN case.
bool VideoOutput::Encode(AVFrame* frame, std::string& error) {
    int r = avcodec_send_frame(encoder_, frame);
    if (r < 0) {
        error = "cannot encode " + path_ + ": " + AvErrorText(r);
        return false;
    }
    for (;;) {
        r = avcodec_receive_packet(encoder_, packet_);
        // Both are normal ends: EAGAIN means the encoder wants more frames, EOF that a flush is
        // complete. One frame may yield no packet at all, since encoders look ahead.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            error = "cannot encode " + path_ + ": " + AvErrorText(r);
            return false;
        }
        // For example, a pts of 3 in 1/25 becomes 1536 if the muxer chose 1/12800.
        av_packet_rescale_ts(packet_, encoder_->time_base, videoOut_->time_base);
        packet_->stream_index = videoOut_->index;
        // The muxer takes over the packet's data and leaves packet_ blank for the next round. It
        // also holds packets back as needed to order video and audio by time.
        r = av_interleaved_write_frame(format_, packet_);
        if (r < 0) {
            error = "cannot write " + path_ + ": " + AvErrorText(r);
            return false;
        }
    }
}

// Takes a packet whose stream_index is the track's place in audio_, not an output stream number.
// The packet's data is used up on each path: dropped, decoded, or handed to the muxer.
bool VideoOutput::WriteAudio(AVPacket* packet, std::string& error) {
    const int index = packet->stream_index;
    AudioTrack* t = index >= 0 && static_cast<std::size_t>(index) < audio_.size()
                        ? audio_[static_cast<std::size_t>(index)].get()
                        : nullptr;
    if (!t || !t->stream) {
        av_packet_unref(packet);
        return true;
    }
    if (t->decoder) {
        int r = avcodec_send_packet(t->decoder, packet);
        av_packet_unref(packet);
        // A damaged packet is skipped rather than ending the whole run; other decoder errors stop
        // it.
        if (r < 0 && r != AVERROR_INVALIDDATA) {
            error = "cannot decode the audio of " + path_ + ": " + AvErrorText(r);
            return false;
        }
        return DrainAudio(*t, false, error);
    }
    // Copied packets keep their timing and change only the unit and the stream number.
    av_packet_rescale_ts(packet, t->inTimeBase, t->stream->time_base);
    packet->stream_index = t->stream->index;
    // The byte position refers to the input file and has no meaning in the output.
    packet->pos = -1;
    const int r = av_interleaved_write_frame(format_, packet);
    if (r < 0) {
        error = "cannot write the audio of " + path_ + ": " + AvErrorText(r);
        return false;
    }
    return true;
}

// Every frame the decoder holds into the FIFO, in the encoder's format, and
// every whole encoder frame out of it (at the end, the rest too).
bool VideoOutput::DrainAudio(AudioTrack& t, bool last, std::string& error) {
    AVCodecContext* e = t.encoder;
    auto failed = [&](const char* what, int r) {
        error = std::string("cannot ") + what + " the audio of " + path_ + ": " + AvErrorText(r);
        return false;
    };
    // A null packet tells the decoder that no more input comes, so it releases the frames it still
    // holds.
    if (last) avcodec_send_packet(t.decoder, nullptr);
    for (;;) {
        int r = avcodec_receive_frame(t.decoder, t.frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) return failed("decode", r);
        // Only the first frame's timestamp is taken; after that the clock counts samples. A start
        // at 500 in 1/1000 becomes 24000 at 48 kHz. Without any timestamp the track starts at 0.
        if (t.nextPts == AV_NOPTS_VALUE) {
            const long long ts = t.frame->best_effort_timestamp;
            t.nextPts = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, t.inTimeBase, e->time_base);
        }
        // Made from the first decoded frame, whose format, layout and rate are the real ones.
        if (!t.swr) {
            r = swr_alloc_set_opts2(&t.swr, &e->ch_layout, e->sample_fmt, e->sample_rate,
                                    &t.frame->ch_layout,
                                    static_cast<AVSampleFormat>(t.frame->format),
                                    t.frame->sample_rate, 0, nullptr);
            if (r < 0 || (r = swr_init(t.swr)) < 0) return failed("convert", r);
        }
        // An upper bound that includes samples the resampler kept from earlier calls; the real
        // number is what swr_convert() returns.
        const int room = swr_get_out_samples(t.swr, t.frame->nb_samples);
        uint8_t** data = nullptr;
        r = av_samples_alloc_array_and_samples(&data, nullptr, e->ch_layout.nb_channels,
                                               std::max(room, 1), e->sample_fmt, 0);
        if (r < 0) return failed("convert", r);
        const int got = swr_convert(t.swr, data, room,
                                    const_cast<const uint8_t**>(t.frame->extended_data),
                                    t.frame->nb_samples);
        if (got > 0) av_audio_fifo_write(t.fifo, reinterpret_cast<void**>(data), got);
        // Two allocations: data[0] is the block with all the samples, data the array of channel
        // pointers.
        av_freep(&data[0]);
        av_freep(&data);
        av_frame_unref(t.frame);
        // Tested only after the buffers and the frame are released, so the error path leaks
        // nothing.
        if (got < 0) return failed("convert", got);
    }
    if (last && t.swr) {  // what the resampler still holds
        const int room = swr_get_out_samples(t.swr, 0);
        if (room > 0) {
            uint8_t** data = nullptr;
            if (av_samples_alloc_array_and_samples(&data, nullptr, e->ch_layout.nb_channels, room,
                                                   e->sample_fmt, 0) >= 0) {
                // Null input flushes the samples the resampler delayed for its filter; without
                // this the track would end slightly early.
                const int got = swr_convert(t.swr, data, room, nullptr, 0);
                if (got > 0) av_audio_fifo_write(t.fifo, reinterpret_cast<void**>(data), got);
                av_freep(&data[0]);
                av_freep(&data);
            }
        }
    }
    const bool variable = e->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    // Encoders with a fixed frame size must get exactly that many samples; those that take any
    // size get 1024 at a time.
    const int size = e->frame_size > 0 && !variable ? e->frame_size : 1024;
    while (av_audio_fifo_size(t.fifo) >= size || (last && av_audio_fifo_size(t.fifo) > 0)) {
        const int n = std::min(size, av_audio_fifo_size(t.fifo));
        AVFrame* f = av_frame_alloc();
        if (!f) return failed("encode", AVERROR(ENOMEM));
        // A short last frame where the encoder takes one, else silence after it.
        const bool shortOk = variable || (e->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
        // With a size of 1024 and 300 samples left, the frame has 300 samples, or 1024 of which
        // the final 724 are silent.
        f->nb_samples = shortOk ? n : size;
        f->format = e->sample_fmt;
        f->sample_rate = e->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &e->ch_layout);
        int r = av_frame_get_buffer(f, 0);
        if (r >= 0) {
            // The whole frame is silenced before the samples are read in, so whatever lies beyond
            // n is already silence.
            av_samples_set_silence(f->extended_data, 0, f->nb_samples, e->ch_layout.nb_channels,
                                   e->sample_fmt);
            av_audio_fifo_read(t.fifo, reinterpret_cast<void**>(f->extended_data), n);
            f->pts = t.nextPts;
            t.nextPts += n;
        }
        // Encoding is skipped if the buffer could not be had. The frame is freed before either
        // failure is reported.
        const bool ok = r >= 0 && EncodeAudio(t, f, error);
        av_frame_free(&f);
        if (r < 0) return failed("encode", r);
        if (!ok) return false;
    }
    // At the end a null frame flushes the encoder, after the last samples have gone in.
    return !last || EncodeAudio(t, nullptr, error);
}

// The audio counterpart of Encode(): sends one frame, or null to flush, and writes all packets the
// encoder has ready.
bool VideoOutput::EncodeAudio(AudioTrack& t, AVFrame* frame, std::string& error) {
    int r = avcodec_send_frame(t.encoder, frame);
    // Flushing an encoder that is already flushed gives EOF, which is accepted; the same answer to
    // a real frame is an error.
    if (r < 0 && !(frame == nullptr && r == AVERROR_EOF)) {
        error = "cannot encode the audio of " + path_ + ": " + AvErrorText(r);
        return false;
    }
    for (;;) {
        r = avcodec_receive_packet(t.encoder, t.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            error = "cannot encode the audio of " + path_ + ": " + AvErrorText(r);
            return false;
        }
        av_packet_rescale_ts(t.packet, t.encoder->time_base, t.stream->time_base);
        t.packet->stream_index = t.stream->index;
        r = av_interleaved_write_frame(format_, t.packet);
        if (r < 0) {
            error = "cannot write the audio of " + path_ + ": " + AvErrorText(r);
            return false;
        }
    }
}

// Flushes video, then each re-encoded track, writes the trailer, closes the file and only then
// gives it its real name. On any failure finished_ stays false, so the destructor discards the
// partial output and an existing target is left as it was.
bool VideoOutput::Finish(std::string& error) {
    if (!Encode(nullptr, error)) return false;
    for (const auto& t : audio_) {
        if (t->stream && t->encoder && !DrainAudio(*t, true, error)) return false;
    }
    int r = av_write_trailer(format_);
    if (r < 0) {
        error = "cannot write " + path_ + ": " + AvErrorText(r);
        return false;
    }
    if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) {
        // Closing writes out what is still buffered, so a full disk may show only here. It has to
        // be checked before the rename puts the file in place.
        r = avio_closep(&format_->pb);
        if (r < 0) {
            error = "cannot write " + path_ + ": " + AvErrorText(r);
            return false;
        }
    }
    if (!temp_.empty()) {
        if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
            error = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        // The name is now gone; clearing it also keeps Abandon() from trying to remove it.
        temp_.clear();
    }
    // The lock is released after the rename, so no other run can take over the partial file before
    // it has its final name.
    if (tempFd_ >= 0) close(tempFd_);
    tempFd_ = -1;
    // Frees the streams as well, so no frame or audio packet may be written after this.
    avformat_free_context(format_);
    format_ = nullptr;
    finished_ = true;
    return true;
}

}  // namespace dewarp
