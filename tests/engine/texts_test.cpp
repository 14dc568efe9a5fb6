/*
 * Checks the strings CDewarping returns for result codes, its version and its view modes. The
 * error-text tests differ in whether Initialize runs first, because without it the lookup answers
 * with one fixed text whatever the code. Comparisons are exact, so a change of case or spacing in
 * the library's wording fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "dewarping.h"

namespace {

TEST(ResultTexts, KnownCodes) {
    CDewarping dw;
    dw.Initialize();
    const struct {
        DewarpResult code;
        const char* text;
    } cases[] = {
        {RESULT_SUCCESS, "SUCCESS"},
        {RESULT_NULL_POINTER, "NULL POINTER"},
        {RESULT_INVALID_INPUT, "INVALID Input"},
        {RESULT_INVALID_COLOR_FORMAT, "INVALID Color Format"},
        {RESULT_INVALID_PARAMETER_TYPE, "INVALID Parameter Type"},
        {RESULT_INVALID_IMAGE_RANGE, "INVALID Image Range"},
        {RESULT_INVALID_CAMERA_POSITION, "INVALID Camera Position"},
        {RESULT_INVALID_VIEW_TYPE, "INVALID View Type"},
        {RESULT_INVALID_DISPLAY_INDEX, "INVALID Display Index"},
        {RESULT_FILE_READ_FAIL, "File Read Fail"},
        {RESULT_FILE_WRITE_FAIL, "File Write Fail"},
        {RESULT_NOT_INITIALIZED, "SDK not initialized"},
    };
    // The code is streamed into the failure message because the loop shares one assertion, which
    // would not otherwise show which row broke.
    for (const auto& c : cases) EXPECT_STREQ(dw.GetErrorString(c.code), c.text) << c.code;
}

TEST(ResultTexts, UnknownCodesIncludingAllBitsSet) {
    CDewarping dw;
    dw.Initialize();
    // Zero is among the unknown codes, so RESULT_SUCCESS is not zero and a result must be compared
    // with the constant, not tested for truth.
    for (DewarpResult code : {0u, 2u, 99u, 1000u, 1008u, 10000u, 10004u, RESULT_NOT_CURRENT_VIEW}) {
        EXPECT_STREQ(dw.GetErrorString(code), "NOT Support Error Code") << code;
    }
    EXPECT_EQ(RESULT_NOT_CURRENT_VIEW, 0xFFFFFFFFu);
}

TEST(ResultTexts, WithoutEngineEveryCodeIsNotInitialized) {
    CDewarping dw;
    // Even the success code yields the not-initialized text, so the engine check comes before the
    // code lookup.
    EXPECT_STREQ(dw.GetErrorString(RESULT_SUCCESS), "SDK not initialized");
    EXPECT_STREQ(dw.GetErrorString(1007), "SDK not initialized");
}

TEST(ResultTexts, VersionAndViewModesNeedNoEngine) {
    CDewarping dw;
    EXPECT_STREQ(dw.GetVersion(), "Kestrane Dewarping Version 100");
    EXPECT_EQ(std::string(dw.GetViewModeList(LENS_FISHEYE)),
              "View Mode List: 360, Single Panorama, Double Panorama, Quad View, Signle "
              "Rectangle, 360 and 3Rectangle, Single Panorama and 2 Rectangle");
    EXPECT_STREQ(dw.GetViewModeList(static_cast<eLensType>(1)), "NOT SUPPORT LENS TYPE");
}

}  // namespace
