// End-to-end tests of the dewarp command: each runs the real program through
// the shell and reads back what it wrote. The demo's synthetic room gives
// the geometric oracle: a straight edge of the room must be straight in a
// perspective view (and is visibly curved in the fisheye frame).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image_io.h"
#include "lens_file.h"
#include "picture.h"

namespace fs = std::filesystem;
using dewarp::Picture;

namespace {

const std::string kProgram = DEWARP_PROGRAM;

struct RunResult {
    int status;  // exit status, or -1 when the program did not exit
    std::string stderrText;
};

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh scratch directory per test.
class DewarpE2E : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ =
            fs::path(DEWARP_SCRATCH) / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Runs "dewarp ARGS" (ARGS may hold shell redirections) in the scratch
    // directory.
    RunResult Dewarp(const std::string& args) const {
        const fs::path err = Path("stderr.txt");
        const std::string cmd = "cd '" + dir_.string() + "' && '" + kProgram + "' " + args +
                                " 2> '" + err.string() + "'";
        const int raw = std::system(cmd.c_str());
        RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(err)};
        fs::remove(err);
        return r;
    }

    Picture Read(const std::string& name) const {
        Picture p;
        std::string error;
        EXPECT_TRUE(dewarp::ReadPicture(Path(name).string(), p, error)) << error;
        return p;
    }

    void Write(const std::string& name, const Picture& p) const {
        std::string error;
        ASSERT_TRUE(dewarp::WritePicture(Path(name).string(), p, error)) << error;
    }

    // Names in the scratch directory that a write may have left behind.
    std::vector<std::string> HiddenFiles() const {
        std::vector<std::string> hidden;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (!n.empty() && n[0] == '.') hidden.push_back(n);
        }
        return hidden;
    }

    // A demo frame of the ceiling camera, rendered once per test that needs it.
    void MakeDemo(const std::string& size = "640x480") {
        const RunResult r = Dewarp("--demo demo --out " + size + " > /dev/null");
        ASSERT_EQ(r.status, 0) << r.stderrText;
    }

    fs::path dir_;
};

int CountLines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

Picture NoisePicture(int w, int h, unsigned seed) {
    Picture p(w, h, 3);
    std::mt19937 rng(seed);
    for (auto& b : p.pixels) b = static_cast<std::uint8_t>(rng());
    return p;
}

// ---- the demo ----

TEST_F(DewarpE2E, DemoWritesEveryPicture) {
    MakeDemo();
    struct Expected {
        const char* name;
        int width, height;
    };
    const std::vector<Expected> expected = {
        {"fisheye-ceiling.png", 640, 480},
        {"fisheye-floor.png", 640, 480},
        {"fisheye-wall.png", 640, 480},
        {"outline-ceiling.png", 640, 480},
        {"outline-floor.png", 640, 480},
        {"outline-wall.png", 640, 480},
        {"ceiling-360.png", 640, 480},
        {"ceiling-double-panorama.png", 640, 480},
        {"ceiling-quad.png", 640, 480},
        {"ceiling-single.png", 640, 480},
        {"ceiling-360-3rect.png", 640, 480},
        {"ceiling-360-8rect.png", 640, 480},
        {"floor-360.png", 640, 480},
        {"floor-double-panorama.png", 640, 480},
        {"floor-quad.png", 640, 480},
        {"floor-single.png", 640, 480},
        {"floor-360-3rect.png", 640, 480},
        {"floor-360-8rect.png", 640, 480},
        {"wall-360.png", 640, 480},
        {"wall-panorama.png", 640, 480},
        {"wall-single.png", 640, 480},
        {"wall-panorama-2rect.png", 640, 480},
        {"wall-panorama-3rect.png", 640, 480},
    };
    for (const Expected& e : expected) {
        const Picture p = Read(std::string("demo/") + e.name);
        EXPECT_EQ(p.width, e.width) << e.name;
        EXPECT_EQ(p.height, e.height) << e.name;
    }
    const Picture sheet = Read("demo/contact-sheet.png");
    EXPECT_GT(sheet.width, 640);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(Path("demo"))) {
        ++files;
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
    }
    EXPECT_EQ(files, expected.size() + 1);

    // VIEW_360 at the input size is the input itself.
    EXPECT_EQ(Read("demo/ceiling-360.png").pixels, Read("demo/fisheye-ceiling.png").pixels);
}

// ---- straight lines stay straight ----

// The top edge of the magenta board on the north wall, one sub-pixel row per
// column. Across the edge the green channel falls from the white frame's
// level to the board's; the normalised profile summed over a window is the
// distance from the window's top to the edge, whatever the blur (a box-
// filtered step has exactly that area), so sampling phases do not bias it.
struct EdgePoints {
    std::vector<double> xs, ys;
};

bool IsMagenta(const std::uint8_t* p) { return p[0] > 150 && p[1] < 110 && p[2] > 140; }

EdgePoints BoardTopEdge(const Picture& p) {
    constexpr int kReach = 4;  // rows above and below the first board row
    EdgePoints e;
    std::vector<double> ys(static_cast<std::size_t>(p.width), -1);
    for (int x = 0; x < p.width; ++x) {
        for (int y = kReach; y + kReach < p.height; ++y) {
            if (!IsMagenta(p.At(x, y)) || !IsMagenta(p.At(x, y + kReach)) ||
                IsMagenta(p.At(x, y - 1)) || IsMagenta(p.At(x, y - kReach))) {
                continue;
            }
            const double above = p.At(x, y - kReach)[1], inside = p.At(x, y + kReach)[1];
            double area = 0;
            for (int k = y - kReach; k <= y + kReach; ++k) {
                area += (p.At(x, k)[1] - inside) / (above - inside);
            }
            ys[x] = y - kReach - 0.5 + area;  // pixel k spans k - 0.5 to k + 0.5
            break;
        }
    }
    // Keep the run of columns where the edge is found, minus the corners.
    int first = -1, last = -1;
    for (int x = 0; x < p.width; ++x) {
        if (ys[x] >= 0) {
            if (first < 0) first = x;
            last = x;
        }
    }
    for (int x = first + 4; first >= 0 && x <= last - 4; ++x) {
        if (ys[x] >= 0) {
            e.xs.push_back(x);
            e.ys.push_back(ys[x]);
        }
    }
    return e;
}

// Largest distance (in rows) of the points from their least-squares line.
double LineResidual(const EdgePoints& e) {
    const double n = static_cast<double>(e.xs.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < e.xs.size(); ++i) {
        sx += e.xs[i];
        sy += e.ys[i];
        sxx += e.xs[i] * e.xs[i];
        sxy += e.xs[i] * e.ys[i];
    }
    const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double a = (sy - b * sx) / n;
    double worst = 0;
    for (std::size_t i = 0; i < e.xs.size(); ++i) {
        worst = std::max(worst, std::fabs(e.ys[i] - (a + b * e.xs[i])));
    }
    return worst;
}

// The default single rectangles of the demo see the board on the north wall.
TEST_F(DewarpE2E, PerspectiveViewKeepsStraightEdgesStraight) {
    MakeDemo();
    const Picture fisheye = Read("demo/fisheye-ceiling.png");
    const EdgePoints curved = BoardTopEdge(fisheye);
    ASSERT_GT(curved.xs.size(), 100u);
    EXPECT_GT(LineResidual(curved), 5.0) << "the edge should bend in the fisheye frame";

    // The single rectangle of the ceiling camera looks north from above, the
    // wall camera's straight across the room at the board.
    struct ViewCase {
        const char* file;
        std::size_t minColumns;
    };
    for (const ViewCase& v :
         {ViewCase{"demo/ceiling-single.png", 300}, ViewCase{"demo/wall-single.png", 150}}) {
        const EdgePoints straight = BoardTopEdge(Read(v.file));
        ASSERT_GT(straight.xs.size(), v.minColumns)
            << v.file << ": the board's edge is not in view";
        // Measured 0.35 and 0.49 with this room at 640 x 480.
        EXPECT_LT(LineResidual(straight), 1.0) << v.file;
    }
}

// ---- pictures ----

TEST_F(DewarpE2E, PngRoundTripThroughTheWholeFrameView) {
    const Picture in = NoisePicture(640, 480, 7);
    Write("in.png", in);
    const RunResult r = Dewarp("in.png out.png --view 360");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(Read("out.png").pixels, in.pixels);
    EXPECT_TRUE(HiddenFiles().empty());
}

TEST_F(DewarpE2E, JpegInputAndOutput) {
    Write("in.jpg", NoisePicture(320, 240, 8));
    const Picture decoded = Read("in.jpg");
    const RunResult r =
        Dewarp("in.jpg out.png --view 360 && '" + kProgram + "' in.jpg out.jpg --view 360");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(Read("out.png").pixels, decoded.pixels);
    const Picture again = Read("out.jpg");
    EXPECT_EQ(again.width, 320);
    EXPECT_EQ(again.height, 240);
}

TEST_F(DewarpE2E, FitPadsToTheNearestAcceptedSize) {
    Write("in.png", NoisePicture(700, 500, 9));
    const RunResult r = Dewarp("in.png out.png --view 360 --fit");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    const Picture out = Read("out.png");
    EXPECT_EQ(out.width, 720);
    EXPECT_EQ(out.height, 480);
}

TEST_F(DewarpE2E, OutlineDrawsEverySubViewOnTheInput) {
    MakeDemo();
    const RunResult r =
        Dewarp("demo/fisheye-ceiling.png quad.png --view quad --outline outline.png");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    const Picture in = Read("demo/fisheye-ceiling.png");
    const Picture outlined = Read("outline.png");
    ASSERT_EQ(outlined.pixels.size(), in.pixels.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < in.pixels.size(); i += 3) {
        changed += in.pixels[i] != outlined.pixels[i] || in.pixels[i + 1] != outlined.pixels[i + 1];
    }
    EXPECT_GT(changed, 1000u);  // four outlines of some hundred pixels each
}

TEST_F(DewarpE2E, HelpListsOptionsAndAcceptedSizes) {
    const RunResult r = Dewarp("--help > help.txt");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    const std::string help = ReadFile(Path("help.txt"));
    for (const char* s :
         {"--position",    "--view",         "--quality",        "--out",      "--ptz",
          "--zoom-limits", "--center",       "--max-resolution", "--outline",  "--fit",
          "--raw",         "--pix-fmt",      "--sweep",          "--progress", "--demo",
          "360-8rect",     "panorama-3rect", "320x240",          "1280x960",   "2560x2048",
          "1024x384"}) {
        EXPECT_NE(help.find(s), std::string::npos) << s;
    }
}

TEST_F(DewarpE2E, VersionPrintsTheLibraryVersion) {
    ASSERT_EQ(Dewarp("--version > version.txt").status, 0);
    ASSERT_EQ(Dewarp("--help > help.txt").status, 0);
    const std::string version = ReadFile(Path("version.txt"));
    const std::string help = ReadFile(Path("help.txt"));
    ASSERT_GT(version.size(), 1u);
    EXPECT_EQ(version.find('\n'), version.size() - 1);  // one line
    // The help ends with the library's version line and names the option.
    ASSERT_GE(help.size(), version.size());
    EXPECT_EQ(help.substr(help.size() - version.size()), version);
    EXPECT_NE(help.find("--version"), std::string::npos);
    EXPECT_EQ(Dewarp("--version=1").status, Dewarp("--help=1").status);  // a flag, no value
}

// ---- raw video ----

struct RawCase {
    const char* pixFmt;
    int inBpp;
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.pixFmt; }

class DewarpRaw : public DewarpE2E, public ::testing::WithParamInterface<RawCase> {};

TEST_P(DewarpRaw, WholeFrameViewPassesFramesThrough) {
    const RawCase c = GetParam();
    constexpr int kW = 320, kH = 240, kFrames = 3;
    std::string in(static_cast<std::size_t>(kW) * kH * c.inBpp * kFrames, '\0');
    std::mt19937 rng(11);
    for (char& b : in) b = static_cast<char>(rng());
    WriteFile(Path("in.raw"), in);
    const RunResult r = Dewarp(std::string("--raw 320x240 --pix-fmt ") + c.pixFmt +
                               " --view 360 < in.raw > out.raw");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    const std::string out = ReadFile(Path("out.raw"));
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kW) * kH * 4 * kFrames);
    // Output pixels carry the input's three colour bytes in the same order.
    for (std::size_t i = 0, j = 0; j < out.size(); i += c.inBpp, j += 4) {
        ASSERT_EQ(out.compare(j, 3, in, i, 3), 0) << "pixel " << j / 4;
        if (c.inBpp == 4) {
            ASSERT_EQ(out[j + 3], in[i + 3]) << "pixel " << j / 4;
        }
    }
    EXPECT_TRUE(r.stderrText.empty()) << r.stderrText;  // no progress unless asked
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, DewarpRaw,
                         ::testing::Values(RawCase{"rgb24", 3}, RawCase{"bgr24", 3},
                                           RawCase{"rgba", 4}, RawCase{"bgra", 4}),
                         [](const auto& info) { return std::string(info.param.pixFmt); });

TEST_F(DewarpE2E, RawSweepMovesACameraOverTheStream) {
    MakeDemo("320x240");
    // Three copies of the ceiling frame as raw rgb24.
    const Picture f = Read("demo/fisheye-ceiling.png");
    std::string in;
    for (int i = 0; i < 3; ++i) in.append(f.pixels.begin(), f.pixels.end());
    WriteFile(Path("in.raw"), in);
    const RunResult r =
        Dewarp("--raw 320x240 --view single --sweep 0:0:0.5 --progress < in.raw > out.raw");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_NE(r.stderrText.find("frame 3"), std::string::npos) << r.stderrText;
    const std::string out = ReadFile(Path("out.raw"));
    const std::size_t frame = 320 * 240 * 4;
    ASSERT_EQ(out.size(), 3 * frame);
    // The camera turned half a circle: the first and last frames differ.
    EXPECT_NE(out.compare(0, frame, out, 2 * frame, frame), 0);
}

TEST_F(DewarpE2E, RawPanSpeedTurnsTheDoublePanorama) {
    MakeDemo("320x240");
    const Picture f = Read("demo/fisheye-ceiling.png");
    std::string in;
    for (int i = 0; i < 3; ++i) in.append(f.pixels.begin(), f.pixels.end());
    WriteFile(Path("in.raw"), in);
    // Half a turn per frame: pans 0.5, 0, 0.5.
    const RunResult r =
        Dewarp("--raw 320x240 --view double-panorama --pan-speed 0.5 < in.raw > out.raw");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    const std::string out = ReadFile(Path("out.raw"));
    const std::size_t frame = 320 * 240 * 4;
    ASSERT_EQ(out.size(), 3 * frame);
    EXPECT_NE(out.compare(0, frame, out, frame, frame), 0);
    EXPECT_EQ(out.compare(0, frame, out, 2 * frame, frame), 0);
}

// Frames of any size render every view at any output size: by default at
// the input's own size (2560 x 2048 too), or at the size asked for.
TEST_F(DewarpE2E, AnyInputSizeRendersEveryViewAtAnyOutputSize) {
    const struct {
        const char* raw;
        const char* args;
        int width, height;
    } cases[] = {{"2560x2048", "--view quad", 2560, 2048},
                 {"2560x2048", "--view 360-3rect --position floor", 2560, 2048},
                 {"2560x2048", "--view panorama --position wall", 2560, 2048},
                 {"2560x2048", "--view 360", 2560, 2048},
                 {"2560x2048", "--view quad --out 2560x2048", 2560, 2048},
                 {"1920x1080", "--view quad --out 1280x720", 1280, 720},
                 {"1920x1080", "--view double-panorama --out 3840x2160", 3840, 2160},
                 {"2992x2992", "--view single --out 1920x1080", 1920, 1080},
                 {"700x500", "--view 360-8rect", 700, 500},
                 {"700x500", "--view panorama-3rect --position wall --out 333x111", 333, 111}};
    for (const auto& c : cases) {
        long long w = 0, h = 0;
        ASSERT_EQ(std::sscanf(c.raw, "%lldx%lld", &w, &h), 2);
        WriteFile(Path("in.raw"), std::string(static_cast<std::size_t>(w * h * 3), '\x40'));
        const RunResult r = Dewarp(std::string("--raw ") + c.raw + " " + c.args +
                                   " --out-pix-fmt rgb24 < in.raw > out.raw");
        ASSERT_EQ(r.status, 0) << c.raw << " " << c.args << ": " << r.stderrText;
        EXPECT_EQ(ReadFile(Path("out.raw")).size(),
                  static_cast<std::size_t>(c.width) * c.height * 3)
            << c.raw << " " << c.args;
    }
}

// A picture of any size goes in as it is: the whole-frame view at its own
// size is the picture itself, and a perspective view of the demo room keeps
// straight edges straight at a size of no list.
TEST_F(DewarpE2E, PictureOfAnySize) {
    const Picture in = NoisePicture(701, 499, 12);
    Write("in.png", in);
    const RunResult r = Dewarp("in.png out.png --view 360");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(Read("out.png").pixels, in.pixels);

    MakeDemo("1000x750");
    const RunResult s = Dewarp("demo/fisheye-ceiling.png single.png --view single --out 900x500");
    ASSERT_EQ(s.status, 0) << s.stderrText;
    const Picture single = Read("single.png");
    EXPECT_EQ(single.width, 900);
    // One thread or many, the same bytes.
    ASSERT_EQ(
        Dewarp("demo/fisheye-ceiling.png one.png --view single --out 900x500 --threads 1").status,
        0);
    EXPECT_EQ(Read("one.png").pixels, single.pixels);
    const EdgePoints straight = BoardTopEdge(single);
    ASSERT_GT(straight.xs.size(), 300u);
    EXPECT_LT(LineResidual(straight), 1.0);
}

// --fit scales the whole frame into the nearest size of the tagBuffer
// interface, so the lens circle stays whole; --crop cuts about the centre.
TEST_F(DewarpE2E, FitScalesAndCropCrops) {
    // A white disc filling a 1200 x 1200 frame, on black.
    Picture in(1200, 1200, 3);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            const double dx = x + 0.5 - 600, dy = y + 0.5 - 600;
            if (dx * dx + dy * dy < 590.0 * 590.0) std::memset(in.At(x, y), 255, 3);
        }
    }
    Write("in.png", in);
    ASSERT_EQ(Dewarp("in.png fit.png --view 360 --fit").status, 0);
    ASSERT_EQ(Dewarp("in.png crop.png --view 360 --crop").status, 0);
    const Picture fit = Read("fit.png"), crop = Read("crop.png");
    ASSERT_EQ(fit.width, crop.width);
    ASSERT_EQ(fit.height, crop.height);
    EXPECT_LT(fit.height, 1200);
    // Scaled: black above and below the disc's top and bottom, white at its
    // middle row's centre. Cropped: the disc runs off the top and bottom.
    const int cx = fit.width / 2;
    EXPECT_LT(fit.At(cx, 0)[0] + fit.At(cx, fit.height - 1)[0], 20);
    EXPECT_GT(fit.At(cx, fit.height / 2)[0], 235);
    EXPECT_GT(crop.At(cx, 0)[0], 235);
    EXPECT_GT(crop.At(cx, crop.height - 1)[0], 235);
}

// ---- lenses ----

// A lens file and the options LensOptions gives for it make the same
// picture, byte for byte; and the lens is in force (the picture is not the
// built-in model's).
TEST_F(DewarpE2E, LensFileGivesThePictureOfItsOptions) {
    MakeDemo();
    ASSERT_EQ(Dewarp("demo/fisheye-ceiling.png builtin.png --view single").status, 0);
    const std::string builtin = ReadFile(Path("builtin.png"));

    // Numbers without a short decimal form, and a mount correction.
    LensSettings polynomial;
    tagLens& p = polynomial.lens;
    p.projection = LENS_PROJECTION_POLYNOMIAL;
    p.centerX = 320.25;
    p.centerY = 239.5;
    p.radius = 229 * 0.999;
    p.fieldOfView = 190;
    p.pixelFactor = 1.05;
    p.k[0] = 0.02;
    p.k[1] = -0.003;
    p.k[2] = 1.0 / 3e4;
    polynomial.mountTilt = 4.5;
    polynomial.mountRoll = -1.0 / 7;
    LensSettings table;
    table.lens = {LENS_PROJECTION_TABLE, 319.5, 239.5, 228, 200, 1, {}, 5, {}};
    const tagLensPoint points[] = {{20, 0.2}, {40, 0.41}, {60, 0.6}, {80, 0.82}, {100, 1.01}};
    std::copy(std::begin(points), std::end(points), table.lens.table);

    for (const LensSettings& s : {polynomial, table}) {
        const std::string options = LensOptions(s);
        SCOPED_TRACE(options);
        std::string error;
        ASSERT_TRUE(WriteLensFile(Path("lens.txt"), s, error)) << error;
        const RunResult fromFile =
            Dewarp("demo/fisheye-ceiling.png file.png --view single --lens-file lens.txt");
        ASSERT_EQ(fromFile.status, 0) << fromFile.stderrText;
        const RunResult fromOptions =
            Dewarp("demo/fisheye-ceiling.png options.png --view single " + options);
        ASSERT_EQ(fromOptions.status, 0) << fromOptions.stderrText;
        const std::string picture = ReadFile(Path("file.png"));
        EXPECT_EQ(picture, ReadFile(Path("options.png")));
        EXPECT_NE(picture, builtin);
    }
}

// ---- errors: one line, non-zero exit, nothing written ----

struct BadCase {
    const char* name;
    const char* args;  // run in a directory holding good.png, trunc.png, trunc.jpg, odd.png,
                       // bad.lens, refused.lens
    int status;
    const char* message;  // a piece of the one-line message
    const char* output;   // must not exist afterwards ("" for none)
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name << ": dewarp " << c.args; }

class DewarpBadInput : public DewarpE2E, public ::testing::WithParamInterface<BadCase> {};

TEST_P(DewarpBadInput, FailsCleanly) {
    const BadCase c = GetParam();
    const Picture good = NoisePicture(640, 480, 3);
    Write("good.png", good);
    Write("odd.png", NoisePicture(700, 500, 4));
    Write("tiny.png", NoisePicture(8, 8, 5));
    Write("good.jpg", good);
    const std::string png = ReadFile(Path("good.png"));
    WriteFile(Path("trunc.png"), png.substr(0, png.size() / 2));
    const std::string jpg = ReadFile(Path("good.jpg"));
    WriteFile(Path("trunc.jpg"), jpg.substr(0, jpg.size() / 2));
    WriteFile(Path("old.png"), "keep me");
    WriteFile(Path("bad.lens"), "projection = equidistant\nradius = x\n");
    WriteFile(Path("refused.lens"), "projection = orthographic\nradius = 200\nfov = 200\n");

    const RunResult r = Dewarp(c.args);
    EXPECT_EQ(r.status, c.status) << r.stderrText;
    EXPECT_EQ(CountLines(r.stderrText), 1) << r.stderrText;
    EXPECT_EQ(r.stderrText.rfind("dewarp: ", 0), 0u) << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << r.stderrText;
    if (*c.output) {
        EXPECT_FALSE(fs::exists(Path(c.output))) << c.output;
    }
    EXPECT_EQ(ReadFile(Path("old.png")), "keep me");
    EXPECT_TRUE(HiddenFiles().empty());
}

const BadCase kBadCases[] = {
    {"MissingFile", "nothere.png out.png", 1, "cannot open nothere.png", "out.png"},
    {"TruncatedPng", "trunc.png out.png", 1, "truncated PNG", "out.png"},
    {"TruncatedJpeg", "trunc.jpg out.png", 1, "truncated JPEG", "out.png"},
    {"TruncatedPngOverOld", "trunc.png old.png", 1, "truncated PNG", ""},
    {"NotAPicture", "stderr.txt out.png", 1, "", "out.png"},
    {"WrongSize", "tiny.png out.png", 1, "size 8x8 (rgb24) is not accepted", "out.png"},
    {"WrongSizeSaysTheLimits", "tiny.png out.png", 1, "frames from 16x16 to 8192x8192", "out.png"},
    {"OutputSizeRefused", "good.png out.png --out 9000x100", 1,
     "size 9000x100 (rgb24) is not accepted", "out.png"},
    {"OutputTooManyPixels", "good.png out.png --out 8000x4400", 1, "7680x4320 pixels in all",
     "out.png"},
    {"FitAndCrop", "good.png out.png --fit --crop", 2, "choose one", "out.png"},
    {"OddYuvRaw", "--raw 321x240 --pix-fmt nv12 < good.png > out.raw", 2,
     "nv12 frames need an even width and height", ""},
    {"ViewNotForMounting", "good.png out.png --position wall --view quad", 1,
     "not shown for a wall camera", "out.png"},
    {"UnknownOption", "good.png out.png --bogus", 2, "unknown option '--bogus'", "out.png"},
    {"BadValue", "good.png out.png --quality 7", 2, "--quality", "out.png"},
    {"BadOutputName", "good.png out.gif", 1, "must end in .png", "out.gif"},
    {"OutputDirectoryMissing", "good.png no/such/dir/out.png", 1, "cannot write", ""},
    {"ZoomLimitsRefused", "good.png out.png --zoom-limits 0,5", 1, "--zoom-limits", "out.png"},
    {"PtzIndexRefused", "good.png out.png --view quad --ptz 4:0,0.5,2", 1,
     "--ptz: camera 4 does not exist on view quad (its cameras are 0 to 3)", "out.png"},
    {"PtzWithoutCameras", "good.png out.png --view 360 --ptz 0:0,0.5,2", 1, "no PTZ cameras",
     "out.png"},
    {"ShortRawFrame", "--raw 320x240 < good.png > out.raw", 1, "input ended inside frame", ""},
    {"EmptyRawStream", "--raw 320x240 < /dev/null > out.raw", 1, "no frames", ""},
    {"SweepOverPipe", "--raw 320x240 --view single --sweep 0:0:1 < /dev/zero > out.raw", 1,
     "needs --frames", ""},
    {"LensFileMissing", "good.png out.png --lens-file nothere.lens", 2,
     "--lens-file nothere.lens: cannot read", "out.png"},
    {"LensFileBadLine", "good.png out.png --lens-file bad.lens", 2,
     "bad.lens:2: bad value 'x' for radius", "out.png"},
    {"LensFileRefused", "good.png out.png --lens-file refused.lens", 1,
     "--lens orthographic,0.00,0.00,200.00,200,1 refused", "out.png"},
    {"LensRefusedSaysWhy", "good.png out.png --lens equisolid,160,120,100,200,40", 1,
     "(pixelFactor: outside [1/16, 16])", "out.png"},
    {"NothingToDo", "", 2, "nothing to do", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, DewarpBadInput, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A short last frame: the complete frames before it are all written.
TEST_F(DewarpE2E, ShortLastFrameKeepsTheCompleteFrames) {
    const std::size_t frame = 320 * 240 * 3;
    std::string in(2 * frame + 1000, '\x40');
    WriteFile(Path("in.raw"), in);
    const RunResult r = Dewarp("--raw 320x240 --view 360 < in.raw > out.raw");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stderrText.find("inside frame 3 (1000 of 230400 bytes)"), std::string::npos)
        << r.stderrText;
    EXPECT_EQ(ReadFile(Path("out.raw")).size(), 2 * 320 * 240 * 4u);
}

}  // namespace

#ifdef DEWARP_E2E_VIDEO
// ---- video files ----
//
// The inputs are made here with FFmpeg's libraries (the demo room encoded as
// H.264 with an AAC sine tone), and the outputs are decoded again. The oracle
// of the pictures is the picture path: the first frame of the input, decoded
// and dewarped as a PNG, must match the first frame of the output within the
// codec's error.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "video_input.h"
#include "video_output.h"

namespace {

struct ClipPlan {
    std::string codec = "libx264";
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    int fps = 10;
    bool audio = true;
};

// RGB24 pictures into an encoder's frame, or a decoder's frame into RGB24,
// through the YUV frame's matrix and range tags (untagged: BT.601 limited
// range, as untagged video is read).
void Convert(const AVFrame* from, AVFrame* to) {
    SwsContext* c = sws_getContext(
        from->width, from->height, static_cast<AVPixelFormat>(from->format), to->width, to->height,
        static_cast<AVPixelFormat>(to->format), SWS_BICUBIC, nullptr, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    auto coefficients = [](const AVFrame* f) {
        return sws_getCoefficients(f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709
                                                                    : SWS_CS_ITU601);
    };
    int* inv = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(c, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                             &saturation);
    sws_setColorspaceDetails(c, coefficients(from),
                             from->color_range == AVCOL_RANGE_JPEG ? 1 : srcRange, coefficients(to),
                             to->color_range == AVCOL_RANGE_JPEG ? 1 : dstRange, brightness,
                             contrast, saturation);
    sws_scale(c, from->data, from->linesize, 0, from->height, to->data, to->linesize);
    sws_freeContext(c);
}

Picture ToPicture(const AVFrame* f) {
    Picture p(f->width, f->height, 3);
    AVFrame* rgb = av_frame_alloc();
    rgb->width = f->width;
    rgb->height = f->height;
    rgb->format = AV_PIX_FMT_RGB24;
    av_image_fill_arrays(rgb->data, rgb->linesize, p.pixels.data(), AV_PIX_FMT_RGB24, f->width,
                         f->height, 1);
    Convert(f, rgb);
    av_frame_free(&rgb);
    return p;
}

// Encodes the pictures at clip.fps, with a 440 Hz tone as long as the video
// when asked, interleaved as a camera's recording would be.
void MakeVideo(const fs::path& path, const std::vector<Picture>& frames, const ClipPlan& clip) {
    AVCodecContext* aac = nullptr;
    AVCodecParameters* audioPar = avcodec_parameters_alloc();
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    ASSERT_NE(container, nullptr) << path;
    if (clip.audio) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        ASSERT_NE(codec, nullptr);
        aac = avcodec_alloc_context3(codec);
        aac->sample_fmt = AV_SAMPLE_FMT_FLTP;
        aac->sample_rate = 44100;
        aac->ch_layout = AV_CHANNEL_LAYOUT_MONO;
        aac->bit_rate = 64000;
        aac->time_base = {1, 44100};
        if (container->flags & AVFMT_GLOBALHEADER) aac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ASSERT_EQ(avcodec_open2(aac, codec, nullptr), 0);
        avcodec_parameters_from_context(audioPar, aac);
    }
    dewarp::VideoFormat format;
    format.width = frames[0].width;
    format.height = frames[0].height;
    format.timeBase = {1, 1000};
    format.frameRate = {clip.fps, 1};
    dewarp::EncoderSettings settings;
    settings.codec = clip.codec;
    settings.pixelFormat = clip.pixelFormat;
    settings.crf = 12;  // the input's own coding error stays small
    dewarp::VideoOutput out;
    std::string error;
    ASSERT_TRUE(out.Open(path.string(), format, settings,
                         {clip.audio ? audioPar : nullptr, {1, 44100}}, error))
        << error;

    AVFrame* samples = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    long long sampleCount = 0;
    auto encodeAudio = [&](AVFrame* f) {
        ASSERT_EQ(avcodec_send_frame(aac, f), 0);
        while (avcodec_receive_packet(aac, packet) == 0) {
            ASSERT_TRUE(out.WriteAudio(packet, error)) << error;
        }
    };
    AVFrame* rgb = av_frame_alloc();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        rgb->width = frames[i].width;
        rgb->height = frames[i].height;
        rgb->format = AV_PIX_FMT_RGB24;
        av_image_fill_arrays(rgb->data, rgb->linesize, frames[i].pixels.data(), AV_PIX_FMT_RGB24,
                             rgb->width, rgb->height, 1);
        AVFrame* target = out.NextFrame(error);
        ASSERT_NE(target, nullptr) << error;
        Convert(rgb, target);
        ASSERT_TRUE(out.WriteFrame(static_cast<long long>(i) * 1000 / clip.fps, error)) << error;
        // The sound up to the end of this frame.
        const long long until = static_cast<long long>(i + 1) * 44100 / clip.fps;
        while (aac && sampleCount + aac->frame_size <= until) {
            samples->nb_samples = aac->frame_size;
            samples->format = AV_SAMPLE_FMT_FLTP;
            samples->sample_rate = 44100;
            av_channel_layout_copy(&samples->ch_layout, &aac->ch_layout);
            ASSERT_EQ(av_frame_get_buffer(samples, 0), 0);
            auto* s = reinterpret_cast<float*>(samples->data[0]);
            for (int k = 0; k < aac->frame_size; ++k) {
                s[k] = 0.3f *
                       static_cast<float>(std::sin(2 * M_PI * 440 * (sampleCount + k) / 44100.0));
            }
            samples->pts = sampleCount;
            sampleCount += aac->frame_size;
            encodeAudio(samples);
            av_frame_unref(samples);
        }
    }
    if (aac) encodeAudio(nullptr);
    ASSERT_TRUE(out.Finish(error)) << error;
    av_frame_free(&rgb);
    av_frame_free(&samples);
    av_packet_free(&packet);
    avcodec_free_context(&aac);
    avcodec_parameters_free(&audioPar);
}

struct DecodedVideo {
    int width = 0, height = 0;
    std::string codec;
    std::string pixelFormat;      // of the decoder's frames
    std::vector<double> seconds;  // each frame's timestamp
    std::vector<Picture> frames;
    int audioPackets = 0;
    std::string audioCodec;
};

DecodedVideo Decode(const fs::path& path) {
    DecodedVideo v;
    dewarp::VideoInput in;
    std::string error;
    EXPECT_TRUE(in.Open(path.string(), 5, error)) << error;
    if (!error.empty()) return v;
    in.SetAudioSink([&](AVPacket*, std::string&) {
        ++v.audioPackets;
        return true;
    });
    if (const AVStream* a = in.audioStream())
        v.audioCodec = avcodec_get_name(a->codecpar->codec_id);
    v.codec = avcodec_get_name(in.videoStream()->codecpar->codec_id);
    AVFrame* f = nullptr;
    dewarp::VideoInput::Status s;
    while ((s = in.Next(f, error)) == dewarp::VideoInput::Status::kFrame) {
        v.width = f->width;
        v.height = f->height;
        v.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format));
        v.seconds.push_back(f->pts * av_q2d(in.videoStream()->time_base));
        v.frames.push_back(ToPicture(f));
    }
    EXPECT_EQ(s, dewarp::VideoInput::Status::kEnd) << error;
    return v;
}

double MeanAbsDifference(const Picture& a, const Picture& b) {
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
    return sum / static_cast<double>(a.pixels.size());
}

class DewarpVideo : public DewarpE2E {
protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }

    // The demo's ceiling frame, the same picture in every frame: a moving
    // camera (--sweep) is then the only change between output frames.
    std::vector<Picture> DemoFrames(int count, const std::string& size = "320x240") {
        MakeDemo(size);
        return std::vector<Picture>(static_cast<std::size_t>(count),
                                    Read("demo/fisheye-ceiling.png"));
    }
};

TEST_F(DewarpVideo, FramesTimestampsAndSoundGoThrough) {
    MakeVideo(Path("in.mp4"), DemoFrames(12), {});
    const DecodedVideo in = Decode(Path("in.mp4"));
    ASSERT_EQ(in.frames.size(), 12u);
    ASSERT_EQ(in.audioCodec, "aac");
    const RunResult r = Dewarp("in.mp4 out.mp4 --view quad --crf 10");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_TRUE(r.stderrText.empty()) << "no progress bar off a terminal: " << r.stderrText;

    const DecodedVideo out = Decode(Path("out.mp4"));
    EXPECT_EQ(out.codec, "h264");
    EXPECT_EQ(out.width, 320);
    EXPECT_EQ(out.height, 240);
    ASSERT_EQ(out.seconds.size(), in.seconds.size());
    for (std::size_t i = 0; i < in.seconds.size(); ++i) {
        EXPECT_NEAR(out.seconds[i], in.seconds[i], 1e-3) << "frame " << i;
    }
    EXPECT_EQ(out.audioCodec, "aac");
    EXPECT_EQ(out.audioPackets, in.audioPackets);

    // The picture path on the same decoded frame.
    Write("first.png", in.frames[0]);
    const RunResult p = Dewarp("first.png first-quad.png --view quad");
    ASSERT_EQ(p.status, 0) << p.stderrText;
    // Measured about 1.1 with this room and --crf 10.
    EXPECT_LT(MeanAbsDifference(out.frames[0], Read("first-quad.png")), 2.5);
    EXPECT_TRUE(HiddenFiles().empty());
}

// A camera moved before each frame, as in raw mode: which output frames are
// alike and which differ (within the codec's error) shows that it moved.
TEST_F(DewarpVideo, SweepAndPanSpeedMoveTheCamera) {
    MakeVideo(Path("in.mp4"), DemoFrames(3), {"libx264", AV_PIX_FMT_NONE, 10, false});
    const struct {
        const char* args;
        bool firstEqualsSecond, firstEqualsLast;
    } cases[] = {
        {"--view single --sweep 0:0:0.5", false, false},
        // Half a turn per frame: pans 0.5, 0, 0.5 of the strips.
        {"--view double-panorama --pan-speed 0.5", false, true},
        {"--view double-panorama", true, true},
    };
    for (const auto& c : cases) {
        const RunResult r = Dewarp(std::string("in.mp4 out.mp4 --crf 10 ") + c.args);
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.stderrText;
        const DecodedVideo out = Decode(Path("out.mp4"));
        ASSERT_EQ(out.frames.size(), 3u) << c.args;
        EXPECT_EQ(MeanAbsDifference(out.frames[0], out.frames[1]) < 2, c.firstEqualsSecond)
            << c.args;
        EXPECT_EQ(MeanAbsDifference(out.frames[0], out.frames[2]) < 2, c.firstEqualsLast) << c.args;
    }
}

// Anything FFmpeg opens is an input: here a numbered sequence of pictures.
TEST_F(DewarpVideo, ImageSequenceIn) {
    const std::vector<Picture> frames = DemoFrames(3);
    fs::create_directories(Path("seq"));
    for (int i = 0; i < 3; ++i) Write("seq/000" + std::to_string(i + 1) + ".png", frames[i]);
    const RunResult r = Dewarp("seq/%04d.png out.mkv --view quad");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    const DecodedVideo out = Decode(Path("out.mkv"));
    EXPECT_EQ(out.frames.size(), 3u);
    EXPECT_EQ(out.width, 320);
}

// On a terminal a bar with the frame count, the rate and the time left;
// off a terminal nothing (FramesTimestampsAndSoundGoThrough).
TEST_F(DewarpVideo, ProgressBarOnATerminal) {
    if (std::system("script --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    }
    MakeVideo(Path("in.mp4"), DemoFrames(3), {"libx264", AV_PIX_FMT_NONE, 10, false});
    const std::string cmd = "cd '" + dir_.string() + "' && script -qec \"'" + kProgram +
                            "' in.mp4 out.mp4\" /dev/null > tty.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string tty = ReadFile(Path("tty.txt"));
    EXPECT_NE(tty.find("3/3 frames"), std::string::npos) << tty;
    EXPECT_NE(tty.find(" fps, 0:00 left"), std::string::npos) << tty;
}

// Where the wall time of a 1280 x 960 H.264 video goes (--stats); run by
// hand, it prints and asserts nothing:
//   build/tools/dewarp/dewarp_e2e_tests --gtest_also_run_disabled_tests
//       --gtest_filter='*WallTimeSplit*'
// The room turns a little every frame so that the coder has motion to code;
// the second clip adds a camera's sensor noise (a few levels per sample),
// which is what makes real footage costly to decode and encode.
TEST_F(DewarpVideo, DISABLED_WallTimeSplit) {
    MakeDemo("1280x960");
    const Picture room = Read("demo/fisheye-ceiling.png");
    for (const int noise : {0, 6}) {
        std::vector<Picture> frames;
        std::mt19937 rng(5);
        for (int i = 0; i < 150; ++i) {
            Picture f = room;
            for (int y = 0; y < f.height; ++y) {
                for (int x = 0; x < f.width; ++x) {
                    std::uint8_t* d = f.At(x, y);
                    const std::uint8_t* s = room.At((x + 2 * i) % f.width, y);
                    for (int c = 0; c < 3; ++c) {
                        const int n = noise ? static_cast<int>(rng() % (2 * noise + 1)) - noise : 0;
                        d[c] = static_cast<std::uint8_t>(std::clamp(s[c] + n, 0, 255));
                    }
                }
            }
            frames.push_back(std::move(f));
        }
        MakeVideo(Path("in.mp4"), frames, {"libx264", AV_PIX_FMT_NONE, 30, true});
        std::printf("noise +-%d, input %zu bytes\n", noise,
                    static_cast<std::size_t>(fs::file_size(Path("in.mp4"))));
        for (const char* view : {"quad", "double-panorama", "single"}) {
            const RunResult r = Dewarp(std::string("in.mp4 out.mp4 --stats --view ") + view);
            std::printf("--view %s: %s", view, r.stderrText.c_str());
        }
    }
}

// The decoder's NV12 and I420 frames reach the library as the decoder made
// them, and the library renders straight into the encoder's I420 frame; a
// format the library does not take is converted first, and --stats says
// which was handed over.
TEST_F(DewarpVideo, DecoderFramesReachTheLibraryAsTheyAre) {
    const std::vector<Picture> frames = DemoFrames(2);
    const struct {
        const char* file;
        ClipPlan clip;
        const char* handed;
    } cases[] = {
        {"h264.mp4", {}, "library input yuv420p (the decoder's own planes, no conversion)"},
        {"nv12.nut",
         {"rawvideo", AV_PIX_FMT_NV12, 10, false},
         "library input nv12 (the decoder's own planes, no conversion)"},
        {"gray.nut",
         {"rawvideo", AV_PIX_FMT_GRAY8, 10, false},
         "library input gray (the decoder's own planes, no conversion)"},
        {"yuv422p.nut",
         {"rawvideo", AV_PIX_FMT_YUV422P, 10, false},
         "library input yuv420p (converted from the decoder's yuv422p)"},
    };
    for (const auto& c : cases) {
        MakeVideo(Path(c.file), frames, c.clip);
        const RunResult r = Dewarp(std::string(c.file) + " out.mp4 --view quad --stats");
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.stderrText;
        EXPECT_NE(r.stderrText.find(c.handed), std::string::npos) << r.stderrText;
        EXPECT_NE(r.stderrText.find("library output yuv420p (the encoder's own planes)"),
                  std::string::npos)
            << r.stderrText;
        EXPECT_EQ(Decode(Path("out.mp4")).frames.size(), 2u) << c.file;
    }
}

// ---- raw frames of every format ----
//
// The picture path (PNG in, PNG out, RGB throughout) is the oracle: the same
// fisheye frame as NV12, I420 or grey, made here with libswscale (or the
// BT.601 luma for grey), goes through --raw, and what comes out, turned back
// into RGB or compared as luma, matches the picture's view within the error
// of halved chroma. The whole-frame view at equal size and format copies.

struct RawFormatCase {
    const char* in;
    const char* out;
    const char* view;
    double tolerance;        // mean absolute difference per byte; 0: bytes equal the input
    bool bt709Full = false;  // --matrix bt709 --range full (else untagged: BT.601 limited)
};

void PrintTo(const RawFormatCase& c, std::ostream* os) {
    *os << c.in << " -> " << c.out << " " << c.view << (c.bt709Full ? " bt709 full" : "");
}

void TagYuv(AVFrame* f, bool bt709Full) {
    if (!bt709Full) return;
    f->colorspace = AVCOL_SPC_BT709;
    f->color_range = AVCOL_RANGE_JPEG;
}

AVPixelFormat AvFormat(const std::string& name) { return av_get_pix_fmt(name.c_str()); }

// BT.601 luma in full range, as the library turns RGB into grey.
std::uint8_t Luma(const std::uint8_t* p) {
    return static_cast<std::uint8_t>(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
}

// RGB24 pixels as a raw frame of the format, or a raw frame as RGB24.
std::string ToRaw(const Picture& p, const std::string& format, bool bt709Full) {
    if (format == "gray") {
        std::string g(static_cast<std::size_t>(p.width) * p.height, '\0');
        for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<char>(Luma(&p.pixels[3 * i]));
        return g;
    }
    const AVPixelFormat f = AvFormat(format);
    std::string raw(static_cast<std::size_t>(av_image_get_buffer_size(f, p.width, p.height, 1)),
                    '\0');
    AVFrame* src = av_frame_alloc();
    AVFrame* dst = av_frame_alloc();
    src->width = dst->width = p.width;
    src->height = dst->height = p.height;
    src->format = AV_PIX_FMT_RGB24;
    dst->format = f;
    av_image_fill_arrays(src->data, src->linesize, p.pixels.data(), AV_PIX_FMT_RGB24, p.width,
                         p.height, 1);
    av_image_fill_arrays(dst->data, dst->linesize, reinterpret_cast<uint8_t*>(raw.data()), f,
                         p.width, p.height, 1);
    TagYuv(dst, bt709Full);
    Convert(src, dst);
    av_frame_free(&src);
    av_frame_free(&dst);
    return raw;
}

Picture FromRaw(const std::string& raw, const std::string& format, int w, int h, bool bt709Full) {
    AVFrame* src = av_frame_alloc();
    src->width = w;
    src->height = h;
    src->format = AvFormat(format);
    av_image_fill_arrays(src->data, src->linesize, reinterpret_cast<const uint8_t*>(raw.data()),
                         static_cast<AVPixelFormat>(src->format), w, h, 1);
    TagYuv(src, bt709Full);
    Picture p = ToPicture(src);
    av_frame_free(&src);
    return p;
}

class DewarpRawFormats : public DewarpVideo, public ::testing::WithParamInterface<RawFormatCase> {};

TEST_P(DewarpRawFormats, MatchThePicturePath) {
    const RawFormatCase c = GetParam();
    MakeDemo("320x240");
    const Picture fisheye = Read("demo/fisheye-ceiling.png");
    const std::string in = ToRaw(fisheye, c.in, c.bt709Full);
    WriteFile(Path("in.raw"), in);
    const RunResult r = Dewarp(
        std::string("--raw 320x240 --pix-fmt ") + c.in + " --out-pix-fmt " + c.out + " --view " +
        c.view + (c.bt709Full ? " --matrix bt709 --range full" : "") + " < in.raw > out.raw");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    const std::string out = ReadFile(Path("out.raw"));
    if (c.tolerance == 0) {
        EXPECT_TRUE(out == in) << "the whole-frame view at equal size and format copies";
        return;
    }
    ASSERT_EQ(Dewarp(std::string("demo/fisheye-ceiling.png view.png --view ") + c.view).status, 0);
    const Picture view = Read("view.png");
    if (std::string(c.out) == "gray") {
        ASSERT_EQ(out.size(), static_cast<std::size_t>(320 * 240));
        double sum = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            sum += std::abs(static_cast<std::uint8_t>(out[i]) - Luma(&view.pixels[3 * i]));
        }
        EXPECT_LT(sum / out.size(), c.tolerance);
    } else {
        EXPECT_LT(MeanAbsDifference(FromRaw(out, c.out, 320, 240, c.bt709Full), view), c.tolerance);
    }
}

// Tolerances: halved chroma and two conversions cost about one to two
// levels on the room's sharp edges; grey input loses all colour.
INSTANTIATE_TEST_SUITE_P(
    Formats, DewarpRawFormats,
    ::testing::Values(
        RawFormatCase{"nv12", "rgb24", "quad", 3}, RawFormatCase{"yuv420p", "rgb24", "single", 3},
        RawFormatCase{"nv12", "nv12", "quad", 3},
        RawFormatCase{"yuv420p", "yuv420p", "double-panorama", 3},
        RawFormatCase{"rgb24", "nv12", "quad", 3}, RawFormatCase{"bgra", "yuv420p", "single", 3},
        RawFormatCase{"rgb24", "gray", "quad", 1.5}, RawFormatCase{"gray", "gray", "quad", 1.5},
        RawFormatCase{"nv12", "nv12", "360", 0}, RawFormatCase{"yuv420p", "yuv420p", "360", 0},
        RawFormatCase{"gray", "gray", "360", 0}, RawFormatCase{"yuv420p", "rgb24", "quad", 3, true},
        RawFormatCase{"rgb24", "nv12", "single", 3, true}),
    [](const auto& info) {
        std::string view = std::string(info.param.view) == "360" ? "whole" : info.param.view;
        for (char& ch : view) ch = ch == '-' ? '_' : ch;
        return std::string(info.param.in) + "_" + info.param.out + "_" + view +
               (info.param.bt709Full ? "_bt709_full" : "");
    });

// A Matroska file whose video codec this FFmpeg cannot decode (a few packets
// of filler under the name of a codec without a decoder); the codec's name,
// or "" when every codec Matroska holds can be decoded here.
std::string MakeUndecodable(const fs::path& path) {
    const AVCodecDescriptor* d = nullptr;
    while ((d = avcodec_descriptor_next(d))) {
        if (d->type != AVMEDIA_TYPE_VIDEO || avcodec_find_decoder(d->id)) continue;
        AVFormatContext* oc = nullptr;
        if (avformat_alloc_output_context2(&oc, nullptr, "matroska", path.c_str()) < 0) return "";
        bool ok = avformat_query_codec(oc->oformat, d->id, FF_COMPLIANCE_NORMAL) == 1;
        AVStream* st = ok ? avformat_new_stream(oc, nullptr) : nullptr;
        if (st) {
            st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            st->codecpar->codec_id = d->id;
            st->codecpar->width = 320;
            st->codecpar->height = 240;
            st->time_base = {1, 1000};
            ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
                 avformat_write_header(oc, nullptr) >= 0;
            for (int i = 0; ok && i < 3; ++i) {
                AVPacket* p = av_packet_alloc();
                av_new_packet(p, 64);
                std::memset(p->data, i + 1, 64);
                p->pts = p->dts = av_rescale_q(i * 100, {1, 1000}, st->time_base);
                p->flags = AV_PKT_FLAG_KEY;
                ok = av_interleaved_write_frame(oc, p) >= 0;
                av_packet_free(&p);
            }
            ok = ok && av_write_trailer(oc) >= 0;
            avio_closep(&oc->pb);
        }
        avformat_free_context(oc);
        if (ok && st) return d->name;
    }
    return "";
}

// A loopback port that accepts connections (the kernel completes them in
// the backlog) and never says a word: a camera that does not answer.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ADD_FAILURE() << "cannot listen on the loopback interface";
            return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() {
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct VideoBadCase {
    const char* name;
    const char* args;  // {port} becomes the silent server's port
    const char* message;
};

void PrintTo(const VideoBadCase& c, std::ostream* os) { *os << c.name << ": dewarp " << c.args; }

class DewarpVideoBadInput : public DewarpVideo,
                            public ::testing::WithParamInterface<VideoBadCase> {};

// One line, exit status 1, no out.mp4 and no temporary file left behind.
TEST_P(DewarpVideoBadInput, FailsCleanly) {
    const VideoBadCase c = GetParam();
    MakeVideo(Path("in.mp4"), DemoFrames(4), {});
    const std::string whole = ReadFile(Path("in.mp4"));
    WriteFile(Path("trunc.mp4"), whole.substr(0, whole.size() / 2));
    // Matroska has its index at the end and its duration at the start: a
    // cut file opens, and ends short of what it announces.
    MakeVideo(Path("in.mkv"), DemoFrames(8), {});
    const std::string mkv = ReadFile(Path("in.mkv"));
    WriteFile(Path("trunc.mkv"), mkv.substr(0, mkv.size() * 3 / 4));
    const std::string undecodable = MakeUndecodable(Path("undecodable.mkv"));
    std::string args = c.args;
    if (args.find("undecodable") != std::string::npos && undecodable.empty()) {
        GTEST_SKIP() << "this FFmpeg decodes every video codec that Matroska holds";
    }
    WriteFile(Path("old.mp4"), "keep me");
    SilentServer server;
    const std::size_t at = args.find("{port}");
    if (at != std::string::npos) args.replace(at, 6, std::to_string(server.port()));

    const auto start = std::chrono::steady_clock::now();
    const RunResult r = Dewarp(args);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << r.stderrText;
    EXPECT_EQ(CountLines(r.stderrText), 1) << r.stderrText;
    EXPECT_EQ(r.stderrText.rfind("dewarp: ", 0), 0u) << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << r.stderrText;
    EXPECT_FALSE(fs::exists(Path("out.mp4")));
    EXPECT_EQ(ReadFile(Path("old.mp4")), "keep me");
    EXPECT_TRUE(HiddenFiles().empty());
    EXPECT_LT(seconds, 30.0) << "the time-out does not bound the wait";
}

// A stop (SIGTERM here; Ctrl-C's SIGINT alike, which a shell's background
// job ignores) ends a silent camera's wait at once and leaves no file.
TEST_F(DewarpVideo, InterruptEndsTheWait) {
    SilentServer server;
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = Dewarp("rtsp://127.0.0.1:" + std::to_string(server.port()) +
                               "/stream out.mp4 --timeout 60 2> bg.txt & p=$!; sleep 1; "
                               "kill -TERM $p; wait $p");
    const std::string bg = ReadFile(Path("bg.txt"));
    fs::remove(Path("bg.txt"));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << bg;
    EXPECT_NE(bg.find("interrupted"), std::string::npos) << bg;
    EXPECT_EQ(CountLines(bg), 1) << bg;
    EXPECT_LT(seconds, 20.0);
    EXPECT_FALSE(fs::exists(Path("out.mp4")));
    EXPECT_TRUE(HiddenFiles().empty());
}

// Each frame a flat grey of its own level, rising: the levels of the output
// frames show their order.
std::vector<Picture> GreyRamp(int count, int width = 320, int height = 240) {
    std::vector<Picture> frames;
    for (int i = 0; i < count; ++i) {
        Picture p(width, height, 3);
        std::fill(p.pixels.begin(), p.pixels.end(), static_cast<std::uint8_t>(16 + 4 * i));
        frames.push_back(std::move(p));
    }
    return frames;
}

double MeanLevel(const Picture& p) {
    double sum = 0;
    for (const std::uint8_t b : p.pixels) sum += b;
    return p.pixels.empty() ? 0 : sum / static_cast<double>(p.pixels.size());
}

// Output frame i is input frame i, with its timestamp, for every i.
void ExpectSameFramesInOrder(const DecodedVideo& in, const DecodedVideo& out, std::size_t count) {
    ASSERT_EQ(out.seconds.size(), count);
    ASSERT_GE(in.seconds.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_NEAR(out.seconds[i], in.seconds[i], 1e-3) << "frame " << i;
        if (i > 0) {
            EXPECT_GT(MeanLevel(out.frames[i]), MeanLevel(out.frames[i - 1]) + 1) << "frame " << i;
        }
    }
}

// Decoding, dewarping and encoding run side by side with frames queued
// between them: more frames than the queues hold still come out once each,
// in their order, with their timestamps and the sound.
TEST_F(DewarpVideo, FramesKeepTheirOrderThroughTheStages) {
    MakeVideo(Path("ramp.mp4"), GreyRamp(40), {"libx264", AV_PIX_FMT_NONE, 30, true});
    const DecodedVideo in = Decode(Path("ramp.mp4"));
    ASSERT_EQ(in.frames.size(), 40u);
    const RunResult r = Dewarp("ramp.mp4 out.mp4 --view quad --crf 10");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    const DecodedVideo out = Decode(Path("out.mp4"));
    ExpectSameFramesInOrder(in, out, in.frames.size());
    EXPECT_EQ(out.audioPackets, in.audioPackets);
}

// --stats tells the stages' busy wall time apart from processor time: the
// encoder's wait for frames, and the library's processor time as a part of
// the process's.
TEST_F(DewarpVideo, StatsTellWallTimeFromProcessorTime) {
    MakeVideo(Path("in.mp4"), DemoFrames(6), {});
    const RunResult r = Dewarp("in.mp4 out.mp4 --view quad --stats");
    ASSERT_EQ(r.status, 0) << r.stderrText;
    const std::size_t at = r.stderrText.find("the encoder waited ");
    ASSERT_NE(at, std::string::npos) << r.stderrText;
    const std::size_t cpuAt = r.stderrText.find("process CPU time ");
    ASSERT_NE(cpuAt, std::string::npos) << r.stderrText;
    double process = 0, processors = 0, library = 0, share = 0;
    ASSERT_EQ(std::sscanf(r.stderrText.c_str() + cpuAt,
                          "process CPU time %lf s (%lf processors on average), of which the "
                          "library's %lf s (%lf%%)",
                          &process, &processors, &library, &share),
              4)
        << r.stderrText;
    EXPECT_GT(library, 0);
    EXPECT_LE(library, process);
    // The seconds are printed to 1 ms and the share to 0.1 %: on a run of a
    // few tens of milliseconds the share computed from the printed seconds
    // may be a few percent off the printed one.
    const double ms = 0.0005;
    ASSERT_GT(process, ms);
    const double slack = 100 * ms * (1 + library / process) / (process - ms) + 0.05;
    EXPECT_NEAR(share, 100 * library / process, slack);
}

// A loopback server that sends its bytes to the first client and then
// keeps the connection open without a word: a camera whose stream stalls.
class StallingServer {
public:
    explicit StallingServer(std::string bytes) : bytes_(std::move(bytes)) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listen_, 1) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ADD_FAILURE() << "cannot listen on the loopback interface";
            return;
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            const int c = accept(listen_, nullptr, nullptr);
            if (c < 0) return;
            client_ = c;
            for (std::size_t sent = 0; sent < bytes_.size();) {
                const ssize_t k = send(c, bytes_.data() + sent, bytes_.size() - sent, MSG_NOSIGNAL);
                if (k <= 0) break;
                sent += static_cast<std::size_t>(k);
            }
        });
    }
    ~StallingServer() {
        if (listen_ >= 0) {
            shutdown(listen_, SHUT_RDWR);  // ends an accept() still waiting
            close(listen_);
        }
        if (thread_.joinable()) thread_.join();
        if (client_ >= 0) close(client_);
    }
    int port() const { return port_; }

private:
    std::string bytes_;
    int listen_ = -1;
    int client_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Frames of a file, decoded until it ends or fails: what a reader of its
// first bytes gets.
std::size_t DecodableFrames(const fs::path& path) {
    dewarp::VideoInput in;
    std::string error;
    if (!in.Open(path.string(), 5, error)) return 0;
    AVFrame* f = nullptr;
    std::size_t n = 0;
    while (in.Next(f, error) == dewarp::VideoInput::Status::kFrame) ++n;
    return n;
}

// A ramp of 60 frames as rawvideo in NUT, of which a stalling server sends
// the first two thirds; the frames a reader gets from those bytes.
class DewarpVideoStall : public DewarpVideo {
protected:
    void SetUp() override {
        DewarpVideo::SetUp();
        MakeVideo(Path("ramp.nut"), GreyRamp(60, 160, 120),
                  {"rawvideo", AV_PIX_FMT_YUV420P, 10, false});
        in_ = Decode(Path("ramp.nut"));
        ASSERT_EQ(in_.frames.size(), 60u);
        const std::string whole = ReadFile(Path("ramp.nut"));
        sent_ = whole.substr(0, whole.size() * 2 / 3);
        WriteFile(Path("sent.nut"), sent_);
        expected_ = DecodableFrames(Path("sent.nut"));
        ASSERT_GT(expected_, 10u);
        ASSERT_LT(expected_, 60u);
    }

    // dewarp on the stalling stream (ARGS after the output name), its
    // standard error in bg.txt, then `then` in the shell.
    RunResult DewarpStalled(const std::string& args, const std::string& then) {
        StallingServer server(sent_);
        const RunResult r = Dewarp("tcp://127.0.0.1:" + std::to_string(server.port()) +
                                   " out.mp4 --view quad --crf 10 " + args + " 2> bg.txt & p=$!; " +
                                   then + "wait $p");
        const RunResult shown{r.status, ReadFile(Path("bg.txt"))};
        fs::remove(Path("bg.txt"));
        return shown;
    }

    DecodedVideo in_;
    std::string sent_;
    std::size_t expected_ = 0;
};

// A stop (SIGTERM) while the input stalls mid-stream ends the reading; every
// frame read before it is written (those the encoder still held too), in
// its order, and the output is complete under its name.
TEST_F(DewarpVideoStall, StopKeepsTheFramesRead) {
    const RunResult r = DewarpStalled("--timeout 60", "sleep 3; kill -TERM $p; ");
    EXPECT_EQ(r.status, 130) << r.stderrText;
    EXPECT_NE(r.stderrText.find("out.mp4 holds the first " + std::to_string(expected_) + " frames"),
              std::string::npos)
        << r.stderrText;
    const DecodedVideo out = Decode(Path("out.mp4"));
    ExpectSameFramesInOrder(in_, out, expected_);
    EXPECT_TRUE(HiddenFiles().empty());
}

// The same stall ending in the read's time-out is an error with frames
// already encoded: one line, and neither the output nor its temporary file.
TEST_F(DewarpVideoStall, TimeOutMidStreamLeavesNoFile) {
    const RunResult r = DewarpStalled("--timeout 1", "");
    EXPECT_EQ(r.status, 1) << r.stderrText;
    EXPECT_EQ(CountLines(r.stderrText), 1) << r.stderrText;
    EXPECT_NE(r.stderrText.find("no answer within 1 s"), std::string::npos) << r.stderrText;
    EXPECT_FALSE(fs::exists(Path("out.mp4")));
    EXPECT_TRUE(HiddenFiles().empty());
}

const VideoBadCase kVideoBadCases[] = {
    {"MissingFile", "nothere.mp4 out.mp4", "cannot open nothere.mp4: No such file"},
    {"TruncatedMp4", "trunc.mp4 out.mp4", "cannot open trunc.mp4"},
    {"TruncatedMatroska", "trunc.mkv out.mp4", "trunc.mkv"},
    {"TruncatedOverAnOldFile", "trunc.mkv old.mp4", "the file is truncated or damaged"},
    {"UnsupportedCodec", "undecodable.mkv out.mp4", "no decoder for its video codec"},
    {"SilentCamera", "rtsp://127.0.0.1:{port}/stream out.mp4 --timeout 1", "no answer within 1 s"},
    {"UnknownEncoder", "in.mp4 out.mp4 --codec nosuch", "no video encoder 'nosuch'"},
    {"UnknownContainer", "in.mp4 out.mp4.nosuch", "no container format"},
    {"RefusedOutputSize", "in.mp4 out.mp4 --out 9000x100", "9000x100"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DewarpVideoBadInput, ::testing::ValuesIn(kVideoBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
#endif
