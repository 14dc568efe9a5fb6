// White-box oracle for the robustness tests: after a rebuild, every table
// entry of a view must address the current input frame in the entry encoding
// its pass reads, or be the no-source pair. The remap kernels also defend
// against bad entries (black or edge pixels), so a stale or stray entry shows
// as wrong pixels rather than a fault; this check finds it either way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "layouts/view_layouts.h"
#include "robustness/guarded_host.h"
#include "support/engine_access.h"

namespace dewarping_test {

// Returns a description of the first entry outside the frame, or "".
inline std::string FirstEntryOutsideFrame(const CDewarping& dw) {
    const dewarping::DewarpEngine* e = EngineOf(dw);
    if (e == nullptr || !e->remap.ready) return "";
    // Which rows hold tested entries, in which encoding, the view's layout
    // says: the wall panorama and the panorama strip of the wall composites
    // hold raw coordinates that their kernels range-test.
    const dewarping::ViewLayout* layout = dewarping::FindViewLayout(e->viewType);
    if (layout == nullptr || layout->family == dewarping::ViewFamily::kWholeFrame) return "";
    int firstRow = 0;
    for (int k = 0; k < layout->cellCount; ++k) {
        const dewarping::CellEntry& cell = layout->cells[k];
        if (cell.kind == dewarping::CellKind::kWallPanorama) return "";
        if (cell.kind == dewarping::CellKind::kWallStrip) {
            const dewarping::ViewRect strip =
                dewarping::PlaceRect(cell.place, e->outputWidth, e->outputHeight);
            firstRow = strip.y + strip.height;
        }
    }
    const bool subpixel = dewarping::CellUnit(*layout, dewarping::FilterForQuality(e->quality)) ==
                          dewarping::EntryUnit::kSubpixel;
    const int w = e->remap.width, h = e->remap.height;
    const int inW = e->inputWidth, inH = e->inputHeight;
    const std::int32_t* xs = e->remap.xTable.data();
    const std::int32_t* ys = e->remap.yTable.data();
    for (int r = firstRow; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const size_t i =
                static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c);
            const std::int32_t x = xs[i], y = ys[i];
            bool inside;
            if (subpixel) {
                const int xi = x >> 5, yi = y >> 5;
                inside = x >= 0 && y >= 0 && xi <= ((x & 31) ? inW - 2 : inW - 1) &&
                         yi <= ((y & 31) ? inH - 2 : inH - 1);
            } else {
                inside = x >= 0 && y >= 0 && x < inW && y < inH;
            }
            if (!inside) {
                return "entry (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") of output pixel (" + std::to_string(c) + ", " + std::to_string(r) +
                       ") outside the " + std::to_string(inW) + "x" + std::to_string(inH) +
                       " input in " + (subpixel ? "1/32-pixel" : "whole-pixel") + " encoding";
            }
        }
    }
    return "";
}

}  // namespace dewarping_test
