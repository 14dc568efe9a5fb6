// The panorama builders' tables, byte for byte: a 64-bit FNV-1a hash of the
// entries (x then y, every entry of the built region) for fixed
// configurations, recorded from the builders as they stood before they were
// spread over threads and given per-column angle tables. Any change of
// arithmetic order (a fused multiply, a recomputed angle, a different
// accumulation) changes the hash; the thread count must not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "maps/panorama/panorama_maps.h"
#include "maps/panorama/table_fixture.h"
#include "remap/band_runner.h"

namespace {

using dewarping::EntryUnit;
using dewarping::FisheyeCircle;
using dewarping::PanoramaMounting;

// Builds double and wall panorama tables for fixed circles, sizes and encodings, folds each
// finished table into one 64-bit number and compares it with the constant stored beside the
// configuration. Every configuration is built under three thread limits against the same constant,
// so a split into bands that alters an entry shows up just as a change of arithmetic does. Tables
// start out filled with a marker, so an entry the builder leaves alone goes into the number as
// that marker. A separate test holds the batched cosine and sine to the library's values, float
// for float.
constexpr EntryUnit kWhole = EntryUnit::kWholePixel;
constexpr EntryUnit kSub = EntryUnit::kSubpixel;
constexpr PanoramaMounting kCeiling = PanoramaMounting::kCeiling;
constexpr PanoramaMounting kFloor = PanoramaMounting::kFloor;

// XORs in one byte and multiplies before taking the next, so the order of the entries counts as
// well as their values. Both arrays must hold at least width * rows entries; a 640 x 480 table
// feeds in 307200 x values, then 307200 y values, 2457600 bytes in all.
std::uint64_t HashEntries(const dewarping::RemapTable& t, int rows) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::int32_t v) {
        // Shifting the unsigned value takes the low byte first on any machine, so the stored
        // constants do not depend on byte order. A negative entry has a fixed pattern too: -1
        // becomes 0xFFFFFFFF.
        const std::uint32_t u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) {
            h ^= (u >> (8 * b)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    const std::size_t n = static_cast<std::size_t>(t.width) * static_cast<std::size_t>(rows);
    for (std::size_t i = 0; i < n; ++i) mix(t.xTable[i]);
    for (std::size_t i = 0; i < n; ++i) mix(t.yTable[i]);
    return h;
}

// The circle is in effective input pixels, the input size in real ones: in the stretched 1920 x
// 1080 rows 1920 / 1.4222222 is 1350, hence centre x 675 and radius 0.456 * 1350 = 615.6.
struct DoubleCase {
    const char* name;
    int width, height, inputWidth, inputHeight;
    FisheyeCircle circle;
    PanoramaMounting mounting;
    EntryUnit encoding;
    // Not implied by the scale: the 2560 x 2048 row sets it with a scale of 1.0.
    bool scaled;
    float scale;
    std::uint64_t hash;
};

// Derived circles are (W / 2, H / 2, 0.456 W) of the (effective) input.
const DoubleCase kDoubleCases[] = {
    {"640x480 ceiling 1/32", 640, 480, 640, 480, {320, 240, 291.84}, kCeiling, kSub, false, 1.0f, 0xeac653fc7108bcdeull},
    {"640x480 floor whole", 640, 480, 640, 480, {320, 240, 291.84}, kFloor, kWhole, false, 1.0f, 0xe5c4912d22c6d93full},
    {"1280x960 of 1280x960 ceiling whole", 1280, 960, 1280, 960, {640, 480, 583.68}, kCeiling, kWhole, false, 1.0f, 0x25b13356fd904f84ull},
    {"2048x1536 of 2560x2048 stretched 1/32", 2048, 1536, 2560, 2048, {1280, 1024, 1167.36}, kCeiling, kSub, true, 1.0f, 0x4e52b28f7b6158f2ull},
    {"1280x960 of 1920x1080 stretched floor 1/32", 1280, 960, 1920, 1080, {675, 540, 615.6}, kFloor, kSub, true, 1.4222222f, 0x9a38dd29fbe9d58dull},
    {"1920x1080 of 1920x1080 stretched floor whole", 1920, 1080, 1920, 1080, {675, 540, 615.6}, kFloor, kWhole, true, 1.4222222f, 0xac23e3648a3c4222ull},
    {"odd 333x127 off-centre", 333, 127, 800, 600, {301.25, 333.5, 410.0}, kCeiling, kSub, false, 1.0f, 0x9c59f6df45cd7d57ull},
    {"wild circle", 96, 40, 640, 480, {1e9, -3e9, 7e9}, kFloor, kSub, true, 3.0f, 0x97cc35a2251aa383ull},
    {"7680x64 of 8192x8192 ceiling 1/32", 7680, 64, 8192, 8192, {4096, 4096, 3735.552}, kCeiling, kSub, false, 1.0f, 0xd2bb5c4ee677a501ull},
    {"7680x48 of 8192x8192 floor whole", 7680, 48, 8192, 8192, {4096, 4096, 3735.552}, kFloor, kWhole, false, 1.0f, 0x0c7d87b182a98257ull},
    {"3840x2160 of 4096x4096 ceiling 1/32", 3840, 2160, 4096, 4096, {2048, 2048, 1867.776}, kCeiling, kSub, false, 1.0f, 0x8ef51d0c4dd1e021ull},
};

// Carries no input size or mounting because the wall builder takes neither. stripHeight is both
// the number of rows built and the number hashed.
struct WallCase {
    const char* name;
    int width, stripHeight;
    FisheyeCircle circle;
    EntryUnit encoding;
    bool scaled;
    float scale;
    std::uint64_t hash;
};

// Includes sizes that do not divide evenly (one column, 333, 7681) and a circle centred at 1e9,
// where a position in 1/32 pixels would be 3.2e10, beyond a 32-bit entry.
const WallCase kWallCases[] = {
    {"960x720 of 1280x720 1/32", 960, 720, {640, 360, 583.68}, kSub, false, 1.0f, 0x4f007aa78486df0eull},
    {"640x240 strip whole", 640, 240, {320, 240, 291.84}, kWhole, false, 1.0f, 0x491535966f950fbbull},
    {"1280x960 of 1920x1080 stretched 1/32", 1280, 960, {675, 540, 615.6}, kSub, true, 1.4222222f, 0x3c1e5995ea367636ull},
    {"2048x768 strip of 2560x2048 stretched whole", 2048, 768, {1280, 1024, 1167.36}, kWhole, true, 1.0f, 0x79958df479d366bfull},
    {"odd 333x101", 333, 101, {301.25, 333.5, 410.0}, kSub, false, 1.0f, 0x30a3166f980ccbe9ull},
    {"one column", 1, 17, {320, 240, 291.84}, kSub, false, 1.0f, 0xd345e4a628bf4e9aull},
    {"wild circle", 96, 40, {1e9, -3e9, 7e9}, kSub, true, 3.0f, 0xb2e0cf3c88837f21ull},
    {"7680x40 of 8192x8192 1/32", 7680, 40, {4096, 4096, 3735.552}, kSub, false, 1.0f, 0xbe3b188a091170acull},
    {"7681x33 of 8192x8192 whole", 7681, 33, {4096, 4096, 3735.552}, kWhole, false, 1.0f, 0x0544af8574e0a646ull},
    {"3840x1080 of 4096x4096 1/32", 3840, 1080, {2048, 2048, 1867.776}, kSub, false, 1.0f, 0x670e44cbe7dc8ac4ull},
};

// The thread counts the builders are run with: one, two, and whatever the
// machine has (16 reported processors, so bands exist even on small ones).
const int kThreadCaps[] = {1, 2, 0};

TEST(PanoramaTableBytes, DoublePanoramaAsRecorded) {
    for (const DoubleCase& c : kDoubleCases) {
        for (int threads : kThreadCaps) {
            dewarping::ThreadLimitScope limit(threads);
            // A new table for each run, so entries from the previous thread count cannot stand in
            // for ones this run failed to write.
            auto table = dewarping_test::GarbageTable(c.width, c.height);
            dewarping::BuildDoublePanoramaMap(table, c.circle, c.width, c.height, c.inputWidth,
                                              c.inputHeight, c.mounting, c.encoding, c.scaled,
                                              c.scale);
            const std::uint64_t h = HashEntries(table, c.height);
            // EXPECT lets the other thread counts run after a mismatch: the same wrong value for
            // all three points to the arithmetic, a differing one to the split into bands.
            EXPECT_EQ(h, c.hash) << c.name << ", threads " << threads;
            if (h != c.hash) std::printf("    {\"%s\" ... 0x%016llxull},\n", c.name, static_cast<unsigned long long>(h));
        }
    }
}

TEST(PanoramaTableBytes, WallPanoramaAsRecorded) {
    for (const WallCase& c : kWallCases) {
        for (int threads : kThreadCaps) {
            dewarping::ThreadLimitScope limit(threads);
            auto table = dewarping_test::GarbageTable(c.width, c.stripHeight);
            dewarping::BuildWallPanoramaMap(table, c.circle, c.width, c.stripHeight, c.encoding,
                                            c.scaled, c.scale);
            const std::uint64_t h = HashEntries(table, c.stripHeight);
            EXPECT_EQ(h, c.hash) << c.name << ", threads " << threads;
            if (h != c.hash) std::printf("    {\"%s\" ... 0x%016llxull},\n", c.name, static_cast<unsigned long long>(h));
        }
    }
}

// The wall panorama's cos/sin against the library's, rounded to float: every
// float from 1 to 2 (the strip's angles lie in 1.22 .. 1.92), and a sparse
// walk over 0.25 .. 8, where the polynomials give way to the library.
TEST(PanoramaTableBytes, WallCosSinRoundLikeTheLibrary) {
    // Walks bit patterns, not values: neighbouring patterns of positive floats are neighbouring
    // floats, so step 1 visits all 8388608 floats in [1, 2). Returns the number of angles that
    // disagree, counting an angle once even if both results differ.
    auto check = [](std::uint32_t first, std::uint32_t end, std::uint32_t step) {
        float g[dewarping::kWallCosSinBatch], cs[dewarping::kWallCosSinBatch],
            sn[dewarping::kWallCosSinBatch];
        int n = 0, bad = 0;
        auto flush = [&] {
            dewarping::WallCosSinFloats(g, n, cs, sn);
            for (int q = 0; q < n; ++q) {
                // A double holds the float angle exactly, so the expected value is rounded to
                // float just once, at the end.
                const float wantC = static_cast<float>(std::cos(static_cast<double>(g[q])));
                const float wantS = static_cast<float>(std::sin(static_cast<double>(g[q])));
                // Prints the first five mismatches only, but goes on counting the rest for the
                // return value.
                if ((cs[q] != wantC || sn[q] != wantS) && ++bad <= 5) {
                    ADD_FAILURE() << "angle " << g[q] << ": " << cs[q] << ", " << sn[q];
                }
            }
            n = 0;
        };
        for (std::uint64_t bits = first; bits < end; bits += step) {
            const std::uint32_t b = static_cast<std::uint32_t>(bits);
            std::memcpy(&g[n++], &b, sizeof b);
            if (n == dewarping::kWallCosSinBatch) flush();
        }
        // Checks the last, partly filled batch, which the loop leaves behind; n is 0 here if the
        // range filled its batches exactly.
        flush();
        return bad;
    };
    EXPECT_EQ(check(0x3F800000u, 0x40000000u, 1), 0);   // [1, 2)
    // Step 997 picks 42070 angles over five octaves.
    EXPECT_EQ(check(0x3E800000u, 0x41000000u, 997), 0);  // [0.25, 8)
}

}  // namespace
