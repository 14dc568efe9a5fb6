// --demo DIR: renders the synthetic room for each mounting position, runs
// every view that position shows through the library, and writes the fisheye
// frames, the views, the sub-view outlines and one labelled contact sheet.
// Nothing needs to be installed or downloaded; it takes a few seconds.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "image_io.h"
#include "modes.h"
#include "scene.h"
#include "session.h"

namespace dewarp {
namespace {

// Carries one fisheye frame per mounting through three uses: it is the input of each view that
// fits the mounting, the background for the outlines, and the first tile of a row on the contact
// sheet. RunDemo drives the work, saving each picture at full size and keeping only a thumbnail
// with its label. The rows of tiles grow as the loop runs, so ContactSheet can be laid out only
// after the last mounting. The first failure ends the run, and pictures written before it stay in
// the directory.
struct Tile {
    std::string label;
    Picture thumb;
};

constexpr int kTileWidth = 176, kTileHeight = 132;
constexpr int kGap = 6;
constexpr int kLabelHeight = 14;
constexpr Rgb kSheetBackground = {28, 30, 34};
constexpr Rgb kLabelColour = {230, 230, 230};

// The smaller of the two ratios wins, so neither side leaves the tile: 1920x1080 gives s =
// min(0.0917, 0.1222) and a 176x99 thumbnail. Adding 0.5 rounds to the nearest pixel. The floor of
// 1 matters for extreme shapes: 8192x16 scales to a height of 0.34, which would otherwise round to
// 0.
Picture Thumbnail(const Picture& p) {
    // Fit inside the tile, keeping the aspect ratio.
    const double s = std::min(static_cast<double>(kTileWidth) / p.width,
                              static_cast<double>(kTileHeight) / p.height);
    const int w = std::max(1, static_cast<int>(p.width * s + 0.5));
    const int h = std::max(1, static_cast<int>(p.height * s + 0.5));
    return Shrink(WithChannels(p, 3), w, h);
}

std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// The longest row sets the width, and shorter rows leave background at their right. A cell is
// 182x152 pixels (176 + 6 by 132 + 14 + 6), so five columns make a sheet of 6 + 5 * 182 = 916
// pixels across.
Picture ContactSheet(const std::vector<std::vector<Tile>>& rows, const std::string& title) {
    std::size_t columns = 0;
    for (const auto& r : rows) columns = std::max(columns, r.size());
    const int cellW = kTileWidth + kGap, cellH = kTileHeight + kLabelHeight + kGap;
    const int titleH = 2 * kGlyphHeight + 2 * kGap;
    Picture sheet(kGap + static_cast<int>(columns) * cellW,
                  titleH + static_cast<int>(rows.size()) * cellH, 3);
    FillRect(sheet, 0, 0, sheet.width, sheet.height, kSheetBackground);
    DrawText(sheet, kGap, kGap, title, 2, kLabelColour);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const Tile& t = rows[r][c];
            const int x = kGap + static_cast<int>(c) * cellW;
            const int y = titleH + static_cast<int>(r) * cellH;
            // The black tile shows as bars where the thumbnail is smaller. A 176x99 thumbnail is
            // pasted (132 - 99) / 2 = 16 pixels down.
            FillRect(sheet, x, y, kTileWidth, kTileHeight, {0, 0, 0});
            Paste(sheet, t.thumb, x + (kTileWidth - t.thumb.width) / 2,
                  y + (kTileHeight - t.thumb.height) / 2);
            DrawText(sheet, x, y + kTileHeight + 4, Upper(t.label), 1, kLabelColour);
        }
    }
    return sheet;
}

// The view whose outlines the demo draws for a mounting.
eView OutlinedView(ePosition m) { return m == POSITION_WALL ? VIEW_PANORAMA_2RECT : VIEW_QUAD; }

}  // namespace

int RunDemo(const Options& o) {
    const auto start = std::chrono::steady_clock::now();
    const Size size = o.out ? *o.out : Size{1280, 960};
    // Both sides may pass while the area fails: 8192x4320 is 35,389,440 pixels, above the
    // 33,177,600 of 7680x4320.
    if (size.width < kMinSide || size.height < kMinSide || size.width > kMaxSide ||
        size.height > kMaxSide ||
        static_cast<long long>(size.width) * size.height > kMaxOutputPixels) {
        return Fail("--demo --out " + SizeText(size) + ": the demo renders from 16x16 up to " +
                    "8192 per side and 7680x4320 pixels in all");
    }
    std::error_code ec;
    std::filesystem::create_directories(o.demoDir, ec);
    if (ec) return Fail("cannot create " + o.demoDir + ": " + ec.message());
    // back() needs a non-empty string; main() calls RunDemo() only when demoDir is not empty.
    const std::string dir = o.demoDir + (o.demoDir.back() == '/' ? "" : "/");

    std::vector<std::vector<Tile>> rows;
    int written = 0;
    std::string error;
    // Sets the shared error on failure, which the callers pass to Fail(), and counts only the
    // files that were completed.
    auto write = [&](const std::string& name, const Picture& p) {
        if (!WritePicture(dir + name, p, error)) return false;
        ++written;
        return true;
    };

    for (ePosition m : {POSITION_CEILING, POSITION_FLOOR, POSITION_WALL}) {
        const std::string mount = PositionName(m);
        // The lens is passed as a pointer into the options, null when none was given; without a
        // mount correction both angles are 0.
        const Picture fisheye =
            RenderRoom(m, size.width, size.height, o.lens ? &*o.lens : nullptr,
                       o.mount ? o.mount->first : 0, o.mount ? o.mount->second : 0);
        if (!write("fisheye-" + mount + ".png", fisheye)) return Fail(error);
        std::vector<Tile> row = {{mount + " fisheye", Thumbnail(fisheye)}};

        for (const ViewEntry& e : ViewTable()) {
            if (!ViewFitsPosition(e.view, m)) continue;
            // Fresh options for each view, so nothing carries over from the one before. The lens
            // and mount are the ones the room was rendered with; they must match, or the view
            // would be computed for a different camera than the one drawn.
            Options vo;
            vo.position = m;
            vo.view = e.view;
            vo.quality = o.quality;
            vo.lens = o.lens;
            vo.mount = o.mount;
            const Size outSize = size;
            // A copy, since fisheye is const and is still needed unchanged for the later views and
            // the outlines.
            Picture frame = fisheye;
            Picture view(outSize.width, outSize.height, 3);
            Session session;
            // Render() takes no buffers: it works on those handed to Configure(), so frame and
            // view must stay alive and keep their storage until it returns. The || skips Render()
            // when Configure() fails.
            if (!session.Configure(vo, PackedFrame(PIXEL_FORMAT_RGB24, size, frame.pixels.data()),
                                   PackedFrame(PIXEL_FORMAT_RGB24, outSize, view.pixels.data()),
                                   error) ||
                !session.Render(error)) {
                return Fail(error);
            }
            if (!write(mount + "-" + e.name + ".png", view)) return Fail(error);
            row.push_back({mount + " " + e.name, Thumbnail(view)});

            // Outlines come from the session that has just rendered this view, so they have to be
            // fetched before it goes out of scope. An empty list is only noted, and the outline
            // picture is written all the same.
            if (e.view == OutlinedView(m)) {
                const auto outlines = session.Outlines();
                if (outlines.empty()) {
                    Note(std::string("no sub-view outlines reported for ") + mount + " " + e.name);
                }
                if (!write("outline-" + mount + ".png", DrawOutlines(fisheye, outlines))) {
                    return Fail(error);
                }
            }
        }
        rows.push_back(std::move(row));
    }

    CDewarping dw;
    const std::string title = "DEWARP DEMO: SYNTHETIC ROOM, " + SizeText(size) + " FISHEYE";
    if (!write("contact-sheet.png", ContactSheet(rows, title))) return Fail(error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The count includes the contact sheet, which was written just above.
    std::printf("dewarp: wrote %d pictures to %s in %.1f s (%s)\n", written, o.demoDir.c_str(),
                seconds, dw.GetVersion());
    std::printf("dewarp: contact sheet: %scontact-sheet.png\n", dir.c_str());
    return 0;
}

}  // namespace dewarp
