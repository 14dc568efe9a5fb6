// The queries that need no engine or only read it, with arguments no host
// should send but any host can: extreme coordinates, zero and negative image
// sizes, non-finite zooms. Answers must stay defined (no overflow, no NaN
// where a fraction is promised) and every result a code of the interface.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "robustness/guarded_host.h"

namespace dewarping_test {
namespace {

TEST(HostileQueries, PanTiltOfExtremePointsIsAFraction) {
    const int ints[] = {INT_MIN, INT_MIN + 1, -2000000000, -1, 0, 1, 320, 2000000000, INT_MAX};
    const double zooms[] = {1.0,
                            0.0,
                            -3.0,
                            1e300,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    CDewarping dw;  // no engine needed
    int cases = 0;
    for (const int size : ints) {
        for (const int x : ints) {
            for (const int y : {INT_MIN, 0, INT_MAX}) {
                for (int position = POSITION_CEILING; position <= 3; ++position) {
                    for (const double zoom : zooms) {
                        double pan = -7, tilt = -7;
                        dw.GetPanTiltByInputXY(size, size, x, y, static_cast<ePosition>(position),
                                               zoom, pan, tilt);
                        ++cases;
                        // Tilt is clamped into 0 .. 1 for every mounting, pan
                        // for the wall; the ceiling and floor pans wrap once.
                        ASSERT_TRUE(tilt >= 0.0 && tilt <= 1.0)
                            << "size " << size << " point (" << x << ", " << y << ") position "
                            << position << " zoom " << zoom << ": tilt " << tilt;
                        ASSERT_TRUE(std::isfinite(pan))
                            << "size " << size << " point (" << x << ", " << y << ") position "
                            << position << " zoom " << zoom << ": pan " << pan;
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 9 * 9 * 3 * 4 * 6);
}

TEST(HostileQueries, SubViewIndexAndOutlinesOfExtremeArguments) {
    GuardedHost host;
    ASSERT_EQ(host.dw.SetCameraPosition(POSITION_CEILING), RESULT_SUCCESS);
    ASSERT_EQ(host.dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
    ASSERT_EQ(host.SetInput(640, 480, 3), RESULT_SUCCESS);
    ASSERT_EQ(host.SetOutput(640, 480, 4), RESULT_SUCCESS);
    ASSERT_EQ(host.dw.Update(), RESULT_SUCCESS);
    const int ints[] = {INT_MIN, -1, 0, 319, 320, 639, 640, INT_MAX};
    for (const int x : ints) {
        for (const int y : ints) {
            const int r = host.dw.GetSubViewIndex(x, y);
            EXPECT_TRUE((r >= -3 && r <= 8) || r == static_cast<int>(RESULT_INVALID_INPUT)) << r;
        }
    }
    for (const int index : {INT_MIN, -1, 0, 3, 4, INT_MAX}) {
        for (const int capacity : {INT_MIN, -1, 0, 1, 5}) {
            // Arrays of exactly the capacity, ending at a guard page.
            const size_t room = capacity > 0 ? static_cast<size_t>(capacity) : 0;
            GuardedBuffer xs(room * sizeof(float)), ys(room * sizeof(float));
            int count = -1;
            const DewarpResult r =
                host.dw.GetBorderPoints(index, capacity, reinterpret_cast<float*>(xs.data()),
                                        reinterpret_cast<float*>(ys.data()), count);
            EXPECT_TRUE(IsInterfaceCode(r)) << r;
            if (r == RESULT_SUCCESS) {
                EXPECT_TRUE(count >= 1 && count <= capacity) << count;
            }
            // Null arrays with room asked for: refused, never written.
            EXPECT_TRUE(
                IsInterfaceCode(host.dw.GetBorderPoints(index, capacity, nullptr, nullptr, count)));
        }
    }
}

TEST(HostileQueries, NullRecordsAreRefused) {
    GuardedHost host;
    ASSERT_EQ(host.dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
    for (int view = -1; view <= 9; ++view) {
        const eView v = static_cast<eView>(view);
        EXPECT_TRUE(IsInterfaceCode(host.dw.SetPtzPosition(v, 0, nullptr)));
        EXPECT_TRUE(IsInterfaceCode(host.dw.GetPtzPosition(v, 0, nullptr)));
        EXPECT_TRUE(IsInterfaceCode(host.dw.SetPreset(v, nullptr)));
        eView current;
        EXPECT_TRUE(IsInterfaceCode(host.dw.GetPreset(current, nullptr)));
    }
    EXPECT_EQ(host.dw.SetInputParams(nullptr), RESULT_NULL_POINTER);
    EXPECT_EQ(host.dw.SetOutputParams(nullptr), RESULT_NULL_POINTER);
    tagBuffer b{nullptr, 2, 2, 3};
    EXPECT_EQ(host.dw.ResizeImage(nullptr, &b, 0), RESULT_NULL_POINTER);
    EXPECT_EQ(host.dw.ResizeImage(&b, nullptr, 1), RESULT_NULL_POINTER);
}

}  // namespace
}  // namespace dewarping_test
