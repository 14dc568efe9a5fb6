// dewarp-view driven as a user drives it: a virtual X server (Xvfb) per test
// program, the viewer on a fisheye picture of the demo room in a window of a
// fixed size, the pointer and keys from xdotool, and what the window shows
// read back through the viewer's own screenshots (the s key). The oracles
// are the pictures themselves: a drag moves the dragged rectangle's picture
// with the pointer and leaves the others byte for byte; the wheel scales the
// picture about the pointer; a click on the overview brings what is there
// into the middle of the nearest rectangle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image_io.h"
#include "lens_file.h"
#include "picture.h"

namespace {

namespace fs = std::filesystem;
using dewarp::Picture;
using Clock = std::chrono::steady_clock;

constexpr int kW = 640, kH = 480;  // the window

// Each test program (ctest runs them side by side) works in a directory of
// its own, removed when every test passed.
fs::path ScratchRoot() { return fs::path(VIEWER_SCRATCH) / std::to_string(getpid()); }

class ScratchCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        if (!::testing::UnitTest::GetInstance()->Failed()) {
            std::error_code ignored;
            fs::remove_all(ScratchRoot(), ignored);
        }
    }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

std::string Scratch(const std::string& name) {
    const fs::path dir = ScratchRoot() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

int Shell(const std::string& command) {
    const int raw = std::system(("{ " + command + "; } >/dev/null 2>&1").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits up to `seconds` for `done`, polling.
template <typename F>
bool WaitFor(F done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// One virtual X server for the whole program; it picks a free display.
class XServer {
public:
    static XServer& Get() {
        static XServer server;
        return server;
    }
    bool ok() const { return !display_.empty(); }
    // What the server wrote, for the message of a failed test.
    static std::string LogPath() {
        static const std::string path =
            std::string(VIEWER_SCRATCH) + "/xvfb-" + std::to_string(getpid()) + ".log";
        return path;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (announce_ >= 0) close(announce_);
        if (claim_ >= 0) close(claim_);
    }

private:
    // The display number is ours alone: a free one in a range X servers
    // rarely use, claimed by a lock that this program holds until it ends
    // (ctest runs the test programs side by side). The server runs without
    // the lock files in /tmp, which others on a shared machine may remove.
    static constexpr int kFirstDisplay = 700, kDisplays = 100;

    XServer() {
        fs::create_directories(VIEWER_SCRATCH);
        for (int n = kFirstDisplay; n < kFirstDisplay + kDisplays && display_.empty(); ++n) {
            const std::string lock =
                std::string(VIEWER_SCRATCH) + "/display-" + std::to_string(n) + ".lock";
            const int fd = open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) != 0 ||
                fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                close(fd);
                continue;
            }
            claim_ = fd;
            if (!Start(n)) {
                close(claim_);
                claim_ = -1;
            }
        }
    }

    // Starts Xvfb on display n; true once it accepts clients.
    bool Start(int n) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        const std::string display = ":" + std::to_string(n);
        const std::string log = LogPath();
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDERR_FILENO);
            dup2(out, STDOUT_FILENO);
            execl(XVFB_PROGRAM, "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolock",
                  "-screen", "0", "1024x768x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // The server writes its number, then a newline, once it accepts
        // clients; a write it cannot make ends it, so the pipe stays open
        // while it runs.
        announce_ = fds[0];
        std::string said;
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && said.find('\n') == std::string::npos && Clock::now() < end) {
            pollfd p = {announce_, POLLIN, 0};
            char buffer[32];
            if (poll(&p, 1, 1000) != 1) continue;
            const ssize_t n = read(announce_, buffer, sizeof buffer);
            if (n <= 0) break;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        const bool up = said.find('\n') != std::string::npos;
        if (!up) {
            if (pid_ > 0) {
                kill(pid_, SIGTERM);
                waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
            close(announce_);
            announce_ = -1;
            return false;
        }
        display_ = display;
        setenv("DISPLAY", display_.c_str(), 1);
        return true;
    }

    int claim_ = -1;
    int announce_ = -1;
    pid_t pid_ = -1;
    std::string display_;
};

// The demo room seen by a ceiling camera, once per program.
const std::string& FisheyePicture() {
    static const std::string path = [] {
        const std::string dir = Scratch("demo");
        Shell(std::string(DEWARP_PROGRAM) + " --demo " + dir + " --out 640x480");
        return dir + "/fisheye-ceiling.png";
    }();
    return path;
}

// A smooth random texture as large as the window: values on a coarse grid,
// bilinearly interpolated, so that a shift or a scale has one clear best
// match (the room's checkered floor has many).
const std::string& TexturePicture() {
    static const std::string path = [] {
        constexpr int kStep = 6;
        const int gw = kW / kStep + 2, gh = kH / kStep + 2;
        std::mt19937 rng(7);
        std::vector<int> grid(static_cast<std::size_t>(gw * gh));
        for (int& g : grid) g = static_cast<int>(rng() % 256);
        Picture p(kW, kH, 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int gx = x / kStep, gy = y / kStep;
                const double fx = (x % kStep) / double(kStep), fy = (y % kStep) / double(kStep);
                auto at = [&](int u, int v) { return grid[static_cast<std::size_t>(v * gw + u)]; };
                const double v = (1 - fy) * ((1 - fx) * at(gx, gy) + fx * at(gx + 1, gy)) +
                                 fy * ((1 - fx) * at(gx, gy + 1) + fx * at(gx + 1, gy + 1));
                for (int c = 0; c < 3; ++c) p.At(x, y)[c] = static_cast<std::uint8_t>(v);
            }
        const std::string file = Scratch("texture") + "/texture.png";
        std::string error;
        if (!dewarp::WritePicture(file, p, error)) ADD_FAILURE() << error;
        return file;
    }();
    return path;
}

// A viewer in its own scratch directory, started and waited for.
class Viewer {
public:
    Viewer(const std::string& name, const std::string& args, int width = kW, int height = kH)
        : dir_(Scratch(name)) {
        const std::string command = std::string(VIEWER_PROGRAM) + " " + args + " --size " +
                                    std::to_string(width) + "x" + std::to_string(height) +
                                    " --screenshot-dir " + dir_ + " --ready-file " + dir_ +
                                    "/ready";
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            // Under AddressSanitizer the leak check stays off for the viewer:
            // libdbus and the X and GL libraries SDL loads keep allocations
            // past SDL_Quit. Memory errors are still caught.
            const char* asan = getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready, or gone (a refused input ends it at once).
        int status = 0;
        WaitFor(
            [&] {
                if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
                return pid_ < 0 || fs::exists(dir_ + "/ready");
            },
            30);
        ready_ = pid_ > 0 && fs::exists(dir_ + "/ready");
        if (!ready_) {
            why_ = pid_ < 0 ? "the viewer ended" : "no ready file";
            return;
        }
        // The window's id, and the keyboard's focus on it (there is no
        // window manager to give it; on a loaded machine the first tries
        // may come before the server shows the window).
        const std::string idFile = dir_ + "/window";
        ready_ = WaitFor(
            [&] {
                if (Shell(std::string(XDOTOOL_PROGRAM) + " search --sync --name dewarp-view > " +
                          idFile + " 2> " + dir_ + "/xdotool-errors") != 0)
                    return false;
                window_ = ReadText(idFile);
                window_ = window_.substr(0, window_.find('\n'));
                return !window_.empty() &&
                       Shell(std::string(XDOTOOL_PROGRAM) + " windowfocus --sync " + window_) == 0;
            },
            20);
        if (!ready_) {
            why_ = "cannot focus the window '" + window_ + "' on " +
                   std::string(getenv("DISPLAY") ? getenv("DISPLAY") : "no display") +
                   " (xdotool: " + ReadText(dir_ + "/xdotool-errors") +
                   "; Xvfb: " + ReadText(XServer::LogPath()) + ")";
            return;
        }
        // The keyboard reaches the window some time after the focus is set
        // (longer on a loaded machine): press s until a screenshot comes.
        ready_ = ready_ && WaitFor(
                               [&] {
                                   if (!Shots().empty()) return true;
                                   Xdo("key s");
                                   return WaitFor([&] { return !Shots().empty(); }, 1);
                               },
                               30);
        if (!ready_) why_ = "no screenshot for the first s";
        // A press that was slow rather than lost would still print.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        shots_ = static_cast<int>(Shots().size());
    }
    ~Viewer() {
        if (pid_ <= 0) return;
        if (ready_) Xdo("key Escape");
        int status = 0;
        if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            if (ready_) ADD_FAILURE() << "Esc did not close the viewer";
        } else if (ready_) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the viewer ended with status " << status << "; stderr: " << Stderr();
        }
    }
    // Waits for the viewer to end by itself: its exit status, -1 when it
    // was killed or is still running after `seconds`.
    int WaitForExit(double seconds) {
        int status = 0;
        if (pid_ <= 0 || !WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds))
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool ready() const { return ready_; }
    const std::string& window() const { return window_; }
    // Why the viewer is not ready, and what it said.
    std::string Why() const { return why_ + "; stderr: " + Stderr(); }
    const std::string& dir() const { return dir_; }
    std::string Stdout() const { return ReadText(dir_ + "/stdout"); }
    std::string Stderr() const { return ReadText(dir_ + "/stderr"); }

    // xdotool with window-relative pointer moves: "move X Y" stands for
    // "mousemove --window W X Y".
    bool Xdo(const std::string& args) const {
        std::string expanded, word;
        std::istringstream in(args);
        while (in >> word) {
            expanded += " " + (word == "move" ? "mousemove --window " + window_ : word);
        }
        return Shell(std::string(XDOTOOL_PROGRAM) + expanded) == 0;
    }
    void Move(int x, int y) const { Xdo("move " + std::to_string(x) + " " + std::to_string(y)); }
    void Drag(int x0, int y0, int x1, int y1) const {
        Move(x0, y0);
        Xdo("mousedown 1");
        // Through a midpoint, as a hand moves.
        Move((x0 + x1) / 2, (y0 + y1) / 2);
        Move(x1, y1);
        Xdo("mouseup 1");
    }

    // The screenshots the viewer has printed the paths of.
    std::vector<std::string> Shots() const {
        std::vector<std::string> paths;
        std::istringstream in(Stdout());
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() > 4 && line.compare(line.size() - 4, 4, ".png") == 0)
                paths.push_back(line);
        }
        return paths;
    }

    // Presses s and reads the screenshot it writes.
    Picture Screenshot() {
        EXPECT_TRUE(Xdo("key s"));
        ++shots_;
        Picture p;
        std::string error;
        const bool shown = WaitFor([&] { return static_cast<int>(Shots().size()) >= shots_; }, 20);
        EXPECT_TRUE(shown) << "no screenshot " << shots_ << "; stderr: " << Stderr();
        if (shown) {
            const std::string path = Shots()[static_cast<std::size_t>(shots_ - 1)];
            EXPECT_TRUE(dewarp::ReadPicture(path, p, error)) << error;
        }
        return p;
    }
    static bool Contains(const std::string& s, const std::string& part) {
        return s.find(part) != std::string::npos;
    }

private:
    std::string dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string window_;
    std::string why_;
    int shots_ = 0;
};

struct Rect {
    int x, y, w, h;
};

// Mean absolute difference of two pictures over a rectangle, all channels.
double Difference(const Picture& a, const Picture& b, Rect r) {
    double sum = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs(a.At(x, y)[c] - b.At(x, y)[c]);
    return sum / (3.0 * r.w * r.h);
}

// The shift (sx, sy) for which after(x + sx, y + sy) best matches before(x, y)
// over the middle sixth of a cell, green channel.
void FindShift(const Picture& before, const Picture& after, Rect cell, int& sx, int& sy) {
    const int cx = cell.x + cell.w / 2, cy = cell.y + cell.h / 2;
    const int hw = cell.w / 12, hh = cell.h / 12;
    const int reach = std::min(cell.w, cell.h) / 3 - 1;
    long best = -1;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            long sad = 0;
            for (int y = cy - hh; y < cy + hh; y += 2)
                for (int x = cx - hw; x < cx + hw; x += 2)
                    sad += std::abs(before.At(x, y)[1] - after.At(x + dx, y + dy)[1]);
            if (best < 0 || sad < best) {
                best = sad;
                sx = dx;
                sy = dy;
            }
        }
}

class ViewerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(XServer::Get().ok()) << "Xvfb did not start";
        ASSERT_TRUE(fs::exists(FisheyePicture())) << "dewarp --demo made no picture";
    }
};

TEST(ViewerCommandLine, HelpListsTheKeysAndBadInputsFailAtOnce) {
    const std::string dir = Scratch("command-line");
    const std::string out = dir + "/out", err = dir + "/err";
    auto run = [&](const std::string& args) {
        return Shell(std::string(VIEWER_PROGRAM) + " " + args + " > " + out + " 2> " + err);
    };
    EXPECT_EQ(run("--help"), 0);
    for (const char* key : {"drag", "wheel", "click", "space", "calibration", "q, Esc", "b  ",
                            "--lens P,CX,CY", "--offscreen"})
        EXPECT_TRUE(Viewer::Contains(ReadText(out), key)) << key;
    const struct {
        const char* args;
        const char* says;
    } cases[] = {{"", "nothing to show"},
                 {"--demo --view sideways", "--view"},
                 {"--demo --size 8x8", "--size"},
                 {"/no/such/picture.png", "cannot open /no/such/picture.png"},
                 {"/no/such/video.mp4", "cannot open"},
                 {"--demo --lens-file /dev/null/lens.txt --position wall --view quad",
                  "not shown for a wall camera"}};
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args;
        EXPECT_TRUE(Viewer::Contains(ReadText(err), c.says)) << c.args << ": " << ReadText(err);
    }
}

TEST_F(ViewerWindow, DragMovesTheDraggedRectangleOnly) {
    Viewer v("drag", TexturePicture() + " --view quad");
    ASSERT_TRUE(v.ready()) << v.Why();
    const Picture before = v.Screenshot();
    // Bottom left quarter: from its middle, right and down.
    const Rect quarters[4] = {{0, 0, kW / 2, kH / 2},
                              {kW / 2, 0, kW / 2, kH / 2},
                              {0, kH / 2, kW / 2, kH / 2},
                              {kW / 2, kH / 2, kW / 2, kH / 2}};
    // A short drag: a ceiling camera also rolls as it pans about the lens
    // axis, and a long pan turns the picture too far for the shift search.
    v.Drag(160, 360, 176, 368);
    const Picture after = v.Screenshot();
    ASSERT_EQ(before.width, kW);
    ASSERT_EQ(after.width, kW);
    for (int q : {0, 1, 3}) EXPECT_EQ(Difference(before, after, quarters[q]), 0) << "quarter " << q;
    EXPECT_GT(Difference(before, after, quarters[2]), 5);
    int sx = 0, sy = 0;
    FindShift(before, after, quarters[2], sx, sy);
    EXPECT_NEAR(sx, 16, 2 + 0.2 * 16) << "moved by (" << sx << ", " << sy << ")";
    EXPECT_NEAR(sy, 8, 2 + 0.2 * 8) << "moved by (" << sx << ", " << sy << ")";
}

TEST_F(ViewerWindow, DragTurnsTheDoublePanorama) {
    Viewer v("panorama", TexturePicture() + " --view double-panorama");
    ASSERT_TRUE(v.ready()) << v.Why();
    const Picture before = v.Screenshot();
    v.Drag(300, 120, 340, 120);
    const Picture after = v.Screenshot();
    int sx = 0, sy = 0;
    FindShift(before, after, {0, 0, kW, kH / 2}, sx, sy);
    EXPECT_NEAR(sx, 40, 1);
    EXPECT_EQ(sy, 0);
}

TEST_F(ViewerWindow, WheelZoomsAboutThePointer) {
    Viewer v("wheel", TexturePicture() + " --view single");
    ASSERT_TRUE(v.ready()) << v.Why();
    const Picture before = v.Screenshot();
    // Two notches up at the middle: a quarter octave each, 2^(1/2) in all.
    v.Move(kW / 2, kH / 2);
    v.Xdo("click 4 click 4");
    const Picture after = v.Screenshot();
    // The scale s about the middle for which after(c + s (p - c)) matches
    // before(p) best, over the middle of the picture.
    const double cx = kW / 2.0, cy = kH / 2.0;
    double bestScale = 0, bestError = -1;
    for (double s = 0.70; s <= 2.0; s += 0.01) {
        double error = 0;
        for (int y = kH / 2 - 50; y < kH / 2 + 50; y += 2)
            for (int x = kW / 2 - 60; x < kW / 2 + 60; x += 2) {
                const int ax = static_cast<int>(std::lround(cx + s * (x + 0.5 - cx) - 0.5));
                const int ay = static_cast<int>(std::lround(cy + s * (y + 0.5 - cy) - 0.5));
                if (ax < 0 || ay < 0 || ax >= kW || ay >= kH) continue;
                error += std::abs(before.At(x, y)[1] - after.At(ax, ay)[1]);
            }
        if (bestError < 0 || error < bestError) {
            bestError = error;
            bestScale = s;
        }
    }
    EXPECT_NEAR(bestScale, std::sqrt(2.0), 0.05);
    // And two notches down zoom back out to where it started.
    v.Xdo("click 5 click 5");
    const Picture back = v.Screenshot();
    EXPECT_LT(Difference(before, back, {0, 0, kW, kH}), 1.0);
}

// Where the demo room's magenta board lies in a rectangle of the picture:
// the centre of its pixels, and how many there are.
int FindMagenta(const Picture& p, Rect r, double& x, double& y) {
    int n = 0;
    double sx = 0, sy = 0;
    for (int v = r.y; v < r.y + r.h; ++v)
        for (int u = r.x; u < r.x + r.w; ++u) {
            const std::uint8_t* c = p.At(u, v);
            if (c[0] > 150 && c[1] < 100 && c[2] > 150) {
                ++n;
                sx += u;
                sy += v;
            }
        }
    if (n > 0) {
        x = sx / n;
        y = sy / n;
    }
    return n;
}

bool IsMagenta(const Picture& p, int x, int y) {
    const std::uint8_t* c = p.At(x, y);
    return c[0] > 150 && c[1] < 100 && c[2] > 150;
}

TEST_F(ViewerWindow, ClickOnTheOverviewAimsTheNearestRectangle) {
    Viewer v("click", FisheyePicture() + " --view 360-3rect");
    ASSERT_TRUE(v.ready()) << v.Why();
    const Picture before = v.Screenshot();
    const Rect overview = {0, 0, kW / 2, kH / 2};
    const Rect rects[3] = {
        {kW / 2, 0, kW / 2, kH / 2}, {0, kH / 2, kW / 2, kH / 2}, {kW / 2, kH / 2, kW / 2, kH / 2}};
    double mx = 0, my = 0;
    ASSERT_GT(FindMagenta(before, overview, mx, my), 50) << "no board in the overview";
    // The board's centre, as the rectangles show it before: in none of their middles.
    for (const Rect& r : rects) ASSERT_FALSE(IsMagenta(before, r.x + r.w / 2, r.y + r.h / 2));
    v.Move(static_cast<int>(mx), static_cast<int>(my));
    v.Xdo("click 1");
    const Picture after = v.Screenshot();
    int changed = 0;
    for (const Rect& r : rects) {
        if (Difference(before, after, r) == 0) continue;
        ++changed;
        EXPECT_TRUE(IsMagenta(after, r.x + r.w / 2, r.y + r.h / 2))
            << "the aimed rectangle does not look at the board";
        double bx = 0, by = 0;
        ASSERT_GT(FindMagenta(after, r, bx, by), 100);
        EXPECT_NEAR(bx, r.x + r.w / 2, r.w / 8.0);
        EXPECT_NEAR(by, r.y + r.h / 2, r.h / 8.0);
    }
    EXPECT_EQ(changed, 1);
}

TEST_F(ViewerWindow, KeysSwitchViewsAndScreenshotsAreWhatIsShown) {
    Viewer v("keys", FisheyePicture() + " --view quad");
    ASSERT_TRUE(v.ready()) << v.Why();
    const Picture quad = v.Screenshot();
    v.Xdo("key 1");  // 360: the frame itself, scaled into the window
    const Picture whole = v.Screenshot();
    Picture fisheye;
    std::string error;
    ASSERT_TRUE(dewarp::ReadPicture(FisheyePicture(), fisheye, error)) << error;
    ASSERT_EQ(fisheye.width, kW);
    ASSERT_EQ(fisheye.height, kH);
    EXPECT_LT(Difference(fisheye, whole, {0, 0, kW, kH}), 0.5);
    EXPECT_GT(Difference(quad, whole, {0, 0, kW, kH}), 10);
    v.Xdo("key 4");
    EXPECT_EQ(Difference(quad, v.Screenshot(), {0, 0, kW, kH}), 0);
    // b: nearest samples, then bilinear again.
    v.Xdo("key b");
    EXPECT_GT(Difference(quad, v.Screenshot(), {0, 0, kW, kH}), 0);
    v.Xdo("key b");
    EXPECT_EQ(Difference(quad, v.Screenshot(), {0, 0, kW, kH}), 0);
    // r: the cameras back where they started after a drag.
    v.Drag(160, 120, 180, 130);
    EXPECT_GT(Difference(quad, v.Screenshot(), {0, 0, kW, kH}), 0);
    v.Xdo("key r");
    EXPECT_EQ(Difference(quad, v.Screenshot(), {0, 0, kW, kH}), 0);
}

TEST_F(ViewerWindow, QAndEscQuit) {
    for (const char* key : {"q", "Escape"}) {
        Viewer v(std::string("quit-") + key, FisheyePicture() + " --view quad");
        ASSERT_TRUE(v.ready()) << v.Why();
        v.Xdo(std::string("key ") + key);
        EXPECT_EQ(v.WaitForExit(20), 0) << key << "; stderr: " << v.Stderr();
    }
}

TEST_F(ViewerWindow, TheViewFollowsTheWindowSize) {
    Viewer v("resize", FisheyePicture() + " --view quad");
    ASSERT_TRUE(v.ready()) << v.Why();
    v.Xdo("windowsize " + v.window() + " 480 360");
    // The window may take a moment to change: the screenshot of the new size.
    Picture shown;
    for (int i = 0; i < 50 && shown.width != 480; ++i) shown = v.Screenshot();
    ASSERT_EQ(shown.width, 480);
    ASSERT_EQ(shown.height, 360);
    // What the dewarp command makes at that size, byte for byte.
    const std::string expected = v.dir() + "/expected.png";
    ASSERT_EQ(Shell(std::string(DEWARP_PROGRAM) + " " + FisheyePicture() + " " + expected +
                    " --view quad --out 480x360"),
              0);
    Picture want;
    std::string error;
    ASSERT_TRUE(dewarp::ReadPicture(expected, want, error)) << error;
    EXPECT_EQ(Difference(want, shown, {0, 0, 480, 360}), 0);
}

// A video of flat grey frames, each a few levels brighter than the one
// before, made with the dewarp command from a picture sequence.
const std::string& GreyVideo() {
    static const std::string path = [] {
        const std::string dir = Scratch("grey-video");
        for (int i = 0; i < 40; ++i) {
            Picture p(320, 240, 3);
            std::fill(p.pixels.begin(), p.pixels.end(), static_cast<std::uint8_t>(30 + 5 * i));
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%04d.png", i);
            std::string error;
            if (!dewarp::WritePicture(dir + name, p, error)) ADD_FAILURE() << error;
        }
        Shell(std::string(DEWARP_PROGRAM) + " " + dir + "/frame-%04d.png " + dir +
              "/grey.mp4 --view 360");
        return dir + "/grey.mp4";
    }();
    return path;
}

TEST_F(ViewerWindow, VideoPlaysPausesAndPlaysOn) {
    ASSERT_TRUE(fs::exists(GreyVideo())) << "dewarp made no video";
    Viewer v("video", GreyVideo() + " --view 360 --loop");
    ASSERT_TRUE(v.ready()) << v.Why();
    const Rect all = {0, 0, kW, kH};
    // Playing: the picture changes by itself.
    const Picture first = v.Screenshot();
    bool moved = false;
    for (int i = 0; i < 50 && !moved; ++i) moved = Difference(first, v.Screenshot(), all) > 0;
    EXPECT_TRUE(moved) << "the video does not play";
    // Paused: it holds still.
    v.Xdo("key space");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Picture held = v.Screenshot();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(Difference(held, v.Screenshot(), all), 0) << "the video plays on while paused";
    // Playing again.
    v.Xdo("key space");
    moved = false;
    for (int i = 0; i < 50 && !moved; ++i) moved = Difference(held, v.Screenshot(), all) > 0;
    EXPECT_TRUE(moved) << "the video does not play on";
}

TEST_F(ViewerWindow, CalibrationDragsTheCentreAndWritesTheLens) {
    const std::string dir = Scratch("calibration-lens");
    const std::string file = dir + "/lens.txt";
    LensSettings set{};
    set.lens.projection = LENS_PROJECTION_EQUIDISTANT;
    set.lens.centerX = 320;
    set.lens.centerY = 240;
    set.lens.radius = 230;
    set.lens.fieldOfView = 180;
    set.lens.pixelFactor = 1;
    std::string error;
    ASSERT_TRUE(WriteLensFile(file, set, error)) << error;
    // 800 x 600 shows the 640 x 480 frame at 1.25 window pixels per pixel.
    Viewer v("calibration", FisheyePicture() + " --lens-file " + file, 800, 600);
    ASSERT_TRUE(v.ready()) << v.Why();
    v.Xdo("key c");
    const double scale = 1.25;
    const int cx = static_cast<int>(std::lround(320 * scale)),
              cy = static_cast<int>(std::lround(240 * scale));
    v.Drag(cx, cy, cx + 30, cy - 20);
    v.Xdo("key w");
    ASSERT_TRUE(WaitFor([&] { return Viewer::Contains(v.Stdout(), "--lens"); }, 20)) << v.Stderr();
    LensSettings got{};
    ASSERT_TRUE(ReadLensFile(file, got, error)) << error;
    EXPECT_EQ(got.lens.projection, LENS_PROJECTION_EQUIDISTANT);
    EXPECT_NEAR(got.lens.centerX, 320 + 30 / scale, 0.01);
    EXPECT_NEAR(got.lens.centerY, 240 - 20 / scale, 0.01);
    EXPECT_NEAR(got.lens.radius, 230, 1e-9);
    EXPECT_NEAR(got.lens.fieldOfView, 180, 1e-9);
    EXPECT_TRUE(Viewer::Contains(v.Stdout(), LensOptions(got) + "\n")) << v.Stdout();

    // The next projection, a degree more, written again.
    v.Xdo("key n key Up key Return");
    auto written = [&] {
        const std::string out = v.Stdout();
        return out.find("--lens") != out.rfind("--lens");
    };
    ASSERT_TRUE(WaitFor(written, 20)) << v.Stderr();
    ASSERT_TRUE(ReadLensFile(file, got, error)) << error;
    EXPECT_EQ(got.lens.projection, LENS_PROJECTION_EQUISOLID);
    EXPECT_NEAR(got.lens.fieldOfView, 181, 1e-9);
    EXPECT_NEAR(got.lens.centerX, 320 + 30 / scale, 0.01);

    // Leaving calibration mode dewarps through the lens: the picture the
    // dewarp command makes from the same file.
    v.Xdo("key c");
    const Picture shown = v.Screenshot();
    const std::string expected = dir + "/expected.png";
    ASSERT_EQ(Shell(std::string(DEWARP_PROGRAM) + " " + FisheyePicture() + " " + expected +
                    " --lens-file " + file + " --view quad --out 800x600"),
              0);
    Picture want;
    ASSERT_TRUE(dewarp::ReadPicture(expected, want, error)) << error;
    ASSERT_EQ(shown.width, 800);
    EXPECT_EQ(Difference(want, shown, {0, 0, 800, 600}), 0);
}

}  // namespace
