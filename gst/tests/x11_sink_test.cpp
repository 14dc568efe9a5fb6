// The element behind a real X11 sink: ximagesink in a virtual X server
// (Xvfb), the wheel turned with xdotool over a rectangle of the view. In
// GStreamer 1.22 the X11 sinks send the wheel as presses of buttons 4 and 5,
// so this is the path a user's wheel takes there. The element is
// registered statically; coreelements, videotestsrc and ximagesink come
// from a folder of links the build makes (X11_PLUGINS). Labelled xvfb.
#include <fcntl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fisheyedewarp.h"
#include "ptz_text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAppName = "fisheyedewarp-x11-test";  // the sink's window title

template <typename F>
bool WaitFor(F done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// A shell command's standard output, or empty when it failed.
std::string Output(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        if (pclose(p) != 0) out.clear();
    }
    return out;
}

// One Xvfb for the program, on a display it picks itself (-displayfd).
class XServer : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execl(XVFB_PROGRAM, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string said;
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (said.find('\n') == std::string::npos && Clock::now() < end) {
            pollfd p = {fds[0], POLLIN, 0};
            char buffer[32];
            if (poll(&p, 1, 1000) != 1) continue;
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        announce_ = fds[0];
        ASSERT_NE(said.find('\n'), std::string::npos) << "Xvfb did not start";
        display_ = ":" + said.substr(0, said.find('\n'));
        setenv("DISPLAY", display_.c_str(), 1);
        g_set_application_name(kAppName);
        gst_init(nullptr, nullptr);
        ASSERT_TRUE(gst_fisheye_dewarp_register(nullptr));
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (announce_ >= 0) close(announce_);
    }

private:
    pid_t pid_ = -1;
    int announce_ = -1;
    std::string display_;
};
::testing::Environment* const kServer = ::testing::AddGlobalTestEnvironment(new XServer);

dewarp_host::PtzList Cameras(GstElement* dewarp) {
    gchar* text = nullptr;
    g_object_get(dewarp, "ptz", &text, nullptr);
    dewarp_host::PtzList list;
    if (!text || !dewarp_host::ParsePtz(text, list)) list.count = 0;
    g_free(text);
    return list;
}

TEST(X11Sink, WheelButtonsOverARectangleZoomIt) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "videotestsrc is-live=true pattern=ball ! "
        "video/x-raw,format=BGRx,width=640,height=480,framerate=30/1 ! "
        "fisheyedewarp name=dewarp view=360-3rect ! ximagesink name=sink sync=false",
        &error);
    ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    GstElement* dewarp = gst_bin_get_by_name(GST_BIN(pipeline), "dewarp");
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    // Frames flow once the element reports its cameras; the sink's window
    // carries the program's name.
    ASSERT_TRUE(WaitFor([&] { return Cameras(dewarp).count == 3; }, 30));
    std::string window;
    ASSERT_TRUE(WaitFor(
        [&] {
            window = Output(std::string(XDOTOOL_PROGRAM) + " search --name " + kAppName);
            window = window.substr(0, window.find('\n'));
            return !window.empty();
        },
        20))
        << "no ximagesink window on " << getenv("DISPLAY");

    // The bottom-left quarter is sub-view 1: notches up zoom it in, 12 per
    // doubling, notches down out again; the others stay.
    const dewarp_host::PtzList before = Cameras(dewarp);
    auto wheel = [&](int button, int times) {
        return std::system((std::string(XDOTOOL_PROGRAM) + " mousemove --window " + window +
                            " 160 360 click --repeat " + std::to_string(times) + " " +
                            std::to_string(button))
                               .c_str()) == 0;
    };
    auto zoomIs = [&](double steps) {
        return WaitFor(
            [&] {
                const dewarp_host::PtzList now = Cameras(dewarp);
                return now.count == 3 &&
                       std::fabs(now.entries[1].zoom -
                                 before.entries[1].zoom * std::pow(2.0, steps / 12)) < 1e-9;
            },
            20);
    };
    ASSERT_TRUE(wheel(4, 2));
    EXPECT_TRUE(zoomIs(2)) << "zoom " << Cameras(dewarp).entries[1].zoom << " from "
                           << before.entries[1].zoom;
    ASSERT_TRUE(wheel(5, 3));
    EXPECT_TRUE(zoomIs(-1)) << "zoom " << Cameras(dewarp).entries[1].zoom << " from "
                            << before.entries[1].zoom;
    const dewarp_host::PtzList after = Cameras(dewarp);
    EXPECT_EQ(after.entries[0].zoom, before.entries[0].zoom);
    EXPECT_EQ(after.entries[2].zoom, before.entries[2].zoom);

    // Nothing went wrong on the way.
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    EXPECT_EQ(m, nullptr);
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(dewarp);
    gst_object_unref(pipeline);
}

}  // namespace
