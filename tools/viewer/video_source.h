// Video for the viewer: a decoding thread reads the input through FFmpeg's
// libraries at the video's own pace and leaves each frame in a one-slot
// queue; the render loop takes the newest whenever it is ready for one.
// A frame not taken before the next arrives is dropped, so a slow display
// skips frames instead of falling behind. Decoder frames are handed over by
// reference, planes and strides as the decoder made them.
#ifndef DEWARP_VIEW_VIDEO_SOURCE_H
#define DEWARP_VIEW_VIDEO_SOURCE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dewarping.h"

struct AVFrame;
struct SwsContext;

namespace dewarp {
class VideoInput;
}

namespace viewer {

// FFmpeg's own log on stderr (verbose), or nothing but what VideoSource
// reports itself.
void SetVideoLog(bool verbose);

class VideoSource {
public:
    VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;
    ~VideoSource();  // Stop()

    // Ends the decoding thread (a read in progress is cut short); no wake
    // call comes after it.
    void Stop();

    // Opens the input and its decoder (bounded by timeoutSeconds); the
    // thread starts with Start().
    bool Open(const std::string& url, double timeoutSeconds, bool loop, std::string& error);
    // Starts decoding; wake is called from the decoding thread whenever a
    // frame lands in the slot or the video ends.
    void Start(std::function<void()> wake);

    // The newest frame since the last call, described for the library; it
    // stays valid until the next successful call. False when none is new.
    bool TakeNewest(tagFrame& frame);

    // While paused the decoder holds its next frame; on play the clock
    // restarts from it.
    void SetPaused(bool paused);

    struct Counters {
        long long delivered = 0;  // frames put in the slot
        long long dropped = 0;    // of those, replaced before they were taken
    };
    Counters counters() const;
    // True once the video ended or failed; message says which.
    bool Finished(std::string& message) const;
    double frameRate() const { return fps_; }

private:
    void Run();
    // The frame as the library takes it: the decoder's own, or one converted
    // to RGB for formats the library does not read. Null on failure.
    AVFrame* LibraryFrame(AVFrame* decoded);
    bool Reopen(std::string& error);

    std::string url_;
    double timeout_ = 10;
    bool loop_ = false;
    double fps_ = 25;
    std::unique_ptr<dewarp::VideoInput> input_;
    SwsContext* sws_ = nullptr;
    AVFrame* converted_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    AVFrame* slot_ = nullptr;   // the newest frame, not yet taken
    AVFrame* shown_ = nullptr;  // the frame the render loop holds
    bool fresh_ = false;
    bool paused_ = false;
    bool finished_ = false;
    std::string message_;
    Counters counters_;
    std::atomic<bool> stop_{false};
    std::function<void()> wake_;
    std::thread thread_;
};

}  // namespace viewer

#endif
