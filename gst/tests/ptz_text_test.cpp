/*
 * Checks the text form of a camera list, entries of index:pan[,tilt[,zoom]] split by semicolons:
 * ParsePtz fills a PtzList from it, and FormatPtz writes text that must parse back to identical
 * doubles.
 */
#include "ptz_text.h"

#include <gtest/gtest.h>

namespace fisheyedewarp {
namespace {

TEST(PtzText, ReadsEveryShape) {
    PtzList l;
    // Blanks around entries and one trailing semicolon are accepted; entries keep text order, so
    // index 3 stays ahead of 1.
    ASSERT_TRUE(ParsePtz(" 0:0.25,0.6,2.0 ; 3:-0.5 ;1:1e-3,0.5;", l));
    ASSERT_EQ(l.count, 3);
    EXPECT_EQ(l.entries[0].index, 0);
    EXPECT_EQ(l.entries[0].fields, 3);
    EXPECT_DOUBLE_EQ(l.entries[0].pan, 0.25);
    EXPECT_DOUBLE_EQ(l.entries[0].tilt, 0.6);
    EXPECT_DOUBLE_EQ(l.entries[0].zoom, 2.0);
    EXPECT_EQ(l.entries[1].index, 3);
    EXPECT_EQ(l.entries[1].fields, 1);
    EXPECT_DOUBLE_EQ(l.entries[1].pan, -0.5);
    EXPECT_EQ(l.entries[2].fields, 2);
    EXPECT_DOUBLE_EQ(l.entries[2].pan, 0.001);
    // The list still holds three entries here, so a zero count proves that parsing replaces old
    // contents.
    ASSERT_TRUE(ParsePtz("", l));
    EXPECT_EQ(l.count, 0);
    ASSERT_TRUE(ParsePtz(nullptr, l));
    EXPECT_EQ(l.count, 0);
}

TEST(PtzText, RefusesMalformedText) {
    const char* bad[] = {"0",           "0:",        ":0.5",     "8:0.5", "-1:0.5",
                         "0:0.5;0:0.6", "0:1,2,3,4", "0:nan",    "0:inf", "0:0.5x",
                         "0:0.5,,1",    "a:1",       "0:1;;1:2", "0:1 1"};
    for (const char* text : bad) {
        PtzList l;
        EXPECT_FALSE(ParsePtz(text, l)) << text;
    }
}

TEST(PtzText, WritesWhatReadsBackExactly) {
    PtzList l;
    l.count = 3;
    l.entries[0] = {0, 3, 0.0, 0.498, 1.66};
    // 0.1 + 0.2 is 0.30000000000000004, which rounding to 16 digits would turn into 0.3.
    l.entries[1] = {1, 3, 0.1 + 0.2, 1.0 / 3.0, 10.0};
    l.entries[2] = {2, 1, 0.75, 0, 0};
    const std::string text = FormatPtz(l);
    EXPECT_EQ(text.substr(0, 15), "0:0,0.498,1.66;");
    EXPECT_NE(text.find(";2:0.75"), std::string::npos) << text;
    PtzList back;
    ASSERT_TRUE(ParsePtz(text.c_str(), back)) << text;
    ASSERT_EQ(back.count, 3);
    for (int i = 0; i < 3; ++i) {
        // Exact comparison, since EXPECT_DOUBLE_EQ would forgive a few units in the last place.
        EXPECT_EQ(back.entries[i].pan, l.entries[i].pan);
        if (l.entries[i].fields == 3) {
            EXPECT_EQ(back.entries[i].tilt, l.entries[i].tilt);
            EXPECT_EQ(back.entries[i].zoom, l.entries[i].zoom);
        }
    }
}

}  // namespace
}  // namespace fisheyedewarp
