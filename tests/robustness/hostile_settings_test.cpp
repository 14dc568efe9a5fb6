// Settings a careless or hostile host can make through the public interface:
// a lens circle far off the frame, camera values far outside their ranges,
// presets full of NaN and infinities, frames of 1 or 2 bytes per pixel, the
// largest output with a table-driven view, and frames that shrink between
// views so that stale table entries would point past the new frame. All on
// guard-paged frames with read-only input: pass means no fault and every
// answer a code of the interface.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "robustness/guarded_host.h"
#include "robustness/table_bounds.h"

namespace dewarping_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

#define EXPECT_CODE(expr)                                          \
    do {                                                           \
        const DewarpResult r_ = (expr);                            \
        EXPECT_TRUE(IsInterfaceCode(r_)) << #expr << " -> " << r_; \
    } while (0)

// Sets up position, view (through a preset for the two preset-only views),
// quality, and frames; the engine is left ready for Update.
void Configure(GuardedHost& host, int position, int view, int quality, FrameSize input,
               FrameSize output, int inBpp = 3, int outBpp = 4) {
    CDewarping& dw = host.dw;
    ASSERT_EQ(dw.SetCameraPosition(static_cast<ePosition>(position)), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetViewQuality(quality), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetViewType(VIEW_SINGLE_RECTANGLE), RESULT_SUCCESS);
    if (view == VIEW_360_8RECT || view == VIEW_PANORAMA_3RECT) {
        std::vector<tagPTZ_VALUE> records(static_cast<size_t>(PresetRecords(view)),
                                          tagPTZ_VALUE{0.3, 0.4, 1.66, 0, 0});
        ASSERT_EQ(dw.SetPreset(static_cast<eView>(view), records.data()), RESULT_SUCCESS);
    } else {
        ASSERT_EQ(dw.SetViewType(static_cast<eView>(view)), RESULT_SUCCESS);
    }
    ASSERT_EQ(host.SetInput(input.width, input.height, inBpp, true), RESULT_SUCCESS);
    ASSERT_EQ(host.SetOutput(output.width, output.height, outBpp, true), RESULT_SUCCESS);
}

struct ViewAt {
    int position;
    int view;
};

const ViewAt kPanoramaViews[] = {
    {POSITION_CEILING, VIEW_DOUBLE_PANORAMA}, {POSITION_FLOOR, VIEW_DOUBLE_PANORAMA},
    {POSITION_WALL, VIEW_SINGLE_PANORAMA},    {POSITION_WALL, VIEW_PANORAMA_2RECT},
    {POSITION_WALL, VIEW_PANORAMA_3RECT},
};

const ViewAt kPerspectiveViews[] = {
    {POSITION_CEILING, VIEW_QUAD},
    {POSITION_FLOOR, VIEW_QUAD},
    {POSITION_CEILING, VIEW_SINGLE_RECTANGLE},
    {POSITION_WALL, VIEW_SINGLE_RECTANGLE},
    {POSITION_FLOOR, VIEW_360_3RECT},
    {POSITION_CEILING, VIEW_360_8RECT},
    {POSITION_WALL, VIEW_PANORAMA_2RECT},
    {POSITION_WALL, VIEW_PANORAMA_3RECT},
    {POSITION_CEILING, VIEW_DOUBLE_PANORAMA},
};

std::string Where(const char* what, int position, int view, int quality, FrameSize in) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: position %d view %d quality %d input %dx%d", what,
                  position, view, quality, in.width, in.height);
    return text;
}

TEST(GuardPageHostile, LensCircleFarOutsideTheFrame) {
    const FrameSize inputs[] = {{1280, 720}, {1920, 1080}, {2560, 2048}};
    const double circles[][2] = {{1.0, 1.0},      {0.0, 0.0},       {1e6, 1e6},   {-1e6, 5e5},
                                 {5000.0, 1e9},   {2559.0, 2047.0}, {kNaN, kNaN}, {kInf, kInf},
                                 {1280.0, -kInf}, {100.0, 1e308}};
    // Each circle is built at one quality, alternating.
    int cases = 0;
    for (const FrameSize in : inputs) {
        for (const ViewAt va : kPanoramaViews) {
            for (int quality = 0; quality < 2; ++quality) {
                GuardedHost host;
                const std::string where = Where("circle", va.position, va.view, quality, in);
                SCOPED_TRACE(where);
                fault_context::Set(where.c_str());
                Configure(host, va.position, va.view, quality, in, {640, 480});
                for (size_t i = static_cast<size_t>(quality); i < std::size(circles); i += 2) {
                    const auto& circle = circles[i];
                    SCOPED_TRACE(testing::Message() << circle[0] << ", " << circle[1]);
                    EXPECT_EQ(host.dw.SetFishEyeCameraParameters(circle[0], circle[1]),
                              RESULT_SUCCESS);
                    host.dw.SetViewQuality(quality);  // rebuild with the new circle
                    EXPECT_EQ(host.dw.Update(), RESULT_SUCCESS);
                    EXPECT_EQ(FirstEntryOutsideFrame(host.dw), "");
                    ++cases;
                }
            }
        }
    }
    std::printf("[ lens circle cases: %d ]\n", cases);
}

TEST(GuardPageHostile, CameraValuesFarOutOfRange) {
    struct Limits {
        float min, max;
    };
    const Limits limits[] = {{1.0f, 10.0f}, {0.01f, 20.0f}, {20.0f, 0.01f}};
    const double pans[] = {-5.0, 7.3, -1.0, kInf, -kInf, 1e300, kNaN};
    const double tilts[] = {-3.0, 4.0, kNaN, kInf};
    const double zooms[] = {0.0, -1.0, 1e9, kInf, kNaN, 0.01, 20.0};
    int cases = 0;
    int hostIndex = 0;
    for (const FrameSize in : {FrameSize{1280, 720}, FrameSize{1920, 1080}}) {
        for (const ViewAt va : kPerspectiveViews) {
            // Maximum-resolution mode alternates from host to host.
            {
                const int maxRes = hostIndex++ & 1;
                GuardedHost host;
                const std::string where =
                    Where(maxRes ? "ptz maxres" : "ptz", va.position, va.view, 1, in);
                SCOPED_TRACE(where);
                fault_context::Set(where.c_str());
                host.dw.SetCameraMaxResolution(maxRes ? 2560 : 0, maxRes ? 2048 : 0);
                Configure(host, va.position, va.view, 1, in, {320, 240});
                ASSERT_EQ(host.dw.Update(), RESULT_SUCCESS);
                const int subViews = std::max(PresetRecords(va.view), 2);
                for (int li = 0; li < 3; ++li) {
                    EXPECT_CODE(host.dw.SetZoomLimits(limits[li].min, limits[li].max));
                    int n = 0;
                    for (const double pan : pans) {
                        // Two tilts per pan, rotating through the four.
                        for (int t = 0; t < 2; ++t) {
                            const double tilt = tilts[(n / 2 + t + li) % 4];
                            // Cycle zoom and sub-view with the pan/tilt pairs so
                            // that each value meets each sub-view.
                            const double zoom = zooms[n % 7];
                            const int index = (n % (subViews + 2)) - 1;  // -1 .. subViews
                            ++n;
                            tagPTZ_VALUE value{pan, tilt, zoom, 7, 7};
                            EXPECT_CODE(
                                host.dw.SetPtzPosition(static_cast<eView>(va.view), index, &value));
                            tagPTZ_VALUE back{};
                            EXPECT_CODE(
                                host.dw.GetPtzPosition(static_cast<eView>(va.view), index, &back));
                            ++cases;
                        }
                        EXPECT_EQ(host.dw.Update(), RESULT_SUCCESS);
                    }
                    EXPECT_EQ(FirstEntryOutsideFrame(host.dw), "");
                }
                // A rebuild of the whole view from the extreme cameras.
                host.dw.SetViewQuality(0);
                EXPECT_EQ(host.dw.Update(), RESULT_SUCCESS);
            }
        }
    }
    std::printf("[ camera value cases: %d ]\n", cases);
}

TEST(GuardPageHostile, PresetsWithGarbageValues) {
    const double garbage[] = {kNaN, kInf, -kInf, 1e308, -1e308, 0.0, -2.0, 4.9e-324, 1e-300};
    const ViewAt presetViews[] = {
        {POSITION_CEILING, VIEW_QUAD},          {POSITION_FLOOR, VIEW_360_3RECT},
        {POSITION_CEILING, VIEW_360_8RECT},     {POSITION_CEILING, VIEW_SINGLE_RECTANGLE},
        {POSITION_WALL, VIEW_SINGLE_RECTANGLE}, {POSITION_WALL, VIEW_PANORAMA_2RECT},
        {POSITION_WALL, VIEW_PANORAMA_3RECT},
    };
    int cases = 0;
    for (const ViewAt va : presetViews) {
        for (int quality = 0; quality < 2; ++quality) {
            GuardedHost host;
            const std::string where =
                Where("preset", va.position, va.view, quality, FrameSize{1280, 720});
            SCOPED_TRACE(where);
            fault_context::Set(where.c_str());
            Configure(host, va.position, va.view, quality, {1280, 720}, {320, 240});
            const int n = PresetRecords(va.view);
            // Each of pan, tilt and zoom takes each garbage value once, the
            // other two holding sane or garbage values in turn.
            for (int field = 0; field < 3; ++field) {
                for (size_t g = 0; g < std::size(garbage); ++g) {
                    std::vector<tagPTZ_VALUE> records(static_cast<size_t>(n));
                    bool finite = true;
                    for (int i = 0; i < n; ++i) {
                        double v[3] = {0.25 * i, 0.5, 2.0};
                        v[field] = garbage[g];
                        if (i % 2 == 1) v[(field + 1) % 3] = garbage[(g + 3) % std::size(garbage)];
                        records[static_cast<size_t>(i)] = {v[0], v[1], v[2], -1, 1 << 30};
                        for (double x : v) finite = finite && std::isfinite(x);
                    }
                    GuardedBuffer guarded(sizeof(tagPTZ_VALUE) * static_cast<size_t>(n));
                    std::memcpy(guarded.data(), records.data(), guarded.size());
                    // Cameras that are not numbers are refused whole; the
                    // others are stored as they are and must still render.
                    EXPECT_EQ(host.dw.SetPreset(static_cast<eView>(va.view),
                                                reinterpret_cast<tagPTZ_VALUE*>(guarded.data())),
                              finite ? RESULT_SUCCESS : RESULT_INVALID_INPUT);
                    EXPECT_EQ(host.dw.Update(), RESULT_SUCCESS);
                    EXPECT_EQ(FirstEntryOutsideFrame(host.dw), "");
                    ++cases;
                }
            }
        }
    }
    std::printf("[ garbage preset cases: %d ]\n", cases);
}

TEST(GuardPageHostile, OneAndTwoBytesPerPixelFramesAreRefused) {
    const int pairs[][2] = {{1, 3}, {2, 4}, {3, 1}, {4, 2}, {1, 1}, {2, 2}, {1, 4}, {2, 3}};
    int cases = 0;
    for (int position = POSITION_CEILING; position <= POSITION_WALL; ++position) {
        for (int view = VIEW_360; view <= VIEW_PANORAMA_3RECT; ++view) {
            if (!ViewShownAt(position, view)) continue;
            GuardedHost host;
            for (const auto& bpp : pairs) {
                const std::string where =
                    Where("bpp", position, view, 1, FrameSize{bpp[0], bpp[1]});
                SCOPED_TRACE(where);
                fault_context::Set(where.c_str());
                // Equal sizes make VIEW_360 a copy; the others scale.
                for (const FrameSize out : {FrameSize{640, 480}, FrameSize{320, 240}}) {
                    Configure(host, position, view, 1, {640, 480}, out, bpp[0], bpp[1]);
                    EXPECT_EQ(host.dw.Update(), RESULT_INVALID_COLOR_FORMAT);
                    ++cases;
                }
            }
        }
    }
    std::printf("[ 1/2 bytes per pixel cases: %d ]\n", cases);
}

TEST(GuardPageHostile, LargestOutputWithTableDrivenViews) {
    int cases = 0;
    for (int position = POSITION_CEILING; position <= POSITION_WALL; ++position) {
        for (int view = VIEW_360; view <= VIEW_PANORAMA_3RECT; ++view) {
            if (!ViewShownAt(position, view)) continue;
            for (int quality = 0; quality < 2; ++quality) {
                GuardedHost host;
                const std::string where =
                    Where("2560x2048 output", position, view, quality, FrameSize{2560, 2048});
                SCOPED_TRACE(where);
                fault_context::Set(where.c_str());
                Configure(host, position, view, quality, {2560, 2048}, {2560, 2048}, 4, 3);
                const DewarpResult expected =
                    view == VIEW_360 ? RESULT_SUCCESS : RESULT_INVALID_IMAGE_RANGE;
                EXPECT_EQ(host.dw.Update(), expected);
                // A camera move must not build into the oversized output either.
                tagPTZ_VALUE value{0.1, 0.2, 2.0, 0, 0};
                EXPECT_CODE(host.dw.SetPtzPosition(static_cast<eView>(view), 0, &value));
                EXPECT_EQ(host.dw.Update(), expected);
                ++cases;
            }
        }
    }
    std::printf("[ largest output cases: %d ]\n", cases);
}

// Builds one view on a large frame, then shrinks the input and shows another
// view: entries that the second layout does not rewrite (cells that do not
// divide the output evenly, a sub-view that is rebuilt alone) must not address
// the old, larger frame.
TEST(GuardPageHostile, StaleEntriesAfterTheInputShrinks) {
    struct Step {
        FrameSize input;
        FrameSize output;
        bool setOutput;  // false: keep the output handed for the larger input
    };
    const Step shrinks[][2] = {
        {{{2560, 2048}, {800, 600}, true}, {{1280, 720}, {800, 600}, true}},
        {{{1920, 1080}, {960, 720}, true}, {{320, 240}, {960, 720}, false}},
        {{{2560, 2048}, {640, 480}, true}, {{640, 360}, {640, 480}, false}},
        {{{2048, 1536}, {1024, 768}, true}, {{720, 480}, {480, 360}, true}},
    };
    std::vector<ViewAt> all;
    for (int p = POSITION_CEILING; p <= POSITION_WALL; ++p) {
        for (int v = VIEW_360; v <= VIEW_PANORAMA_3RECT; ++v) {
            if (ViewShownAt(p, v)) all.push_back({p, v});
        }
    }
    int cases = 0;
    for (const auto& shrink : shrinks) {
        // One host per shrink: its frames are handed again for every pair of
        // views, and whatever the previous pair left in the tables stays.
        GuardedHost host;
        int pair = 0;
        for (const ViewAt first : all) {
            for (const ViewAt second : all) {
                if (first.position != second.position) continue;
                // A rotating third of the pairs per shrink; the four shrinks
                // together cover every pair at least once.
                if (pair++ % 3 != static_cast<int>(&shrink - shrinks) % 3) continue;
                // Quality alternates with the pair, so each pair meets one.
                {
                    const int quality = (first.view + second.view + cases) & 1;
                    char where[200];
                    std::snprintf(where, sizeof where,
                                  "shrink %dx%d->%dx%d position %d view %d->%d quality %d",
                                  shrink[0].input.width, shrink[0].input.height,
                                  shrink[1].input.width, shrink[1].input.height, first.position,
                                  first.view, second.view, quality);
                    SCOPED_TRACE(where);
                    fault_context::Set(where);
                    host.dw.SetCameraMaxResolution(2560, 2048);
                    Configure(host, first.position, first.view, quality, shrink[0].input,
                              shrink[0].output, 4, 4);
                    EXPECT_CODE(host.dw.Update());
                    // Switch the view first, then the frames, as a host might
                    // between two frames.
                    if (second.view == VIEW_360_8RECT || second.view == VIEW_PANORAMA_3RECT) {
                        std::vector<tagPTZ_VALUE> records(
                            static_cast<size_t>(PresetRecords(second.view)),
                            tagPTZ_VALUE{0.7, 0.9, 1.0, 0, 0});
                        EXPECT_CODE(
                            host.dw.SetPreset(static_cast<eView>(second.view), records.data()));
                    } else {
                        EXPECT_CODE(host.dw.SetViewType(static_cast<eView>(second.view)));
                    }
                    EXPECT_EQ(host.SetInput(shrink[1].input.width, shrink[1].input.height, 3, true),
                              RESULT_SUCCESS);
                    if (shrink[1].setOutput) {
                        EXPECT_EQ(host.SetOutput(shrink[1].output.width, shrink[1].output.height, 3,
                                                 true),
                                  RESULT_SUCCESS);
                    }
                    // A camera move before the first frame rebuilds one sub-view
                    // on its own.
                    tagPTZ_VALUE value{0.9, 1.0, 1.0, 0, 0};
                    EXPECT_CODE(host.dw.SetPtzPosition(static_cast<eView>(second.view), 0, &value));
                    EXPECT_CODE(host.dw.Update());
                    EXPECT_EQ(FirstEntryOutsideFrame(host.dw), "");
                    ++cases;
                }
            }
        }
    }
    std::printf("[ shrinking input cases: %d ]\n", cases);
}

TEST(GuardPageHostile, ResizeOfOddAndDegenerateSizes) {
    const FrameSize sizes[] = {{1, 1}, {2, 1}, {1, 7}, {3, 5}, {17, 2}, {640, 480}, {1, 2053}};
    const FrameSize degenerate[] = {{0, 0}, {0, 5}, {5, 0}, {-1, 4}, {4, -3}, {-640, -480}};
    CDewarping dw;
    dw.Initialize();
    int cases = 0;
    for (int bpp = 1; bpp <= 4; ++bpp) {
        for (const FrameSize s : sizes) {
            for (const FrameSize d : sizes) {
                for (int guard = 0; guard < 2; ++guard) {
                    GuardedBuffer src(FrameBytes(s.width, s.height, bpp), guard != 0);
                    GuardedBuffer dst(FrameBytes(d.width, d.height, bpp), guard == 0);
                    FillPattern(src.data(), src.size(), 3);
                    MakeReadOnly(src);
                    tagBuffer sb{src.data(), s.width, s.height, bpp};
                    tagBuffer db{dst.data(), d.width, d.height, bpp};
                    for (int bilinear = 0; bilinear < 2; ++bilinear) {
                        EXPECT_EQ(dw.ResizeImage(&sb, &db, bilinear), RESULT_SUCCESS);
                        ++cases;
                    }
                }
            }
        }
        // Degenerate sizes on either side: refused or harmless, never a fault.
        for (const FrameSize s : degenerate) {
            GuardedBuffer any(16);
            GuardedBuffer empty(0);
            tagBuffer sb{empty.data(), s.width, s.height, bpp};
            tagBuffer good{any.data(), 2, 2, bpp};
            tagBuffer db{empty.data(), s.width, s.height, bpp};
            EXPECT_CODE(dw.ResizeImage(&sb, &good, 1));
            EXPECT_CODE(dw.ResizeImage(&good, &db, 1));
            EXPECT_CODE(dw.ResizeImage(&sb, &db, 0));
            cases += 3;
        }
    }
    std::printf("[ resize cases: %d ]\n", cases);
}

}  // namespace
}  // namespace dewarping_test

namespace dewarping_test {
namespace {

// The lens circle of the panoramas follows the effective width at the time
// of SetInputParams, the stretch at Update follows the mode of that moment:
// toggling the mode in between must still keep every entry inside the frame.
TEST(GuardPageHostile, MaximumResolutionModeToggledAfterTheInput) {
    const ViewAt views[] = {
        {POSITION_CEILING, VIEW_DOUBLE_PANORAMA},
        {POSITION_WALL, VIEW_SINGLE_PANORAMA},
        {POSITION_WALL, VIEW_PANORAMA_2RECT},
        {POSITION_CEILING, VIEW_360_3RECT},
        {POSITION_FLOOR, VIEW_QUAD},
        {POSITION_WALL, VIEW_SINGLE_RECTANGLE},
    };
    int cases = 0;
    for (const FrameSize in : {FrameSize{1920, 1080}, FrameSize{1280, 720}, FrameSize{640, 360}}) {
        GuardedHost host;  // the frames are handed again for every case
        for (const ViewAt va : views) {
            for (int modeAtInput = 0; modeAtInput < 2; ++modeAtInput) {
                for (int quality = 0; quality < 2; ++quality) {
                    const std::string where =
                        Where(modeAtInput ? "mode on, then off" : "mode off, then on", va.position,
                              va.view, quality, in);
                    SCOPED_TRACE(where);
                    fault_context::Set(where.c_str());
                    host.dw.SetCameraMaxResolution(modeAtInput ? 2560 : 0, 2048);
                    Configure(host, va.position, va.view, quality, in, {320, 240});
                    EXPECT_EQ(host.dw.Update(), RESULT_SUCCESS);
                    host.dw.SetCameraMaxResolution(modeAtInput ? 0 : 2560, 2048);
                    tagPTZ_VALUE move{0.7, 0.8, 1.0, 0, 0};
                    EXPECT_CODE(host.dw.SetPtzPosition(static_cast<eView>(va.view), 0, &move));
                    host.dw.SetViewQuality(quality);  // rebuild in the new mode
                    EXPECT_EQ(host.dw.Update(), RESULT_SUCCESS);
                    EXPECT_EQ(FirstEntryOutsideFrame(host.dw), "");
                    ++cases;
                }
            }
        }
    }
    std::printf("[ mode toggle cases: %d ]\n", cases);
}

}  // namespace
}  // namespace dewarping_test

namespace dewarping_test {
namespace {

// Bad frames through SetInputFrame and SetOutputFrame, one table: each is
// refused with its code, writes nothing (the output's bytes, padding
// included, stay as they were) and leaves the previous frames in force (the
// next Update gives the bytes it gave before). Planes are guard-paged and the
// input read-only, so a refused call that touched a plane would fault.

constexpr int kPads[3] = {3, 5, 7};

// A pointer to the top of the address space: a plane there whose rows run
// past the last address cannot exist. The call must refuse it from the
// numbers alone; it never reads there.
unsigned char* TopOfAddressSpace(std::uintptr_t back) {
    return reinterpret_cast<unsigned char*>(std::numeric_limits<std::uintptr_t>::max() - back);
}

struct BadFrame {
    const char* what;
    bool input;         // SetInputFrame, else SetOutputFrame
    ePixelFormat base;  // the format of the valid frame the change starts from
    void (*change)(tagFrame& f, const tagFrame& currentInput, const tagFrame& currentOutput);
    DewarpResult expected;
};

// An NV12 output whose chroma plane is the input's luma plane.
void ChromaOnInput(tagFrame& f, const tagFrame& in, const tagFrame&) { f.planes[1] = in.planes[0]; }

const BadFrame kBadFrames[] = {
    // Null planes: the first, and the last plane of each planar format.
    {"null plane 0", true, PIXEL_FORMAT_RGB24,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.planes[0] = nullptr; },
     RESULT_NULL_POINTER},
    {"null chroma plane", true, PIXEL_FORMAT_NV12,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.planes[1] = nullptr; },
     RESULT_NULL_POINTER},
    {"null V plane", false, PIXEL_FORMAT_I420,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.planes[2] = nullptr; },
     RESULT_NULL_POINTER},
    {"null output plane 0", false, PIXEL_FORMAT_BGRA,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.planes[0] = nullptr; },
     RESULT_NULL_POINTER},
    // Strides: one byte short of a row, zero, negative, and rows that run
    // past the end of the address space (the byte count overflows it).
    {"stride one byte short", true, PIXEL_FORMAT_BGR24,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.strides[0] = f.width * 3 - 1; },
     RESULT_INVALID_INPUT},
    {"chroma stride one byte short", false, PIXEL_FORMAT_NV12,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.strides[1] = f.width - 1; },
     RESULT_INVALID_INPUT},
    {"V stride one byte short", true, PIXEL_FORMAT_I420,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.strides[2] = f.width / 2 - 1; },
     RESULT_INVALID_INPUT},
    {"zero stride", false, PIXEL_FORMAT_GRAY8,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.strides[0] = 0; },
     RESULT_INVALID_INPUT},
    {"negative stride (bottom-up rows)", true, PIXEL_FORMAT_RGBA,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.strides[0] = -f.width * 4; },
     RESULT_INVALID_INPUT},
    {"most negative stride", false, PIXEL_FORMAT_I420,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.strides[1] = INT_MIN; },
     RESULT_INVALID_INPUT},
    {"largest stride past the end of addresses", true, PIXEL_FORMAT_GRAY8,
     [](tagFrame& f, const tagFrame&, const tagFrame&) {
         f.planes[0] = TopOfAddressSpace(1 << 20);
         f.strides[0] = INT_MAX;
     },
     RESULT_INVALID_INPUT},
    {"8192 rows past the end of addresses", false, PIXEL_FORMAT_RGB24,
     [](tagFrame& f, const tagFrame&, const tagFrame&) {
         f.width = 4000;
         f.height = 8192;
         f.planes[0] = TopOfAddressSpace(4000 * 3 * 8191);
         f.strides[0] = 4000 * 3;
     },
     RESULT_INVALID_INPUT},
    {"chroma plane past the end of addresses", true, PIXEL_FORMAT_NV12,
     [](tagFrame& f, const tagFrame&, const tagFrame&) {
         f.planes[1] = TopOfAddressSpace(static_cast<std::uintptr_t>(f.width) * 2);
     },
     RESULT_INVALID_INPUT},
    // Sizes outside the limits, and odd where chroma is subsampled.
    {"15 wide", true, PIXEL_FORMAT_RGB24,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.width = 15; },
     RESULT_INVALID_IMAGE_RANGE},
    {"15 high", false, PIXEL_FORMAT_RGBA,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.height = 15; },
     RESULT_INVALID_IMAGE_RANGE},
    {"zero size", true, PIXEL_FORMAT_GRAY8,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.width = f.height = 0; },
     RESULT_INVALID_IMAGE_RANGE},
    {"negative width", false, PIXEL_FORMAT_BGR24,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.width = -64; },
     RESULT_INVALID_IMAGE_RANGE},
    {"8193 high", true, PIXEL_FORMAT_GRAY8,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.height = 8193; },
     RESULT_INVALID_IMAGE_RANGE},
    {"INT_MAX wide", true, PIXEL_FORMAT_RGBA,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.width = INT_MAX; },
     RESULT_INVALID_IMAGE_RANGE},
    {"output of more than 7680 x 4320 pixels", false, PIXEL_FORMAT_GRAY8,
     [](tagFrame& f, const tagFrame&, const tagFrame&) {
         f.width = 8192;
         f.height = 4052;  // 4050 would still fit
     },
     RESULT_INVALID_IMAGE_RANGE},
    {"8192 x 8192 output", false, PIXEL_FORMAT_RGB24,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.width = f.height = 8192; },
     RESULT_INVALID_IMAGE_RANGE},
    {"odd NV12 width", true, PIXEL_FORMAT_NV12,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.width -= 1; },
     RESULT_INVALID_IMAGE_RANGE},
    {"odd I420 height", false, PIXEL_FORMAT_I420,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.height -= 1; },
     RESULT_INVALID_IMAGE_RANGE},
    // Unknown format, matrix or range.
    {"format 0", true, PIXEL_FORMAT_RGB24,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.format = static_cast<ePixelFormat>(0); },
     RESULT_INVALID_COLOR_FORMAT},
    {"format 8", false, PIXEL_FORMAT_I420,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.format = static_cast<ePixelFormat>(8); },
     RESULT_INVALID_COLOR_FORMAT},
    {"format -1", true, PIXEL_FORMAT_NV12,
     [](tagFrame& f, const tagFrame&, const tagFrame&) {
         f.format = static_cast<ePixelFormat>(-1);
     },
     RESULT_INVALID_COLOR_FORMAT},
    {"matrix 2", true, PIXEL_FORMAT_NV12,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.matrix = static_cast<eColorMatrix>(2); },
     RESULT_INVALID_COLOR_FORMAT},
    {"matrix -1", false, PIXEL_FORMAT_RGBA,
     [](tagFrame& f, const tagFrame&, const tagFrame&) {
         f.matrix = static_cast<eColorMatrix>(-1);
     },
     RESULT_INVALID_COLOR_FORMAT},
    {"range 2", false, PIXEL_FORMAT_I420,
     [](tagFrame& f, const tagFrame&, const tagFrame&) { f.range = static_cast<eColorRange>(2); },
     RESULT_INVALID_COLOR_FORMAT},
    // Output memory that shares bytes with the input frame (the input is
    // read-only: a write that got through would fault), and the reverse.
    {"output on the input", false, PIXEL_FORMAT_RGB24,
     [](tagFrame& f, const tagFrame& in, const tagFrame&) { f.planes[0] = in.planes[0]; },
     RESULT_INVALID_INPUT},
    {"output ending on the input's first byte", false, PIXEL_FORMAT_GRAY8,
     [](tagFrame& f, const tagFrame& in, const tagFrame&) {
         f.planes[0] = in.planes[0] -
                       (static_cast<std::ptrdiff_t>(f.strides[0]) * (f.height - 1) + f.width - 1);
     },
     RESULT_INVALID_INPUT},
    {"output starting in the padding after the input's first row", false, PIXEL_FORMAT_GRAY8,
     [](tagFrame& f, const tagFrame& in, const tagFrame&) {
         f.width = f.height = 16;
         f.strides[0] = 16;
         f.planes[0] = in.planes[0] + in.width * 3;  // the input is RGB24
     },
     RESULT_INVALID_INPUT},
    {"output chroma on the input", false, PIXEL_FORMAT_NV12, ChromaOnInput, RESULT_INVALID_INPUT},
    {"input over the output", true, PIXEL_FORMAT_RGB24,
     [](tagFrame& f, const tagFrame&, const tagFrame& out) {
         f.planes[0] = out.planes[0] + 1;
     },
     RESULT_INVALID_INPUT},
};

TEST(GuardPageHostile, BadFramesAreRefusedAndChangeNothing) {
    const FrameSize inSize{130, 66}, outSize{64, 48};
    GuardedFrame in(PIXEL_FORMAT_RGB24, inSize.width, inSize.height, kPads, true, 21);
    GuardedFrame out(PIXEL_FORMAT_RGBA, outSize.width, outSize.height, kPads, false, 0);
    // Whatever the refused calls might read or write.
    const ePixelFormat formats[] = {PIXEL_FORMAT_RGB24, PIXEL_FORMAT_BGR24, PIXEL_FORMAT_RGBA,
                                    PIXEL_FORMAT_BGRA,  PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_NV12,
                                    PIXEL_FORMAT_I420};
    for (const ViewAt va : {ViewAt{POSITION_CEILING, VIEW_QUAD},
                            ViewAt{POSITION_WALL, VIEW_PANORAMA_2RECT}}) {
        GuardedHost host;
        CDewarping& dw = host.dw;
        ASSERT_EQ(dw.SetCameraPosition(static_cast<ePosition>(va.position)), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetViewType(static_cast<eView>(va.view)), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetInputFrame(&in.frame), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
        ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
        const std::vector<std::uint8_t> before = out.Pixels();
        ASSERT_TRUE(out.PaddingIntact());

        for (const BadFrame& bad : kBadFrames) {
            const std::string where = std::string("view ") + std::to_string(va.view) + ": " +
                                      bad.what;
            SCOPED_TRACE(where);
            fault_context::Set(where.c_str());
            // A valid frame of the base format and the side's size, guarded
            // like the others, then broken.
            const FrameSize size = bad.input ? FrameSize{98, 72} : FrameSize{48, 32};
            GuardedFrame valid(bad.base, size.width, size.height, kPads, bad.input, 5);
            tagFrame f = valid.frame;
            bad.change(f, in.frame, out.frame);
            out.FillPixels(0x3C);
            const DewarpResult r = bad.input ? dw.SetInputFrame(&f) : dw.SetOutputFrame(&f);
            EXPECT_EQ(r, bad.expected);
            EXPECT_EQ(out.Pixels(), std::vector<std::uint8_t>(before.size(), 0x3C));
            EXPECT_TRUE(out.PaddingIntact());
            ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
            EXPECT_TRUE(out.Pixels() == before) << "the previous frames are no longer in force";
            EXPECT_TRUE(out.PaddingIntact());
        }
        // A null record on either side.
        EXPECT_EQ(dw.SetInputFrame(nullptr), RESULT_NULL_POINTER);
        EXPECT_EQ(dw.SetOutputFrame(nullptr), RESULT_NULL_POINTER);
        out.FillPixels(0);
        ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
        EXPECT_TRUE(out.Pixels() == before);
        // The valid frames of every format are accepted on both sides (the
        // table's refusals come from their changes alone).
        for (const ePixelFormat format : formats) {
            GuardedFrame a(format, 98, 72, kPads, true, 5);
            GuardedFrame b(format, 48, 32, kPads, false, 5);
            CDewarping fresh;
            fresh.Initialize();
            EXPECT_EQ(fresh.SetInputFrame(&a.frame), RESULT_SUCCESS) << format;
            EXPECT_EQ(fresh.SetOutputFrame(&b.frame), RESULT_SUCCESS) << format;
        }
    }
}

// Overlap across the two pairs of setters: a frame output over a tagBuffer
// input is refused at once; a tagBuffer input moved over a frame output is
// taken (its setter checks as it always has), and Update then refuses to
// render, writing nothing, until the input moves away again.
TEST(GuardPageHostile, OverlapAcrossTheTwoPairsOfSetters) {
    GuardedHost host;
    CDewarping& dw = host.dw;
    ASSERT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
    ASSERT_EQ(host.SetInput(320, 240, 3), RESULT_SUCCESS);
    GuardedFrame out(PIXEL_FORMAT_RGB24, 320, 240, kPads, false, 0);
    ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    const std::vector<std::uint8_t> before = out.Pixels();

    GuardedFrame over(PIXEL_FORMAT_GRAY8, 16, 16, kPads, false, 0);
    over.frame.planes[0] = const_cast<std::uint8_t*>(host.input()->data()) + 320 * 3 * 239;
    EXPECT_EQ(dw.SetOutputFrame(&over.frame), RESULT_INVALID_INPUT);
    out.FillPixels(0);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    EXPECT_TRUE(out.Pixels() == before);

    // A 320 x 240 RGB24 tagBuffer input whose last bytes are the output's
    // first: the output's plane is bigger than the buffer needs.
    GuardedBuffer shared(static_cast<size_t>(320) * 240 * 3 * 2);
    FillPattern(shared.data(), shared.size(), 4);
    tagFrame inside = out.frame;
    inside.planes[0] = shared.data() + 320 * 240 * 3 - 1;
    inside.strides[0] = 320 * 3;
    ASSERT_EQ(dw.SetOutputFrame(&inside), RESULT_SUCCESS);
    tagBuffer overlapping{shared.data(), 320, 240, 3};
    EXPECT_EQ(dw.SetInputParams(&overlapping), RESULT_SUCCESS);
    const std::vector<std::uint8_t> untouched(shared.data(), shared.data() + shared.size());
    EXPECT_EQ(dw.Update(), RESULT_INVALID_INPUT);
    EXPECT_TRUE(std::vector<std::uint8_t>(shared.data(), shared.data() + shared.size()) ==
                untouched);
    ASSERT_EQ(host.SetInput(320, 240, 3, true), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
    out.FillPixels(0);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    EXPECT_TRUE(out.Pixels() == before);
}

// A table that cannot be allocated. In a child process whose address space
// is capped a little above what it already uses, a 7680 x 4320 output needs
// some 265 MB of table that it cannot get: the call answers
// RESULT_OUT_OF_MEMORY and the previous output keeps rendering its bytes.
// Once the cap is lifted the same frame is accepted, so it was the memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DEWARPING_TEST_RESERVES_ADDRESS_SPACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define DEWARPING_TEST_RESERVES_ADDRESS_SPACE 1
#endif
#endif

#if !defined(DEWARPING_TEST_RESERVES_ADDRESS_SPACE)
int Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

int TableAllocationFailsInCappedChild() {
    GuardedFrame in(PIXEL_FORMAT_RGB24, 130, 66, kPads, true, 21);
    GuardedFrame out(PIXEL_FORMAT_RGBA, 64, 48, kPads, false, 0);
    CDewarping dw;
    dw.Initialize();
    dw.SetCameraPosition(POSITION_CEILING);
    dw.SetViewType(VIEW_QUAD);
    if (dw.SetInputFrame(&in.frame) != RESULT_SUCCESS) return Fail("input refused");
    if (dw.SetOutputFrame(&out.frame) != RESULT_SUCCESS) return Fail("output refused");
    if (dw.Update() != RESULT_SUCCESS) return Fail("first Update failed");
    const std::vector<std::uint8_t> before = out.Pixels();

    // The large output's pixels: reserved, never touched (a write faults).
    const std::size_t bigBytes = static_cast<std::size_t>(7680) * 4320;
    void* big = mmap(nullptr, bigBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (big == MAP_FAILED) return Fail("no room for the large output's reservation");
    tagFrame large{};
    large.width = 7680;
    large.height = 4320;
    large.format = PIXEL_FORMAT_GRAY8;
    large.planes[0] = static_cast<unsigned char*>(big);
    large.strides[0] = 7680;

    long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    if (pages == 0) return Fail("no /proc/self/statm");
    struct rlimit saved {};
    getrlimit(RLIMIT_AS, &saved);
    struct rlimit capped = saved;
    capped.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                      (static_cast<rlim_t>(160) << 20);
    if (setrlimit(RLIMIT_AS, &capped) != 0) return Fail("setrlimit failed");

    int failures = 0;
    const DewarpResult r = dw.SetOutputFrame(&large);
    if (r != RESULT_OUT_OF_MEMORY) {
        std::fprintf(stderr, "SetOutputFrame answered %u\n", static_cast<unsigned>(r));
        ++failures;
    }
    out.FillPixels(0);
    if (dw.Update() != RESULT_SUCCESS) failures += Fail("Update after the failure failed");
    if (out.Pixels() != before) failures += Fail("the previous output changed its bytes");
    if (!out.PaddingIntact()) failures += Fail("the output's padding was written");

    setrlimit(RLIMIT_AS, &saved);
    if (dw.SetOutputFrame(&large) != RESULT_SUCCESS) failures += Fail("refused without the cap");
    if (dw.SetOutputFrame(&out.frame) != RESULT_SUCCESS) failures += Fail("small output refused");
    out.FillPixels(0);
    if (dw.Update() != RESULT_SUCCESS || out.Pixels() != before) {
        failures += Fail("the small output no longer renders its bytes");
    }
    return failures == 0 ? 0 : 1;
}
#endif

TEST(GuardPageHostile, TableThatCannotBeAllocated) {
#if defined(DEWARPING_TEST_RESERVES_ADDRESS_SPACE)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space cap";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(TableAllocationFailsInCappedChild()), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace dewarping_test
