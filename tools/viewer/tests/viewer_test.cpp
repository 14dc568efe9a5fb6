// The viewer without its window: the video source's thread and one-slot
// queue on clips made here, the keys' rules for views and mountings, the
// lens options, and the program where there is no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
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

// Deletes whatever the directory held before, so a file from an earlier run can't satisfy a check.
// Two callers that pass the same name share one directory, and the later call wipes what the
// earlier one wrote.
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
    // One tick of the time base is one frame, so the loop index can serve as the frame's time. At
    // 50 fps, frame 11 stands at tick 11, or 0.22 s.
    f.timeBase = {1, fps};
    f.frameRate = {fps, 1};
    dewarp::EncoderSettings settings;
    settings.pixelFormat = format;
    settings.crf = 4;
    dewarp::VideoOutput out;
    std::string error;
    EXPECT_TRUE(out.Open(path, f, settings, {}, error)) << error;
    for (int i = 0; i < frames; ++i) {
        // The frame comes from the output and is filled in place. WriteFrame() below is given no
        // frame, only its number, so each turn has to ask for the frame, fill it and write it in
        // that order.
        AVFrame* frame = out.NextFrame(error);
        EXPECT_NE(frame, nullptr) << error;
        // EXPECT_NE records the failure but does not leave the function, so the loop has to stop
        // here before the planes are touched through a null pointer.
        if (!frame) break;
        // In 4:2:0 the chroma planes have half the rows, 24 for the 48 of luma; in 4:4:4 they have
        // all 48. A format other than YUV444P is treated as 4:2:0.
        const int chromaRows = format == AV_PIX_FMT_YUV444P ? f.height : f.height / 2;
        // Rows are addressed through linesize because they may be padded beyond the 64 visible
        // bytes. The value has to fit a byte: 12 frames reach 16 + 16 * 11 = 192, while a frame 15
        // would be 256 and wrap to black.
        for (int y = 0; y < f.height; ++y)
            std::fill_n(frame->data[0] + y * frame->linesize[0], f.width, 16 + 16 * i);
        // Filling the full linesize, padding included, avoids working out the chroma width for
        // each format. Neutral chroma also makes R, G and B equal after conversion, which is why
        // Level() can read green alone.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < chromaRows; ++y)
                std::fill_n(frame->data[p] + y * frame->linesize[p], frame->linesize[p], 128);
        EXPECT_TRUE(out.WriteFrame(i, error)) << error;
    }
    // The clip is complete only after Finish(), so the path must not be opened before it. A
    // failure here is recorded and the path is still returned; the caller's own Open() check then
    // stops the test.
    EXPECT_TRUE(out.Finish(error)) << error;
    return path;
}

// The frame's brightness at its middle: luma, or green of RGB.
int Level(const tagFrame& f) {
    const int x = f.width / 2, y = f.height / 2;
    const unsigned char* row = f.planes[0] + y * f.strides[0];
    // RGB24 packs three bytes per pixel, so green of the middle column 32 is at byte 3 * 32 + 1 =
    // 97. For the other formats plane 0 is taken to be luma with one byte per pixel.
    return f.format == PIXEL_FORMAT_RGB24 ? row[3 * x + 1] : row[x];
}

// Wakes the test whenever the source says a frame landed.
struct Waker {
    std::mutex mutex;
    std::condition_variable woken;
    // Guarded by the mutex. It changes with each callback, which lets Wait() tell a real wake from
    // a spurious one.
    long long count = 0;
    std::function<void()> Callback() {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++count;
            woken.notify_all();
        };
    }
    // Returns on the next callback or after the given time, without saying which. A callback that
    // came before the call is not noticed, so callers look at the source again in a loop and keep
    // the wait short.
    void Wait(std::chrono::milliseconds most) {
        std::unique_lock<std::mutex> lock(mutex);
        // Read under the lock, so a callback either comes before this snapshot or changes the
        // count the predicate compares with it.
        const long long seen = count;
        woken.wait_for(lock, most, [&] { return count != seen; });
    }
};

struct ClipCase {
    AVPixelFormat encoded;
    ePixelFormat handedOver;  // the decoder's own planes, or RGB converted here
};

// Empty on purpose: it only ties the parameter type to the test below.
class VideoSourceClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(VideoSourceClip, HandsOverEveryFrameInOrderThenEnds) {
    constexpr int kFrames = 12;
    // The format's number goes into the directory name, so the two parameter cases do not wipe
    // each other's clip.
    const std::string clip =
        GreyClip("order-" + std::to_string(GetParam().encoded), kFrames, 50, GetParam().encoded);
    VideoSource source;
    std::string error;
    ASSERT_TRUE(source.Open(clip, 5, false, error)) << error;
    Waker waker;
    source.Start(waker.Callback());
    std::vector<int> levels;
    std::string message;
    // Bounds the loop, so a source that stalls fails the checks below instead of hanging the test.
    const auto end = Clock::now() + std::chrono::seconds(30);
    tagFrame f{};
    while (Clock::now() < end) {
        // The slot is tried before the end is asked about, and a successful take goes straight
        // round again. The source can therefore finish while a frame still waits, and that frame
        // is collected first.
        if (source.TakeNewest(f)) {
            EXPECT_EQ(f.format, GetParam().handedOver);
            EXPECT_EQ(f.width, 64);
            // A lower bound, because rows may be padded and RGB24 needs 192 bytes for the same 64
            // pixels.
            EXPECT_GE(f.strides[0], 64);
            levels.push_back(Level(f));
            continue;
        }
        if (source.Finished(message)) break;
        waker.Wait(std::chrono::milliseconds(100));
    }
    if (source.TakeNewest(f)) levels.push_back(Level(f));  // the last, if it came with the end
    EXPECT_EQ(message, "end of video");
    const VideoSource::Counters c = source.counters();
    EXPECT_EQ(c.delivered, kFrames);
    // A delivered frame is either taken here or replaced in the slot by a newer one, so the two
    // numbers must add up. On a slow machine that could be 9 taken and 3 dropped out of 12.
    EXPECT_EQ(static_cast<long long>(levels.size()) + c.dropped, c.delivered);
    ASSERT_FALSE(levels.empty());
    // Strictly rising levels rule out both a repeated frame and a swapped pair, while still
    // allowing the gaps that dropped frames leave. The step of 16 between frames is well above the
    // coding error.
    for (std::size_t i = 1; i < levels.size(); ++i) EXPECT_GT(levels[i], levels[i - 1]);
    // The last frame is the one shown at the end; RGB stretches 16..235.
    const int last = 16 + 16 * (kFrames - 1);
    // The last luma is 192. For RGB that becomes (192 - 16) * 255 / 219 = 204 in whole numbers;
    // the tolerance of 3 below covers this truncation and the loss from encoding.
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
    // The level of the frame taken first, whichever that was: on a slow start the slot may already
    // hold a later frame than frame 0.
    const int first = Level(f);
    // Sampled after the take, so it counts at least the frame just taken. Three more deliveries
    // then mean at least three newer frames.
    const long long taken = source.counters().delivered;
    // Not reading while three more frames come: the slot keeps the newest.
    while (source.counters().delivered < taken + 3 && Clock::now() < end)
        waker.Wait(std::chrono::milliseconds(50));
    ASSERT_TRUE(source.TakeNewest(f));
    // Three arrivals in a slot for one frame overwrite at least two that nobody took.
    EXPECT_GE(source.counters().dropped, 2);
    // At least three steps of 16 brighter, less 3 for coding error. If the first frame was at 16,
    // the one taken now must be at 61 or more.
    EXPECT_GE(Level(f), first + 3 * 16 - 3);
}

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
    source.TakeNewest(f);  // one may have landed before the pause
    // Read after the pause and after the slot was emptied, so the two checks that follow start
    // from a known state.
    const long long delivered = source.counters().delivered;
    // At 4 fps a frame is due every 250 ms, so 600 ms would bring two if the pause did not hold. A
    // callback ends the wait early, and the checks below then find the frame.
    waker.Wait(std::chrono::milliseconds(600));  // more than a frame's time
    EXPECT_FALSE(source.TakeNewest(f));
    EXPECT_EQ(source.counters().delivered, delivered);
    source.SetPaused(false);
    bool more = false;
    // The assignment inside the condition keeps the result of the last take, so `more` stays false
    // only when the deadline ends the loop.
    while (!(more = source.TakeNewest(f)) && Clock::now() < end)
        waker.Wait(std::chrono::milliseconds(50));
    EXPECT_TRUE(more);
    // Destroyed mid-video: the thread ends without waiting for the clip.
}

// ---------------------------------------------------------------- keys

struct Started {
    Viewer view;
    // A member rather than a local of the constructor, because the input frame points into its
    // pixels and the tests render after the constructor has returned.
    dewarp::Picture room;
    explicit Started(ePosition position, eView start) {
        Options o;
        o.position = position;
        o.view = start;
        std::string error;
        // A constructor can't use the ASSERT macros, which return from the function, so a failed
        // step is recorded and the remaining ones still run.
        EXPECT_TRUE(view.Start(o, error)) << error;
        EXPECT_TRUE(view.Resize(320, 240, error)) << error;
        room = dewarp::RenderRoom(position, 320, 240);
        tagFrame f{};
        f.width = room.width;
        f.height = room.height;
        f.format = PIXEL_FORMAT_RGB24;
        f.planes[0] = room.pixels.data();
        // The picture's rows follow each other without padding: 320 pixels of three bytes make
        // 960.
        f.strides[0] = room.width * 3;
        EXPECT_TRUE(view.SetInput(f, error)) << error;
    }
};

TEST(ViewerKeys, AViewTheMountingDoesNotShowIsRefusedAndTheViewStays) {
    Started s(POSITION_WALL, VIEW_SINGLE_PANORAMA);
    std::string message;
    // A refusal has to do two things: put the mounting's name in the message and leave the current
    // view selected. The switch to a view the wall does show follows, to see that the refusal left
    // the viewer usable.
    EXPECT_FALSE(s.view.SelectView(VIEW_QUAD, message));
    EXPECT_NE(message.find("wall"), std::string::npos) << message;
    EXPECT_EQ(s.view.view(), VIEW_SINGLE_PANORAMA);
    EXPECT_TRUE(s.view.SelectView(VIEW_PANORAMA_3RECT, message)) << message;
    EXPECT_EQ(s.view.view(), VIEW_PANORAMA_3RECT);
    std::string error;
    EXPECT_TRUE(s.view.Render(error)) << error;
}

TEST(ViewerKeys, TheNextMountingKeepsTheViewWhereItShows) {
    Started s(POSITION_CEILING, VIEW_QUAD);
    // Each row holds the state after one more NextPosition(), so the order matters. Quad survives
    // the step to the floor, gives way to the single panorama on the wall, and is expected back on
    // the ceiling.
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
        // A fresh viewer for each case, so cameras moved by one pair of views can't influence the
        // next.
        Started s(c.position, c.view);
        std::string error, message;
        ASSERT_TRUE(s.view.Render(error)) << error;
        // A copy, not a reference: Shown() is rendered again twice before the comparison.
        const std::vector<std::uint8_t> before = s.view.Shown().pixels;
        ASSERT_TRUE(s.view.SelectView(c.other, message)) << message;
        ASSERT_TRUE(s.view.Render(error)) << error;
        // Without this the test would pass even if SelectView() changed nothing, as the final
        // picture would trivially equal the first.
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
    // The directory starts empty, which is what makes 0001 the first free number.
    const std::string dir = Scratch("screenshots");
    ASSERT_TRUE(s.view.Screenshot(dir, first, error)) << error;
    // Nothing is rendered between the two calls, so the second must choose a new name for the same
    // picture instead of overwriting the first.
    ASSERT_TRUE(s.view.Screenshot(dir, second, error)) << error;
    EXPECT_EQ(first, dir + "/dewarp-view-0001.png");
    EXPECT_EQ(second, dir + "/dewarp-view-0002.png");
    dewarp::Picture back;
    // Reading back the second file checks both at once: that it was written under its own name and
    // that it holds the picture still shown. PNG is lossless, so exact equality can be asked for.
    ASSERT_TRUE(dewarp::ReadPicture(second, back, error)) << error;
    const dewarp::Picture& shown = s.view.Shown();
    ASSERT_EQ(back.width, shown.width);
    ASSERT_EQ(back.height, shown.height);
    // Stops at the first differing pixel and gives one failure for the picture instead of one for
    // each channel value.
    bool same = true;
    for (int y = 0; y < back.height && same; ++y)
        for (int x = 0; x < back.width && same; ++x)
            for (int c = 0; c < 3; ++c) same = same && back.At(x, y)[c] == shown.At(x, y)[c];
    EXPECT_TRUE(same);
}

// ---------------------------------------------------------------- lens options

// argv from one line of words.
struct Args {
    // Owns the characters that argv points into. A copied Args would have pointers into the
    // original's words.
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(const std::string& line) {
        // The program name comes first because argument 0 is not an option.
        std::istringstream in("dewarp-view " + line);
        // Splits at white space only and knows no quotes, so a value or a path with a blank in it
        // can't be passed this way.
        for (std::string w; in >> w;) words.push_back(w);
        // The pointers are taken in a second loop, once the vector has stopped growing. Growth
        // moves the strings, and a short string keeps its characters inside the object, so
        // pointers taken earlier would dangle.
        for (std::string& w : words) argv.push_back(w.data());
    }
    int argc() const { return static_cast<int>(argv.size()); }
};

TEST(ViewerOptions, LensOptionsAsTheDewarpCommandTakesThem) {
    const std::string dir = Scratch("lens-options");
    const std::string table = dir + "/table.txt";
    // The unnamed stream is closed at the end of this statement, so the table is on disk before
    // ParseOptions() reads it. The heading and the blank line are there to be skipped.
    std::ofstream(table) << "# angle radius\n30 0.3\n60 0.55\n\n95 0.8\n";
    {
        // Covers both ways to give a value: as the next word, and after an equals sign, here with
        // a negative number.
        Args a("--demo --lens polynomial,330,230.5,250,190,1.25 --lens-k 0.1,-0.02,0,0.5 "
               "--mount-tilt 12 --mount-roll=-5");
        Options o;
        std::string error;
        ASSERT_TRUE(ParseOptions(a.argc(), a.argv.data(), o, error)) << error;
        ASSERT_TRUE(o.lens.lens.has_value());
        const tagLens& l = *o.lens.lens;
        EXPECT_EQ(l.projection, LENS_PROJECTION_POLYNOMIAL);
        EXPECT_EQ(l.centerX, 330);
        EXPECT_EQ(l.centerY, 230.5);
        EXPECT_EQ(l.radius, 250);
        EXPECT_EQ(l.fieldOfView, 190);
        EXPECT_EQ(l.pixelFactor, 1.25);
        EXPECT_EQ(l.k[0], 0.1);
        EXPECT_EQ(l.k[1], -0.02);
        EXPECT_EQ(l.k[3], 0.5);
        ASSERT_TRUE(o.lens.mount.has_value());
        EXPECT_EQ(o.lens.mount->first, 12);
        EXPECT_EQ(o.lens.mount->second, -5);
    }
    {  // Table samples from a file, and on the line (which replaces them).
        Args a("--demo --lens table,319.5,239.5,240,190 --lens-table " + table);
        Options o;
        std::string error;
        ASSERT_TRUE(ParseOptions(a.argc(), a.argv.data(), o, error)) << error;
        // Three samples from five lines: the heading and the blank line do not count.
        ASSERT_EQ(o.lens.lens->tablePoints, 3);
        EXPECT_EQ(o.lens.lens->table[1].angle, 60);
        EXPECT_EQ(o.lens.lens->table[2].radius, 0.8);
        Args b("--demo --lens table,319.5,239.5,240,190 --lens-points 45:0.5,96:1");
        // Parses into the options that already hold the file's three samples. A count of 2
        // afterwards, not 5, shows that the new points were not appended.
        ASSERT_TRUE(ParseOptions(b.argc(), b.argv.data(), o, error)) << error;
        ASSERT_EQ(o.lens.lens->tablePoints, 2);
        EXPECT_EQ(o.lens.lens->table[1].angle, 96);
    }
    const struct {
        const char* args;
        const char* says;
    } refused[] = {
        {"--demo --lens fisheye,1,2,3,4", "bad value 'fisheye,1,2,3,4' for --lens"},
        {"--demo --lens equisolid,1,2,3", "for --lens: expected PROJECTION,CX,CY,RADIUS,FOV"},
        {"--demo --lens equisolid,1,2,x,180", "for --lens"},
        {"--demo --lens-k 0.1,0.2", "for --lens-k"},
        {"--demo --lens-k 0.1,0.2,0,0", "complete a --lens"},
        {"--demo --lens-points 30:0.3,60", "--lens-points"},
        {"--demo --lens-table /no/such/table.txt", "cannot read /no/such/table.txt"},
        {"--demo --mount-tilt up", "for --mount-tilt"},
        {"--demo --lens", "--lens needs a value"},
    };
    for (const auto& c : refused) {
        Args a(c.args);
        Options o;
        std::string error;
        EXPECT_FALSE(ParseOptions(a.argc(), a.argv.data(), o, error)) << c.args;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.args << ": " << error;
    }
}

TEST(ViewerOptions, ALensTheLibraryRefusesNamesTheFieldAndTheLimit) {
    // These pass the parser, since each is well formed, and are refused only by Start(). The
    // parser checks how an option is written; whether the lens values are possible is decided
    // later.
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--demo --lens orthographic,639.5,479.5,480,200", "(fieldOfView: "},
        {"--demo --lens equidistant,639.5,479.5,480,180,40", "(pixelFactor: "},
        {"--demo --lens equisolid,639.5,479.5,480,190 --mount-tilt 95", "(mount correction: "},
    };
    for (const auto& c : cases) {
        Args a(c.args);
        Options o;
        std::string error;
        ASSERT_TRUE(ParseOptions(a.argc(), a.argv.data(), o, error)) << c.args << ": " << error;
        Viewer view;
        EXPECT_FALSE(view.Start(o, error)) << c.args;
        EXPECT_NE(error.find("the lens is refused"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.args << ": " << error;
    }
    // A lens it takes renders another picture than the built-in model.
    auto render = [](const std::string& line) {
        Args a(line);
        Options o;
        std::string error;
        EXPECT_TRUE(ParseOptions(a.argc(), a.argv.data(), o, error)) << error;
        Viewer view;
        EXPECT_TRUE(view.Start(o, error)) << error;
        EXPECT_TRUE(view.Resize(320, 240, error)) << error;
        // The lens given below is centred at 319.5, 239.5, the middle of a 640x480 picture when
        // pixels are counted from 0 at their centres.
        dewarp::Picture room = dewarp::RenderRoom(POSITION_CEILING, 640, 480);
        tagFrame f{};
        f.width = room.width;
        f.height = room.height;
        f.format = PIXEL_FORMAT_RGB24;
        f.planes[0] = room.pixels.data();
        f.strides[0] = room.width * 3;
        EXPECT_TRUE(view.SetInput(f, error)) << error;
        EXPECT_TRUE(view.Render(error)) << error;
        // Returned by value, because the viewer that holds the picture ends with this call.
        return view.Shown().pixels;
    };
    EXPECT_NE(render("--demo"), render("--demo --lens equisolid,319.5,239.5,200,190"));
}

// ---------------------------------------------------------------- no display

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the viewer with no display whatever the machine has: DISPLAY,
// WAYLAND_DISPLAY and SDL_VIDEODRIVER removed, then `env` ("NAME=VALUE" or
// empty) set. Once it prints "ready" it is ended as a user's Ctrl-C or a
// kill ends it (SIGTERM, which SDL turns into a quit).
struct ViewerRun {
    int status = -1;  // exit status, or -1 when it did not exit by itself
    bool ready = false;
    std::string out, err;
};

ViewerRun RunViewer(const std::string& args, const std::string& env, const std::string& dir) {
    const std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
    fs::remove(outPath);  // the last run's "ready" is not this one's
    fs::remove(errPath);
    const pid_t pid = fork();
    if (pid == 0) {
        // From here to _exit() the code runs in the child, so the changes to its streams and
        // environment do not reach the test program.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        // Comes after the removals, so `env` can put SDL_VIDEODRIVER back. putenv() keeps the
        // pointer it is given instead of copying, hence the duplicate.
        if (!env.empty()) putenv(strdup(env.c_str()));
        // SDL's libraries keep allocations past SDL_Quit: no leak check.
        const char* asan = getenv("ASAN_OPTIONS");
        // Appended to the caller's own options instead of replacing them.
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        // The shell splits `args` into words, and its `exec` makes the viewer take over the
        // shell's process. The pid from fork() is then the viewer's own, so SIGTERM and the exit
        // status concern it and not a shell around it.
        execl("/bin/sh", "sh", "-c", ("exec " + std::string(VIEWER_PROGRAM) + " " + args).c_str(),
              static_cast<char*>(nullptr));
        // Reached only when the shell itself can't be started. _exit() skips the exit handlers and
        // buffered output inherited from the test program.
        _exit(127);
    }
    ViewerRun r;
    int status = 0;
    bool exited = false;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
        // The exit is looked at before the output. A run that prints "ready" and ends within one
        // poll therefore leaves `ready` false, and such callers have to search `out` instead.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        if (ReadText(outPath).find("ready") != std::string::npos) {
            r.ready = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Either the viewer is ready or the 30 s are over. The second waitpid() blocks, so the child
    // is reaped and its output complete before the files are read.
    if (!exited) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    // A viewer killed by the signal gives -1. Status 0 after SIGTERM thus means that it caught the
    // signal and left by its normal way out.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
}

TEST(ViewerProgram, WithoutADisplayItFailsUnlessAskedToRunOffscreen) {
    const std::string dir = Scratch("no-display");
    const struct {
        const char* args;
        const char* env;
        bool ready;  // else: exit status 1 with `says` on stderr
        const char* says;
    } cases[] = {
        {"--demo", "", false, "no display to open a window on"},
        {"--demo --size 320x240", "", false, "--offscreen runs without a window"},
        {"--demo --offscreen --size 320x240", "", true, ""},
        {"--demo --size 320x240", "SDL_VIDEODRIVER=offscreen", true, ""},
        {"--demo --offscreen --size 320x240 --lens equisolid,639.5,479.5,480,190 --mount-tilt 5",
         "", true, ""},
        {"--demo --offscreen --lens equidistant,639.5,479.5,480,180,40", "", false,
         "(pixelFactor: "},
    };
    for (const auto& c : cases) {
        const ViewerRun r = RunViewer(c.args, c.env, dir);
        EXPECT_EQ(r.ready, c.ready) << c.args << "; stderr: " << r.err;
        if (c.ready) {
            // The run was ended by SIGTERM, so 0 shows an orderly quit as well as a good start.
            EXPECT_EQ(r.status, 0) << c.args << "; stderr: " << r.err;
            EXPECT_NE(r.out.find("ready 320x240"), std::string::npos)
                << c.args << ": " << r.out;
        } else {
            EXPECT_EQ(r.status, 1) << c.args;
            // A refused run must not announce itself first: "ready" on stdout would mislead
            // whoever waits for it.
            EXPECT_EQ(r.out.find("ready"), std::string::npos) << c.args;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        }
    }
}

// A video of a still picture with detail in every plane (luma and both
// chroma planes vary across and down), so that a plane misplaced, flipped or
// read with the wrong stride changes the dewarped frame.
std::string PatternClip(const std::string& name, AVPixelFormat format) {
    SetVideoLog(false);
    const std::string path = Scratch(name) + "/pattern.mkv";
    dewarp::VideoFormat f;
    f.width = 320;
    f.height = 240;
    f.timeBase = {1, 25};
    f.frameRate = {25, 1};
    dewarp::EncoderSettings settings;
    settings.pixelFormat = format;
    settings.crf = 4;
    dewarp::VideoOutput out;
    std::string error;
    EXPECT_TRUE(out.Open(path, f, settings, {}, error)) << error;
    // All three frames are the same, so it does not matter which of them a run happens to show
    // first.
    for (int i = 0; i < 3; ++i) {
        AVFrame* frame = out.NextFrame(error);
        EXPECT_NE(frame, nullptr) << error;
        if (!frame) break;
        // The remainder keeps luma within 16 to 235. At x = 100, y = 10 it is 16 + 350 % 220 =
        // 146.
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                frame->data[0][y * frame->linesize[0] + x] =
                    static_cast<std::uint8_t>(16 + (x * 3 + y * 5) % 220);
        // Chroma is written at half size both ways, so this suits 4:2:0 formats only. The first
        // chroma plane runs from 64 to 223 across and the second from 64 to 183 down, so swapping
        // the two shows as well.
        for (int y = 0; y < f.height / 2; ++y)
            for (int x = 0; x < f.width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = static_cast<std::uint8_t>(64 + x);
                frame->data[2][y * frame->linesize[2] + x] = static_cast<std::uint8_t>(64 + y);
            }
        EXPECT_TRUE(out.WriteFrame(i, error)) << error;
    }
    EXPECT_TRUE(out.Finish(error)) << error;
    return path;
}

// The GL renderer offscreen: the first frame drawn by RenderGl() into
// the window's framebuffer (read back for --snapshot only) equals the CPU
// renderer's picture byte for byte, for views without an overview (the CPU
// renderer draws the rectangles' outlines over it with its own lines, the GL
// one with GL's), of several sizes, sampling and a lens, from the demo's RGB
// picture and from an I420 video. Skipped where no GL context can be had
// offscreen.
TEST(ViewerProgram, GlRendererShowsTheCpuRenderersBytes) {
    const std::string dir = Scratch("renderers");
    const std::string clip = PatternClip("renderers-clip", AV_PIX_FMT_YUV420P);
    const std::string kViews[] = {
        "--demo --view quad", "--demo --view double-panorama --size 400x200",
        "--demo --position wall --view panorama", "--demo --view single --size 333x251",
        "--demo --view quad --quality 0 --lens equisolid,639.5,479.5,480,190",
        // I420 frames from a video: three R8 textures, the library's YUV steps.
        clip + " --view quad", clip + " --position wall --view panorama --size 300x200"};
    for (const std::string& view : kViews) {
        // Index 0 is the CPU renderer's picture and index 1 the GL one's, in the order of the loop
        // below.
        dewarp::Picture shown[2];
        bool skipped = false;
        for (int gl = 0; gl < 2; ++gl) {
            const std::string snapshot = dir + (gl ? "/gl.png" : "/cpu.png");
            // Both the directory and the file names are reused for each view, so a snapshot left
            // by the previous one could otherwise be compared by mistake.
            fs::remove(snapshot);
            // The default size stands before the view's own options, so a view that wants another
            // size gives its --size after it.
            const std::string args = std::string("--offscreen --size 320x240 ") + view +
                                     " --renderer " + (gl ? "gl" : "cpu") + " --snapshot " +
                                     snapshot;
            const ViewerRun r = RunViewer(args, "", dir);
            // --snapshot quits after its frame: "ready" may come with the exit.
            const bool ready = r.out.find("ready ") != std::string::npos;
            // Only a GL run that never got ready and blames the GL renderer counts as skipped. Any
            // other failure, and any failure of the CPU run, goes on to the assertion below.
            if (gl && !ready && r.err.find("--renderer gl: ") != std::string::npos) {
                skipped = true;
                std::printf("no GL offscreen, not compared: %s", r.err.c_str());
                break;
            }
            ASSERT_TRUE(ready) << args << "; stderr: " << r.err;
            std::string error;
            ASSERT_TRUE(dewarp::ReadPicture(snapshot, shown[gl], error)) << args << ": " << error;
        }
        // Leaves the whole test, not just this view, since a missing context would stop the
        // remaining views too.
        if (skipped) GTEST_SKIP() << "no OpenGL ES 3 / OpenGL 3.3 context offscreen";
        // Equal dimensions and channels are asserted first, because the loop below uses the first
        // picture's byte count to index both.
        ASSERT_EQ(shown[0].width, shown[1].width) << view;
        ASSERT_EQ(shown[0].height, shown[1].height) << view;
        ASSERT_EQ(shown[0].channels, shown[1].channels) << view;
        // Counting the bytes that differ tells a rounding difference in a few places from a wholly
        // wrong picture when the test fails.
        std::size_t differ = 0;
        for (std::size_t i = 0; i < shown[0].pixels.size(); ++i)
            differ += shown[0].pixels[i] != shown[1].pixels[i];
        EXPECT_EQ(differ, 0u) << view;
    }
}

// The renderer asked for by name: a wrong name is refused at once.
TEST(ViewerProgram, RendererOptionTakesGlOrCpu) {
    Options o;
    std::string error;
    const char* cpu[] = {"dewarp-view", "--demo", "--renderer", "cpu"};
    ASSERT_TRUE(ParseOptions(4, const_cast<char**>(cpu), o, error)) << error;
    EXPECT_EQ(o.renderer, Renderer::kCpu);
    const char* gl[] = {"dewarp-view", "--demo", "--renderer=gl"};
    // Parses into the same options as before, so it also shows that a later choice replaces kCpu.
    ASSERT_TRUE(ParseOptions(3, const_cast<char**>(gl), o, error)) << error;
    EXPECT_EQ(o.renderer, Renderer::kGl);
    // A new object is needed to see the default, as `o` has been changed by the parses above.
    Options fresh;
    EXPECT_EQ(fresh.renderer, Renderer::kAuto);
    const char* bad[] = {"dewarp-view", "--demo", "--renderer", "vulkan"};
    EXPECT_FALSE(ParseOptions(4, const_cast<char**>(bad), o, error));
    EXPECT_NE(error.find("gl or cpu"), std::string::npos) << error;
}

}  // namespace
}  // namespace viewer
