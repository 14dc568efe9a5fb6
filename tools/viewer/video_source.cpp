/*
 * Paces decoded video and hands it to another thread. Open must succeed before Start launches Run,
 * which reads a frame, converts it if the library cannot read it, waits until it is due and puts a
 * reference to it in slot_. TakeNewest moves that reference to shown_ and describes it for the
 * library. Once the thread runs, input_, sws_ and converted_ belong to it, while mutex_ guards the
 * slot, fresh_, paused_ and the counters; SetPaused and Stop end Run's waits through changed_.
 */
#include "video_source.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "library_format.h"
#include "video_input.h"

namespace viewer {
namespace {

using Clock = std::chrono::steady_clock;

// A frame later than this behind the clock restarts the clock from it: a
// stream that stalled, or a decoder slower than the video, plays on from
// where it is instead of rushing to catch up.
constexpr std::chrono::milliseconds kMaxLate{250};
// A timestamp that jumps further ahead than this (a cut in a stream, a loop)
// restarts the clock too.
constexpr std::chrono::seconds kMaxEarly{2};

bool IsYuv(ePixelFormat f) { return f == PIXEL_FORMAT_NV12 || f == PIXEL_FORMAT_I420; }

// NV12 and I420 store chroma at half size in both directions, so their frames pass only with even
// sides: 640x480 is used as it is, 641x480 goes through LibraryFrame's conversion.
bool Readable(const AVFrame* f) {
    ePixelFormat format{};
    bool full = false;
    return LibraryFormat(f->format, format, full) &&
           (!IsYuv(format) || (f->width % 2 == 0 && f->height % 2 == 0));
}

}  // namespace

void SetVideoLog(bool verbose) { av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET); }

VideoSource::VideoSource() : input_(std::make_unique<dewarp::VideoInput>()) {
    slot_ = av_frame_alloc();
    shown_ = av_frame_alloc();
}

// The thread must be joined before the frames and the scaler it works on are freed. The free calls
// accept null, so nothing needs checking when no conversion took place.
VideoSource::~VideoSource() {
    Stop();
    av_frame_free(&slot_);
    av_frame_free(&shown_);
    av_frame_free(&converted_);
    sws_freeContext(sws_);
}

void VideoSource::Stop() {
    {
        // stop_ is atomic, yet it is set under the mutex: otherwise Run could test it, miss the
        // notification and then sleep on.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool VideoSource::Open(const std::string& url, double timeoutSeconds, bool loop,
                       std::string& error) {
    url_ = url;
    timeout_ = timeoutSeconds;
    loop_ = loop;
    if (!slot_ || !shown_) {
        error = "out of memory";
        return false;
    }
    input_->SetAbortFlag(&stop_);
    if (!input_->Open(url, timeoutSeconds, error)) return false;
    const AVRational r = input_->frameRate();
    // Without a valid rate fps_ keeps its default of 25. A rate of 30000/1001 gives about 29.97.
    if (r.num > 0 && r.den > 0) fps_ = av_q2d(r);
    return true;
}

bool VideoSource::Reopen(std::string& error) {
    input_ = std::make_unique<dewarp::VideoInput>();
    input_->SetAbortFlag(&stop_);
    return input_->Open(url_, timeout_, error);
}

void VideoSource::Start(std::function<void()> wake) {
    wake_ = std::move(wake);
    thread_ = std::thread([this] { Run(); });
}

AVFrame* VideoSource::LibraryFrame(AVFrame* decoded) {
    if (Readable(decoded)) return decoded;
    // Anything else (4:2:2, 10-bit, odd-sized 4:2:0 ...) becomes RGB here.
    sws_ = sws_getCachedContext(
        sws_, decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format),
        decoded->width, decoded->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return nullptr;
    if (!converted_ || converted_->width != decoded->width ||
        converted_->height != decoded->height) {
        av_frame_free(&converted_);
        converted_ = av_frame_alloc();
        if (!converted_) return nullptr;
        converted_->format = AV_PIX_FMT_RGB24;
        converted_->width = decoded->width;
        converted_->height = decoded->height;
        if (av_frame_get_buffer(converted_, 0) < 0) return nullptr;
    }
    // The render loop may still hold the last conversion: write into a
    // buffer of our own.
    if (av_frame_make_writable(converted_) < 0) return nullptr;
    sws_scale(sws_, decoded->data, decoded->linesize, 0, decoded->height, converted_->data,
              converted_->linesize);
    // The RGB values use the full 0 to 255 range; TakeNewest reads this mark to report it.
    converted_->color_range = AVCOL_RANGE_JPEG;
    return converted_;
}

void VideoSource::Run() {
    Clock::time_point anchorWall{};
    double anchorSeconds = 0;
    bool anchored = false;
    long long index = 0;
    std::string error;
    // Records the ending under the mutex, then calls wake_ with it released, so the callback may
    // call Finished or TakeNewest without deadlock.
    auto finish = [&](const std::string& message) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
            message_ = message;
        }
        if (wake_) wake_();
    };
    for (;;) {
        AVFrame* decoded = nullptr;
        // The read happens without the mutex, so a slow input does not hold up TakeNewest or
        // SetPaused.
        const dewarp::VideoInput::Status status = input_->Next(decoded, error);
        if (stop_) return;
        if (status == dewarp::VideoInput::Status::kEnd) {
            // Loops only if a frame has arrived: an input that ends before its first frame would
            // otherwise be reopened endlessly.
            if (loop_ && index > 0) {
                if (!Reopen(error)) return finish(error);
                anchored = false;
                continue;
            }
            return finish("end of video");
        }
        if (status == dewarp::VideoInput::Status::kError) return finish(error);
        AVFrame* frame = LibraryFrame(decoded);
        if (!frame) return finish("cannot convert the decoder's frames");

        // When the frame is due: its timestamp on a clock started by the
        // first frame, or its number over the frame rate.
        const AVStream* stream = input_->videoStream();
        // At 25 frames a second, frame 50 falls at 2 s; with a time base of 1/90000, a timestamp
        // of 180000 also means 2 s.
        double seconds = static_cast<double>(index) / fps_;
        if (decoded->pts != AV_NOPTS_VALUE && stream->time_base.den > 0)
            seconds = static_cast<double>(decoded->pts) * av_q2d(stream->time_base);
        ++index;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !paused_ || stop_; });
        if (stop_) return;
        const Clock::time_point now = Clock::now();
        // With the anchor at 10.00 s, a frame stamped 10.04 s is due 40 ms after anchorWall.
        auto due = anchorWall + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(seconds - anchorSeconds));
        if (!anchored || due + kMaxLate < now || due > now + kMaxEarly) {
            anchorWall = now;
            anchorSeconds = seconds;
            anchored = true;
            due = now;
        }
        // Sleeps till then; a pause stops the clock and play restarts it here.
        while (!stop_ && Clock::now() < due) {
            // A spurious wake-up only sends the loop round again; after a pause, due becomes the
            // present and the loop ends.
            changed_.wait_until(lock, due);
            if (paused_) {
                changed_.wait(lock, [this] { return !paused_ || stop_; });
                anchorWall = Clock::now();
                anchorSeconds = seconds;
                due = anchorWall;
            }
        }
        if (stop_) return;
        if (fresh_) ++counters_.dropped;
        av_frame_unref(slot_);
        if (av_frame_ref(slot_, frame) < 0) {
            lock.unlock();
            return finish("out of memory");
        }
        fresh_ = true;
        ++counters_.delivered;
        lock.unlock();
        if (wake_) wake_();
    }
}

bool VideoSource::TakeNewest(tagFrame& out) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fresh_) return false;
        // Releasing shown_ is what ends the validity of the last tagFrame given out. The move
        // leaves slot_ empty, and the decoding thread does not touch shown_, so the rest runs
        // without the mutex.
        av_frame_unref(shown_);
        av_frame_move_ref(shown_, slot_);
        fresh_ = false;
    }
    ePixelFormat format{};
    bool full = false;
    LibraryFormat(shown_->format, format, full);
    tagFrame t{};
    t.width = shown_->width;
    t.height = shown_->height;
    t.format = format;
    for (int i = 0; i < 3; ++i) {
        t.planes[i] = shown_->data[i];
        t.strides[i] = shown_->linesize[i];
    }
    // Any colour space other than BT.709, unspecified included, is treated as BT.601.
    t.matrix = shown_->colorspace == AVCOL_SPC_BT709 ? COLOR_MATRIX_BT709 : COLOR_MATRIX_BT601;
    t.range =
        full || shown_->color_range == AVCOL_RANGE_JPEG ? COLOR_RANGE_FULL : COLOR_RANGE_LIMITED;
    out = t;
    return true;
}

void VideoSource::SetPaused(bool paused) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = paused;
    }
    changed_.notify_all();
}

VideoSource::Counters VideoSource::counters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

bool VideoSource::Finished(std::string& message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    message = message_;
    return finished_;
}

}  // namespace viewer
