// The packed table: each rule's packing of single entries (hand-computed),
// the input sizes that pack, and the passes falling back to the full entries
// when the packed words are missing or were packed for something else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "remap/packed_table.h"
#include "support/plan_passes.h"
#include "remap/remap_reference.h"

namespace {

using dewarping::Filter;
using dewarping::PackEntry;
using dewarping::RowRules;
using dewarping::SampleRule;
using namespace dewarping_test;

constexpr std::uint32_t Word(std::uint32_t x, std::uint32_t y) { return x | y << 16; }

struct EntryCase {
    SampleRule kind;
    std::int32_t x, y;
    std::uint32_t want;
};

// A 10 x 8 input: bilinear entries clamp to 9 * 32 = 288 and 7 * 32 = 224;
// the wall window takes integer parts 1 .. 7 across and 1 .. 5 down.
TEST(PackEntry, EachRuleOnAHandfulOfEntries) {
    const EntryCase cases[] = {
        {SampleRule::kNearestMarked, 5, 7, Word(5, 7)},
        {SampleRule::kNearestMarked, 9, 0, Word(9, 0)},
        {SampleRule::kNearestMarked, -1, 3, 0},
        {SampleRule::kNearestMarked, 10, 3, 0},
        {SampleRule::kNearestMarked, 3, 8, 0},
        {SampleRule::kNearestMarked, INT32_MIN, INT32_MAX, 0},
        {SampleRule::kBilinearClamped, 100, 50, Word(100, 50)},
        {SampleRule::kBilinearClamped, -50, 40, Word(0, 40)},
        {SampleRule::kBilinearClamped, 1000, 40, Word(288, 40)},
        {SampleRule::kBilinearClamped, 300, 230, Word(288, 224)},
        {SampleRule::kBilinearClamped, 288, 224, Word(288, 224)},
        {SampleRule::kBilinearClamped, INT32_MIN, INT32_MAX, Word(0, 224)},
        {SampleRule::kNearestRaw, 0, 0, Word(0, 0)},  // a real sample there
        {SampleRule::kNearestRaw, 9, 7, Word(9, 7)},
        {SampleRule::kNearestRaw, 10, 0, 0xFFFFFFFFu},
        {SampleRule::kNearestRaw, 0, -1, 0xFFFFFFFFu},
        {SampleRule::kBilinearInset, 32, 32, Word(32, 32)},
        {SampleRule::kBilinearInset, 7 * 32 + 31, 5 * 32 + 31, Word(255, 191)},
        {SampleRule::kBilinearInset, 31, 40, 0},
        {SampleRule::kBilinearInset, 8 * 32, 40, 0},
        {SampleRule::kBilinearInset, 40, 6 * 32, 0},
        {SampleRule::kBilinearInset, INT32_MAX, INT32_MIN, 0},
    };
    for (const EntryCase& c : cases) {
        EXPECT_EQ(PackEntry(c.kind, c.x, c.y, 10, 8), c.want)
            << "kind " << static_cast<int>(c.kind) << " entry (" << c.x << ", " << c.y << ")";
    }
}

TEST(CanPack, InputSizesThatFitSixteenBits) {
    const RowRules bilinear = dewarping_test::CompositeKinds(Filter::kBilinear);
    const RowRules nearest = dewarping_test::CompositeKinds(Filter::kNearest);
    EXPECT_TRUE(dewarping::CanPack(bilinear, 2048, 2048));
    EXPECT_FALSE(dewarping::CanPack(bilinear, 2049, 10));
    EXPECT_FALSE(dewarping::CanPack(bilinear, 10, 2049));
    EXPECT_FALSE(dewarping::CanPack(bilinear, 2560, 2048));
    EXPECT_TRUE(dewarping::CanPack(nearest, 2560, 2048));
    EXPECT_TRUE(dewarping::CanPack(nearest, 65535, 65535));
    EXPECT_FALSE(dewarping::CanPack(nearest, 65536, 1));
    EXPECT_FALSE(dewarping::CanPack(nearest, 0, 5));
    // A nearest wall composite reads its strip under the composite rule; a
    // bilinear one under the wall window, and both parts must fit.
    EXPECT_TRUE(dewarping::CanPack(dewarping_test::WallCompositeKinds(Filter::kNearest, 4), 2560, 2048));
    EXPECT_FALSE(
        dewarping::CanPack(dewarping_test::WallCompositeKinds(Filter::kBilinear, 4), 2560, 2048));
}

// Packed words are read only when they were packed for this pass and this
// input: otherwise the pass reads the full entries and still gives the
// oracle's bytes.
TEST(PackedTable, PassesReadTheEntriesUnlessPackedForThem) {
    const dewarping::BandOptions three{3, nullptr};
    for (int inW : {2049, 40}) {
        Image in(inW, 6, 3);
        FillRandom(in.bytes, 21);
        Image out(23, 9, 4);
        FillRandom(out.bytes, 22);
        dewarping::RemapTable t = MakeTable(out.width, out.height);
        FillRandomTable(t, in.width, in.height, true, 23);
        Image want = out;
        RefComposite(Filter::kBilinear, 0, in, t, want);

        // Too wide to pack for bilinear sampling.
        dewarping::PackTable(t, dewarping_test::CompositeKinds(Filter::kBilinear), in.width, in.height,
                             three);
        EXPECT_EQ(t.packed.current, inW <= 2048);
        // Packed for the nearest rule, or for another input size.
        for (int packedFor = 0; packedFor < 2; ++packedFor) {
            if (packedFor == 0) {
                dewarping::PackTable(t, dewarping_test::CompositeKinds(Filter::kNearest), in.width,
                                     in.height, three);
            } else {
                dewarping::PackTable(t, dewarping_test::CompositeKinds(Filter::kBilinear), 30, 6, three);
            }
            ASSERT_TRUE(t.packed.current);
            GuardedFrames run(in, out);
            dewarping_test::RemapComposite(Filter::kBilinear, InOf(run.input.data(), in),
                                      OutOf(run.output.data(), out), t, three);
            EXPECT_TRUE(run.Output(out).bytes == want.bytes) << inW << " " << packedFor;
        }
        // Repack keeps the rules and input size of the last packing.
        t.xTable[5] = 64;
        t.yTable[5] = 64;
        dewarping::Repack(t);
        EXPECT_EQ(t.packed.words[5], PackEntry(SampleRule::kBilinearClamped, 64, 64, 30, 6));
        EXPECT_EQ(t.packed.inputWidth, 30);
    }
}

// After only a rectangle's entries changed, RepackRect writes there the words
// a whole packing would, and leaves every other word as it was (poisoned
// here, so that any rewrite shows): under a wall composite's rules, whose
// strip rows pack under another rule than the cells, and for rectangles
// clipped at the table's edges or empty.
TEST(PackedTable, RepackRectRewritesOnlyItsRectangle) {
    const dewarping::BandOptions three{3, nullptr};
    const RowRules kinds = dewarping_test::WallCompositeKinds(Filter::kBilinear, 3);
    struct RectCase {
        int x, y, width, height;
    };
    const RectCase cases[] = {{2, 1, 5, 4}, {0, 0, 23, 9},  {18, 6, 10, 10},
                              {-3, -2, 6, 5}, {4, 3, 0, 5}, {30, 2, 4, 4}};
    constexpr std::uint32_t kPoison = 0xDEADBEEFu;
    for (const RectCase& c : cases) {
        dewarping::RemapTable t = MakeTable(23, 9);
        FillRandomTable(t, 40, 30, true, 31);
        dewarping::PackTable(t, kinds, 40, 30, three);
        ASSERT_TRUE(t.packed.current);
        FillRandomTable(t, 40, 30, true, 32);
        dewarping::RemapTable whole = t;
        dewarping::PackTable(whole, kinds, 40, 30, three);
        std::fill(t.packed.words.begin(), t.packed.words.end(), kPoison);
        dewarping::RepackRect(t, c.x, c.y, c.width, c.height, three);
        for (int r = 0; r < t.height; ++r) {
            for (int col = 0; col < t.width; ++col) {
                const bool inside =
                    col >= c.x && col < c.x + c.width && r >= c.y && r < c.y + c.height;
                const std::size_t i = static_cast<std::size_t>(r) * t.width + col;
                EXPECT_EQ(t.packed.words[i], inside ? whole.packed.words[i] : kPoison)
                    << "rect " << c.x << "," << c.y << " " << c.width << "x" << c.height
                    << " at " << col << "," << r;
            }
        }
    }
    // A table that is not packed stays so.
    dewarping::RemapTable t = MakeTable(23, 9);
    dewarping::RepackRect(t, 0, 0, 23, 9, three);
    EXPECT_FALSE(t.packed.current);
    EXPECT_TRUE(t.packed.words.empty());
}

}  // namespace
