// RenderGl against Update(): the same object, the same frame, the same table;
// the GL target read back must equal the CPU output byte for byte, for every
// view, mounting, quality, input and target format, after camera moves and
// turns of the double panorama, in a GLES 3 context and a GL 4.5 core one.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <cstring>

#include "dewarping_c.h"
#include "engine/engine.h"
#include "gl/gl_executor.h"
#include "gl/gl_test_support.h"
#include "support/egl_context.h"
#include "support/engine_access.h"

namespace dewarping_test {
namespace {

// Seven inputs and five targets give 35 pairs a configuration. The 3-byte formats appear as inputs
// alone; the fault tests expect an RGB24 target to be refused.
const ePixelFormat kInputs[] = {PIXEL_FORMAT_RGB24, PIXEL_FORMAT_BGR24, PIXEL_FORMAT_RGBA,
                                PIXEL_FORMAT_BGRA,  PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_NV12,
                                PIXEL_FORMAT_I420};
const ePixelFormat kTargets[] = {PIXEL_FORMAT_RGBA, PIXEL_FORMAT_BGRA, PIXEL_FORMAT_GRAY8,
                                 PIXEL_FORMAT_NV12, PIXEL_FORMAT_I420};

// Widths that are no multiple of 4; the hosts' rows padded by odd amounts.
constexpr int kInW = 646, kInH = 486;
// Both even, so that the chroma planes of NV12 and I420 targets come out whole: 179 by 135.
constexpr int kOutW = 358, kOutH = 270;

const char* ViewName(int v) {
    // Indexed by the numeric value of eView, so the order here has to follow that enum; other
    // values give "?".
    static const char* const names[] = {"360",  "single-panorama", "double-panorama",
                                        "quad", "single-rect",     "360-3rect",
                                        "panorama-2rect", "360-8rect", "panorama-3rect"};
    return v >= 0 && v <= 8 ? names[v] : "?";
}
const char* PositionName(int p) {
    return p == POSITION_CEILING ? "ceiling" : p == POSITION_FLOOR ? "floor" : "wall";
}

std::string Code(DewarpResult r, const CDewarping& dw) {
    return std::to_string(r) + " (" + dw.GetLastErrorDetail() + ")";
}

// One context per flavour for the whole program.
EglContext* ContextFor(GlFlavour f) {
    static std::unique_ptr<EglContext> contexts[2];
    std::unique_ptr<EglContext>& c = contexts[f == GlFlavour::kGles3 ? 0 : 1];
    // A context that could not be made is kept as well, so later tests of that flavour skip at
    // once instead of trying again.
    if (!c) c = std::make_unique<EglContext>(f);
    return c.get();
}

// Uploads one random frame per input format and compares the two render paths in Both(). The
// members are public because the free function Matrix calls Both through a reference and a member
// pointer.
class GlRender : public ::testing::TestWithParam<GlFlavour> {
public:
    void SetUp() override {
        context_ = ContextFor(GetParam());
        if (!context_->ok()) GTEST_SKIP() << "no EGL context here: " << context_->why();
        ASSERT_TRUE(context_->MakeCurrent());
        ASSERT_TRUE(LoadHostGl(&gl_));
        for (ePixelFormat f : kInputs) {
            // Seven spare bytes a row make RGB24 strides 646 * 3 + 7 = 1945, no multiple of 3, so
            // UploadFrame sends that frame row by row, while one-byte planes go up in one call.
            // The format in the seed gives the inputs different bytes.
            HostFrame h = MakeHostFrame(f, kInW, kInH, 7, 1000 + f);
            // The pixels are random either way; this changes how they are to be read. NV12 keeps
            // the defaults, so the two YUV inputs cover different conversions. Record() and
            // GlFrameOf() both pass the setting on, so the CPU and GL paths hear the same.
            if (f == PIXEL_FORMAT_I420) h.matrix = COLOR_MATRIX_BT709, h.range = COLOR_RANGE_FULL;
            inputs_[f] = h;
            textures_[f] = UploadFrame(gl_, inputs_[f]);
        }
    }
    void TearDown() override {
        // After a skip gl_ has no functions loaded and there are no textures to delete.
        if (!context_->ok()) return;
        for (auto& t : textures_) DeleteTextures(gl_, t.second);
    }

    void Configure(CDewarping& dw, int position, int view, int quality) {
        // Has to come first: without an engine the calls below answer RESULT_NOT_INITIALIZED. An
        // ASSERT that fails here leaves this helper, not the test that called it.
        dw.Initialize();
        ASSERT_EQ(dw.SetGlLoader(&EglContext::Loader), RESULT_SUCCESS);
        ASSERT_EQ(dw.SelectView(static_cast<ePosition>(position), static_cast<eView>(view)),
                  RESULT_SUCCESS);
        ASSERT_EQ(dw.SetViewQuality(quality), RESULT_SUCCESS);
    }

    // RenderGl into a fresh target, then Update() of the same object into a
    // host frame of the same format: "" when every byte agrees.
    std::string Both(CDewarping& dw, ePixelFormat in, ePixelFormat target, int w, int h) {
        // The map's own frame, not a copy: the object goes on holding pointers into it after this
        // returns, and a later Update() may read them.
        HostFrame& input = inputs_[in];
        GlTextures out = MakeTargetTextures(gl_, target, w, h);
        const tagGlFrame gf = GlFrameOf(input, textures_[in]);
        tagGlTarget gt = GlTargetOf(target, w, h, out);
        // Set by hand, as GlTargetOf leaves both at zero, and copied to the CPU frame below. A YUV
        // target would otherwise be converted by different rules on the two sides.
        gt.matrix = COLOR_MATRIX_BT709;
        gt.range = COLOR_RANGE_LIMITED;
        const DewarpResult r = dw.RenderGl(&gf, &gt);
        if (r != RESULT_SUCCESS) {
            DeleteTextures(gl_, out);
            return "RenderGl answered " + Code(r, dw);
        }
        // Starts as random bytes, so a pixel that Update() failed to write would show up as a
        // difference instead of passing as zero. The frame dies with this function: a caller that
        // wants another Update() must set an output frame of its own first.
        HostFrame cpu = MakeHostFrame(target, w, h, 3, 5);
        cpu.matrix = gt.matrix;
        cpu.range = gt.range;
        const tagFrame ir = input.Record();
        const tagFrame orec = cpu.Record();
        DewarpResult u = dw.SetInputFrame(&ir);
        // The first failing step stops the chain, so u and the detail text read below belong to
        // the same call.
        if (u == RESULT_SUCCESS) u = dw.SetOutputFrame(&orec);
        if (u == RESULT_SUCCESS) u = dw.Update();
        std::string diff = u == RESULT_SUCCESS ? CompareTarget(gl_, out, cpu)
                                               : "Update answered " + Code(u, dw);
        DeleteTextures(gl_, out);
        return diff;
    }

    EglContext* context_ = nullptr;
    HostGl gl_{};
    std::map<ePixelFormat, HostFrame> inputs_;
    std::map<ePixelFormat, GlTextures> textures_;
};

struct Tally {
    // equal counts the empty answers of Both, so total minus equal is the number of failures
    // reported for that row.
    int equal = 0, total = 0;
    std::string firstFault;
};

// Every format pair of one configuration; the faults reported as failures.
void Matrix(GlRender& t, CDewarping& dw, const std::string& what, int w, int h,
            std::map<std::string, Tally>& table, bool yuvTargets,
            std::string (GlRender::*both)(CDewarping&, ePixelFormat, ePixelFormat, int, int)) {
    // The first use of a label makes a zeroed row; a label used twice would add to the same row,
    // so callers put all that varies into it.
    Tally& tally = table[what];
    for (ePixelFormat in : kInputs) {
        for (ePixelFormat target : kTargets) {
            // NV12 and I420 need even sizes for their half planes. Without them 7 * 3 = 21 pairs
            // are left of the 35.
            if (!yuvTargets && (target == PIXEL_FORMAT_NV12 || target == PIXEL_FORMAT_I420)) continue;
            const std::string diff = (t.*both)(dw, in, target, w, h);
            ++tally.total;
            if (diff.empty()) {
                ++tally.equal;
                continue;
            }
            // Not fatal, so the other pairs still run and the printed table stays complete.
            ADD_FAILURE() << what << " " << FormatName(in) << " -> " << FormatName(target) << ": "
                          << diff;
        }
    }
}

void Print(const std::map<std::string, Tally>& table, const char* title) {
    std::ostringstream s;
    s << title << "\n";
    for (const auto& row : table) {
        s << "  " << row.first << ": " << row.second.equal << " / " << row.second.total
          << " format pairs byte-identical\n";
    }
    // Written in one piece, after the rows are gathered; they come out sorted by label, as
    // std::map keeps them.
    std::cout << s.str();
}

// At most 3 mountings * 9 views * 2 qualities = 54 configurations of 35 pairs. Failures do not
// stop the loops, so the table printed at the end also covers what came after a mismatch.
TEST_P(GlRender, EveryViewMountingQualityAndFormatPairMatchesUpdate) {
    std::map<std::string, Tally> table;
    const bool full = GetParam() == GlFlavour::kGles3;
    for (int position : {POSITION_CEILING, POSITION_FLOOR, POSITION_WALL}) {
        for (int view = 0; view <= 8; ++view) {
            for (int quality : {0, 1}) {
                // A throwaway object finds out whether this mounting offers the view; a refused
                // pair is passed over here, where Configure would report it as a failure.
                CDewarping probe;
                probe.Initialize();
                if (probe.SelectView(static_cast<ePosition>(position), static_cast<eView>(view)) !=
                    RESULT_SUCCESS) {
                    continue;
                }
                // The desktop context runs a sample of the views.
                if (!full && !(view == VIEW_QUAD || view == VIEW_DOUBLE_PANORAMA ||
                               view == VIEW_SINGLE_PANORAMA || view == VIEW_PANORAMA_3RECT)) {
                    continue;
                }
                // A new object for each configuration, so no table, camera or GL state carries
                // over from the one before.
                CDewarping dw;
                Configure(dw, position, view, quality);
                const std::string what = std::string(PositionName(position)) + " " +
                                         ViewName(view) + " q" + std::to_string(quality);
                Matrix(*this, dw, what, kOutW, kOutH, table, true, &GlRender::Both);
            }
        }
    }
    Print(table, full ? "GLES 3 context:" : "GL 4.5 core context:");
}

// Odd output sizes (blocks cut by the right and lower edges, the double
// panorama's last row read from the table), the whole frame at its own size
// (identity) and scaled, and BT.709 / full-range inputs.
TEST_P(GlRender, OddSizesIdentityAndScaledWholeFrameMatchUpdate) {
    std::map<std::string, Tally> table;
    struct Case {
        int position, view, quality, w, h;
        bool yuvTargets;
    };
    // The five cases of 357x269 leave out the YUV targets, as 357 and 269 have no whole half, and
    // run 21 pairs each. The two even sizes run all 35, which makes 5 * 21 + 2 * 35 = 175
    // comparisons. The last case also stretches unevenly: 1000 / 646 is about 1.55, 640 / 486
    // about 1.32.
    const Case cases[] = {
        {POSITION_CEILING, VIEW_QUAD, 1, 357, 269, false},
        {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 1, 357, 269, false},
        {POSITION_FLOOR, VIEW_360_8RECT, 0, 357, 269, false},
        {POSITION_WALL, VIEW_PANORAMA_3RECT, 1, 357, 269, false},
        {POSITION_CEILING, VIEW_360, 0, kInW, kInH, true},     // identity
        {POSITION_WALL, VIEW_360, 1, 357, 269, false},         // scaled
        {POSITION_CEILING, VIEW_360, 0, 1000, 640, true},      // scaled up
    };
    for (const Case& c : cases) {
        CDewarping dw;
        Configure(dw, c.position, c.view, c.quality);
        const std::string what = std::string(PositionName(c.position)) + " " + ViewName(c.view) +
                                 " q" + std::to_string(c.quality) + " " + std::to_string(c.w) +
                                 "x" + std::to_string(c.h);
        Matrix(*this, dw, what, c.w, c.h, table, c.yuvTargets, &GlRender::Both);
    }
    Print(table, "sizes:");
}

// A camera move uploads only the moved cell's rectangle of the table (8
// bytes an entry as columns and rows, 4 as packed words), a turn of the
// double panorama and a frame without change nothing; the bytes still match.
TEST_P(GlRender, CameraMovesUploadOnlyTheMovedCell) {
    // camera picks both the PTZ position to change and the cell expected to be uploaded.
    // bytesPerEntry goes with the input: an RGBA target appears below with 8 for NV12 and with 4
    // for BGR24.
    struct Case {
        int position, view, camera, quality;
        ePixelFormat in, target;
        int bytesPerEntry;
    };
    const Case cases[] = {
        {POSITION_CEILING, VIEW_QUAD, 1, 1, PIXEL_FORMAT_NV12, PIXEL_FORMAT_RGBA, 8},
        {POSITION_CEILING, VIEW_QUAD, 2, 1, PIXEL_FORMAT_RGBA, PIXEL_FORMAT_BGRA, 4},
        {POSITION_FLOOR, VIEW_360_8RECT, 5, 0, PIXEL_FORMAT_BGR24, PIXEL_FORMAT_RGBA, 4},
        {POSITION_WALL, VIEW_PANORAMA_2RECT, 0, 1, PIXEL_FORMAT_I420, PIXEL_FORMAT_NV12, 8},
        {POSITION_WALL, VIEW_SINGLE_RECTANGLE, 0, 1, PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_GRAY8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(PositionName(c.position)) + " " + ViewName(c.view) + " " +
                     FormatName(c.in) + " -> " + FormatName(c.target));
        CDewarping dw;
        Configure(dw, c.position, c.view, c.quality);
        // Belongs to dw and is valid as long as dw lives; it is used here to read the upload
        // counters.
        const dewarping::DewarpEngine& e = *EngineOf(dw);
        ASSERT_EQ(Both(dw, c.in, c.target, kOutW, kOutH), "");
        const auto first = dewarping::GlStatsOf(e);
        // A new object starts from no uploads, so the counter equals one whole table: 358 * 270 =
        // 96660 entries, 773280 bytes at 8 each or 386640 at 4.
        EXPECT_EQ(first.tableBytes, static_cast<std::uint64_t>(kOutW) * kOutH * c.bytesPerEntry);
        // This second round has a new target texture and follows an Update(), and neither may
        // cause an upload.
        ASSERT_EQ(Both(dw, c.in, c.target, kOutW, kOutH), "");
        EXPECT_EQ(dewarping::GlStatsOf(e).tableBytes, first.tableBytes) << "a frame with no change";

        tagViewCell cells[VIEW_MAX_CELLS];
        int count = 0;
        ASSERT_EQ(dw.GetViewCells(cells, VIEW_MAX_CELLS, count), RESULT_SUCCESS);
        // Points into cells, so it serves this round of the loop. Its width and height give the
        // rectangle that the move should upload.
        const tagViewCell* cell = nullptr;
        for (int k = 0; k < count; ++k) {
            if (cells[k].kind == CELL_PERSPECTIVE && cells[k].camera == c.camera) cell = &cells[k];
        }
        ASSERT_NE(cell, nullptr);
        tagPTZ_VALUE v{};
        ASSERT_EQ(dw.GetPtzPosition(static_cast<eView>(c.view), c.camera, &v), RESULT_SUCCESS);
        v.pan = v.pan + 0.07;
        // The added 0.05 moves a tilt of 0 too, which scaling alone would leave in place. A tilt
        // of 0.25 would stay put (0.25 * 0.8 + 0.05), but pan still changes.
        v.tilt = v.tilt * 0.8 + 0.05;
        v.zoom = v.zoom * 1.3;
        ASSERT_EQ(dw.SetPtzPosition(static_cast<eView>(c.view), c.camera, &v), RESULT_SUCCESS);
        // Matching bytes show that enough of the table was uploaded; the counters below show that
        // it was not more than the cell.
        ASSERT_EQ(Both(dw, c.in, c.target, kOutW, kOutH), "");
        const auto moved = dewarping::GlStatsOf(e);
        // The counters are running sums, so the difference to first is what this one move cost: a
        // single upload of the cell's width times height entries.
        EXPECT_EQ(moved.tableBytes - first.tableBytes,
                  static_cast<std::uint64_t>(cell->width) * cell->height * c.bytesPerEntry);
        EXPECT_EQ(moved.tableUploads - first.tableUploads, 1u);
    }

    // The double panorama turns by a uniform: nothing uploaded.
    for (int quality : {0, 1}) {
        CDewarping dw;
        Configure(dw, POSITION_CEILING, VIEW_DOUBLE_PANORAMA, quality);
        const dewarping::DewarpEngine& e = *EngineOf(dw);
        ASSERT_EQ(Both(dw, PIXEL_FORMAT_NV12, PIXEL_FORMAT_BGRA, kOutW, kOutH), "");
        const auto first = dewarping::GlStatsOf(e);
        for (double pan : {0.13, 0.5, 0.77, 0.999, 1.0}) {
            SCOPED_TRACE("double panorama pan " + std::to_string(pan) + " q" + std::to_string(quality));
            tagPTZ_VALUE v{};
            ASSERT_EQ(dw.GetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &v), RESULT_SUCCESS);
            // Set outright rather than added to, so each round has the pan named in its trace
            // whatever came before.
            v.pan = pan;
            ASSERT_EQ(dw.SetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &v), RESULT_SUCCESS);
            for (ePixelFormat in : {PIXEL_FORMAT_NV12, PIXEL_FORMAT_I420}) {
                for (ePixelFormat target : {PIXEL_FORMAT_BGRA, PIXEL_FORMAT_I420}) {
                    EXPECT_EQ(Both(dw, in, target, kOutW, kOutH), "")
                        << FormatName(in) << " -> " << FormatName(target);
                }
            }
        }
        // One check after 5 pans * 4 format pairs. The table was uploaded by the NV12 render
        // before the loop, so this also shows that I420 input makes do with that same upload.
        EXPECT_EQ(dewarping::GlStatsOf(e).tableUploads, first.tableUploads);
    }
}

// After a context loss the host forgets the objects; a new context gets
// everything again, the whole table included.
TEST_P(GlRender, ContextLossThenANewContextRendersTheSameBytes) {
    CDewarping dw;
    Configure(dw, POSITION_CEILING, VIEW_360_3RECT, 1);
    ASSERT_EQ(Both(dw, PIXEL_FORMAT_NV12, PIXEL_FORMAT_RGBA, kOutW, kOutH), "");
    const auto before = dewarping::GlStatsOf(*EngineOf(dw));
    // true plays the loss: the fixture's context stays alive in fact and is made current again at
    // the end of the test.
    ASSERT_EQ(dw.ReleaseGl(true), RESULT_SUCCESS);
    {
        // No MakeCurrent follows, so the lines below count on the new context being current once
        // it is constructed.
        EglContext other(GetParam());
        ASSERT_TRUE(other.ok()) << other.why();
        // The new context has its own copies of the input.
        HostGl gl{};
        ASSERT_TRUE(LoadHostGl(&gl));
        // Both() works on the members gl_ and textures_, so these are swapped for the new context
        // and put back afterwards. NV12 alone is uploaded again, as it is the one input drawn
        // here; the other names still belong to the old context.
        const HostGl saved = gl_;
        gl_ = gl;
        const auto savedTextures = textures_;
        textures_[PIXEL_FORMAT_NV12] = UploadFrame(gl_, inputs_[PIXEL_FORMAT_NV12]);
        EXPECT_EQ(Both(dw, PIXEL_FORMAT_NV12, PIXEL_FORMAT_RGBA, kOutW, kOutH), "");
        const auto after = dewarping::GlStatsOf(*EngineOf(dw));
        // The counters run on across ReleaseGl, so a second whole table shows as 96660 * 8 =
        // 773280 further bytes.
        EXPECT_EQ(after.tableBytes - before.tableBytes, static_cast<std::uint64_t>(kOutW) * kOutH * 8);
        // The GL objects must go while their own context is current, before the block ends and
        // destroys it.
        EXPECT_EQ(dw.ReleaseGl(false), RESULT_SUCCESS);
        DeleteTextures(gl_, textures_[PIXEL_FORMAT_NV12]);
        // TearDown deletes the names in textures_, and these must be the ones made in the
        // fixture's context.
        textures_ = savedTextures;
        gl_ = saved;
    }
    // Needed for TearDown, which deletes the textures without making a context current itself.
    ASSERT_TRUE(context_->MakeCurrent());
}

// A framebuffer target: the picture at (x, y) of a larger attachment, rows
// bottom-up with flipY, nothing outside the rectangle touched; the C
// interface draws the same.
TEST_P(GlRender, FramebufferTargetsPlaceAndFlipThePicture) {
    CDewarping dw;
    Configure(dw, POSITION_CEILING, VIEW_QUAD, 1);
    ASSERT_EQ(Both(dw, PIXEL_FORMAT_I420, PIXEL_FORMAT_BGRA, kOutW, kOutH), "");
    HostFrame cpu = MakeHostFrame(PIXEL_FORMAT_BGRA, kOutW, kOutH, 0, 5);
    const tagFrame orec = cpu.Record();
    ASSERT_EQ(dw.SetOutputFrame(&orec), RESULT_SUCCESS);
    // No input is set here: Both() left the I420 record in place, and it points into inputs_,
    // which outlives this call.
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);

    // The attachment is 398x300 and the picture sits off centre: margins of 17 and 23 columns, 9
    // and 21 rows. A wrong offset or a mirrored one therefore cannot pass.
    const int bigW = kOutW + 40, bigH = kOutH + 30, ox = 17, oy = 9;
    // An RGBA attachment for a BGRA target: the drawn bytes should lie in memory in BGRA order, so
    // they are compared with the CPU frame below without swapping channels.
    GlTextures big = MakeTargetTextures(gl_, PIXEL_FORMAT_RGBA, bigW, bigH);
    GLuint fbo = 0;
    gl_.GenFramebuffers(1, &fbo);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, big.names[0], 0);
    // The texture was made without data, so its content is undefined and has to be read before the
    // first draw to know what the margins should keep.
    std::vector<std::uint8_t> before = ReadPlane(gl_, big, PIXEL_FORMAT_RGBA, bigW, bigH, 0);
    tagGlTarget t{};
    t.format = PIXEL_FORMAT_BGRA;
    t.width = kOutW;
    t.height = kOutH;
    t.framebuffer = fbo;
    t.x = ox;
    t.y = oy;
    // before is not read again for the second round: the picture covers the same rectangle both
    // times, and the margins must still hold their first bytes.
    for (int flip : {0, 1}) {
        t.flipY = flip;
        const tagGlFrame gf = GlFrameOf(inputs_[PIXEL_FORMAT_I420], textures_[PIXEL_FORMAT_I420]);
        ASSERT_EQ(dw.RenderGl(&gf, &t), RESULT_SUCCESS) << dw.GetLastErrorDetail();
        const std::vector<std::uint8_t> got = ReadPlane(gl_, big, PIXEL_FORMAT_RGBA, bigW, bigH, 0);
        std::size_t differ = 0;
        for (int r = 0; r < bigH; ++r) {
            for (int c = 0; c < bigW; ++c) {
                const std::size_t i = (static_cast<std::size_t>(r) * bigW + c) * 4;
                const bool inside = c >= ox && c < ox + kOutW && r >= oy && r < oy + kOutH;
                for (int k = 0; k < 4; ++k) {
                    std::uint8_t want = before[i + k];
                    if (inside) {
                        // With oy = 9 and kOutH = 270, attachment row 9 shows picture row 0
                        // unflipped and row 269 flipped; row 278 is the other way round.
                        const int pr = flip ? kOutH - 1 - (r - oy) : r - oy;
                        want = cpu.planes[0][static_cast<std::size_t>(pr) * cpu.strides[0] +
                                             (c - ox) * 4 + k];
                    }
                    // The comparison adds 0 or 1, so differ counts bytes, not pixels.
                    differ += got[i + k] != want;
                }
            }
        }
        EXPECT_EQ(differ, 0u) << "flipY " << flip;
    }
    gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_.DeleteFramebuffers(1, &fbo);
    DeleteTextures(gl_, big);
}

TEST_P(GlRender, TheCInterfaceDrawsTheSameBytes) {
    // The handle takes a view straight away; no initialize call follows, unlike with CDewarping.
    dewarp_handle* h = dewarp_create();
    ASSERT_NE(h, nullptr);
    // The handle has no loader yet, so this answer also shows that null arguments are refused
    // before the loader is missed.
    EXPECT_EQ(dewarp_render_gl(h, nullptr, nullptr), DEWARP_RESULT_NULL_POINTER);
    EXPECT_EQ(dewarp_render_gl(nullptr, nullptr, nullptr), DEWARP_RESULT_NULL_POINTER);
    ASSERT_EQ(dewarp_select_view(h, DEWARP_POSITION_WALL, DEWARP_VIEW_PANORAMA_2RECT),
              DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(dewarp_set_view_quality(h, 1), DEWARP_RESULT_SUCCESS);
    const HostFrame& in = inputs_[PIXEL_FORMAT_NV12];
    dewarp_gl_frame gf{};
    gf.format = DEWARP_PIXEL_FORMAT_NV12;
    gf.width = in.width;
    gf.height = in.height;
    // Filled by hand because the C structs are types of their own, which GlFrameOf and GlTargetOf
    // do not produce.
    gf.textures[0] = textures_[PIXEL_FORMAT_NV12].names[0];
    gf.textures[1] = textures_[PIXEL_FORMAT_NV12].names[1];
    GlTextures out = MakeTargetTextures(gl_, PIXEL_FORMAT_I420, kOutW, kOutH);
    dewarp_gl_target gt{};
    gt.format = DEWARP_PIXEL_FORMAT_I420;
    gt.width = kOutW;
    gt.height = kOutH;
    for (int k = 0; k < 3; ++k) gt.textures[k] = out.names[k];
    EXPECT_EQ(dewarp_render_gl(h, &gf, &gt), DEWARP_RESULT_GL_UNAVAILABLE) << "no loader yet";
    ASSERT_EQ(dewarp_set_gl_loader(h, &EglContext::Loader), DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(dewarp_render_gl(h, &gf, &gt), DEWARP_RESULT_SUCCESS)
        << dewarp_get_last_error_detail(h);
    HostFrame cpu = MakeHostFrame(PIXEL_FORMAT_I420, kOutW, kOutH, 1, 5);
    // A copy, since in is const and Record() is not. It owns its planes and lives to the end of
    // the test, so the pointers handed over below stay good through dewarp_update.
    HostFrame input = in;
    const tagFrame ir = input.Record(), orec = cpu.Record();
    dewarp_frame cin{}, cout{};
    // Copies the C++ record byte for byte, so dewarp_frame and tagFrame must have the same layout;
    // the update below works on the result.
    std::memcpy(&cin, &ir, sizeof cin);
    std::memcpy(&cout, &orec, sizeof cout);
    ASSERT_EQ(dewarp_set_input_frame(h, &cin), DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(dewarp_set_output_frame(h, &cout), DEWARP_RESULT_SUCCESS);
    ASSERT_EQ(dewarp_update(h), DEWARP_RESULT_SUCCESS);
    EXPECT_EQ(CompareTarget(gl_, out, cpu), "");
    // The handle's GL objects are released while the context is current, before the handle itself
    // goes.
    EXPECT_EQ(dewarp_release_gl(h, 0), DEWARP_RESULT_SUCCESS);
    DeleteTextures(gl_, out);
    dewarp_destroy(h);
}

INSTANTIATE_TEST_SUITE_P(Contexts, GlRender,
                         ::testing::Values(GlFlavour::kGles3, GlFlavour::kGl45Core),
                         [](const ::testing::TestParamInfo<GlFlavour>& i) {
                             // Becomes the end of each test name; googletest wants these unique
                             // and made of letters, digits or underscores.
                             return i.param == GlFlavour::kGles3 ? "Gles3" : "Gl45Core";
                         });

}  // namespace
}  // namespace dewarping_test
