// The viewer without its window: the video source's thread and one-slot
// queue on clips made here, and the keys' rules for views and mountings.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "image_io.h"
#include "scene.h"
#include "video_output.h"
#include "video_source.h"
#include "viewer.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Empties the directory before use, so files from an earlier run can't affect a test. Two callers
// with the same name would delete each other's files.
std::string Scratch(const std::string& name) {
    const fs::path dir = fs::path(VIEWER_SCRATCH) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// Flat grey frames, frame i at luma 16 + 16 i, chroma neutral.
std::string GreyClip(const std::string& name, int frames, int fps, AVPixelFormat format) {
    SetVideoLog(false);
    const std::string path = Scratch(name) + "/grey.mkv";
    dewarp::VideoFormat f;
    f.width = 64;
    f.height = 48;
    // One tick per frame, so the index given to WriteFrame serves as the timestamp: at 50 fps,
    // frame 5 is due at 0.1 s.
    f.timeBase = {1, fps};
    f.frameRate = {fps, 1};
    dewarp::EncoderSettings settings;
    settings.pixelFormat = format;
    // A low crf means little loss, which keeps the decoded greys close enough to tell frames 16
    // levels apart within the tests' tolerance of 3.
    settings.crf = 4;
    dewarp::VideoOutput out;
    std::string error;
    EXPECT_TRUE(out.Open(path, f, settings, {}, error)) << error;
    for (int i = 0; i < frames; ++i) {
        AVFrame* frame = out.NextFrame(error);
        EXPECT_NE(frame, nullptr) << error;
        // EXPECT_NE only records the failure, so the loop must stop itself before using a null
        // frame. ASSERT_NE can't be used in a function that returns a value.
        if (!frame) break;
        // 4:2:0 has half the chroma rows, 24 for a height of 48; 4:4:4 has all 48.
        const int chromaRows = format == AV_PIX_FMT_YUV444P ? f.height : f.height / 2;
        // Twelve frames reach luma 192. Index 15 would give 256, which wraps to 0 in a byte and
        // breaks the rising order the tests rely on.
        for (int y = 0; y < f.height; ++y)
            std::fill_n(frame->data[0] + y * frame->linesize[0], f.width, 16 + 16 * i);
        // Fills whole rows, padding included, so the chroma width needn't be worked out for each
        // format.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < chromaRows; ++y)
                std::fill_n(frame->data[p] + y * frame->linesize[p], frame->linesize[p], 128);
        EXPECT_TRUE(out.WriteFrame(i, error)) << error;
    }
    EXPECT_TRUE(out.Finish(error)) << error;
    return path;
}

// The frame's brightness at its middle: luma, or green of RGB.
int Level(const tagFrame& f) {
    const int x = f.width / 2, y = f.height / 2;
    const unsigned char* row = f.planes[0] + y * f.strides[0];
    return f.format == PIXEL_FORMAT_RGB24 ? row[3 * x + 1] : row[x];
}

// Wakes the test whenever the source says a frame landed.
struct Waker {
    std::mutex mutex;
    std::condition_variable woken;
    // Counts callbacks instead of holding a flag, so nobody has to reset it between waits.
    long long count = 0;
    std::function<void()> Callback() {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++count;
            woken.notify_all();
        };
    }
    // Returns after a callback that comes later than this call, or after the given time. A frame
    // that landed just before the call isn't noticed, so callers wait in short steps and ask the
    // source again each time. Comparing with seen also filters out spurious wakeups.
    void Wait(std::chrono::milliseconds most) {
        std::unique_lock<std::mutex> lock(mutex);
        const long long seen = count;
        woken.wait_for(lock, most, [&] { return count != seen; });
    }
};

struct ClipCase {
    AVPixelFormat encoded;
    ePixelFormat handedOver;  // the decoder's own planes, or RGB converted here
};

class VideoSourceClip : public ::testing::TestWithParam<ClipCase> {};

// Takes frames as fast as they come and looks for the end only when none is waiting. Frames may be
// dropped on a slow machine, so the test doesn't demand all twelve levels, only that the counters
// add up, the order holds and the last frame arrives.
TEST_P(VideoSourceClip, HandsOverEveryFrameInOrderThenEnds) {
    constexpr int kFrames = 12;
    // The pixel format's number in the name gives each parameter its own directory.
    const std::string clip =
        GreyClip("order-" + std::to_string(GetParam().encoded), kFrames, 50, GetParam().encoded);
    VideoSource source;
    std::string error;
    ASSERT_TRUE(source.Open(clip, 5, false, error)) << error;
    Waker waker;
    source.Start(waker.Callback());
    std::vector<int> levels;
    std::string message;
    // The clip lasts about a quarter of a second; the deadline turns a source that hangs into a
    // failed test.
    const auto end = Clock::now() + std::chrono::seconds(30);
    tagFrame f{};
    while (Clock::now() < end) {
        if (source.TakeNewest(f)) {
            EXPECT_EQ(f.format, GetParam().handedOver);
            EXPECT_EQ(f.width, 64);
            EXPECT_GE(f.strides[0], 64);
            levels.push_back(Level(f));
            continue;
        }
        if (source.Finished(message)) break;
        waker.Wait(std::chrono::milliseconds(100));
    }
    // A frame can land between the last empty TakeNewest and the Finished that ended the loop.
    if (source.TakeNewest(f)) levels.push_back(Level(f));  // the last, if it came with the end
    EXPECT_EQ(message, "end of video");
    const VideoSource::Counters c = source.counters();
    EXPECT_EQ(c.delivered, kFrames);
    // Each delivered frame was either taken here or replaced before it could be.
    EXPECT_EQ(static_cast<long long>(levels.size()) + c.dropped, c.delivered);
    ASSERT_FALSE(levels.empty());
    // Strictly rising levels rule out both reordering and a frame handed over twice.
    for (std::size_t i = 1; i < levels.size(); ++i) EXPECT_GT(levels[i], levels[i - 1]);
    // The last frame is the one shown at the end; RGB stretches 16..235.
    const int last = 16 + 16 * (kFrames - 1);
    // The last luma is 16 + 16 * 11 = 192. As full-range RGB it becomes 176 * 255 / 219 = 204 in
    // whole numbers.
    const int want = GetParam().handedOver == PIXEL_FORMAT_RGB24 ? (last - 16) * 255 / 219 : last;
    EXPECT_NEAR(levels.back(), want, 3);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoSourceClip,
                         ::testing::Values(ClipCase{AV_PIX_FMT_YUV420P, PIXEL_FORMAT_I420},
                                           ClipCase{AV_PIX_FMT_YUV444P, PIXEL_FORMAT_RGB24}));

TEST(VideoSource, AReaderThatFallsBehindGetsTheNewestFrame) {
    const std::string clip = GreyClip("behind", 12, 25, AV_PIX_FMT_YUV420P);
    VideoSource source;
    std::string error;
    ASSERT_TRUE(source.Open(clip, 5, false, error)) << error;
    Waker waker;
    source.Start(waker.Callback());
    tagFrame f{};
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!source.TakeNewest(f) && Clock::now() < end) waker.Wait(std::chrono::milliseconds(50));
    const int first = Level(f);
    // Read after the take, so a frame landing in between only adds to the drops expected below.
    const long long taken = source.counters().delivered;
    // Not reading while three more frames come: the slot keeps the newest.
    while (source.counters().delivered < taken + 3 && Clock::now() < end)
        waker.Wait(std::chrono::milliseconds(50));
    ASSERT_TRUE(source.TakeNewest(f));
    // Three deliveries into one slot with nobody reading replace at least two frames. If the first
    // frame taken was at 16, the one now held is at 64 or above, and the check asks for 61.
    EXPECT_GE(source.counters().dropped, 2);
    EXPECT_GE(Level(f), first + 3 * 16 - 3);
}

// At 4 fps a frame is due every 250 ms, so the 600 ms wait spans more than two of them and would
// expose a pause that lets frames through.
TEST(VideoSource, PauseHoldsTheFramesBackAndPlayGoesOn) {
    const std::string clip = GreyClip("pause", 12, 4, AV_PIX_FMT_YUV420P);  // 3 s
    VideoSource source;
    std::string error;
    ASSERT_TRUE(source.Open(clip, 5, false, error)) << error;
    Waker waker;
    source.Start(waker.Callback());
    tagFrame f{};
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!source.TakeNewest(f) && Clock::now() < end) waker.Wait(std::chrono::milliseconds(50));
    source.SetPaused(true);
    // Pause first, then empty the slot, then read the counter: in another order a frame already on
    // its way could look like one delivered during the pause.
    source.TakeNewest(f);  // one may have landed before the pause
    const long long delivered = source.counters().delivered;
    waker.Wait(std::chrono::milliseconds(600));  // more than a frame's time
    EXPECT_FALSE(source.TakeNewest(f));
    EXPECT_EQ(source.counters().delivered, delivered);
    source.SetPaused(false);
    bool more = false;
    // The assignment inside the condition keeps the result, so more stays true once a frame has
    // come, and false if the deadline ends the loop.
    while (!(more = source.TakeNewest(f)) && Clock::now() < end)
        waker.Wait(std::chrono::milliseconds(50));
    EXPECT_TRUE(more);
    // Destroyed mid-video: the thread ends without waiting for the clip.
}

// ---------------------------------------------------------------- keys

struct Started {
    Viewer view;
    dewarp::Picture room;
    explicit Started(ePosition position, eView start) {
        Options o;
        o.position = position;
        o.view = start;
        std::string error;
        EXPECT_TRUE(view.Start(o, error)) << error;
        EXPECT_TRUE(view.Resize(320, 240, error)) << error;
        room = dewarp::RenderRoom(position, 320, 240);
        tagFrame f{};
        f.width = room.width;
        f.height = room.height;
        f.format = PIXEL_FORMAT_RGB24;
        f.planes[0] = room.pixels.data();
        f.strides[0] = room.width * 3;
        EXPECT_TRUE(view.SetInput(f, error)) << error;
    }
};

// The refusal has to name the mounting and leave the current view alone. The final Render shows
// that the accepted view can be drawn, not merely selected.
TEST(ViewerKeys, AViewTheMountingDoesNotShowIsRefusedAndTheViewStays) {
    Started s(POSITION_WALL, VIEW_SINGLE_PANORAMA);
    std::string message;
    EXPECT_FALSE(s.view.SelectView(VIEW_QUAD, message));
    EXPECT_NE(message.find("wall"), std::string::npos) << message;
    EXPECT_EQ(s.view.view(), VIEW_SINGLE_PANORAMA);
    EXPECT_TRUE(s.view.SelectView(VIEW_PANORAMA_3RECT, message)) << message;
    EXPECT_EQ(s.view.view(), VIEW_PANORAMA_3RECT);
    std::string error;
    EXPECT_TRUE(s.view.Render(error)) << error;
}

// Goes once round the mountings. The floor keeps quad, the wall can't show it and falls to the
// single panorama, and the ceiling comes back with quad, which is also its default.
TEST(ViewerKeys, TheNextMountingKeepsTheViewWhereItShows) {
    Started s(POSITION_CEILING, VIEW_QUAD);
    const struct {
        ePosition position;
        eView view;
    } steps[] = {{POSITION_FLOOR, VIEW_QUAD},
                 {POSITION_WALL, VIEW_SINGLE_PANORAMA},
                 {POSITION_CEILING, VIEW_QUAD}};
    for (const auto& step : steps) {
        std::string message;
        EXPECT_TRUE(s.view.NextPosition(message)) << message;
        EXPECT_EQ(s.view.position(), step.position);
        EXPECT_EQ(s.view.view(), step.view);
        std::string error;
        EXPECT_TRUE(s.view.Render(error)) << error;
    }
}

TEST(ViewerKeys, AViewLeftAndTakenAgainShowsWhatItShowed) {
    // Through the views laid over another's cameras (360-8rect over quad,
    // panorama-3rect over panorama-2rect) and back.
    const struct {
        ePosition position;
        eView view, other;
    } cases[] = {{POSITION_CEILING, VIEW_QUAD, VIEW_360_8RECT},
                 {POSITION_CEILING, VIEW_360_8RECT, VIEW_QUAD},
                 {POSITION_WALL, VIEW_PANORAMA_2RECT, VIEW_PANORAMA_3RECT}};
    for (const auto& c : cases) {
        Started s(c.position, c.view);
        std::string error, message;
        ASSERT_TRUE(s.view.Render(error)) << error;
        // A copy, because the picture shown changes with the renders that follow.
        const std::vector<std::uint8_t> before = s.view.Shown().pixels;
        ASSERT_TRUE(s.view.SelectView(c.other, message)) << message;
        ASSERT_TRUE(s.view.Render(error)) << error;
        // Without this check the final comparison could pass merely because switching views
        // changed nothing.
        EXPECT_NE(s.view.Shown().pixels, before) << ViewName(c.other);
        ASSERT_TRUE(s.view.SelectView(c.view, message)) << message;
        ASSERT_TRUE(s.view.Render(error)) << error;
        EXPECT_EQ(s.view.Shown().pixels, before)
            << ViewName(c.view) << " after " << ViewName(c.other);
    }
}

TEST(ViewerKeys, ScreenshotsTakeTheNextFreeNameAndHoldWhatIsShown) {
    Started s(POSITION_CEILING, VIEW_360_3RECT);
    std::string error, first, second;
    ASSERT_TRUE(s.view.Render(error)) << error;
    // The numbering expected below starts at 0001 only because Scratch hands back an empty
    // directory.
    const std::string dir = Scratch("screenshots");
    ASSERT_TRUE(s.view.Screenshot(dir, first, error)) << error;
    ASSERT_TRUE(s.view.Screenshot(dir, second, error)) << error;
    EXPECT_EQ(first, dir + "/dewarp-view-0001.png");
    EXPECT_EQ(second, dir + "/dewarp-view-0002.png");
    dewarp::Picture back;
    ASSERT_TRUE(dewarp::ReadPicture(second, back, error)) << error;
    const dewarp::Picture& shown = s.view.Shown();
    // Equal sizes are asserted first, since the loop reads both pictures at the coordinates of the
    // one read back.
    ASSERT_EQ(back.width, shown.width);
    ASSERT_EQ(back.height, shown.height);
    // Stops at the first difference, so a wrong picture gives one failure instead of one per
    // pixel.
    bool same = true;
    for (int y = 0; y < back.height && same; ++y)
        for (int x = 0; x < back.width && same; ++x)
            for (int c = 0; c < 3; ++c) same = same && back.At(x, y)[c] == shown.At(x, y)[c];
    EXPECT_TRUE(same);
}

}  // namespace
}  // namespace viewer
