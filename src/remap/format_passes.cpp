// The passes over frames of any format (remap_passes.h): one pass over the
// output, whatever the formats. Pairs of packed 3- and 4-byte formats with
// the same channel order go to the plane passes unchanged; every other pair
// is sampled and converted chunk by chunk inside the same pass:
//
//  - each output row (a pair of rows for a YUV output, or for a packed
//    output of a YUV input) is cut into chunks of
//    at most kChunk pixels; the chunk's table entries are read in place (or,
//    for the double panorama and the table-less whole-circle views, gathered
//    into a small array);
//  - each input plane is sampled at its own resolution into the output row
//    itself where the bytes need no conversion, else into stack scratch of a
//    few KiB per band (nothing is allocated per frame);
//  - the chunk is converted with the fixed-point colour functions
//    (color/yuv_rgb.h) into the output row(s).
//
// What is sampled where:
//  - YUV input, packed output: Y at each pixel's entry; U, V once per 2 x 2
//    block of output pixels, exactly as for a YUV output (below), shared by
//    the block's pixels; then YUV -> RGB. A block cut by the frame's right
//    or lower edge repeats its last column or row of entries. Bands run
//    over row pairs. Grey output: Y -> grey, chroma ignored.
//  - YUV output: Y of each pixel from its entry (sampled Y, converted RGB or
//    grey); each chroma sample from a YUV input's chroma plane at the entry
//    DeriveBlockChroma makes of its 2 x 2 block, or, from RGB, the chroma of
//    the rounded mean of the block's four sampled RGB pixels (a box filter,
//    no extra sample); grey gives U = V = 128. Bands run over row pairs.
//  - YUV -> YUV copies samples; NV12 <-> I420 only (de)interleaves chroma.
// In the wall composite a row pair that straddles the strip's lower edge
// samples each luma row under its own rule and the chroma under the upper
// row's.
//
// "No source" comes out as the output's black because each input plane's
// black is its format's black and the conversions map black to black.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "remap/packed_table.h"
#include "remap/plane_kernels.h"
#include "remap/remap_passes.h"

namespace dewarping {
namespace {

constexpr int kChunk = 256;  // luma pixels per chunk, even

// Packed outputs of a YUV input this large or larger are written past the
// caches where the kernel can: a frame of display size cannot stay in them
// whole anyway, and a plain store first reads every line it overwrites, a
// third of such a pass's memory traffic. Smaller ones stay in the caches for
// whatever reads them next.
constexpr std::size_t kStreamedOutputBytes = std::size_t{4} << 20;

enum class Family { kPacked, kGrey, kYuv };

Family FamilyOf(FrameFormat f) {
    return IsYuv(f) ? Family::kYuv : f == FrameFormat::kGray8 ? Family::kGrey : Family::kPacked;
}

// Checks an image's planes against its format and resolves their strides.
template <class Byte>
bool Resolve(const Image<Byte>& im, Image<Byte>* out) {
    const int w = im.width, h = im.height;
    if (w <= 0 || h <= 0) return false;
    if (IsYuv(im.format) && ((w | h) & 1) != 0) return false;
    *out = im;
    for (int k = 0; k < PlaneCount(im.format); ++k) {
        Plane<Byte>& p = out->planes[k];
        const int pw = k == 0 ? w : (w + 1) / 2, ph = k == 0 ? h : (h + 1) / 2;
        if (p.pixels == nullptr || p.width != pw || p.height != ph ||
            p.bytesPerPixel != PlaneBytesPerPixel(im.format, k)) {
            return false;
        }
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(pw) * p.bytesPerPixel;
        p.stride = p.RowStride();
        if (p.stride < row || p.stride > std::numeric_limits<std::int32_t>::max()) return false;
    }
    return true;
}

// The pair keeps the plane passes and their bytes: packed to packed with the
// same channel order (a legacy 3- or 4-byte buffer is one of these).
bool PlanePair(const InputImage& in, const OutputImage& out) {
    return IsPacked(in.format) && IsPacked(out.format) &&
           RedIndex(in.format) == RedIndex(out.format);
}

// Where output pixel (c, r) finds its entry.
enum class Source { kTable, kDoublePanorama, kScale, kIdentity };

struct EntrySource {
    Source kind = Source::kTable;
    const std::int32_t* xs = nullptr;  // the table's entries
    const std::int32_t* ys = nullptr;
    int width = 0;     // output width (the table's row stride)
    int shift = 0;     // double panorama: 0 .. 2 * width
    int halfRows = 0;  // double panorama: output height / 2
    std::int64_t stepX = 0, stepY = 0;  // whole-circle scaling, 15 fraction bits
    int inWidth = 0, inHeight = 0;

    // Entries of output row r, columns [c, c + n): pointers into the table
    // where they lie there in order, else gathered into bx, by.
    void Fetch(int r, int c, int n, std::int32_t* bx, std::int32_t* by, const std::int32_t** x,
               const std::int32_t** y) const {
        switch (kind) {
            case Source::kTable: {
                const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(r) * width + c;
                *x = xs + i;
                *y = ys + i;
                return;
            }
            case Source::kDoublePanorama: {
                // Output position q of the closed strip shows strip position
                // q - shift (see panorama_passes.cpp).
                const bool lower = r >= halfRows;
                const int upper = lower ? r - halfRows : r;
                int pos = c + (lower ? width : 0) - shift;
                if (pos < 0) pos += 2 * width;
                for (int done = 0; done < n;) {
                    if (pos >= 2 * width) pos -= 2 * width;
                    const bool second = pos >= width;
                    const int col = second ? pos - width : pos;
                    const int run = std::min(n - done, width - col);
                    const std::ptrdiff_t i =
                        static_cast<std::ptrdiff_t>(upper + (second ? halfRows : 0)) * width + col;
                    std::memcpy(bx + done, xs + i, sizeof(std::int32_t) * run);
                    std::memcpy(by + done, ys + i, sizeof(std::int32_t) * run);
                    done += run;
                    pos += run;
                }
                break;
            }
            case Source::kScale: {
                // As ScaleWholeCircle: column (c + 1) * step, row r * step.
                const std::int32_t sy = static_cast<std::int32_t>(
                    std::min<std::int64_t>((r * stepY) >> kStepFractionBits, inHeight - 1));
                for (int k = 0; k < n; ++k) {
                    bx[k] = static_cast<std::int32_t>(std::min<std::int64_t>(
                        ((c + k + 1) * stepX) >> kStepFractionBits, inWidth - 1));
                    by[k] = sy;
                }
                break;
            }
            case Source::kIdentity:
                for (int k = 0; k < n; ++k) {
                    bx[k] = c + k;
                    by[k] = r;
                }
                break;
        }
        *x = bx;
        *y = by;
    }
};

struct FormatJob {
    InputImage in;
    OutputImage out;
    ColorCoeffs coeffs;
    EntrySource entries;
    RowRules kinds;
    int rows = 0;  // output rows written (the double panorama skips an odd last row)
    Family inFamily = Family::kPacked;
    Family outFamily = Family::kPacked;
    SampleRule rule[2] = {};          // strip rows, cell rows
    PlaneSampler luma[2] = {};        // the Y or grey plane
    PlaneSampler chroma[2] = {};      // a YUV input's chroma plane(s) at chroma entries
    SpanKernel packed[2] = {};        // a packed input into 4-byte scratch or the output
    YuvToPackedRows yuvToPacked = nullptr;  // one chroma sample per 2 x 2 block
    BlockChromaDeriver deriveBlock = nullptr;
    RemapParams packedParams{};       // the packed kernels' record

    int Class(int r) const { return r < kinds.stripRows ? 0 : 1; }
};

// Packed or grey output: row r, columns [c0, c0 + n).
void ConvertRowChunk(const FormatJob& j, int r, int c0, int n) {
    alignas(32) std::int32_t bx[kChunk], by[kChunk];
    alignas(32) std::uint8_t px[kChunk * 4], ys[kChunk];
    const std::int32_t *xs = nullptr, *yv = nullptr;
    j.entries.Fetch(r, c0, n, bx, by, &xs, &yv);
    const int k = j.Class(r);
    const OutputFrame& op = j.out.planes[0];
    std::uint8_t* d = op.Row(r) + static_cast<std::ptrdiff_t>(c0) * op.bytesPerPixel;
    const ColorCoeffs& cc = j.coeffs;
    switch (j.inFamily) {
        case Family::kPacked: {
            const int inRed = RedIndex(j.in.format);
            if (j.outFamily == Family::kPacked) {
                // Channel order differs: sample as is, then swap red and blue.
                j.packed[k](j.packedParams, xs, yv, n, d);
                for (int i = 0; i < n; ++i) std::swap(d[i * op.bytesPerPixel], d[i * op.bytesPerPixel + 2]);
            } else {
                j.packed[k](j.packedParams, xs, yv, n, px);
                for (int i = 0; i < n; ++i) {
                    const std::uint8_t* s = px + 4 * i;
                    d[i] = RgbToGrey(cc, s[inRed], s[1], s[2 - inRed]);
                }
            }
            return;
        }
        case Family::kGrey:
            if (j.outFamily == Family::kGrey) {
                j.luma[k](j.in.planes[0], xs, yv, n, d);
            } else {
                j.luma[k](j.in.planes[0], xs, yv, n, ys);
                const int bpp = op.bytesPerPixel;
                for (int i = 0; i < n; ++i, d += bpp) {
                    d[0] = d[1] = d[2] = ys[i];
                    if (bpp == 4) d[3] = kOpaque;
                }
            }
            return;
        case Family::kYuv:
            // Grey only: packed outputs of a YUV input go by row pairs.
            j.luma[k](j.in.planes[0], xs, yv, n, d);
            for (int i = 0; i < n; ++i) d[i] = YToGrey(cc, d[i]);
            return;
    }
}

// YUV input, packed output: rows 2 pr and 2 pr + 1 (only 2 pr when it is the
// last of an odd height), columns [c0, c0 + n). Each 2 x 2 block of output
// pixels shares one chroma sample, taken as for a YUV output; a block cut by
// the frame's right or lower edge repeats its last column or row of entries.
void YuvPairToPacked(const FormatJob& j, int pr, int c0, int n) {
    alignas(32) std::int32_t bx[2][kChunk], by[2][kChunk], cx[kChunk / 2], cy[kChunk / 2];
    alignas(32) std::uint8_t ys[2][kChunk], uv[kChunk];
    const std::int32_t* xs[2];
    const std::int32_t* yv[2];
    int k[2];
    const int rows = 2 * pr + 1 < j.rows ? 2 : 1;
    for (int h = 0; h < rows; ++h) {
        j.entries.Fetch(2 * pr + h, c0, n, bx[h], by[h], &xs[h], &yv[h]);
        k[h] = j.Class(2 * pr + h);
    }
    if (rows == 1) {
        xs[1] = xs[0];
        yv[1] = yv[0];
    }
    if (n % 2 != 0) {  // n < kChunk: room for one more entry
        for (int h = 0; h < 2; ++h) {
            if (xs[h] != bx[h]) {
                std::memcpy(bx[h], xs[h], sizeof(std::int32_t) * n);
                std::memcpy(by[h], yv[h], sizeof(std::int32_t) * n);
            }
            bx[h][n] = bx[h][n - 1];
            by[h][n] = by[h][n - 1];
            xs[h] = bx[h];
            yv[h] = by[h];
        }
    }
    const int blocks = (n + 1) / 2;
    j.deriveBlock(j.rule[k[0]], xs[0], yv[0], xs[1], yv[1], blocks, j.in.width, j.in.height, cx,
                  cy);
    const PlaneSampler s = j.chroma[k[0]];
    const std::uint8_t* u = uv;
    const std::uint8_t* v = uv + 1;
    s(j.in.planes[1], cx, cy, blocks, uv);
    if (j.in.format == FrameFormat::kI420) {
        v = uv + kChunk / 2;
        s(j.in.planes[2], cx, cy, blocks, uv + kChunk / 2);
    }
    const OutputFrame& op = j.out.planes[0];
    std::uint8_t* d[2] = {nullptr, nullptr};
    for (int h = 0; h < rows; ++h) {
        j.luma[k[h]](j.in.planes[0], xs[h], yv[h], n, ys[h]);
        d[h] = op.Row(2 * pr + h) + static_cast<std::ptrdiff_t>(c0) * op.bytesPerPixel;
    }
    j.yuvToPacked(j.coeffs, ys[0], rows == 2 ? ys[1] : nullptr, u, v, n, d[0], d[1]);
}

// YUV output: rows 2 pr and 2 pr + 1, columns [c0, c0 + n), n even.
void ConvertPairChunk(const FormatJob& j, int pr, int c0, int n) {
    alignas(32) std::int32_t bx[2][kChunk], by[2][kChunk], cx[kChunk / 2], cy[kChunk / 2];
    alignas(32) std::uint8_t px[2][kChunk * 4], uv[kChunk];
    const std::int32_t* xs[2];
    const std::int32_t* yv[2];
    int k[2];
    std::uint8_t* yd[2];
    for (int h = 0; h < 2; ++h) {
        const int r = 2 * pr + h;
        j.entries.Fetch(r, c0, n, bx[h], by[h], &xs[h], &yv[h]);
        k[h] = j.Class(r);
        yd[h] = j.out.planes[0].Row(r) + c0;
    }
    const int blocks = n / 2;
    const bool nv12Out = j.out.format == FrameFormat::kNv12;
    std::uint8_t* ud = j.out.planes[1].Row(pr) + (nv12Out ? c0 : c0 / 2);
    std::uint8_t* vd = nv12Out ? ud + 1 : j.out.planes[2].Row(pr) + c0 / 2;
    const int step = nv12Out ? 2 : 1;
    const ColorCoeffs& cc = j.coeffs;
    switch (j.inFamily) {
        case Family::kYuv: {
            for (int h = 0; h < 2; ++h) j.luma[k[h]](j.in.planes[0], xs[h], yv[h], n, yd[h]);
            j.deriveBlock(j.rule[k[0]], xs[0], yv[0], xs[1], yv[1], blocks, j.in.width,
                              j.in.height, cx, cy);
            const PlaneSampler s = j.chroma[k[0]];
            if (j.in.format == FrameFormat::kNv12) {
                if (nv12Out) {
                    s(j.in.planes[1], cx, cy, blocks, ud);
                } else {
                    s(j.in.planes[1], cx, cy, blocks, uv);
                    for (int b = 0; b < blocks; ++b) {
                        ud[b] = uv[2 * b];
                        vd[b] = uv[2 * b + 1];
                    }
                }
            } else if (!nv12Out) {
                s(j.in.planes[1], cx, cy, blocks, ud);
                s(j.in.planes[2], cx, cy, blocks, vd);
            } else {
                s(j.in.planes[1], cx, cy, blocks, uv);
                s(j.in.planes[2], cx, cy, blocks, uv + kChunk / 2);
                for (int b = 0; b < blocks; ++b) {
                    ud[2 * b] = uv[b];
                    vd[2 * b] = uv[kChunk / 2 + b];
                }
            }
            return;
        }
        case Family::kGrey:
            for (int h = 0; h < 2; ++h) {
                j.luma[k[h]](j.in.planes[0], xs[h], yv[h], n, yd[h]);
                for (int i = 0; i < n; ++i) yd[h][i] = GreyToY(cc, yd[h][i]);
            }
            for (int b = 0; b < blocks; ++b) ud[b * step] = vd[b * step] = kChromaZero;
            return;
        case Family::kPacked: {
            const int red = RedIndex(j.in.format);
            for (int h = 0; h < 2; ++h) {
                j.packed[k[h]](j.packedParams, xs[h], yv[h], n, px[h]);
                for (int i = 0; i < n; ++i) {
                    const std::uint8_t* s = px[h] + 4 * i;
                    yd[h][i] = RgbToY(cc, s[red], s[1], s[2 - red]);
                }
            }
            for (int b = 0; b < blocks; ++b) {
                int sum[3];
                for (int ch = 0; ch < 3; ++ch) {
                    sum[ch] = (px[0][8 * b + ch] + px[0][8 * b + 4 + ch] + px[1][8 * b + ch] +
                               px[1][8 * b + 4 + ch] + 2) >> 2;
                }
                const ChromaPair c = RgbToUv(cc, sum[red], sum[1], sum[2 - red]);
                ud[b * step] = c.u;
                vd[b * step] = c.v;
            }
            return;
        }
    }
}

std::uint32_t RowWorker(const BandJob* band) {
    const auto& j = *static_cast<const FormatJob*>(band->params);
    const int w = j.out.width;
    for (int r = band->firstRow; r < band->endRow && r < j.rows; ++r) {
        for (int c = 0; c < w; c += kChunk) ConvertRowChunk(j, r, c, std::min(kChunk, w - c));
    }
    return 0;
}

std::uint32_t YuvPairWorker(const BandJob* band) {
    const auto& j = *static_cast<const FormatJob*>(band->params);
    const int w = j.out.width;
    for (int pr = band->firstRow; pr < band->endRow; ++pr) {
        for (int c = 0; c < w; c += kChunk) YuvPairToPacked(j, pr, c, std::min(kChunk, w - c));
    }
    return 0;
}

std::uint32_t PairWorker(const BandJob* band) {
    const auto& j = *static_cast<const FormatJob*>(band->params);
    const int w = j.out.width;
    for (int pr = band->firstRow; pr < band->endRow; ++pr) {
        for (int c = 0; c < w; c += kChunk) ConvertPairChunk(j, pr, c, std::min(kChunk, w - c));
    }
    return 0;
}

// Picks the kernels of a job whose frames and entries are set.
void ChooseKernels(FormatJob& j) {
    j.inFamily = FamilyOf(j.in.format);
    j.outFamily = FamilyOf(j.out.format);
    const SampleRule kinds[2] = {j.kinds.strip, j.kinds.cells};
    if (j.inFamily == Family::kPacked) {
        RemapParams& p = j.packedParams;
        p.input = j.in.planes[0];
        // Into the output itself (channel swap only) or into 4-byte scratch.
        p.output.bytesPerPixel = j.outFamily == Family::kPacked ? j.out.planes[0].bytesPerPixel : 4;
        p.output.width = j.out.width;
        p.output.height = j.out.height;
        std::memcpy(p.output.black, p.input.black, sizeof p.output.black);
        p.table = nullptr;
    }
    for (int k = 0; k < 2; ++k) {
        j.rule[k] = kinds[k];
        if (j.inFamily == Family::kPacked) {
            j.packed[k] = PickSpanKernel(kinds[k], j.in.planes[0].bytesPerPixel,
                                         j.packedParams.output.bytesPerPixel);
        } else {
            j.luma[k] = PickPlaneSampler(j.rule[k], 1);
        }
        if (j.inFamily == Family::kYuv) {
            j.chroma[k] = PickPlaneSampler(ChromaRuleOf(j.rule[k]), j.in.planes[1].bytesPerPixel);
        }
    }
    j.deriveBlock = PickBlockChromaDeriver();
    if (j.inFamily == Family::kYuv && j.outFamily == Family::kPacked) {
        const int bpp = j.out.planes[0].bytesPerPixel, red = RedIndex(j.out.format);
        const int step = j.in.format == FrameFormat::kNv12 ? 2 : 1;
        const OutputFrame& op = j.out.planes[0];
        const bool large = static_cast<std::size_t>(op.stride) * op.height >= kStreamedOutputBytes;
        j.yuvToPacked = large ? PickYuvBlocksToPackedStreaming(bpp, red, step) : nullptr;
        if (j.yuvToPacked == nullptr) j.yuvToPacked = PickYuvBlocksToPacked(bpp, red, step);
    }
}

void RunFormatJob(FormatJob& j, const BandOptions& bands) {
    ChooseKernels(j);
    if (IsYuv(j.out.format)) {
        RunBands(j.out.height / 2, PairWorker, &j, bands);
    } else if (j.inFamily == Family::kYuv && j.outFamily == Family::kPacked) {
        RunBands((j.rows + 1) / 2, YuvPairWorker, &j, bands);
    } else {
        RunBands(j.rows, RowWorker, &j, bands);
    }
}

// Fills the frames of a job; false when they do not fit each other.
bool StartJob(const InputImage& in, const OutputImage& out, const ColorCoeffs& coeffs,
              FormatJob* j) {
    const bool ok = Resolve(in, &j->in) && Resolve(out, &j->out);
    assert(ok);
    if (!ok) return false;
    j->coeffs = coeffs;
    j->rows = out.height;
    return true;
}

bool StartTableJob(const InputImage& in, const OutputImage& out, const ColorCoeffs& coeffs,
                   const RemapTable& table, FormatJob* j) {
    if (!StartJob(in, out, coeffs, j)) return false;
    const std::size_t entries = static_cast<std::size_t>(out.width) * out.height;
    const bool ok = table.width == out.width && table.xTable.size() >= entries &&
                    table.yTable.size() >= entries;
    assert(ok);
    if (!ok) return false;
    j->entries.kind = Source::kTable;
    j->entries.xs = table.xTable.data();
    j->entries.ys = table.yTable.data();
    j->entries.width = out.width;
    return true;
}

void RunComposite(const RowRules& kinds, const InputImage& in, const OutputImage& out,
                  const ColorCoeffs& coeffs, const RemapTable& table, const BandOptions& bands) {
    FormatJob j;
    if (!StartTableJob(in, out, coeffs, table, &j)) return;
    j.kinds = kinds;
    j.kinds.stripRows = std::max(0, std::min(kinds.stripRows, out.height));
    RunFormatJob(j, bands);
}

}  // namespace

void RemapComposite(Filter sampling, const InputImage& in, const OutputImage& out,
                    const ColorCoeffs& coeffs, const RemapTable& table, const BandOptions& bands) {
    if (PlanePair(in, out)) return RemapComposite(sampling, in.planes[0], out.planes[0], table, bands);
    RunComposite(CompositeKinds(sampling), in, out, coeffs, table, bands);
}

void RemapWallComposite(Filter sampling, int stripRows, const InputImage& in,
                        const OutputImage& out, const ColorCoeffs& coeffs, const RemapTable& table,
                        const BandOptions& bands) {
    if (PlanePair(in, out)) {
        return RemapWallComposite(sampling, stripRows, in.planes[0], out.planes[0], table, bands);
    }
    RunComposite(WallCompositeKinds(sampling, stripRows), in, out, coeffs, table, bands);
}

void RemapDoublePanorama(Filter sampling, double rotation, const InputImage& in,
                         const OutputImage& out, const ColorCoeffs& coeffs, const RemapTable& table,
                         const BandOptions& bands) {
    if (PlanePair(in, out)) {
        return RemapDoublePanorama(sampling, rotation, in.planes[0], out.planes[0], table, bands);
    }
    FormatJob j;
    if (!StartTableJob(in, out, coeffs, table, &j)) return;
    j.kinds = DoublePanoramaKinds(sampling);
    j.entries.kind = Source::kDoublePanorama;
    j.entries.shift = DoublePanoramaShift(rotation, out.width);
    j.entries.halfRows = out.height / 2;
    j.rows = 2 * j.entries.halfRows;  // as the plane pass: an odd last row is left alone
    RunFormatJob(j, bands);
}

void RemapWallPanorama(Filter sampling, const InputImage& in, const OutputImage& out,
                       const ColorCoeffs& coeffs, const RemapTable& table,
                       const BandOptions& bands) {
    if (PlanePair(in, out))
        return RemapWallPanorama(sampling, in.planes[0], out.planes[0], table, bands);
    FormatJob j;
    if (!StartTableJob(in, out, coeffs, table, &j)) return;
    j.kinds = WallPanoramaKinds(sampling);
    RunFormatJob(j, bands);
}

void ScaleWholeCircle(const InputImage& in, const OutputImage& out, const ColorCoeffs& coeffs,
                      const BandOptions& bands) {
    if (PlanePair(in, out)) return ScaleWholeCircle(in.planes[0], out.planes[0]);
    FormatJob j;
    if (!StartJob(in, out, coeffs, &j)) return;
    j.kinds = RowRules{SampleRule::kNearestRaw, SampleRule::kNearestRaw, 0};
    j.entries.kind = Source::kScale;
    j.entries.stepX = (static_cast<std::int64_t>(in.width) << kStepFractionBits) / out.width;
    j.entries.stepY = (static_cast<std::int64_t>(in.height) << kStepFractionBits) / out.height;
    j.entries.inWidth = in.width;
    j.entries.inHeight = in.height;
    RunFormatJob(j, bands);
}

void PassthroughCopy(const InputImage& in, const OutputImage& out, const ColorCoeffs& coeffs,
                     const BandOptions& bands) {
    // A 4-byte frame's alpha is 255 on output (the plane pass copies a
    // 4-byte buffer's fourth byte as it is, and keeps doing so).
    const bool alpha = PlanePair(in, out) && in.planes[0].bytesPerPixel == 4 &&
                       out.planes[0].bytesPerPixel == 4;
    if (PlanePair(in, out) && !alpha) return PassthroughCopy(in.planes[0], out.planes[0]);
    FormatJob j;
    if (!StartJob(in, out, coeffs, &j)) return;
    const bool sameSize = in.width == out.width && in.height == out.height;
    assert(sameSize);
    if (!sameSize) return;
    if (in.format == out.format || alpha) {
        // Grey, NV12 or I420 unchanged: each plane row by row.
        for (int k = 0; k < PlaneCount(in.format); ++k) {
            const InputFrame& s = j.in.planes[k];
            const OutputFrame& d = j.out.planes[k];
            const std::size_t bytes = static_cast<std::size_t>(s.width) * s.bytesPerPixel;
            for (int r = 0; r < s.height; ++r) {
                std::uint8_t* row = d.Row(r);
                std::memcpy(row, s.Row(r), bytes);
                if (alpha) {
                    for (int c = 0; c < s.width; ++c) row[4 * c + 3] = kOpaque;
                }
            }
        }
        return;
    }
    j.kinds = RowRules{SampleRule::kNearestRaw, SampleRule::kNearestRaw, 0};
    j.entries.kind = Source::kIdentity;
    RunFormatJob(j, bands);
}

}  // namespace dewarping
