// Every view the library can show, driven through the public interface on
// frames that end at an inaccessible page (or begin right after one), with
// read-only input frames. A read or write outside the host's frames, or a
// write into the input, faults at once; each call must answer a code of the
// interface.
//
// The sweep runs every mounting position x view it can show against the
// cheap axes (quality, bytes per pixel in and out, maximum-resolution mode):
// in full for a small output of two input sizes with frames that end at a
// guard page, and a rotating eighth of them for every other output and for
// frames that begin after a guard page, so that every value of every axis
// meets every input and output size while the run stays short under the
// sanitizers (the perspective builds dominate a debug build's run time).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "robustness/guarded_host.h"
#include "robustness/table_bounds.h"

namespace dewarping_test {
namespace {

struct SweepCase {
    int position;
    int view;
    int quality;
    int inBpp;
    int outBpp;
    bool maxResolution;
    FrameSize input;
    FrameSize output;
    bool guardBefore;
};

std::string Describe(const SweepCase& c) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "position %d view %d quality %d bpp %d->%d maxres %d input %dx%d "
                  "output %dx%d guard %s",
                  c.position, c.view, c.quality, c.inBpp, c.outBpp, c.maxResolution ? 1 : 0,
                  c.input.width, c.input.height, c.output.width, c.output.height,
                  c.guardBefore ? "before" : "after");
    return text;
}

bool TableDriven(int view) { return view != VIEW_360; }

// The code a well-configured Update answers for this case.
DewarpResult ExpectedUpdate(const SweepCase& c) {
    if (TableDriven(c.view) && (c.output.width > 2048 || c.output.height > 1536)) {
        return RESULT_INVALID_IMAGE_RANGE;
    }
    return RESULT_SUCCESS;
}

// Camera records a host might have saved for each preset-only view.
std::vector<tagPTZ_VALUE> SavedPreset(int view) {
    std::vector<tagPTZ_VALUE> records(static_cast<size_t>(PresetRecords(view)));
    for (size_t i = 0; i < records.size(); ++i) {
        records[i] = {0.1 + 0.11 * static_cast<double>(i), 0.4, 1.5, 0, 0};
    }
    return records;
}

// Configures the host's engine for one case in the order a host does (view
// and mode before the input, since the input's derived values follow them)
// and renders one frame.
void RunCase(GuardedHost& host, const SweepCase& c) {
    fault_context::Set(Describe(c).c_str());
    SCOPED_TRACE(Describe(c));
    CDewarping& dw = host.dw;
    host.guardBefore = c.guardBefore;
    ASSERT_EQ(dw.SetCameraMaxResolution(c.maxResolution ? 2560 : 0, c.maxResolution ? 2048 : 0),
              RESULT_SUCCESS);
    ASSERT_EQ(dw.SetCameraPosition(static_cast<ePosition>(c.position)), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetViewQuality(c.quality), RESULT_SUCCESS);
    if (c.view == VIEW_360_8RECT || c.view == VIEW_PANORAMA_3RECT) {
        ASSERT_EQ(dw.SetViewType(VIEW_SINGLE_RECTANGLE), RESULT_SUCCESS);
        const std::vector<tagPTZ_VALUE> preset = SavedPreset(c.view);
        ASSERT_EQ(dw.SetPreset(static_cast<eView>(c.view), preset.data()), RESULT_SUCCESS);
    } else {
        ASSERT_EQ(dw.SetViewType(static_cast<eView>(c.view)), RESULT_SUCCESS);
    }
    ASSERT_EQ(host.SetInput(c.input.width, c.input.height, c.inBpp, true), RESULT_SUCCESS);
    ASSERT_EQ(host.SetOutput(c.output.width, c.output.height, c.outBpp, true), RESULT_SUCCESS);
    const DewarpResult r = dw.Update();
    ASSERT_TRUE(IsInterfaceCode(r)) << r;
    EXPECT_EQ(r, ExpectedUpdate(c));
    EXPECT_EQ(FirstEntryOutsideFrame(dw), "");
}

struct ViewAt {
    int position;
    int view;
};

std::vector<ViewAt> AllShownViews() {
    std::vector<ViewAt> all;
    for (int p = POSITION_CEILING; p <= POSITION_WALL; ++p) {
        for (int v = VIEW_360; v <= VIEW_PANORAMA_3RECT; ++v) {
            if (ViewShownAt(p, v)) all.push_back({p, v});
        }
    }
    return all;
}

// The cheap axes, in full: quality x bpp in x bpp out x max-resolution mode.
constexpr int kCheapCombinations = 2 * 2 * 2 * 2;

void ExpandCheap(int index, SweepCase& c) {
    c.quality = index & 1;
    c.inBpp = 3 + ((index >> 1) & 1);
    c.outBpp = 3 + ((index >> 2) & 1);
    c.maxResolution = ((index >> 3) & 1) != 0;
}

struct SweepInput {
    FrameSize input;
    std::vector<FrameSize> fullOutputs;     // every combination of the cheap axes
    std::vector<FrameSize> sampledOutputs;  // a rotating eighth of them
};

std::vector<SweepInput> SweepInputs() {
    return {
        {{1280, 720}, {{320, 120}}, {{800, 300}, {1280, 720}}},
        {{1920, 1080}, {}, {{640, 240}, {1280, 960}, {1920, 1080}}},
        {{2560, 2048}, {}, {{320, 240}, {2048, 1536}, {2560, 2048}}},
        // Outputs larger than the input: the whole circle scales up.
        {{320, 240}, {{480, 360}}, {{160, 120}}},
        {{800, 600}, {}, {{960, 720}}},
    };
}

int g_sweepCases = 0;

TEST(GuardPageSweep, EveryViewEveryFormatEverySize) {
    const std::vector<ViewAt> views = AllShownViews();
    int cases = 0;
    int rotation = 0;
    for (const SweepInput& in : SweepInputs()) {
        for (int guard = 0; guard < 2; ++guard) {
            GuardedHost host;
            auto run = [&](const FrameSize& output, bool full) {
                for (const ViewAt& va : views) {
                    for (int k = 0; k < kCheapCombinations; ++k) {
                        // The sample: 2 of 16 per view and size, rotating so
                        // that the combinations spread over views and sizes.
                        if (!full && (k + rotation) % 8 != 0) continue;
                        SweepCase c{va.position, va.view,  0,      3,         3,
                                    false,       in.input, output, guard != 0};
                        ExpandCheap(k, c);
                        RunCase(host, c);
                        ++cases;
                        if (HasFatalFailure()) return;
                    }
                    ++rotation;
                }
            };
            // The frames that begin after a guard page get the sample only.
            for (const FrameSize& out : in.fullOutputs) run(out, guard == 0);
            for (const FrameSize& out : in.sampledOutputs) run(out, false);
            if (HasFatalFailure()) return;
        }
    }
    g_sweepCases = cases;
    std::printf("[ guard-page sweep: %d configurations ]\n", cases);
}

// Every view through lenses a host might set, sane and wild: a circle larger
// than the frame and far off its centre, a 350-degree lens whose views see
// behind it, an anamorphic factor, with the mount turned to its limits. Every
// entry stays in the frame and every access in the host's frames.
TEST(GuardPageSweep, EveryViewThroughAnyLens) {
    struct LensCase {
        int projection;
        double cx, cy, radius, fov, factor, tilt, roll;
    };
    const LensCase lenses[] = {
        {LENS_PROJECTION_EQUISOLID, 640, 360, 340, 200, 1, 3, -2},
        {LENS_PROJECTION_STEREOGRAPHIC, -900, 1500, 4000, 350, 1, 90, -90},
        {LENS_PROJECTION_EQUIDISTANT, 200, 100, 300, 359, 16, -90, 90},
        {LENS_PROJECTION_ORTHOGRAPHIC, 640, 360, 50, 180, 0.0625, 45, 10},
        {LENS_PROJECTION_POLYNOMIAL, 700, 300, 360, 190, 1.3, -7, 0},
    };
    const std::vector<ViewAt> views = AllShownViews();
    int cases = 0;
    for (int guard = 0; guard < 2; ++guard) {
        GuardedHost host;
        for (const LensCase& l : lenses) {
            tagLens lens{};
            lens.projection = l.projection;
            lens.centerX = l.cx;
            lens.centerY = l.cy;
            lens.radius = l.radius;
            lens.fieldOfView = l.fov;
            lens.pixelFactor = l.factor;
            lens.k[0] = l.projection == LENS_PROJECTION_POLYNOMIAL ? -0.02 : 0;
            ASSERT_EQ(host.dw.SetLens(&lens), RESULT_SUCCESS);
            ASSERT_EQ(host.dw.SetMountCorrection(l.tilt, l.roll), RESULT_SUCCESS);
            for (const ViewAt& va : views) {
                const int k = cases++;
                SweepCase c{va.position,  va.view, k & 1, 3 + ((k >> 1) & 1), 3 + ((k >> 2) & 1),
                            (k & 8) != 0, {1280, 720}, {800, 600}, guard != 0};
                RunCase(host, c);
                if (HasFatalFailure()) return;
            }
        }
    }
    std::printf("[ guard-page lens sweep: %d configurations ]\n", cases);
}

}  // namespace
}  // namespace dewarping_test

namespace dewarping_test {
namespace {

// Two renders of the same configuration into outputs pre-filled with
// different bytes: a byte that differs afterwards was never written, and the
// host would see whatever its buffer held. Byte 3 of a 4-byte pixel is opaque.
TEST(GuardPageOutput, EveryOutputByteIsWritten) {
    int cases = 0;
    for (const ViewAt va : AllShownViews()) {
        GuardedHost host;
        for (int k = 0; k < 4; ++k) {
            // Quality x output bytes per pixel; the input's alternates.
            SweepCase c{va.position,  va.view, k & 1,       3 + ((k >> 1) ^ (k & 1)),
                        3 + (k >> 1), false,   {1280, 960}, {640, 480},
                        false};
            const std::string where = Describe(c);
            SCOPED_TRACE(where);
            RunCase(host, c);
            if (HasFatalFailure()) return;
            GuardedBuffer* out = const_cast<GuardedBuffer*>(host.output());
            std::memset(out->data(), 0x00, out->size());
            ASSERT_EQ(host.dw.Update(), RESULT_SUCCESS);
            const std::vector<std::uint8_t> first(out->data(), out->data() + out->size());
            std::memset(out->data(), 0xFF, out->size());
            ASSERT_EQ(host.dw.Update(), RESULT_SUCCESS);
            for (size_t i = 0; i < out->size(); ++i) {
                const size_t pixel = i / static_cast<size_t>(c.outBpp);
                if (first[i] != out->data()[i]) {
                    ADD_FAILURE() << "byte " << i % static_cast<size_t>(c.outBpp)
                                  << " of output pixel (" << pixel % 640 << ", " << pixel / 640
                                  << ") is not written";
                    break;
                }
                if (c.outBpp == 4 && i % 4 == 3 && out->data()[i] != 255) {
                    ADD_FAILURE() << "byte 3 of output pixel (" << pixel % 640 << ", "
                                  << pixel / 640 << ") is " << static_cast<int>(out->data()[i]);
                    break;
                }
            }
            ++cases;
        }
    }
    std::printf("[ every-byte-written cases: %d ]\n", cases);
}

}  // namespace
}  // namespace dewarping_test

namespace dewarping_test {
namespace {

// The tagFrame members over every input format x every output format x every
// view, on small frames of sizes no size list holds, with odd strides. Each
// plane ends at a guard page (every other case: begins after one); the input
// is read-only. A case renders the output three times: into pixels of 0x00
// and of 0xFF (every output byte must be written, so both agree) and from a
// second input whose padding holds another marker (the padding is never
// read, so the bytes agree again). The output's padding keeps its marker.

constexpr ePixelFormat kFrameFormats[] = {PIXEL_FORMAT_RGB24, PIXEL_FORMAT_BGR24,
                                          PIXEL_FORMAT_RGBA,  PIXEL_FORMAT_BGRA,
                                          PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_NV12,
                                          PIXEL_FORMAT_I420};

// Set to true once every format pair has its pass: then every pair must
// render. Until then a pair other than packed colour of the same channel
// order may be refused with RESULT_INVALID_COLOR_FORMAT, writing nothing.
constexpr bool kEveryFormatPairRenders = true;

bool SameOrderPackedColour(ePixelFormat in, ePixelFormat out) {
    auto order = [](ePixelFormat f) {
        if (f == PIXEL_FORMAT_RGB24 || f == PIXEL_FORMAT_RGBA) return 0;
        if (f == PIXEL_FORMAT_BGR24 || f == PIXEL_FORMAT_BGRA) return 1;
        return -1;
    };
    return order(in) >= 0 && order(in) == order(out);
}

bool PairMayBeRefused(ePixelFormat in, ePixelFormat out) {
    return !kEveryFormatPairRenders && !SameOrderPackedColour(in, out);
}

struct FrameSizes {
    FrameSize input;
    FrameSize output;
};

// Shrinking, equal (the whole circle is a copy), growing; the odd pair is
// for the formats that do not subsample chroma.
constexpr FrameSizes kFrameSizePairs[] = {
    {{130, 66}, {34, 18}},
    {{50, 38}, {50, 38}},
    {{16, 16}, {130, 66}},
    {{34, 18}, {16, 16}},
    {{51, 37}, {35, 19}},
};

// Padding per plane: odd, and different per plane so that a plane read with
// another plane's stride shows.
constexpr int kInputPads[3] = {7, 3, 5};
constexpr int kOutputPads[3] = {5, 9, 1};

void ShowView(CDewarping& dw, const ViewAt& va, int quality) {
    ASSERT_EQ(dw.SetCameraPosition(static_cast<ePosition>(va.position)), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetViewQuality(quality), RESULT_SUCCESS);
    if (va.view == VIEW_360_8RECT || va.view == VIEW_PANORAMA_3RECT) {
        ASSERT_EQ(dw.SetViewType(VIEW_SINGLE_RECTANGLE), RESULT_SUCCESS);
        const std::vector<tagPTZ_VALUE> preset = SavedPreset(va.view);
        ASSERT_EQ(dw.SetPreset(static_cast<eView>(va.view), preset.data()), RESULT_SUCCESS);
    } else {
        ASSERT_EQ(dw.SetViewType(static_cast<eView>(va.view)), RESULT_SUCCESS);
    }
}

TEST(GuardPageFrames, EveryFormatPairEveryViewOnPaddedPlanes) {
    const std::vector<ViewAt> views = AllShownViews();
    int rendered = 0, refused = 0, index = 0;
    for (const FrameSizes& sizes : kFrameSizePairs) {
        const bool odd = (sizes.input.width | sizes.input.height | sizes.output.width |
                          sizes.output.height) & 1;
        for (const ePixelFormat inFormat : kFrameFormats) {
            if (odd && Subsampled(inFormat)) continue;
            for (const ePixelFormat outFormat : kFrameFormats) {
                if (odd && Subsampled(outFormat)) continue;
                const bool before = (index++ & 1) != 0;
                GuardedFrame in(inFormat, sizes.input.width, sizes.input.height, kInputPads, true,
                                static_cast<std::uint32_t>(index), before);
                GuardedFrame inOtherPadding(inFormat, sizes.input.width, sizes.input.height,
                                            kInputPads, true, static_cast<std::uint32_t>(index),
                                            before, 0x5A);
                GuardedFrame out(outFormat, sizes.output.width, sizes.output.height, kOutputPads,
                                 false, 0, before);
                for (size_t v = 0; v < views.size(); ++v) {
                    const int quality = static_cast<int>((v + static_cast<size_t>(index)) & 1);
                    char where[200];
                    std::snprintf(where, sizeof where,
                                  "format %d %dx%d -> format %d %dx%d, position %d view %d "
                                  "quality %d guard %s",
                                  inFormat, sizes.input.width, sizes.input.height, outFormat,
                                  sizes.output.width, sizes.output.height, views[v].position,
                                  views[v].view, quality, before ? "before" : "after");
                    fault_context::Set(where);
                    SCOPED_TRACE(where);
                    CDewarping dw;
                    dw.Initialize();
                    ShowView(dw, views[v], quality);
                    if (HasFatalFailure()) return;
                    ASSERT_EQ(dw.SetInputFrame(&in.frame), RESULT_SUCCESS);
                    ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
                    out.FillPixels(0x00);
                    const DewarpResult r = dw.Update();
                    EXPECT_TRUE(out.PaddingIntact());
                    EXPECT_EQ(FirstEntryOutsideFrame(dw), "");
                    if (r == RESULT_INVALID_COLOR_FORMAT && PairMayBeRefused(inFormat, outFormat)) {
                        EXPECT_EQ(out.Pixels(),
                                  std::vector<std::uint8_t>(out.Pixels().size(), 0x00));
                        ++refused;
                        continue;
                    }
                    ASSERT_EQ(r, RESULT_SUCCESS);
                    const std::vector<std::uint8_t> first = out.Pixels();
                    out.FillPixels(0xFF);
                    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
                    const std::vector<std::uint8_t> second = out.Pixels();
                    if (first != second) {
                        size_t i = 0;
                        while (first[i] == second[i]) ++i;
                        ADD_FAILURE() << "output byte " << i
                                      << " (planes in a row, padding left out) is not written";
                    }
                    ASSERT_EQ(dw.SetInputFrame(&inOtherPadding.frame), RESULT_SUCCESS);
                    out.FillPixels(0x00);
                    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
                    EXPECT_TRUE(out.Pixels() == first) << "the input's padding shows";
                    EXPECT_TRUE(out.PaddingIntact());
                    ++rendered;
                }
            }
        }
    }
    std::printf("[ frame sweep: %d rendered, %d refused (pass not there yet) ]\n", rendered,
                refused);
}

}  // namespace
}  // namespace dewarping_test
