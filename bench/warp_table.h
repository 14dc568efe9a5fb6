// A table like the perspective cells of a quad view produce: four cells, each
// a gentle barrel warp of one quarter of the input, every entry at least one
// pixel inside the frame. Shared by the benchmarks.
#pragma once

#include <cmath>
#include <cstdint>

#include "remap/fixed_point.h"
#include "remap/remap_table.h"

namespace dewarping_bench {

// The same for an input of inW x inH pixels shown at w x h: each cell warps
// one quarter of the input.
inline void FillWarpTable(dewarping::RemapTable& t, int w, int h, int inW, int inH,
                          bool bilinear) {
    t.width = w;
    t.height = h;
    if (t.xTable.size() < static_cast<std::size_t>(w) * h) {
        t.xTable.resize(static_cast<std::size_t>(w) * h);
        t.yTable.resize(t.xTable.size());
    }
    const int cw = w / 2, ch = h / 2;
    const double sx = inW / double(w), sy = inH / double(h);
    const double unit = bilinear ? dewarping::kSubpixelScale : 1.0;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const double u = (c % cw) / double(cw) - 0.5, v = (r % ch) / double(ch) - 0.5;
            const double k = 1.0 - 0.35 * (u * u + v * v);
            double x = sx * ((c / cw) * cw + cw * (0.5 + u * k)) + 0.37 * (r % 7);
            double y = sy * ((r / ch) * ch + ch * (0.5 + v * k)) + 0.21 * (c % 5);
            x = std::fmin(std::fmax(x, 1.0), inW - 2.0);
            y = std::fmin(std::fmax(y, 1.0), inH - 2.0);
            t.xTable[static_cast<std::size_t>(r) * w + c] = static_cast<std::int32_t>(x * unit);
            t.yTable[static_cast<std::size_t>(r) * w + c] = static_cast<std::int32_t>(y * unit);
        }
    }
}

inline void FillWarpTable(dewarping::RemapTable& t, int w, int h, bool bilinear) {
    FillWarpTable(t, w, h, w, h, bilinear);
}

}  // namespace dewarping_bench
