/*
 * Covers the text form of camera positions, "index:pan,tilt,zoom" entries joined by semicolons,
 * from parsing to use. ParsePtz() fills a PtzList and FormatPtz() writes one back; CheckPtz()
 * tests its indices against a view and mounting, and ApplyPtz() and ReadPtz() carry it to and from
 * a CDewarping.
 */
#include "ptz_text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace dewarp_host {
namespace {

TEST(PtzText, ReadsEveryShape) {
    PtzList l;
    // Spaces around entries, a closing semicolon, exponents and a plus sign are all accepted.
    // Entries keep the order of the text, so index 3 comes before index 1.
    ASSERT_TRUE(ParsePtz(" 0:0.25,0.6,2.0 ; 3:-0.5 ;1:1e-3,+0.5;", l));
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
    EXPECT_DOUBLE_EQ(l.entries[2].tilt, 0.5);
    // The list still holds three entries here, so a count of 0 shows that parsing clears earlier
    // content.
    ASSERT_TRUE(ParsePtz("", l));
    EXPECT_EQ(l.count, 0);
    ASSERT_TRUE(ParsePtz(nullptr, l));
    EXPECT_EQ(l.count, 0);
    // Any index the text can name; whether the view has it is asked apart.
    ASSERT_TRUE(ParsePtz("9:0.5", l));
    EXPECT_EQ(l.entries[0].index, 9);
}

TEST(PtzText, RefusesMalformedText) {
    // Besides bad numbers, this refuses a repeated index, a fourth field, a three-digit index and
    // an empty entry between semicolons. The last text has nine entries, one more than
    // VIEW_MAX_CAMERAS.
    const char* bad[] = {"0",         "0:",       ":0.5",     "100:0.5",  "-1:0.5",
                         "0:0.5;0:0.6", "0:1,2,3,4", "0:nan",  "0:inf",    "0:0.5x",
                         "0:0.5,,1",  "a:1",      "0:1;;1:2", "0:1 1",    "0:+-1",
                         "0:1;1:1;2:1;3:1;4:1;5:1;6:1;7:1;8:1"};
    for (const char* text : bad) {
        PtzList l;
        EXPECT_FALSE(ParsePtz(text, l)) << text;
    }
}

TEST(PtzText, WritesWhatReadsBackExactlyInAnyLocale) {
    // A decimal comma locale where there is one; the text keeps its points.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    PtzList l;
    l.count = 3;
    l.entries[0] = {0, 3, 0.0, 0.498, 1.66};
    // 0.1 + 0.2 is not the double nearest to 0.3, so it needs 17 significant digits to survive the
    // trip, while 0.498 must stay short.
    l.entries[1] = {1, 3, 0.1 + 0.2, 1.0 / 3.0, 10.0};
    l.entries[2] = {2, 1, 0.75, 0, 0};
    const std::string text = FormatPtz(l);
    EXPECT_EQ(text, "0:0,0.498,1.66;1:0.30000000000000004,0.33333333333333331,10;2:0.75") << text;
    PtzList back;
    ASSERT_TRUE(ParsePtz(text.c_str(), back)) << text;
    // The locale belongs to the whole process, so it is put back once the parse has also run under
    // it.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(back.count, 3);
    for (int i = 0; i < 3; ++i) {
        // Exact equality on purpose: EXPECT_DOUBLE_EQ would let a last-digit loss through.
        EXPECT_EQ(back.entries[i].pan, l.entries[i].pan);
        if (l.entries[i].fields == 3) {
            EXPECT_EQ(back.entries[i].tilt, l.entries[i].tilt);
            EXPECT_EQ(back.entries[i].zoom, l.entries[i].zoom);
        }
    }
}

TEST(PtzText, CamerasTheViewDoesNotHaveAreNamed) {
    PtzList l;
    std::string error;
    ASSERT_TRUE(ParsePtz("3:0.5;9:0.1", l));
    // Camera 3 exists on the quad, so 9 is named; with three cameras, 3 is the first misfit and is
    // named instead.
    EXPECT_FALSE(CheckPtz(VIEW_QUAD, POSITION_CEILING, l, error));
    EXPECT_EQ(error, "camera 9 does not exist on view quad (its cameras are 0 to 3)");
    EXPECT_FALSE(CheckPtz(VIEW_360_3RECT, POSITION_FLOOR, l, error));
    EXPECT_EQ(error, "camera 3 does not exist on view 360-3rect (its cameras are 0 to 2)");
    ASSERT_TRUE(ParsePtz("7:0.5", l));
    EXPECT_TRUE(CheckPtz(VIEW_360_8RECT, POSITION_CEILING, l, error));
    ASSERT_TRUE(ParsePtz("1:0.5", l));
    EXPECT_FALSE(CheckPtz(VIEW_DOUBLE_PANORAMA, POSITION_CEILING, l, error));
    EXPECT_EQ(error, "camera 1 does not exist on view double-panorama (its one camera is 0)");
    EXPECT_FALSE(CheckPtz(VIEW_SINGLE_PANORAMA, POSITION_WALL, l, error));
    EXPECT_EQ(error, "view panorama has no PTZ cameras");
    // An empty list fits every view.
    ASSERT_TRUE(ParsePtz("", l));
    EXPECT_TRUE(CheckPtz(VIEW_360, POSITION_CEILING, l, error));
}

TEST(PtzText, AppliedFieldsMoveAndTheRestStay) {
    CDewarping dw;
    dw.Initialize();
    ASSERT_EQ(dw.SelectView(POSITION_CEILING, VIEW_360_3RECT), RESULT_SUCCESS);
    PtzList l;
    ASSERT_TRUE(ParsePtz("2:0.7;0:0.1,0.3,2", l));
    ASSERT_EQ(ApplyPtz(dw, VIEW_360_3RECT, l), RESULT_SUCCESS);
    const PtzList back = ReadPtz(dw, VIEW_360_3RECT, POSITION_CEILING);
    ASSERT_EQ(back.count, 3);
    // Camera 2 was given only a pan and keeps its tilt and zoom; camera 1 was not named and keeps
    // all three. Reading back goes by camera index, not by the order applied.
    EXPECT_EQ(FormatPtz(back), "0:0.1,0.3,2;1:0.33,0.498,1.66;2:0.7,0.498,1.66");
    // The double panorama's one camera is its turn.
    ASSERT_EQ(dw.SelectView(POSITION_CEILING, VIEW_DOUBLE_PANORAMA), RESULT_SUCCESS);
    EXPECT_EQ(FormatPtz(ReadPtz(dw, VIEW_DOUBLE_PANORAMA, POSITION_CEILING)), "0:0.5");
}

}  // namespace
}  // namespace dewarp_host
