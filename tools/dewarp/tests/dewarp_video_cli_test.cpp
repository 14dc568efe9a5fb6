// The dewarp command's video mode as an FFmpeg user sees it: the inputs are
// made with the ffmpeg program and the outputs read back with ffprobe, two
// tools that share nothing with the command but FFmpeg's libraries. Clips
// are tiny (a few frames at small sizes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kProgram = DEWARP_PROGRAM;

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Result {
    int status;       // exit status, -1 when the program did not exit
    std::string out;  // standard output and error together
};

// One stream's fields as ffprobe prints them.
using Stream = std::map<std::string, std::string>;

class DewarpVideoCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("ffmpeg -version > /dev/null 2>&1") != 0 ||
            std::system("ffprobe -version > /dev/null 2>&1") != 0) {
            FAIL() << "these tests need the ffmpeg and ffprobe programs (Debian ffmpeg; "
                      "scripts/test installs it)";
        }
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(DEWARP_SCRATCH) / (std::string("cli.") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // A shell command in the scratch directory.
    Result Shell(const std::string& cmd) const {
        const fs::path log = Path("log.txt");
        const std::string line = "cd '" + dir_.string() + "' && { " + cmd + " ; } > '" +
                                 log.string() + "' 2>&1";
        const int raw = std::system(line.c_str());
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(log)};
        fs::remove(log);
        return r;
    }
    Result Dewarp(const std::string& args) const { return Shell("'" + kProgram + "' " + args); }
    void Ffmpeg(const std::string& args) const {
        const Result r = Shell("ffmpeg -nostdin -v error -y " + args);
        ASSERT_EQ(r.status, 0) << "ffmpeg " << args << "\n" << r.out;
    }

    // Every stream of a file: codec, pixel format, rates, colour tags,
    // the decoded frame count, the language tag.
    std::vector<Stream> Probe(const std::string& name) const {
        const Result r = Shell(
            "ffprobe -v error -count_frames -show_entries "
            "stream=index,codec_type,codec_name,pix_fmt,r_frame_rate,avg_frame_rate,color_range,"
            "color_space,color_primaries,color_transfer,nb_read_frames,duration:stream_tags="
            "language -of compact=p=0 '" +
            name + "'");
        EXPECT_EQ(r.status, 0) << name << ": " << r.out;
        std::vector<Stream> streams;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            Stream s;
            std::istringstream fields(line);
            for (std::string f; std::getline(fields, f, '|');) {
                const std::size_t eq = f.find('=');
                if (eq != std::string::npos) s[f.substr(0, eq)] = f.substr(eq + 1);
            }
            // MPEG-TS lists its streams twice, once under the program.
            bool seen = s.empty() || !s.count("codec_type");
            for (const Stream& t : streams) seen = seen || t.at("index") == s["index"];
            if (!seen) streams.push_back(s);
        }
        return streams;
    }

    std::vector<std::string> HiddenFiles() const {
        std::vector<std::string> hidden;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (!n.empty() && n[0] == '.') hidden.push_back(n);
        }
        return hidden;
    }

    // 3 frames of FFmpeg's test picture, 160 x 120 at 10 fps, H.264 in MP4
    // with an AAC tone.
    void MakeClip(const std::string& name, const std::string& extra = "") {
        Ffmpeg("-f lavfi -i testsrc2=s=160x120:r=10:d=0.3 -f lavfi -i sine=f=440:d=0.3 " + extra +
               " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " + name);
    }

    fs::path dir_;
};

std::vector<Stream> OfType(const std::vector<Stream>& all, const std::string& type) {
    std::vector<Stream> some;
    for (const Stream& s : all) {
        if (s.at("codec_type") == type) some.push_back(s);
    }
    return some;
}

// Without --codec the encoder is the one the container is known for, and
// the frame rate is the input's wherever the container records one.
TEST_F(DewarpVideoCli, EncoderFollowsTheContainer) {
    MakeClip("in.mp4");
    fs::create_directories(Path("seq"));
    const struct {
        const char* out;
        const char* probe;  // the file ffprobe reads
        const char* codec;
        const char* pixelFormat;
        const char* rate;  // "" where the container keeps none
    } cases[] = {
        {"out.mp4", "out.mp4", "h264", "yuv420p", "10/1"},
        {"out.mkv", "out.mkv", "h264", "yuv420p", "10/1"},
        {"out.mov", "out.mov", "h264", "yuv420p", "10/1"},
        {"out.ts", "out.ts", "h264", "yuv420p", "10/1"},
        {"out.webm", "out.webm", "vp9", "yuv420p", "10/1"},
        {"seq/%04d.png", "seq/%04d.png", "png", "rgb24", ""},
        {"out.avi", "out.avi", "mjpeg", "yuvj420p", "10/1"},
        {"out.mjpeg", "out.mjpeg", "mjpeg", "yuvj420p", ""},
        {"out.y4m", "out.y4m", "rawvideo", "yuv420p", "10/1"},
        {"out.gif", "out.gif", "gif", "", "10/1"},
        // Named encoders: MJPEG at any size, MPEG-4 in AVI at the input's rate.
        {"mjpeg.avi --codec mjpeg --out 1920x1080", "mjpeg.avi", "mjpeg", "yuvj420p", "10/1"},
        {"mjpeg.mkv --codec mjpeg", "mjpeg.mkv", "mjpeg", "yuvj420p", "10/1"},
        {"mpeg4.avi --codec mpeg4", "mpeg4.avi", "mpeg4", "yuv420p", "10/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const Result r = Dewarp(std::string("in.mp4 ") + c.out + " --view quad");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<Stream> video = OfType(Probe(c.probe), "video");
        ASSERT_EQ(video.size(), 1u);
        const Stream& v = video[0];
        EXPECT_EQ(v.at("codec_name"), c.codec);
        if (*c.pixelFormat) {
            EXPECT_EQ(v.at("pix_fmt"), c.pixelFormat);
        }
        if (v.at("codec_name") == "mjpeg") {
            EXPECT_EQ(v.at("color_range"), "pc") << "JPEG is full range";
        }
        if (*c.rate) {
            EXPECT_EQ(v.at("r_frame_rate"), c.rate);
            if (v.at("avg_frame_rate") != "0/0") {  // MPEG-TS: too short to tell
                EXPECT_EQ(v.at("avg_frame_rate"), c.rate);
            }
        }
        if (std::string(c.probe).find('%') == std::string::npos) {
            EXPECT_EQ(v.at("nb_read_frames"), "3");
        }
    }
    EXPECT_TRUE(fs::exists(Path("seq/0003.png")));
    EXPECT_FALSE(fs::exists(Path("seq/0004.png")));
    EXPECT_TRUE(HiddenFiles().empty());
}

// Every audio track goes over, copied where the container holds its codec
// and encoded again where not (AAC for MP4 and MPEG-TS, Opus for WebM),
// with its language; --audio says otherwise.
TEST_F(DewarpVideoCli, EveryAudioTrackIsKept) {
    Ffmpeg(
        "-f lavfi -i testsrc2=s=160x120:r=10:d=0.5 -f lavfi -i sine=f=440:d=0.5 "
        "-f lavfi -i sine=f=880:d=0.5 -map 0 -map 1 -map 2 -c:v libx264 -c:a:0 aac "
        "-c:a:1 pcm_s16le -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra in.mkv");
    const struct {
        const char* args;
        std::vector<std::string> codecs;  // of the output's audio tracks
        const char* stats;
    } cases[] = {
        {"in.mkv out.mkv", {"aac", "pcm_s16le"}, "2 audio tracks copied"},
        {"in.mkv out.mp4", {"aac", "aac"}, "track 1 aac copied, track 2 pcm_s16le re-encoded as aac"},
        {"in.mkv out.ts", {"aac", "aac"}, "track 1 aac copied, track 2 pcm_s16le re-encoded as aac"},
        {"in.mkv out.webm", {"opus", "opus"}, "re-encoded as libopus"},
        {"in.mkv opus.mkv --audio libopus", {"opus", "opus"}, "aac re-encoded as libopus"},
        {"in.mkv none.mp4 --audio none", {}, "no audio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Dewarp(std::string(c.args) + " --stats");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.stats), std::string::npos) << r.out;
        const std::string out = std::string(c.args).substr(7, std::string(c.args).find(' ', 7) - 7);
        const std::vector<Stream> audio = OfType(Probe(out), "audio");
        ASSERT_EQ(audio.size(), c.codecs.size());
        for (std::size_t i = 0; i < audio.size(); ++i) {
            EXPECT_EQ(audio[i].at("codec_name"), c.codecs[i]) << "track " << i;
            // The encoded sound is as long as the video, give or take a frame.
            EXPECT_GT(std::stoi(audio[i].at("nb_read_frames")), 0);
            if (out != "out.ts" && out != "out.mkv" && out != "opus.mkv" && out != "out.webm") {
                EXPECT_NEAR(std::stod(audio[i].at("duration")), 0.5, 0.1) << "track " << i;
            }
        }
        if (out == "out.mkv" || out == "out.mp4") {
            EXPECT_EQ(audio[0].at("tag:language"), "eng");
            EXPECT_EQ(audio[1].at("tag:language"), "fra");
        }
    }
    // Copying what the container cannot hold is refused before anything is written.
    const Result r = Dewarp("in.mkv copy.mp4 --audio copy");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("cannot hold pcm_s16le audio"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("cannot go into"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(Path("copy.mp4")));
    EXPECT_TRUE(HiddenFiles().empty());
}

// The input's colour tags reach the output; an untagged input is read as
// players read it (BT.709 from 1280 x 720 up, BT.601 below), which a flat
// colour encoded that way and dewarped into RGB pictures shows.
TEST_F(DewarpVideoCli, ColourTagsAndUntaggedMatrices) {
    Ffmpeg(
        "-f lavfi -i testsrc2=s=160x120:r=10:d=0.2 -vf format=yuvj420p -c:v libx264 "
        "-color_range pc -colorspace bt709 -color_primaries bt709 -color_trc bt709 hd.mp4");
    Ffmpeg(
        "-f lavfi -i testsrc2=s=160x120:r=10:d=0.2 -c:v libx264 -pix_fmt yuv420p "
        "-colorspace bt2020nc -color_primaries bt2020 -color_trc smpte2084 hdr.mkv");
    const struct {
        const char* in;
        const char* out;
        const char* range, *space, *primaries, *transfer;
    } tagged[] = {
        {"hd.mp4", "hd-out.mp4", "pc", "bt709", "bt709", "bt709"},
        {"hdr.mkv", "hdr-out.mkv", "tv", "bt2020nc", "bt2020", "smpte2084"},
    };
    for (const auto& c : tagged) {
        SCOPED_TRACE(c.in);
        const Result r = Dewarp(std::string(c.in) + " " + c.out + " --view quad");
        ASSERT_EQ(r.status, 0) << r.out;
        const Stream v = OfType(Probe(c.out), "video").at(0);
        EXPECT_EQ(v.at("color_range"), c.range);
        EXPECT_EQ(v.at("color_space"), c.space);
        EXPECT_EQ(v.at("color_primaries"), c.primaries);
        EXPECT_EQ(v.at("color_transfer"), c.transfer);
    }

    const struct {
        const char* size;
        const char* matrix;  // the one the untagged samples were made with
    } untagged[] = {{"1280x720", "bt709"}, {"320x240", "bt601"}};
    for (const auto& c : untagged) {
        SCOPED_TRACE(c.size);
        Ffmpeg(std::string("-f lavfi -i color=c=0xB43C28:s=") + c.size +
               ":r=10:d=0.2 -vf format=rgb24,scale=out_color_matrix=" + c.matrix +
               ":out_range=tv,format=yuv420p -c:v libx264 -qp 0 flat.mp4");
        const Stream in = OfType(Probe("flat.mp4"), "video").at(0);
        ASSERT_EQ(in.at("color_space"), "unknown") << "the input must be untagged";
        const Result r = Dewarp("flat.mp4 'flat%02d.png' --view 360");
        ASSERT_EQ(r.status, 0) << r.out;
        Ffmpeg("-i flat01.png -vf crop=2:2:iw/2:ih/2 -f rawvideo -pix_fmt rgb24 centre.rgb");
        const std::string rgb = ReadFile(Path("centre.rgb"));
        ASSERT_EQ(rgb.size(), 12u);
        const int want[3] = {0xB4, 0x3C, 0x28};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(static_cast<unsigned char>(rgb[k]), want[k], 4) << "channel " << k;
        }
        fs::remove(Path("flat.mp4"));
    }
}

// The output may not be the input, by any name; nothing is written.
TEST_F(DewarpVideoCli, OutputThatIsTheInputIsRefused) {
    MakeClip("in.mp4");
    const std::string before = ReadFile(Path("in.mp4"));
    fs::create_directories(Path("sub"));
    fs::create_symlink("../in.mp4", Path("sub/link.mp4"));
    fs::create_hard_link(Path("in.mp4"), Path("hard.mp4"));
    for (const char* out : {"in.mp4", "./in.mp4", "sub/../in.mp4", "sub/link.mp4", "hard.mp4"}) {
        SCOPED_TRACE(out);
        const Result r = Dewarp(std::string("in.mp4 ") + out);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("is the input"), std::string::npos) << r.out;
        EXPECT_EQ(ReadFile(Path("in.mp4")), before);
        EXPECT_TRUE(HiddenFiles().empty());
    }
    EXPECT_TRUE(fs::is_symlink(Path("sub/link.mp4")));
}

// A run killed outright leaves its hidden temporary output; the next run
// to the same target removes it. One still locked by a live run means
// another dewarp writes the target: refused.
TEST_F(DewarpVideoCli, PartialOutputOfAKilledRun) {
    Ffmpeg("-f lavfi -i testsrc2=s=640x480:r=30:d=20 -c:v libx264 -preset ultrafast long.mp4");
    MakeClip("in.mp4");
    const std::string partial = ".out.dewarp-partial.mp4";
    const Result killed = Shell("'" + kProgram +
                             "' long.mp4 out.mp4 --view quad & p=$!; "
                             "for i in $(seq 200); do [ -s " + partial +
                             " ] && break; sleep 0.05; done; kill -KILL $p; wait $p");
    ASSERT_TRUE(fs::exists(Path(partial))) << killed.out;
    EXPECT_FALSE(fs::exists(Path("out.mp4")));

    const Result next = Dewarp("in.mp4 out.mp4");
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_NE(next.out.find("removed " + partial), std::string::npos) << next.out;
    EXPECT_EQ(OfType(Probe("out.mp4"), "video").at(0).at("nb_read_frames"), "3");
    EXPECT_TRUE(HiddenFiles().empty());

    // A live writer holds the lock.
    const int fd = open(Path(partial).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const Result second = Dewarp("in.mp4 out.mp4");
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_NE(second.out.find("another dewarp is writing it"), std::string::npos) << second.out;
    close(fd);
    fs::remove(Path(partial));
}

// A truncated input is an error and leaves no file, unless --keep-partial
// asks for the frames read before the error.
TEST_F(DewarpVideoCli, KeepPartialAfterAReadError) {
    Ffmpeg("-f lavfi -i testsrc2=s=160x120:r=10:d=10 -c:v libx264 -g 10 long.mkv");
    const std::string whole = ReadFile(Path("long.mkv"));
    std::ofstream(Path("cut.mkv"), std::ios::binary) << whole.substr(0, whole.size() / 3);

    const Result plain = Dewarp("cut.mkv out.mp4");
    EXPECT_EQ(plain.status, 1) << plain.out;
    EXPECT_NE(plain.out.find("truncated"), std::string::npos) << plain.out;
    EXPECT_FALSE(fs::exists(Path("out.mp4")));

    const Result kept = Dewarp("cut.mkv out.mp4 --keep-partial");
    EXPECT_EQ(kept.status, 1) << kept.out;
    EXPECT_NE(kept.out.find("truncated"), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("--keep-partial: out.mp4 holds the "), std::string::npos) << kept.out;
    const int frames = std::stoi(OfType(Probe("out.mp4"), "video").at(0).at("nb_read_frames"));
    EXPECT_GT(frames, 5);
    EXPECT_LT(frames, 100);
    EXPECT_TRUE(HiddenFiles().empty());
}

// --detect-circle in video mode: the first frames with a circle (black
// ones before it are passed over), or the frame --detect-at names.
TEST_F(DewarpVideoCli, DetectCircleOnAFrameOfTheVideo) {
    const Result demo = Dewarp("--demo demo --out 320x240");
    ASSERT_EQ(demo.status, 0) << demo.out;
    // Three black frames, then the demo room's fisheye frame.
    Ffmpeg(
        "-f lavfi -i color=black:s=320x240:r=10:d=0.3 -loop 1 -framerate 10 -t 0.3 "
        "-i demo/fisheye-ceiling.png -filter_complex '[0][1]concat=n=2:v=1:a=0,format=yuv420p' "
        "-c:v libx264 fish.mp4");
    const struct {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"", 0, "frame 3 (0.300 s)"},
        {"--detect-at 0.4", 0, "frame 4 (0.400 s)"},
        {"--detect-at 5f", 0, "frame 5 (0.500 s)"},
        {"--detect-at 1f", 1, "Circle Not Found"},
        {"--detect-at 60", 1, "ends before 60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Dewarp(std::string("fish.mp4 out.mp4 --view quad --detect-circle ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        if (c.status == 0) {
            // The demo's circle is centred in the frame.
            const std::size_t at = r.out.find("--lens equidistant,");
            ASSERT_NE(at, std::string::npos) << r.out;
            double cx = 0, cy = 0;
            ASSERT_EQ(std::sscanf(r.out.c_str() + at, "--lens equidistant,%lf,%lf", &cx, &cy), 2);
            EXPECT_NEAR(cx, 160, 2);
            EXPECT_NEAR(cy, 120, 2);
            EXPECT_EQ(OfType(Probe("out.mp4"), "video").at(0).at("nb_read_frames"), "6");
        }
        fs::remove(Path("out.mp4"));
    }
    const Result alone = Dewarp("fish.mp4 out.mp4 --detect-at 2");
    EXPECT_EQ(alone.status, 2) << alone.out;
    EXPECT_NE(alone.out.find("add --detect-circle"), std::string::npos) << alone.out;
}

}  // namespace
