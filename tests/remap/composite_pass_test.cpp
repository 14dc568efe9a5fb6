// Composite and wall composite passes: hand-computed samples, the no-source
// pair, byte 3, band borders next to guard pages, and seeded random tables
// against the plain-loop oracle over every bpp pair, odd widths and several
// band counts, read both from the full entries and from the packed words. The host's input must come out unchanged every time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include "remap/packed_table.h"
#include "support/plan_passes.h"
#include "remap/remap_reference.h"

namespace {

using dewarping::BandOptions;
using dewarping::Filter;
using dewarping::RemapTable;
using namespace dewarping_test;

BandOptions Processors(int n) {
    BandOptions o;
    o.processors = n;
    return o;
}

const Filter kSamplings[] = {Filter::kNearest, Filter::kBilinear};
const int kBpp[] = {3, 4};

TEST(RemapComposite, MarkerTableIsBlackAndInputUntouched) {
    for (Filter s : kSamplings) {
        for (int ib : kBpp) {
            for (int ob : kBpp) {
                Image in(9, 7, ib);
                FillRandom(in.bytes, 1);
                Image out(11, 5, ob);
                FillRandom(out.bytes, 2);
                const RemapTable t = MakeTable(out.width, out.height);
                GuardedFrames run(in, out);
                dewarping_test::RemapComposite(s, InOf(run.input.data(), in),
                                          OutOf(run.output.data(), out), t, Processors(3));
                const Image got = run.Output(out);
                for (int r = 0; r < out.height; ++r) {
                    for (int c = 0; c < out.width; ++c) {
                        const std::uint8_t* p = got.At(c, r);
                        ASSERT_EQ(p[0] | p[1] | p[2], 0) << c << "," << r;
                        if (ob == 4) {
                            ASSERT_EQ(p[3], 255);
                        }
                    }
                }
                EXPECT_TRUE(run.InputUnchanged(in)) << ib << "->" << ob;
            }
        }
    }
}

// Identity tables: fraction 0 (bilinear) and whole pixels (nearest) copy the
// input, except output pixel (0, 0) whose entry is the no-source pair.
TEST(RemapComposite, IdentityCopiesInput) {
    for (Filter s : kSamplings) {
        for (int ib : kBpp) {
            for (int ob : kBpp) {
                Image in(13, 6, ib);
                FillRandom(in.bytes, 3);
                Image out(13, 6, ob);
                RemapTable t = MakeTable(13, 6);
                const int unit = s == Filter::kBilinear ? 32 : 1;
                for (int r = 0; r < 6; ++r) {
                    for (int c = 0; c < 13; ++c) {
                        t.xTable[r * 13 + c] = c * unit;
                        t.yTable[r * 13 + c] = r * unit;
                    }
                }
                GuardedFrames run(in, out);
                dewarping_test::RemapComposite(s, InOf(run.input.data(), in),
                                          OutOf(run.output.data(), out), t, Processors(4));
                const Image got = run.Output(out);
                for (int r = 0; r < 6; ++r) {
                    for (int c = 0; c < 13; ++c) {
                        const bool origin = r == 0 && c == 0;
                        for (int k = 0; k < 3; ++k) {
                            ASSERT_EQ(got.At(c, r)[k], origin ? 0 : in.At(c, r)[k])
                                << c << "," << r;
                        }
                        if (ob == 4) {
                            ASSERT_EQ(got.At(c, r)[3], 255);
                        }
                    }
                }
                EXPECT_TRUE(run.InputUnchanged(in));
            }
        }
    }
}

// One bilinear entry over a small 3-byte frame; returns byte 0 of the output.
int SampleOne(Image& in, std::int32_t x, std::int32_t y) {
    Image out(1, 1, 3);
    RemapTable t = MakeTable(1, 1);
    t.xTable[0] = x;
    t.yTable[0] = y;
    const Image before = in;
    GuardedFrames run(in, out);
    dewarping_test::RemapComposite(Filter::kBilinear, InOf(run.input.data(), in),
                              OutOf(run.output.data(), out), t, Processors(1));
    EXPECT_TRUE(run.InputUnchanged(before));
    return run.Output(out).At(0, 0)[0];
}

void SetGrey(Image& img, int x, int y, std::uint8_t v) {
    img.At(x, y)[0] = img.At(x, y)[1] = img.At(x, y)[2] = v;
}

TEST(RemapComposite, WorkedBilinearExample) {
    // (0 * 256 + 100 * 256 + 100 * 256 + 200 * 256 + 512) >> 10 = 100, at the
    // corner (where (0, 0) is black anyway) and in the middle of a frame.
    Image corner(2, 2, 3);
    SetGrey(corner, 0, 0, 0);
    SetGrey(corner, 1, 0, 100);
    SetGrey(corner, 0, 1, 100);
    SetGrey(corner, 1, 1, 200);
    EXPECT_EQ(SampleOne(corner, 16, 16), 100);

    Image mid(8, 8, 3);
    FillRandom(mid.bytes, 4);
    SetGrey(mid, 5, 3, 0);
    SetGrey(mid, 6, 3, 100);
    SetGrey(mid, 5, 4, 100);
    SetGrey(mid, 6, 4, 200);
    EXPECT_EQ(SampleOne(mid, 5 * 32 + 16, 3 * 32 + 16), 100);
}

TEST(RemapComposite, CornerPixelReadsAsBlack) {
    Image in(4, 4, 3);
    SetGrey(in, 0, 0, 200);
    SetGrey(in, 1, 0, 100);
    SetGrey(in, 0, 1, 50);
    // x = 1, y = 0 is no marker: (31 * 32 * 0 + 1 * 32 * 100 + 512) >> 10 = 3.
    EXPECT_EQ(SampleOne(in, 1, 0), 3);
    // y = 1/32 below the corner: (992 * 0 + 32 * 50 + 512) >> 10 = 2.
    EXPECT_EQ(SampleOne(in, 0, 1), 2);
    // Fraction 0 on (1, 0) reads it whole.
    EXPECT_EQ(SampleOne(in, 32, 0), 100);
}

TEST(RemapComposite, EdgeEntriesClampInsideTheFrame) {
    Image in(5, 4, 3);
    FillRandom(in.bytes, 5);
    SetGrey(in, 4, 3, 77);
    SetGrey(in, 4, 2, 33);
    // Last column and row with fraction 0: exactly the last pixel.
    EXPECT_EQ(SampleOne(in, 4 * 32, 3 * 32), 77);
    // A nonzero fraction there reads the edge pixel again (clamp).
    EXPECT_EQ(SampleOne(in, 4 * 32 + 31, 3 * 32 + 31), 77);
    // Half-way between rows 2 and 3 on the last column: (33 + 77) / 2 = 55.
    EXPECT_EQ(SampleOne(in, 4 * 32 + 9, 2 * 32 + 16), 55);
    // Far outside: the nearest corner pixel, no fault.
    EXPECT_EQ(SampleOne(in, 1 << 30, 1 << 30), 77);
}

TEST(RemapComposite, FourByteInputAlphaIgnored) {
    for (Filter s : kSamplings) {
        Image in(3, 3, 4);
        FillRandom(in.bytes, 6);
        for (int i = 3; i < 36; i += 4) in.bytes[i] = 7;
        Image out(3, 3, 4);
        RemapTable t = MakeTable(3, 3);
        const int unit = s == Filter::kBilinear ? 32 : 1;
        for (int i = 0; i < 9; ++i) {
            t.xTable[i] = (1 + i % 2) * unit + (s == Filter::kBilinear ? 5 : 0);
            t.yTable[i] = (i % 3) * unit / 2;
        }
        GuardedFrames run(in, out);
        dewarping_test::RemapComposite(s, InOf(run.input.data(), in), OutOf(run.output.data(), out), t,
                                  Processors(2));
        const Image got = run.Output(out);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(got.bytes[i * 4 + 3], 255);
    }
}

// Random tables against the oracle: bpp pairs x samplings x sizes x bands.
using RandomCase = std::tuple<int, int, Filter, int, int>;  // in, out, sampling, width, bands

class RemapRandom : public testing::TestWithParam<RandomCase> {};

TEST_P(RemapRandom, CompositeMatchesOracle) {
    const auto [ib, ob, s, width, bands] = GetParam();
    const std::uint32_t seed = static_cast<std::uint32_t>(width * 131 + ib * 7 + ob * 3 + bands);
    Image in(width + 4, 23, ib);
    FillRandom(in.bytes, seed);
    Image out(width, 19, ob);
    FillRandom(out.bytes, seed + 1);
    RemapTable t = MakeTable(out.width, out.height);
    FillRandomTable(t, in.width, in.height, s == Filter::kBilinear, seed + 2);
    Image want = out;
    RefComposite(s, 0, in, t, want);
    // The full entries, then the packed words: the oracle reads the entries.
    for (bool packed : {false, true}) {
        if (packed) {
            dewarping::PackTable(t, dewarping_test::CompositeKinds(s), in.width, in.height);
            ASSERT_TRUE(t.packed.current);
        }
        for (bool guardBefore : {false, true}) {
            GuardedFrames run(in, out, guardBefore);
            dewarping_test::RemapComposite(s, InOf(run.input.data(), in),
                                      OutOf(run.output.data(), out), t, Processors(bands));
            EXPECT_TRUE(run.Output(out).bytes == want.bytes) << "seed " << seed << " " << packed;
            EXPECT_TRUE(run.InputUnchanged(in));
        }
    }
}

TEST_P(RemapRandom, WallCompositeMatchesOracle) {
    const auto [ib, ob, s, width, bands] = GetParam();
    const std::uint32_t seed = static_cast<std::uint32_t>(width * 137 + ib * 5 + ob * 11 + bands);
    Image in(width + 2, 21, ib);
    FillRandom(in.bytes, seed);
    Image out(width, 17, ob);
    FillRandom(out.bytes, seed + 1);
    RemapTable t = MakeTable(out.width, out.height);
    FillRandomTable(t, in.width, in.height, s == Filter::kBilinear, seed + 2);
    const int strip = out.height / 2;
    Image want = out;
    RefComposite(s, strip, in, t, want);
    for (bool packed : {false, true}) {
        if (packed) {
            dewarping::PackTable(t, dewarping_test::WallCompositeKinds(s, strip), in.width, in.height,
                                 Processors(bands));
            ASSERT_TRUE(t.packed.current);
        }
        GuardedFrames run(in, out);
        dewarping_test::RemapWallComposite(s, strip, InOf(run.input.data(), in),
                                      OutOf(run.output.data(), out), t, Processors(bands));
        EXPECT_TRUE(run.Output(out).bytes == want.bytes) << "seed " << seed << " " << packed;
        EXPECT_TRUE(run.InputUnchanged(in));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, RemapRandom,
    testing::Combine(testing::Values(3, 4), testing::Values(3, 4),
                     testing::Values(Filter::kNearest, Filter::kBilinear),
                     testing::Values(1, 2, 7, 33, 64), testing::Values(1, 3, 8, 40)),
    [](const testing::TestParamInfo<RandomCase>& i) {
        return std::to_string(std::get<0>(i.param)) + "to" + std::to_string(std::get<1>(i.param)) +
               (std::get<2>(i.param) == Filter::kBilinear ? "Bilinear" : "Nearest") + "W" +
               std::to_string(std::get<3>(i.param)) + "B" + std::to_string(std::get<4>(i.param));
    });

// Output rows split over bands: a 3-byte output whose last byte sits just
// before a guard page, every band border checked by the oracle, and a failed
// thread start giving the same bytes.
void FailThirdStart(int k) {
    if (k == 2) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
}

TEST(RemapComposite, BandBordersAndFailedStart) {
    Image in(41, 30, 3);
    FillRandom(in.bytes, 8);
    Image out(37, 100, 3);
    FillRandom(out.bytes, 9);
    RemapTable t = MakeTable(out.width, out.height);
    FillRandomTable(t, in.width, in.height, true, 10);
    Image want = out;
    RefComposite(Filter::kBilinear, 0, in, t, want);
    for (int bands : {1, 4, 7, 8, 32}) {
        GuardedFrames run(in, out);
        dewarping_test::RemapComposite(Filter::kBilinear, InOf(run.input.data(), in),
                                  OutOf(run.output.data(), out), t, Processors(bands));
        EXPECT_TRUE(run.Output(out).bytes == want.bytes) << bands << " bands";
    }
    BandOptions failing = Processors(8);
    failing.beforeThreadStart = FailThirdStart;
    GuardedFrames run(in, out);
    dewarping_test::RemapComposite(Filter::kBilinear, InOf(run.input.data(), in),
                              OutOf(run.output.data(), out), t, failing);
    EXPECT_TRUE(run.Output(out).bytes == want.bytes);
}

// In the wall composites' strip the wall panorama's window applies: an
// integer part of 0 is black there although the cells below would sample it.
TEST(RemapWallComposite, StripIsRangeTestedCellsAreNot) {
    Image in(6, 6, 3);
    FillRandom(in.bytes, 11);
    Image out(2, 4, 3);
    RemapTable t = MakeTable(2, 4);
    for (int r = 0; r < 4; ++r) {
        t.xTable[r * 2 + 0] = 31;  // integer part 0
        t.yTable[r * 2 + 0] = 2 * 32;
        t.xTable[r * 2 + 1] = 3 * 32 + 8;  // integer part 3 = width - 3: sampled
        t.yTable[r * 2 + 1] = -40;         // raw negative row: black in the strip
    }
    GuardedFrames run(in, out);
    dewarping_test::RemapWallComposite(Filter::kBilinear, 2, InOf(run.input.data(), in),
                                  OutOf(run.output.data(), out), t, Processors(2));
    const Image got = run.Output(out);
    std::uint8_t v[3];
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(got.At(0, r)[0] | got.At(0, r)[1] | got.At(0, r)[2], 0);
        EXPECT_EQ(got.At(1, r)[0] | got.At(1, r)[1] | got.At(1, r)[2], 0);
    }
    RefSample(RefKind::kBilinear, in, 31, 64, v);
    EXPECT_EQ(got.At(0, 3)[0], v[0]);
    EXPECT_NE(v[0] | v[1] | v[2], 0);
    EXPECT_TRUE(run.InputUnchanged(in));
}

// Passes on separate frames from separate host threads at the same time give
// the serial bytes.
TEST(RemapComposite, ConcurrentPassesEqualSerial) {
    constexpr int kCallers = 6;
    std::vector<Image> ins, wants, outs;
    std::vector<RemapTable> tables;
    for (int c = 0; c < kCallers; ++c) {
        Image in(40 + c, 30, 3 + c % 2);
        FillRandom(in.bytes, 100 + c);
        Image out(33, 41, 3 + (c / 2) % 2);
        RemapTable t = MakeTable(out.width, out.height);
        FillRandomTable(t, in.width, in.height, c % 3 != 0, 200 + c);
        Image want = out;
        RefComposite(c % 3 != 0 ? Filter::kBilinear : Filter::kNearest, 0, in, t, want);
        ins.push_back(in);
        outs.push_back(out);
        wants.push_back(want);
        tables.push_back(std::move(t));
    }
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < 10; ++i) {
                dewarping_test::RemapComposite(c % 3 != 0 ? Filter::kBilinear : Filter::kNearest,
                                          InOf(ins[c].bytes.data(), ins[c]),
                                          OutOf(outs[c].bytes.data(), outs[c]), tables[c],
                                          Processors(2 + c * 3));
            }
        });
    }
    for (auto& t : callers) t.join();
    for (int c = 0; c < kCallers; ++c) EXPECT_TRUE(outs[c].bytes == wants[c].bytes) << c;
}

}  // namespace
