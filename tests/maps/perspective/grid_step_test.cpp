/*
 * Checks how a view of rw x rh pixels is divided into square tiles. RuleGridStep is compared with
 * worked steps first; ChooseGrid is then checked for the step it finally takes, its tile counts
 * and the node limit. The two suites are linked: when ChooseGrid returns a larger step than
 * RuleGridStep, the second one also demands that this step be the smallest even one that fits.
 */
#include "maps/perspective/grid_step.h"

#include <gtest/gtest.h>

namespace dewarping {
namespace {

// 960 x 540 shows the order of the rules: 960 / 20 = 48 does not divide 540, but 960 / 16 = 60
// does, so the step is 60. For 1 x 1 the gcd 1 is doubled to 2 and again to 4.
struct StepCase {
    int rw, rh, step;
};

class RuleGridStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(RuleGridStepTest, MatchesTheSizingRules) {
    const StepCase c = GetParam();
    EXPECT_EQ(RuleGridStep(c.rw, c.rh), c.step) << c.rw << "x" << c.rh;
}

INSTANTIATE_TEST_SUITE_P(WorkedSizes, RuleGridStepTest,
                         ::testing::Values(
                             // The fixed table looks at the width only.
                             StepCase{96, 72, 6}, StepCase{120, 90, 6}, StepCase{160, 120, 8},
                             StepCase{192, 100, 12}, StepCase{240, 180, 12}, StepCase{320, 240, 16},
                             StepCase{400, 300, 20}, StepCase{512, 384, 32}, StepCase{640, 480, 32},
                             StepCase{640, 360, 32}, StepCase{800, 600, 40},
                             StepCase{1024, 768, 64}, StepCase{1280, 720, 64},
                             StepCase{1600, 1200, 80}, StepCase{2048, 1536, 128},
                             // Rule 1 (twentieth), rule 2 (sixteenth), rule 3 (gcd) with halving,
                             // rule 5 (doubling odd steps, at least 4).
                             StepCase{960, 540, 60}, StepCase{1920, 1080, 120},
                             StepCase{700, 500, 50}, StepCase{100, 100, 10}, StepCase{300, 225, 30},
                             StepCase{213, 160, 4}, StepCase{426, 320, 4}, StepCase{426, 480, 6},
                             StepCase{3, 3, 6}, StepCase{1, 1, 4}));

struct ShapeCase {
    // across and down count partial tiles too, fullAcross and fullDown only whole ones: 213 pixels
    // at step 8 give 26 whole tiles and a 27th of 5 pixels. A view one pixel wide has no whole
    // tile across.
    int rw, rh, step, across, down, fullAcross, fullDown;
};

class ChooseGridTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ChooseGridTest, FitsTheNodeLimitAndCoversTheView) {
    const ShapeCase c = GetParam();
    const GridShape s = ChooseGrid(c.rw, c.rh);
    EXPECT_EQ(s.step, c.step);
    EXPECT_EQ(s.tilesAcross, c.across);
    EXPECT_EQ(s.tilesDown, c.down);
    EXPECT_EQ(s.fullAcross, c.fullAcross);
    EXPECT_EQ(s.fullDown, c.fullDown);
    EXPECT_LE(s.NodeCount(), kGridNodeLimit);
    EXPECT_GE(s.tilesAcross * s.step, c.rw);
    EXPECT_GE(s.tilesDown * s.step, c.rh);
    // The smallest even step that fits: two less would not.
    if (s.step > RuleGridStep(c.rw, c.rh)) {
        EXPECT_EQ(s.step % 2, 0);
        // 426 x 480 starts at step 6 and ends at 20: 23 x 25 = 575 nodes fit, while step 18 would
        // need 25 x 28 = 700.
        EXPECT_GT(ShapeForStep(c.rw, c.rh, s.step - 2).NodeCount(), kGridNodeLimit);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ChooseGridTest,
    ::testing::Values(ShapeCase{320, 240, 16, 20, 15, 20, 15},  // 336 nodes, exact
                      ShapeCase{640, 480, 32, 20, 15, 20, 15},
                      ShapeCase{1280, 720, 64, 20, 12, 20, 11},  // partial last row of 16
                      ShapeCase{640, 360, 32, 20, 12, 20, 11},   // partial last row of 8
                      ShapeCase{300, 225, 30, 10, 8, 10, 7},     // partial last row of 15
                      ShapeCase{960, 540, 60, 16, 9, 16, 9},
                      // Over the node limit with the rule's step 4 or 6: enlarged.
                      ShapeCase{213, 160, 8, 27, 20, 26, 20},
                      ShapeCase{426, 320, 16, 27, 20, 26, 20},
                      ShapeCase{426, 480, 20, 22, 24, 21, 24},
                      ShapeCase{426, 240, 14, 31, 18, 30, 17},
                      ShapeCase{1, 1536, 6, 1, 256, 0, 256}));

}  // namespace
}  // namespace dewarping
