// Pictures that must be right at every size the frame members accept, with
// plain oracles: a frame lit uniformly inside its lens circle must light
// every cell that looks into the circle, whatever the output's size against
// the input's; the overview of a frame keeps the circle round in a cell of
// any aspect; and the tagBuffer path keeps the state and the picture in
// step (a replaced circle rebuilds, an output over the input is refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dewarping.h"

namespace {

struct Rect {
    int x, y, width, height;
};

struct Plane {
    Plane(int w, int h, unsigned char fill = 0)
        : width(w), height(h), bytes(std::size_t(w) * h, fill) {
        frame.width = w;
        frame.height = h;
        frame.format = PIXEL_FORMAT_GRAY8;
        frame.planes[0] = bytes.data();
        frame.strides[0] = w;
    }
    unsigned char At(int x, int y) const { return bytes[std::size_t(y) * width + x]; }
    int width, height;
    std::vector<unsigned char> bytes;
    tagFrame frame{};
};

// A grey frame, 200 inside the circle inscribed in it (radius just under
// half the shorter side), 0 outside.
Plane LitCircle(int w, int h) {
    Plane p(w, h);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = 0.48 * std::min(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (std::hypot(x - cx, y - cy) <= r) p.bytes[std::size_t(y) * w + x] = 200;
        }
    }
    return p;
}

struct ViewAt {
    ePosition position;
    eView view;
};

constexpr ViewAt kViews[] = {
    {POSITION_CEILING, VIEW_360},
    {POSITION_CEILING, VIEW_QUAD},
    {POSITION_CEILING, VIEW_360_3RECT},
    {POSITION_CEILING, VIEW_360_8RECT},
    {POSITION_CEILING, VIEW_DOUBLE_PANORAMA},
    {POSITION_FLOOR, VIEW_QUAD},
    {POSITION_CEILING, VIEW_SINGLE_RECTANGLE},
    {POSITION_WALL, VIEW_SINGLE_PANORAMA},
    {POSITION_WALL, VIEW_PANORAMA_2RECT},
    {POSITION_WALL, VIEW_PANORAMA_3RECT},
    {POSITION_WALL, VIEW_SINGLE_RECTANGLE},
};

// Shows a view; the preset-only views take the default cameras of their
// siblings' mounting through a preset of the cameras the object holds.
void Show(CDewarping& dw, const ViewAt& v) {
    ASSERT_EQ(dw.SetCameraPosition(v.position), RESULT_SUCCESS);
    if (v.view == VIEW_360_8RECT || v.view == VIEW_PANORAMA_3RECT) {
        ASSERT_EQ(dw.SetViewType(v.view == VIEW_360_8RECT ? VIEW_QUAD : VIEW_PANORAMA_2RECT),
                  RESULT_SUCCESS);
        tagPTZ_VALUE cams[8] = {};
        const int n = v.view == VIEW_360_8RECT ? 8 : 3;
        for (int i = 0; i < n; ++i) {
            cams[i] = v.view == VIEW_360_8RECT ? tagPTZ_VALUE{i / 8.0, 0.6, 1.0, 0, 0}
                                               : tagPTZ_VALUE{0.2 + 0.3 * i, 0.5, 1.0, 0, 0};
        }
        ASSERT_EQ(dw.SetPreset(v.view, cams), RESULT_SUCCESS);
    } else {
        ASSERT_EQ(dw.SetViewType(v.view), RESULT_SUCCESS);
    }
}

// Share of lit pixels in a rectangle of the output.
double LitShare(const Plane& out, const Rect& r) {
    long lit = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) lit += out.At(x, y) != 0;
    }
    return r.width * r.height > 0 ? double(lit) / (double(r.width) * r.height) : 1.0;
}

// The parts of a view's output that look into the circle, as the library
// lays them out: its cells, and in an overview the part the frame fills.
struct Part {
    Rect rect;
    bool panorama;
};

std::vector<Part> Parts(const CDewarping& dw) {
    tagViewCell cells[VIEW_MAX_CELLS + 1] = {};
    int count = 0;
    EXPECT_EQ(dw.GetViewCells(cells, VIEW_MAX_CELLS + 1, count), RESULT_SUCCESS);
    std::vector<Part> parts;
    for (int k = 0; k < count && k <= VIEW_MAX_CELLS; ++k) {
        const tagViewCell& c = cells[k];
        parts.push_back(
            {{c.pictureX, c.pictureY, c.pictureWidth, c.pictureHeight}, c.kind == CELL_PANORAMA});
    }
    return parts;
}

// Pixels of the output in no cell: they must be black.
long LitOutsideCells(const CDewarping& dw, const Plane& out) {
    tagViewCell cells[VIEW_MAX_CELLS + 1] = {};
    int count = 0;
    dw.GetViewCells(cells, VIEW_MAX_CELLS + 1, count);
    long lit = 0;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            bool inside = false;
            for (int k = 0; k < count && !inside; ++k) {
                const tagViewCell& c = cells[k];
                inside = x >= c.pictureX && x < c.pictureX + c.pictureWidth && y >= c.pictureY &&
                         y < c.pictureY + c.pictureHeight;
            }
            lit += !inside && out.At(x, y) != 0;
        }
    }
    return lit;
}

TEST(AnySize, EveryCellSeesTheCircleAtEveryRatio) {
    const double ratios[] = {0.125, 0.25, 0.5, 1, 2, 4, 8};
    struct Input {
        int w, h;
    };
    for (const Input in : {Input{128, 128}, Input{160, 96}}) {
        const Plane frame = LitCircle(in.w, in.h);
        for (const ViewAt& v : kViews) {
            CDewarping dw;
            dw.Initialize();
            dw.SetViewQuality(1);
            Show(dw, v);
            ASSERT_EQ(dw.SetInputFrame(&frame.frame), RESULT_SUCCESS);
            for (double rx : ratios) {
                for (double ry : ratios) {
                    const int ow = std::max(16, int(in.w * rx)), oh = std::max(16, int(in.h * ry));
                    Plane out(ow, oh, 77);
                    ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
                    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
                    const std::vector<Part> parts = Parts(dw);
                    EXPECT_EQ(LitOutsideCells(dw, out), 0)
                        << "view " << v.view << " output " << ow << "x" << oh;
                    for (const Part& p : parts) {
                        const Rect& part = p.rect;
                        // A camera's or overview's centre looks into the
                        // lit circle (the default cameras look at it), and
                        // so does much of the cell; a panorama is mostly
                        // lit; a cleared cell is all black. (Cells of 1:64
                        // see past the circle above and below.)
                        const double lit = LitShare(out, part);
                        const bool centre =
                            out.At(part.x + part.width / 2, part.y + part.height / 2) != 0;
                        const bool seen = p.panorama ? lit > 0.3 : centre && lit > 0.02;
                        EXPECT_TRUE(seen)
                            << lit << " lit, view " << v.view << " position " << v.position
                            << " input " << in.w << "x" << in.h << " output " << ow << "x" << oh
                            << " cell at " << part.x << "," << part.y << " " << part.width << "x"
                            << part.height;
                    }
                }
            }
        }
    }
}

TEST(AnySize, QuadOfATinyFrameFillsEveryCell) {
    const Plane frame = LitCircle(16, 16);
    Plane out(34, 16);
    CDewarping dw;
    dw.Initialize();
    ASSERT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetInputFrame(&frame.frame), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    for (const Part& cell : Parts(dw)) {
        EXPECT_GT(LitShare(out, cell.rect), 0.2) << cell.rect.x << "," << cell.rect.y;
    }
}

// The sizes hosts meet: a 4K screen showing a 1280 x 960 camera, a 1920²
// camera one column wider than 4K, a 12-megapixel camera on 4K.
TEST(AnySize, EveryCellOfRealSizesIsLit) {
    struct Case {
        int inW, inH, outW, outH;
        eView view;
    };
    for (const Case c :
         {Case{1280, 960, 3840, 2160, VIEW_QUAD}, Case{1920, 1920, 3842, 2160, VIEW_QUAD},
          Case{4000, 3000, 3840, 2160, VIEW_360_8RECT},
          Case{1920, 1920, 3840, 2160, VIEW_360_3RECT}}) {
        const Plane frame = LitCircle(c.inW, c.inH);
        Plane out(c.outW, c.outH);
        CDewarping dw;
        dw.Initialize();
        ASSERT_EQ(dw.SelectView(POSITION_CEILING, c.view), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetInputFrame(&frame.frame), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
        ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
        for (const Part& p : Parts(dw)) {
            EXPECT_NE(out.At(p.rect.x + p.rect.width / 2, p.rect.y + p.rect.height / 2), 0)
                << c.inW << "x" << c.inH << " into " << c.outW << "x" << c.outH << " view "
                << c.view << " cell at " << p.rect.x << "," << p.rect.y;
            EXPECT_GT(LitShare(out, p.rect), 0.2);
        }
    }
}

// The rim of the lit circle as the overview shows it: the extent of the lit
// pixels across and down within a rectangle.
struct Extent {
    int across, down;
};

Extent LitExtent(const Plane& out, const Rect& r) {
    int x0 = r.x + r.width, x1 = r.x - 1, y0 = r.y + r.height, y1 = r.y - 1;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            if (out.At(x, y) == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    return {x1 - x0 + 1, y1 - y0 + 1};
}

TEST(AnySize, TheOverviewOfAFrameKeepsTheCircleRound) {
    struct Case {
        eView view;
        int cell;  // index into the view's cells of the overview
    };
    const Plane frame = LitCircle(600, 600);
    const Plane wide = LitCircle(640, 480);
    for (const Plane* in : {&frame, &wide}) {
        for (const Case c : {Case{VIEW_360, 0}, Case{VIEW_360_3RECT, 0}, Case{VIEW_360_8RECT, 4}}) {
            for (const auto& size : {std::pair<int, int>{480, 480}, {640, 360}, {360, 640}}) {
                CDewarping dw;
                dw.Initialize();
                Show(dw, {POSITION_CEILING, c.view});
                Plane out(size.first * (c.view == VIEW_360         ? 1
                                        : c.view == VIEW_360_3RECT ? 2
                                                                   : 3),
                          size.second * (c.view == VIEW_360         ? 1
                                         : c.view == VIEW_360_3RECT ? 2
                                                                    : 3));
                ASSERT_EQ(dw.SetInputFrame(&in->frame), RESULT_SUCCESS);
                ASSERT_EQ(dw.SetOutputFrame(&out.frame), RESULT_SUCCESS);
                ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
                tagViewCell cells[VIEW_MAX_CELLS] = {};
                int count = 0;
                ASSERT_EQ(dw.GetViewCells(cells, VIEW_MAX_CELLS, count), RESULT_SUCCESS);
                ASSERT_EQ(cells[c.cell].kind, CELL_OVERVIEW);
                const Rect cell{cells[c.cell].x, cells[c.cell].y, cells[c.cell].width,
                                cells[c.cell].height};
                ASSERT_EQ(cell.width, size.first);
                const Extent e = LitExtent(out, cell);
                // The frame is fitted into the cell: the circle's diameter
                // scales by the smaller of the two ratios in both directions.
                const double scale =
                    std::min(double(cell.width) / in->width, double(cell.height) / in->height);
                const double diameter = 2 * 0.48 * std::min(in->width, in->height) * scale;
                const std::string where =
                    "view " + std::to_string(c.view) + " input " + std::to_string(in->width) +
                    " cell " + std::to_string(cell.width) + "x" + std::to_string(cell.height);
                EXPECT_LE(std::abs(e.across - e.down), 1) << where;
                EXPECT_NEAR(e.across, diameter, 1.5) << where;
            }
        }
    }
}

// The tagBuffer path keeps filling the cell (its bytes are as they always
// were); only frames keep the aspect.
TEST(AnySize, TheOverviewOfATagBufferStillFillsItsCell) {
    std::vector<unsigned char> in(std::size_t(640) * 480 * 3, 200), out(std::size_t(320) * 120 * 3);
    CDewarping dw;
    dw.Initialize();
    ASSERT_EQ(dw.SetViewType(VIEW_360), RESULT_SUCCESS);
    tagBuffer ib{in.data(), 640, 480, 3}, ob{out.data(), 320, 120, 3};
    ASSERT_EQ(dw.SetInputParams(&ib), RESULT_SUCCESS);
    ASSERT_EQ(dw.SetOutputParams(&ob), RESULT_SUCCESS);
    ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
    EXPECT_EQ(std::count(out.begin(), out.end(), 200), long(out.size()));
}

TEST(AnySize, AnOutputOverTheInputIsRefusedAtUpdate) {
    // Output equal to the input, and overlapping it by 4 and 2560 bytes.
    for (const std::size_t offset :
         {std::size_t(0), std::size_t(640 * 480 * 3 - 4), std::size_t(640 * 480 * 3 - 2560)}) {
        std::vector<unsigned char> bytes(std::size_t(640) * 480 * 3 * 2 + 16);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
        const std::vector<unsigned char> before = bytes;
        CDewarping dw;
        dw.Initialize();
        ASSERT_EQ(dw.SetViewType(VIEW_QUAD), RESULT_SUCCESS);
        tagBuffer in{bytes.data(), 640, 480, 3}, out{bytes.data() + offset, 640, 480, 3};
        ASSERT_EQ(dw.SetInputParams(&in), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetOutputParams(&out), RESULT_SUCCESS);
        EXPECT_EQ(dw.Update(), RESULT_INVALID_INPUT) << offset;
        EXPECT_TRUE(bytes == before) << "the input was written, offset " << offset;
        // Apart again, the same object renders.
        std::vector<unsigned char> other(std::size_t(640) * 480 * 3);
        out.pixels = other.data();
        ASSERT_EQ(dw.SetOutputParams(&out), RESULT_SUCCESS);
        EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
    }
}

// After SetFishEyeCameraParameters, a same-size SetInputParams replaces the
// circle with the derived one: the next Update shows the derived circle's
// picture, not the placed one's.
TEST(AnySize, AReplacedCircleRebuildsThePanoramas) {
    struct Case {
        ePosition position;
        eView view;
    };
    std::vector<unsigned char> in(std::size_t(1280) * 960 * 3);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>((i / 3) % 251);
    for (const Case c :
         {Case{POSITION_CEILING, VIEW_DOUBLE_PANORAMA}, Case{POSITION_WALL, VIEW_SINGLE_PANORAMA},
          Case{POSITION_WALL, VIEW_PANORAMA_2RECT}}) {
        std::vector<unsigned char> derived(std::size_t(1280) * 960 * 3), now(derived.size());
        CDewarping dw;
        dw.Initialize();
        ASSERT_EQ(dw.SetCameraPosition(c.position), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetViewType(c.view), RESULT_SUCCESS);
        tagBuffer ib{in.data(), 1280, 960, 3}, ob{derived.data(), 1280, 960, 3};
        ASSERT_EQ(dw.SetInputParams(&ib), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetOutputParams(&ob), RESULT_SUCCESS);
        ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
        // A placed circle, shown after a rebuild.
        ob.pixels = now.data();
        ASSERT_EQ(dw.SetFishEyeCameraParameters(600, 500), RESULT_SUCCESS);
        ASSERT_EQ(dw.SetOutputParams(&ob), RESULT_SUCCESS);
        ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
        ASSERT_TRUE(now != derived) << c.view;
        // The loop's SetInputParams replaces it: the picture follows.
        ASSERT_EQ(dw.SetInputParams(&ib), RESULT_SUCCESS);
        ASSERT_EQ(dw.Update(), RESULT_SUCCESS);
        EXPECT_TRUE(now == derived) << c.view;
    }
}

}  // namespace
