// The lens file: every projection written and read back bit for bit, a
// hand-written file read to the numbers it states, and refused files
// named by file and line.
#include "lens_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the reader, the writer and the option line against real files. The round trip writes
// awkward doubles for each projection and compares what comes back bit for bit. The hand-written
// files check spellings that the writer does not produce, and the refused files check how the
// error begins against a list of expected messages. Each test works in a folder of its own, so
// they can run in any order.
class LensFile : public ::testing::Test {
protected:
    // The folder is named after the running test and cleared before use, not after, so a failed
    // run's files stay for a look but cannot reach the next run.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(LENS_FILE_SCRATCH) / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::string& text) const {
        // The stream is a temporary, closed at the end of this statement, so the text is in the
        // file before a test reads it. Binary mode keeps the \r\n endings as given.
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    fs::path dir_;
};

// Equal to the bit (0 and -0 apart), field by field: the table's unused
// samples are not part of the lens.
void ExpectSame(const LensSettings& a, const LensSettings& b) {
    // == takes 0 and -0 as equal, hence the sign test beside it. A NaN would fail even against
    // itself.
    auto same = [](double x, double y) { return x == y && std::signbit(x) == std::signbit(y); };
    EXPECT_EQ(a.lens.projection, b.lens.projection);
    EXPECT_TRUE(same(a.lens.centerX, b.lens.centerX)) << a.lens.centerX << " " << b.lens.centerX;
    EXPECT_TRUE(same(a.lens.centerY, b.lens.centerY)) << a.lens.centerY << " " << b.lens.centerY;
    EXPECT_TRUE(same(a.lens.radius, b.lens.radius)) << a.lens.radius << " " << b.lens.radius;
    EXPECT_TRUE(same(a.lens.fieldOfView, b.lens.fieldOfView));
    EXPECT_TRUE(same(a.lens.pixelFactor, b.lens.pixelFactor));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same(a.lens.k[i], b.lens.k[i])) << "k" << i + 1;
    // ASSERT, not EXPECT: the loop below uses this count on both tables, so a mismatch must leave
    // the function first.
    ASSERT_EQ(a.lens.tablePoints, b.lens.tablePoints);
    for (int i = 0; i < a.lens.tablePoints; ++i) {
        EXPECT_TRUE(same(a.lens.table[i].angle, b.lens.table[i].angle)) << i;
        EXPECT_TRUE(same(a.lens.table[i].radius, b.lens.table[i].radius)) << i;
    }
    EXPECT_TRUE(same(a.mountTilt, b.mountTilt));
    EXPECT_TRUE(same(a.mountRoll, b.mountRoll));
}

LensSettings Settings(int projection) {
    LensSettings s;
    tagLens& l = s.lens;
    l.projection = projection;
    // Numbers without a short decimal form, and the ends of the double range.
    l.centerX = 1.0 / 3 * 2999;
    // Written as -0; a reader or writer that lost the sign would fail in ExpectSame.
    l.centerY = -0.0;
    // The next double above 1450, different only in the last bit, so text rounded to fewer digits
    // would read back as 1450.
    l.radius = std::nextafter(1450.0, 2000.0);
    l.fieldOfView = 200 + 0.1;
    l.pixelFactor = std::sqrt(2.0);
    if (projection == LENS_PROJECTION_POLYNOMIAL) {
        l.k[0] = 0.0123456789012345678;
        l.k[1] = -1e-300;
        l.k[2] = std::numeric_limits<double>::denorm_min();
        l.k[3] = 1.7976931348623157e308;
    }
    if (projection == LENS_PROJECTION_TABLE) {
        // A full table, the most the reader takes: with 64 points the angles run from 1.6 to
        // 102.4.
        l.tablePoints = LENS_TABLE_MAX_POINTS;
        for (int i = 0; i < l.tablePoints; ++i) {
            l.table[i] = {(i + 1) * 1.6, std::sin((i + 1) * 0.0123)};
        }
    }
    s.mountTilt = projection * 1.1;
    s.mountRoll = -M_PI;
    return s;
}

TEST_F(LensFile, EveryProjectionReadsBackExactly) {
    // Begins at 0, which is no lens. Each round writes over the same name, so the rename onto an
    // existing file is tried too.
    for (int projection = 0; projection <= LENS_PROJECTION_TABLE; ++projection) {
        SCOPED_TRACE(projection);
        const LensSettings written = Settings(projection);
        std::string error;
        ASSERT_TRUE(WriteLensFile(Path("lens.txt"), written, error)) << error;
        LensSettings read;
        ASSERT_TRUE(ReadLensFile(Path("lens.txt"), read, error)) << error;
        if (projection == 0) {
            // No lens: only the mount is written, the lens reads back empty.
            LensSettings expected;
            // ReadLensFile starts from factor 1, so the expected record must say so although the
            // file has no such key.
            expected.lens.pixelFactor = 1;
            expected.mountTilt = written.mountTilt;
            expected.mountRoll = written.mountRoll;
            ExpectSame(read, expected);
        } else {
            ExpectSame(read, written);
        }
        EXPECT_FALSE(fs::exists(Path("lens.txt.part")));
    }
}

TEST_F(LensFile, HandWrittenFileGivesItsNumbers) {
    Write("lens.txt",
          "# the camera over the door\r\n"
          "\n"
          "projection = polynomial   # calibrated\r\n"
          "  center=1495.5 ,  +1501\n"
          "radius = 1.45e3\n"
          "fov = 190\n"
          "k = 0.25, -0.5, 0, 1e-3\n"
          "mount-roll = -2.5\n");
    LensSettings s;
    std::string error;
    ASSERT_TRUE(ReadLensFile(Path("lens.txt"), s, error)) << error;
    EXPECT_EQ(s.lens.projection, LENS_PROJECTION_POLYNOMIAL);
    EXPECT_EQ(s.lens.centerX, 1495.5);
    EXPECT_EQ(s.lens.centerY, 1501);
    EXPECT_EQ(s.lens.radius, 1450);
    EXPECT_EQ(s.lens.fieldOfView, 190);
    EXPECT_EQ(s.lens.pixelFactor, 1);  // left out: square pixels
    EXPECT_EQ(s.lens.k[0], 0.25);
    EXPECT_EQ(s.lens.k[1], -0.5);
    EXPECT_EQ(s.lens.k[3], 0.001);
    EXPECT_EQ(s.lens.tablePoints, 0);
    EXPECT_EQ(s.mountTilt, 0);
    EXPECT_EQ(s.mountRoll, -2.5);
    // The options are made from the parsed numbers, not from the file's spelling: 1.45e3 comes out
    // as 1450 and 1e-3 as 0.001. The tilt is zero and so is left out.
    EXPECT_EQ(LensOptions(s),
              "--lens polynomial,1495.5,1501,1450,190,1 --lens-k 0.25,-0.5,0,0.001 "
              "--mount-roll -2.5");

    Write("table.txt", "projection = table\ntable = 30:0.3; 60 : 0.55;95:0.8\n");
    // s still holds the first file's lens. The zeros and the missing --lens-k expected below show
    // that a read replaces the whole record and does not merge into it.
    ASSERT_TRUE(ReadLensFile(Path("table.txt"), s, error)) << error;
    ASSERT_EQ(s.lens.tablePoints, 3);
    EXPECT_EQ(s.lens.table[1].angle, 60);
    EXPECT_EQ(s.lens.table[2].radius, 0.8);
    EXPECT_EQ(LensOptions(s), "--lens table,0,0,0,0,1 --lens-points 30:0.3,60:0.55,95:0.8");
}

struct RefusedCase {
    const char* name;
    std::string text;
    const char* message;  // after "FILE:"
};

TEST_F(LensFile, RefusedFilesNameTheLine) {
    std::string tooMany = "projection = table\ntable = ";
    for (int i = 1; i <= LENS_TABLE_MAX_POINTS + 1; ++i) {
        tooMany += (i > 1 ? ";" : "") + std::to_string(i) + ":" + std::to_string(i);
    }
    const RefusedCase cases[] = {
        {"UnknownKey", "projection = equidistant\n# fine\nfocal = 3\n", "3: unknown key 'focal'"},
        {"BadNumber", "radius = 14o0\n", "1: bad value '14o0' for radius"},
        {"DecimalComma", "fov = 180,5\n", "1: bad value '180,5' for fov"},
        {"NotFinite", "\nfov = inf\n", "2: bad value 'inf' for fov"},
        {"ShortCentre", "center = 3\n", "1: bad value '3' for center: expected X, Y"},
        {"ThreeKs", "k = 1, 2, 3\n", "1: bad value '1, 2, 3' for k"},
        {"TooManyPoints", tooMany, "2: table of 65 samples: at most 64"},
        {"BadPoint", "table = 30:0.3; 60\n", "1: bad table sample '60'"},
        {"UnknownProjection", "projection = fisheye\n", "1: unknown projection 'fisheye'"},
        {"NoEquals", "radius 1450\n", "1: expected KEY = VALUE"},
        {"Twice", "fov = 180\nradius = 1\nfov = 190\n", "3: fov given twice (first on line 1)"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Write("bad.txt", c.text);
        LensSettings s;
        // A mark that none of these files sets, to show that the record is left alone.
        s.mountTilt = 7;
        std::string error;
        EXPECT_FALSE(ReadLensFile(Path("bad.txt"), s, error));
        // rfind from position 0 can match only at the beginning, so this asks whether the error
        // starts with the expected text; what follows is free.
        EXPECT_EQ(error.rfind(Path("bad.txt") + ":" + c.message, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(s.mountTilt, 7) << "a refused file changes nothing";
    }
}

// What a refused file quotes of itself is short and printable: a huge
// number, a terminal's escape sequence or a binary file's bytes are cut and
// escaped, and the line still names the file, the line and the key.
TEST_F(LensFile, RefusedTextIsQuotedShortAndPrintable) {
    // 5 * 2^20 is 5242880 digits; the 1 before and the x after make the 5242882 characters that
    // the message states.
    const std::string huge(5 << 20, '7');
    // The strings with NUL bytes are given a length, since a plain C string would end at the first
    // NUL. BinaryFile's first line ends at the newline inside its bytes, so only \x89PNG is
    // quoted.
    const RefusedCase cases[] = {
        {"HugeNumber", "fov = 180\nradius = 1" + huge + "x\n",
         "2: bad value '1777777777777777777777777777777777777777...' (5242882 characters) for "
         "radius"},
        {"EscapeInKey", "\x1b]0;owned\x07 = 3\n", "1: unknown key '\\x1B]0;owned\\x07'"},
        {"BinaryFile", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "\n",
         "1: expected KEY = VALUE, not '\\x89PNG'"},
        {"NulInValue", std::string("projection = equi\0solid\n", 25),
         "1: unknown projection 'equi\\x00solid'"},
        {"BadPointText", "table = 30:0.3; 60:\xff\xfe\n",
         "1: bad table sample '60:\\xFF\\xFE': expected ANGLE:RADIUS"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Write("bad.txt", c.text);
        LensSettings s;
        std::string error;
        EXPECT_FALSE(ReadLensFile(Path("bad.txt"), s, error));
        EXPECT_EQ(error.rfind(Path("bad.txt") + ":" + c.message, 0), 0u) << error;
        EXPECT_LT(error.size(), Path("bad.txt").size() + 200) << error.substr(0, 300);
        // The path is part of the message, so the scratch folder's name must be printable ASCII as
        // well.
        for (char ch : error) {
            const unsigned char u = static_cast<unsigned char>(ch);
            EXPECT_TRUE(u >= 0x20 && u < 0x7f) << "byte " << int(u) << " in the message";
        }
    }
}

TEST_F(LensFile, MissingFileAndUnwritablePlace) {
    LensSettings s;
    std::string error;
    EXPECT_FALSE(ReadLensFile(Path("nothere.txt"), s, error));
    EXPECT_EQ(error, Path("nothere.txt") + ": cannot read: No such file or directory");

    // Projection 1 has a name, so the text is made and the failure comes from opening a file in a
    // folder that does not exist.
    EXPECT_FALSE(WriteLensFile(Path("no/such/dir/lens.txt"), Settings(1), error));
    EXPECT_NE(error.find("cannot write " + Path("no/such/dir/lens.txt")), std::string::npos);

    // A failed write leaves the old file as it was.
    Write("old.txt", "fov = 1\n");
    LensSettings unnamed = Settings(1);
    unnamed.lens.projection = 9;
    EXPECT_FALSE(WriteLensFile(Path("old.txt"), unnamed, error));
    EXPECT_NE(error.find("projection 9 has no name"), std::string::npos) << error;
    ASSERT_TRUE(ReadLensFile(Path("old.txt"), s, error)) << error;
    EXPECT_EQ(s.lens.fieldOfView, 1);
}

}  // namespace
