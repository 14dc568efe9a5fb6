// Panorama passes.
//
// Double panorama: table rows r and r + H/2 (H = output height) form one
// closed strip of 2W positions (W = output width): position P is column P of
// row r for P < W, column P - W of row r + H/2 otherwise. Turning the view by
// a rotation moves every position P to Q = (P + s) mod 2W with s a whole
// number of columns, so the table built for one direction serves every pan.
// A band of upper rows owns its row pairs; each pair is copied as at most four
// runs that are contiguous in both the table and an output row.
//
// Wall panorama: raw entries, range-tested per pixel, (0, 0) a real sample.
#include <cmath>

#include "remap/fixed_point.h"
#include "remap/packed_table.h"
#include "remap/remap_passes.h"
#include "remap/span_kernel.h"

namespace dewarping {
namespace {

constexpr double kTwoPi = 6.283185307179586;

struct DoublePanoramaJob {
    RemapParams remap;
    TableReader reader;
    int shift;     // 0 .. 2W
    int halfRows;  // H / 2
};

std::uint32_t DoublePanoramaWorker(const BandJob* job) {
    const auto& d = *static_cast<const DoublePanoramaJob*>(job->params);
    const RemapParams& p = d.remap;
    const int w = p.output.width;
    const int bpp = p.output.bytesPerPixel;
    const int strip = 2 * w;
    for (int r = job->firstRow; r < job->endRow; ++r) {
        const std::ptrdiff_t rowOf[2] = {static_cast<std::ptrdiff_t>(r) * w,
                                         static_cast<std::ptrdiff_t>(r + d.halfRows) * w};
        std::uint8_t* const outRow[2] = {p.output.Row(r), p.output.Row(r + d.halfRows)};
        for (int pos = 0; pos < strip;) {
            const int srcHalf = pos < w ? 0 : 1;
            const int srcCol = pos - srcHalf * w;
            int q = pos + d.shift;
            if (q >= strip) q -= strip;
            const int dstHalf = q < w ? 0 : 1;
            const int dstCol = q - dstHalf * w;
            const int run = (w - srcCol) < (w - dstCol) ? (w - srcCol) : (w - dstCol);
            const std::ptrdiff_t src = rowOf[srcHalf] + srcCol;
            d.reader.Run(p, src, run,
                         outRow[dstHalf] + static_cast<std::ptrdiff_t>(dstCol) * bpp);
            pos += run;
        }
    }
    return 0;
}

struct WallPanoramaJob {
    RemapParams remap;
    TableReader reader;
};

std::uint32_t WallPanoramaWorker(const BandJob* job) {
    const auto& j = *static_cast<const WallPanoramaJob*>(job->params);
    const RemapParams& p = j.remap;
    const int w = p.output.width;
    for (int r = job->firstRow; r < job->endRow; ++r) {
        j.reader.Run(p, static_cast<std::ptrdiff_t>(r) * w, w, p.output.Row(r));
    }
    return 0;
}

}  // namespace

RowRules DoublePanoramaKinds(Filter sampling) {
    const SampleRule k =
        sampling == Filter::kBilinear ? SampleRule::kBilinearClamped : SampleRule::kNearestMarked;
    return RowRules{k, k, 0};
}

RowRules WallPanoramaKinds(Filter sampling) {
    const SampleRule k =
        sampling == Filter::kBilinear ? SampleRule::kBilinearInset : SampleRule::kNearestRaw;
    return RowRules{k, k, 0};
}

int DoublePanoramaShift(double rotation, int width) {
    // A full turn is one strip length; turning positively moves the picture
    // towards smaller positions, hence the minus sign.
    double g = rotation / -kTwoPi;
    if (!std::isfinite(g)) return 0;
    if (g < 0) g = g - std::floor(g - 1);
    if (g > 1) g = g - std::floor(g);  // exactly 1 stays 1: a whole turn
    const int strip = 2 * width;
    const double s = g * strip;
    if (!(s > 0)) return 0;
    return s >= strip ? strip : static_cast<int>(s);
}

void RemapDoublePanorama(Filter sampling, double rotation, const InputFrame& in,
                         const OutputFrame& out, const RemapTable& table,
                         const BandOptions& bands) {
    DoublePanoramaJob job{};
    if (!MakeRemapParams(in, out, table, &job.remap)) return;
    const RowRules kinds = DoublePanoramaKinds(sampling);
    job.reader =
        MakeTableReader(kinds.cells, job.remap,
                        PackedFor(table, kinds, in.width, in.height, out.width, out.height));
    job.shift = DoublePanoramaShift(rotation, out.width);
    job.halfRows = out.height / 2;
    RunBands(job.halfRows, DoublePanoramaWorker, &job, bands);
}

void RemapDoublePanoramaLeftoverRow(Filter sampling, const InputFrame& in, const OutputFrame& out,
                                    const RemapTable& table) {
    if (out.height % 2 == 0) return;
    RemapParams p{};
    if (!MakeRemapParams(in, out, table, &p)) return;
    const RowRules kinds = DoublePanoramaKinds(sampling);
    const TableReader reader = MakeTableReader(
        kinds.cells, p, PackedFor(table, kinds, in.width, in.height, out.width, out.height));
    const int last = out.height - 1;
    reader.Run(p, static_cast<std::ptrdiff_t>(last) * out.width, out.width, p.output.Row(last));
}

void RemapDoublePanoramaLeftoverRow(Filter sampling, const InputImage& in, const OutputImage& out,
                                    const ColorCoeffs&, const RemapTable& table) {
    if (out.height % 2 == 0 || out.width <= 0) return;
    if (IsPacked(in.format) && IsPacked(out.format) && RedIndex(in.format) == RedIndex(out.format)) {
        RemapDoublePanoramaLeftoverRow(sampling, in.planes[0], out.planes[0], table);
        return;
    }
    // Only formats without subsampled chroma have odd heights; the row's
    // table entries are all no-source, so it is the output's black.
    const OutputFrame& p = out.planes[0];
    if (p.pixels == nullptr || IsYuv(out.format)) return;
    std::uint8_t* d = p.Row(out.height - 1);
    for (int c = 0; c < out.width; ++c, d += p.bytesPerPixel) {
        for (int k = 0; k < p.bytesPerPixel; ++k) d[k] = k == 3 ? kOpaque : p.black[k];
    }
}

void RemapDoublePanorama(Filter sampling, double rotation, const InputFrame& in,
                         const OutputFrame& out, const RemapTable& table) {
    RemapDoublePanorama(sampling, rotation, in, out, table, BandOptions{});
}

void RemapWallPanorama(Filter sampling, const InputFrame& in, const OutputFrame& out,
                       const RemapTable& table, const BandOptions& bands) {
    WallPanoramaJob job{};
    if (!MakeRemapParams(in, out, table, &job.remap)) return;
    const RowRules kinds = WallPanoramaKinds(sampling);
    job.reader =
        MakeTableReader(kinds.cells, job.remap,
                        PackedFor(table, kinds, in.width, in.height, out.width, out.height));
    RunBands(out.height, WallPanoramaWorker, &job, bands);
}

void RemapWallPanorama(Filter sampling, const InputFrame& in, const OutputFrame& out,
                       const RemapTable& table) {
    RemapWallPanorama(sampling, in, out, table, BandOptions{});
}

}  // namespace dewarping
