// The plan runner (plan_runner.h). Each output row (a pair of rows for a YUV
// output, or for a packed output of a YUV input) is cut into chunks of at
// most kChunk pixels; the chunk's entries are read in place from the table
// where they lie there in order, else gathered or generated into a small
// array on the stack; each input plane is sampled at its own resolution into
// the output row itself where the bytes need no conversion, else into stack
// scratch of a few KiB per band; and the chunk is converted with the
// fixed-point colour functions (color/yuv_rgb.h) into the output row(s), for
// a YUV input and a packed output a span of up to eight chunks at once.
#include "remap/plan_runner.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "remap/area_pyramid.h"
#include "remap/fixed_point.h"
#include "remap/kernel_table.h"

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

// Checks an image's planes against the plan's side, resolves their strides
// and gives each plane the plan's black.
template <class Byte>
bool Resolve(const Image<Byte>& im, const PlanFrame& side, Image<Byte>* out) {
    const int w = im.width, h = im.height;
    if (w <= 0 || h <= 0 || im.format != side.format || w != side.width || h != side.height) {
        return false;
    }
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
        for (std::uint8_t& b : p.black) b = side.black[k];
    }
    return true;
}

// A run of entries: packed words, or columns and rows.
struct Run {
    const std::uint32_t* words = nullptr;
    const std::int32_t* xs = nullptr;
    const std::int32_t* ys = nullptr;
};

// Scratch a chunk's entries are gathered, generated or unpacked into.
struct EntryScratch {
    alignas(32) std::int32_t x[kChunk];
    alignas(32) std::int32_t y[kChunk];
    alignas(32) std::uint32_t words[kChunk];
};

struct PlanJob {
    const RenderPlan* plan = nullptr;
    InputImage in;
    OutputImage out;
    Family inFamily = Family::kPacked;
    Family outFamily = Family::kPacked;
    bool swapRedBlue = false;  // packed to packed, channel orders differ
    // Kernels per region of the plan.
    PlaneSampler luma[kMaxPlanRegions] = {};    // the Y or grey plane
    PlaneSampler chroma[kMaxPlanRegions] = {};  // a YUV input's chroma at derived entries
    SpanKernel span[kMaxPlanRegions] = {};      // a packed input, split entries
    PackedSpanKernel packedSpan[kMaxPlanRegions] = {};  // the same from packed words
    YuvToPackedRows yuvToPacked = nullptr;
    BlockChromaDeriver blockChroma = nullptr;
    RemapParams packedParams{};  // the packed-pixel kernels' record

    int RegionIndex(int row) const {
        const RenderPlan& p = *plan;
        for (int k = 0; k < p.regionCount; ++k) {
            if (row >= p.regions[k].firstRow && row < p.regions[k].endRow) return k;
        }
        return -1;
    }
};

// The double panorama's closed strip: output row r, columns [c, c + n) show
// strip positions (q - turn) mod 2W, which lie in at most three runs that are
// contiguous in the table; f(done, table index, length) is called for each,
// in order.
template <class F>
void ForEachStripRun(const RenderPlan& p, int r, int c, int n, F f) {
    const int width = p.output.width;
    const int half = p.halfRows;
    const bool lower = r >= half;
    const int upper = lower ? r - half : r;
    int pos = c + (lower ? width : 0) - p.turn;
    if (pos < 0) pos += 2 * width;
    for (int done = 0; done < n;) {
        if (pos >= 2 * width) pos -= 2 * width;
        const bool second = pos >= width;
        const int col = second ? pos - width : pos;
        const int take = std::min(n - done, width - col);
        f(done, static_cast<std::ptrdiff_t>(upper + (second ? half : 0)) * width + col, take);
        done += take;
        pos += take;
    }
}

// Entries of output row r, columns [c, c + n), n <= kChunk, under region k:
// the table's packed words where the plan has them and the caller reads
// them (the packed-pixel kernels), else columns and rows (the plane kernels
// read those, which the table always holds).
Run Fetch(const PlanJob& j, int k, int r, int c, int n, EntryScratch& s, bool words) {
    const RenderPlan& p = *j.plan;
    const PlanRegion& region = p.regions[k];
    const bool packed = words && p.form == EntryForm::kPacked;
    const int width = p.output.width;
    Run run;
    switch (region.source) {
        case EntrySource::kTable: {
            const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(r) * width + c;
            if (packed) {
                run.words = p.table->packed.words.data() + i;
            } else {
                run.xs = p.table->xTable.data() + i;
                run.ys = p.table->yTable.data() + i;
            }
            return run;
        }
        case EntrySource::kTurnedStrip:
            ForEachStripRun(p, r, c, n, [&](int done, std::ptrdiff_t i, int take) {
                if (packed) {
                    std::memcpy(s.words + done, p.table->packed.words.data() + i,
                                sizeof(std::uint32_t) * take);
                } else {
                    std::memcpy(s.x + done, p.table->xTable.data() + i, sizeof(std::int32_t) * take);
                    std::memcpy(s.y + done, p.table->yTable.data() + i, sizeof(std::int32_t) * take);
                }
            });
            if (packed) {
                run.words = s.words;
                return run;
            }
            break;
        case EntrySource::kScale: {
            const std::int32_t sy = static_cast<std::int32_t>(std::min<std::int64_t>(
                (r * p.stepY) >> kStepFractionBits, p.input.height - 1));
            for (int i = 0; i < n; ++i) {
                s.x[i] = static_cast<std::int32_t>(std::min<std::int64_t>(
                    ((c + i + 1) * p.stepX) >> kStepFractionBits, p.input.width - 1));
                s.y[i] = sy;
            }
            break;
        }
        case EntrySource::kIdentity:
            for (int i = 0; i < n; ++i) {
                s.x[i] = c + i;
                s.y[i] = r;
            }
            break;
    }
    run.xs = s.x;
    run.ys = s.y;
    return run;
}

// A packed input's pixels of a run into dst (3 or 4 bytes per pixel as the
// kernel was chosen).
void SamplePacked(const PlanJob& j, int k, const Run& run, int n, std::uint8_t* dst) {
    if (run.words != nullptr) {
        j.packedSpan[k](j.packedParams, run.words, n, dst);
    } else {
        j.span[k](j.packedParams, run.xs, run.ys, n, dst);
    }
}

// Area sampling (remap/area_pyramid.h): the footprints of the entries of output
// row r, columns [c, c + n) under region k, gathered like the entries; null
// where the plan has none or the region reads no table.
const std::uint32_t* FetchLevels(const PlanJob& j, int k, int r, int c, int n,
                                 std::uint32_t* scratch) {
    const RenderPlan& p = *j.plan;
    if (p.areaFootprints == nullptr) return nullptr;
    const PlanRegion& region = p.regions[k];
    const int width = p.output.width;
    if (region.source == EntrySource::kTable) {
        return p.areaFootprints + static_cast<std::ptrdiff_t>(r) * width + c;
    }
    if (region.source != EntrySource::kTurnedStrip) return nullptr;
    ForEachStripRun(p, r, c, n, [&](int done, std::ptrdiff_t i, int take) {
        std::memcpy(scratch + done, p.areaFootprints + i, sizeof(std::uint32_t) * take);
    });
    return scratch;
}

// The minified entries of a run of plane `plane` re-sampled from the
// pyramid into dst (dstBpp bytes a sample, `channels` of them sampled).
// chroma: xs, ys are a chroma plane's block entries, `levels` the luma
// row's.
void AreaPass(const PlanJob& j, int k, const std::uint32_t* levels, int plane, bool chroma,
              const std::int32_t* xs, const std::int32_t* ys, int n, int channels,
              std::uint8_t* dst, int dstBpp) {
    if (levels == nullptr) return;
    SampleRule rule = j.plan->regions[k].rule;
    if (chroma) rule = ChromaRuleOf(rule);
    AreaRefine(*j.plan->pyramid, plane, j.in.planes[plane], rule, xs, ys, levels, chroma, n,
               channels, dst, dstBpp);
}

// Packed or grey output: row r, columns [c0, c0 + n).
void ConvertRowChunk(const PlanJob& j, int k, int r, int c0, int n) {
    EntryScratch s;
    alignas(32) std::uint8_t px[kChunk * 4], ys[kChunk];
    const Run fetched = Fetch(j, k, r, c0, n, s, j.inFamily == Family::kPacked);
    alignas(32) std::uint32_t levelScratch[kChunk];
    const std::uint32_t* levels = FetchLevels(j, k, r, c0, n, levelScratch);
    const OutputFrame& op = j.out.planes[0];
    const int bpp = op.bytesPerPixel;
    std::uint8_t* d = op.Row(r) + static_cast<std::ptrdiff_t>(c0) * bpp;
    const ColorCoeffs& cc = j.plan->coeffs;
    switch (j.inFamily) {
        case Family::kPacked: {
            if (j.outFamily == Family::kPacked) {
                SamplePacked(j, k, fetched, n, d);
                AreaPass(j, k, levels, 0, false, fetched.xs, fetched.ys, n, 3, d, bpp);
                if (j.swapRedBlue) {
                    for (int i = 0; i < n; ++i) std::swap(d[i * bpp], d[i * bpp + 2]);
                }
            } else {
                const int inRed = RedIndex(j.in.format);
                SamplePacked(j, k, fetched, n, px);
                AreaPass(j, k, levels, 0, false, fetched.xs, fetched.ys, n, 3, px, 4);
                for (int i = 0; i < n; ++i) {
                    const std::uint8_t* p = px + 4 * i;
                    d[i] = RgbToGrey(cc, p[inRed], p[1], p[2 - inRed]);
                }
            }
            return;
        }
        case Family::kGrey: {
            const Run& e = fetched;
            if (j.outFamily == Family::kGrey) {
                j.luma[k](j.in.planes[0], e.xs, e.ys, n, d);
                AreaPass(j, k, levels, 0, false, e.xs, e.ys, n, 1, d, 1);
            } else {
                j.luma[k](j.in.planes[0], e.xs, e.ys, n, ys);
                AreaPass(j, k, levels, 0, false, e.xs, e.ys, n, 1, ys, 1);
                for (int i = 0; i < n; ++i, d += bpp) {
                    d[0] = d[1] = d[2] = ys[i];
                    if (bpp == 4) d[3] = kOpaque;
                }
            }
            return;
        }
        case Family::kYuv: {
            // Grey only: packed outputs of a YUV input go by row pairs.
            const Run& e = fetched;
            j.luma[k](j.in.planes[0], e.xs, e.ys, n, d);
            AreaPass(j, k, levels, 0, false, e.xs, e.ys, n, 1, d, 1);
            for (int i = 0; i < n; ++i) d[i] = YToGrey(cc, d[i]);
            return;
        }
    }
}

// The split entries of the two rows of a pair (the lower one the upper's
// again when the pair has one row), each with its region.
struct PairEntries {
    EntryScratch scratch[2];
    const std::int32_t* xs[2];
    const std::int32_t* ys[2];
    int region[2];
    int rows;
    alignas(32) std::uint32_t levelScratch[2][kChunk];
    const std::uint32_t* levels[2];  // area sampling's footprints, or null
};

void FetchPair(const PlanJob& j, int pr, int c0, int n, int lastRow, PairEntries& e) {
    e.rows = 2 * pr + 1 < lastRow ? 2 : 1;
    for (int h = 0; h < e.rows; ++h) {
        const int r = 2 * pr + h;
        e.region[h] = j.RegionIndex(r);
        const Run run = Fetch(j, e.region[h], r, c0, n, e.scratch[h], false);
        e.xs[h] = run.xs;
        e.ys[h] = run.ys;
        e.levels[h] = FetchLevels(j, e.region[h], r, c0, n, e.levelScratch[h]);
    }
    if (e.rows == 1) {
        e.xs[1] = e.xs[0];
        e.ys[1] = e.ys[0];
        e.region[1] = e.region[0];
        e.levels[1] = e.levels[0];
    }
}

// A YUV input's samples for a packed output, up to kConvertSpan columns of
// a row pair: the luma of both rows and the chroma of their blocks (NV12
// pairs from uv on; I420 U from uv on, V from uv + kConvertSpan / 2). The
// conversion then runs once per span instead of once per chunk: with
// streaming stores each call ends in a fence, which waits for the stores.
constexpr int kConvertSpan = 8 * kChunk;

struct PairSamples {
    alignas(32) std::uint8_t ys[2][kConvertSpan];
    alignas(32) std::uint8_t uv[kConvertSpan];
    int rows = 2;
};

// Rows 2 pr and 2 pr + 1 (only 2 pr when it is the last of an odd height),
// columns [c0, c0 + n), into s from column at (even) on.
void SamplePairChunk(const PlanJob& j, int pr, int c0, int n, int at, PairSamples& s) {
    PairEntries e;
    alignas(32) std::int32_t cx[kChunk / 2], cy[kChunk / 2];
    FetchPair(j, pr, c0, n, j.out.height, e);
    if (n % 2 != 0) {  // n < kChunk: room for one more entry
        for (int h = 0; h < 2; ++h) {
            EntryScratch& sc = e.scratch[h];
            if (e.xs[h] != sc.x) {
                std::memcpy(sc.x, e.xs[h], sizeof(std::int32_t) * n);
                std::memcpy(sc.y, e.ys[h], sizeof(std::int32_t) * n);
            }
            sc.x[n] = sc.x[n - 1];
            sc.y[n] = sc.y[n - 1];
            e.xs[h] = sc.x;
            e.ys[h] = sc.y;
        }
    }
    s.rows = e.rows;
    for (int h = 0; h < e.rows; ++h) {
        std::uint8_t* const ys = s.ys[h] + at;
        j.luma[e.region[h]](j.in.planes[0], e.xs[h], e.ys[h], n, ys);
        AreaPass(j, e.region[h], e.levels[h], 0, false, e.xs[h], e.ys[h], n, 1, ys, 1);
    }
    const int blocks = (n + 1) / 2;
    const int k0 = e.region[0];
    j.blockChroma(BilinearTwinOf(j.plan->regions[k0].rule), e.xs[0], e.ys[0], e.xs[1], e.ys[1],
                  blocks, j.in.width, j.in.height, cx, cy);
    const PlaneSampler sampler = j.chroma[k0];
    if (j.in.format == FrameFormat::kI420) {
        std::uint8_t* const u = s.uv + at / 2;
        std::uint8_t* const v = s.uv + kConvertSpan / 2 + at / 2;
        sampler(j.in.planes[1], cx, cy, blocks, u);
        sampler(j.in.planes[2], cx, cy, blocks, v);
        AreaPass(j, k0, e.levels[0], 1, true, cx, cy, blocks, 1, u, 1);
        AreaPass(j, k0, e.levels[0], 2, true, cx, cy, blocks, 1, v, 1);
    } else {
        std::uint8_t* const uv = s.uv + at;
        sampler(j.in.planes[1], cx, cy, blocks, uv);
        AreaPass(j, k0, e.levels[0], 1, true, cx, cy, blocks, 2, uv, 2);
    }
}

// YUV input, packed output: a row pair's columns [c0, c0 + n), n <=
// kConvertSpan, sampled chunk by chunk and converted at once.
void YuvPairToPacked(const PlanJob& j, int pr, int c0, int n) {
    PairSamples s;
    for (int at = 0; at < n; at += kChunk) {
        SamplePairChunk(j, pr, c0 + at, std::min(kChunk, n - at), at, s);
    }
    const bool i420 = j.in.format == FrameFormat::kI420;
    const std::uint8_t* u = s.uv;
    const std::uint8_t* v = i420 ? s.uv + kConvertSpan / 2 : s.uv + 1;
    const OutputFrame& op = j.out.planes[0];
    std::uint8_t* d[2] = {nullptr, nullptr};
    for (int h = 0; h < s.rows; ++h) {
        d[h] = op.Row(2 * pr + h) + static_cast<std::ptrdiff_t>(c0) * op.bytesPerPixel;
    }
    j.yuvToPacked(j.plan->coeffs, s.ys[0], s.rows == 2 ? s.ys[1] : nullptr, u, v, n, d[0], d[1]);
}

// YUV output: rows 2 pr and 2 pr + 1, columns [c0, c0 + n), n even.
void ConvertPairChunk(const PlanJob& j, int pr, int c0, int n) {
    PairEntries e;
    alignas(32) std::int32_t cx[kChunk / 2], cy[kChunk / 2];
    alignas(32) std::uint8_t px[2][kChunk * 4], uv[kChunk];
    FetchPair(j, pr, c0, n, j.out.height, e);
    std::uint8_t* yd[2];
    for (int h = 0; h < 2; ++h) yd[h] = j.out.planes[0].Row(2 * pr + h) + c0;
    const int blocks = n / 2;
    const bool nv12Out = j.out.format == FrameFormat::kNv12;
    std::uint8_t* ud = j.out.planes[1].Row(pr) + (nv12Out ? c0 : c0 / 2);
    std::uint8_t* vd = nv12Out ? ud + 1 : j.out.planes[2].Row(pr) + c0 / 2;
    const int step = nv12Out ? 2 : 1;
    const ColorCoeffs& cc = j.plan->coeffs;
    const int k0 = e.region[0];
    switch (j.inFamily) {
        case Family::kYuv: {
            for (int h = 0; h < 2; ++h) {
                j.luma[e.region[h]](j.in.planes[0], e.xs[h], e.ys[h], n, yd[h]);
                AreaPass(j, e.region[h], e.levels[h], 0, false, e.xs[h], e.ys[h], n, 1, yd[h], 1);
            }
            j.blockChroma(BilinearTwinOf(j.plan->regions[k0].rule), e.xs[0], e.ys[0], e.xs[1], e.ys[1], blocks,
                          j.in.width, j.in.height, cx, cy);
            const PlaneSampler s = j.chroma[k0];
            if (j.in.format == FrameFormat::kNv12) {
                if (nv12Out) {
                    s(j.in.planes[1], cx, cy, blocks, ud);
                    AreaPass(j, k0, e.levels[0], 1, true, cx, cy, blocks, 2, ud, 2);
                } else {
                    s(j.in.planes[1], cx, cy, blocks, uv);
                    AreaPass(j, k0, e.levels[0], 1, true, cx, cy, blocks, 2, uv, 2);
                    for (int b = 0; b < blocks; ++b) {
                        ud[b] = uv[2 * b];
                        vd[b] = uv[2 * b + 1];
                    }
                }
            } else if (!nv12Out) {
                s(j.in.planes[1], cx, cy, blocks, ud);
                s(j.in.planes[2], cx, cy, blocks, vd);
                AreaPass(j, k0, e.levels[0], 1, true, cx, cy, blocks, 1, ud, 1);
                AreaPass(j, k0, e.levels[0], 2, true, cx, cy, blocks, 1, vd, 1);
            } else {
                s(j.in.planes[1], cx, cy, blocks, uv);
                s(j.in.planes[2], cx, cy, blocks, uv + kChunk / 2);
                AreaPass(j, k0, e.levels[0], 1, true, cx, cy, blocks, 1, uv, 1);
                AreaPass(j, k0, e.levels[0], 2, true, cx, cy, blocks, 1, uv + kChunk / 2, 1);
                for (int b = 0; b < blocks; ++b) {
                    ud[2 * b] = uv[b];
                    vd[2 * b] = uv[kChunk / 2 + b];
                }
            }
            return;
        }
        case Family::kGrey:
            for (int h = 0; h < 2; ++h) {
                j.luma[e.region[h]](j.in.planes[0], e.xs[h], e.ys[h], n, yd[h]);
                AreaPass(j, e.region[h], e.levels[h], 0, false, e.xs[h], e.ys[h], n, 1, yd[h], 1);
                for (int i = 0; i < n; ++i) yd[h][i] = GreyToY(cc, yd[h][i]);
            }
            for (int b = 0; b < blocks; ++b) ud[b * step] = vd[b * step] = kChromaZero;
            return;
        case Family::kPacked: {
            const int red = RedIndex(j.in.format);
            for (int h = 0; h < 2; ++h) {
                j.span[e.region[h]](j.packedParams, e.xs[h], e.ys[h], n, px[h]);
                AreaPass(j, e.region[h], e.levels[h], 0, false, e.xs[h], e.ys[h], n, 3, px[h], 4);
                for (int i = 0; i < n; ++i) {
                    const std::uint8_t* s = px[h] + 4 * i;
                    yd[h][i] = RgbToY(cc, s[red], s[1], s[2 - red]);
                }
            }
            for (int b = 0; b < blocks; ++b) {
                int sum[3];
                for (int ch = 0; ch < 3; ++ch) {
                    sum[ch] = (px[0][8 * b + ch] + px[0][8 * b + 4 + ch] + px[1][8 * b + ch] +
                               px[1][8 * b + 4 + ch] + 2) >>
                              2;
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
    const auto& j = *static_cast<const PlanJob*>(band->params);
    const int w = j.out.width;
    // Packed pixels straight from the table into the output need no scratch:
    // whole rows at once.
    const bool direct = j.inFamily == Family::kPacked && j.outFamily == Family::kPacked;
    for (int r = band->firstRow; r < band->endRow; ++r) {
        const int k = j.RegionIndex(r);
        if (k < 0) continue;
        if (direct && j.plan->regions[k].source == EntrySource::kTable && !j.swapRedBlue &&
            j.plan->areaFootprints == nullptr) {
            EntryScratch unused;
            const Run run = Fetch(j, k, r, 0, w, unused, true);
            SamplePacked(j, k, run, w, j.out.planes[0].Row(r));
            continue;
        }
        for (int c = 0; c < w; c += kChunk) ConvertRowChunk(j, k, r, c, std::min(kChunk, w - c));
    }
    return 0;
}

std::uint32_t YuvPairWorker(const BandJob* band) {
    const auto& j = *static_cast<const PlanJob*>(band->params);
    const int w = j.out.width;
    for (int pr = band->firstRow; pr < band->endRow; ++pr) {
        for (int c = 0; c < w; c += kConvertSpan) {
            YuvPairToPacked(j, pr, c, std::min(kConvertSpan, w - c));
        }
    }
    return 0;
}

std::uint32_t PairWorker(const BandJob* band) {
    const auto& j = *static_cast<const PlanJob*>(band->params);
    const int w = j.out.width;
    for (int pr = band->firstRow; pr < band->endRow; ++pr) {
        for (int c = 0; c < w; c += kChunk) ConvertPairChunk(j, pr, c, std::min(kChunk, w - c));
    }
    return 0;
}

// Picks the kernels of a job whose frames are resolved.
void ChooseKernels(PlanJob& j) {
    const KernelTable& kt = Kernels();
    const RenderPlan& plan = *j.plan;
    j.inFamily = FamilyOf(j.in.format);
    j.outFamily = FamilyOf(j.out.format);
    j.blockChroma = kt.blockChroma;
    if (j.inFamily == Family::kPacked) {
        RemapParams& p = j.packedParams;
        p.input = j.in.planes[0];
        // Into the output itself or into 4-byte scratch.
        const bool intoOutput = j.outFamily == Family::kPacked;
        p.output.bytesPerPixel = intoOutput ? j.out.planes[0].bytesPerPixel : 4;
        p.output.width = j.out.width;
        p.output.height = j.out.height;
        p.output.stride = intoOutput ? j.out.planes[0].stride : 0;
        std::memcpy(p.output.black, p.input.black, sizeof p.output.black);
        p.table = plan.table;
        j.swapRedBlue = intoOutput && RedIndex(j.in.format) != RedIndex(j.out.format);
    }
    for (int k = 0; k < plan.regionCount; ++k) {
        const SampleRule rule = plan.regions[k].rule;
        if (j.inFamily == Family::kPacked) {
            const int inBpp = j.in.planes[0].bytesPerPixel;
            const int outBpp = j.packedParams.output.bytesPerPixel;
            j.span[k] = kt.Span(rule, inBpp, outBpp);
            j.packedSpan[k] = kt.PackedSpan(rule, inBpp, outBpp);
        } else {
            j.luma[k] = kt.Plane(rule, 1);
        }
        if (j.inFamily == Family::kYuv) {
            j.chroma[k] = kt.Plane(ChromaRuleOf(rule), j.in.planes[1].bytesPerPixel);
        }
    }
    if (j.inFamily == Family::kYuv && j.outFamily == Family::kPacked) {
        const OutputFrame& op = j.out.planes[0];
        const int bpp = op.bytesPerPixel, red = RedIndex(j.out.format);
        const int step = j.in.format == FrameFormat::kNv12 ? 2 : 1;
        const bool large = static_cast<std::size_t>(op.stride) * op.height >= kStreamedOutputBytes;
        j.yuvToPacked = large ? kt.YuvToPackedStreaming(bpp, red, step) : nullptr;
        if (j.yuvToPacked == nullptr) j.yuvToPacked = kt.YuvToPacked(bpp, red, step);
    }
}

// The same layout on both sides: packed with the same channel order, or the
// same format.
bool SameLayout(const InputImage& in, const OutputImage& out) {
    if (in.format == out.format) return true;
    return IsPacked(in.format) && IsPacked(out.format) && RedIndex(in.format) == RedIndex(out.format);
}

// The whole frame at its own size in the same layout: row by row through
// each plane's stride, converting between 3 and 4 bytes per pixel.
void CopyFrame(const RenderPlan& plan, const InputImage& in, const OutputImage& out) {
    for (int k = 0; k < PlaneCount(in.format); ++k) {
        const InputFrame& s = in.planes[k];
        const OutputFrame& d = out.planes[k];
        const int sb = s.bytesPerPixel, db = d.bytesPerPixel;
        const std::size_t w = static_cast<std::size_t>(s.width);
        for (int r = 0; r < s.height; ++r) {
            const std::uint8_t* sp = s.Row(r);
            std::uint8_t* dp = d.Row(r);
            if (sb == db) {
                std::memcpy(dp, sp, w * sb);
                if (db == 4 && !plan.keepFourthByte) {
                    for (std::size_t c = 0; c < w; ++c) dp[4 * c + 3] = kOpaque;
                }
                continue;
            }
            for (std::size_t c = 0; c < w; ++c, sp += sb, dp += db) {
                dp[0] = sp[0];
                dp[1] = sp[1];
                dp[2] = sp[2];
                if (db == 4) dp[3] = kOpaque;
            }
        }
    }
}

bool TableFits(const RenderPlan& plan) {
    bool reads = false;
    for (int k = 0; k < plan.regionCount; ++k) {
        const EntrySource s = plan.regions[k].source;
        reads = reads || s == EntrySource::kTable || s == EntrySource::kTurnedStrip;
    }
    if (!reads) return true;
    const RemapTable* t = plan.table;
    if (t == nullptr || t->width != plan.output.width) return false;
    const std::size_t entries = static_cast<std::size_t>(plan.output.width) * plan.output.height;
    if (plan.form == EntryForm::kPacked) return t->packed.words.size() >= entries;
    return t->xTable.size() >= entries && t->yTable.size() >= entries;
}

// The regions cover the output's rows in order, each reads what it may.
bool RegionsFit(const RenderPlan& plan) {
    if (plan.regionCount < 1 || plan.regionCount > kMaxPlanRegions) return false;
    int next = 0;
    for (int k = 0; k < plan.regionCount; ++k) {
        const PlanRegion& r = plan.regions[k];
        if (r.firstRow != next || r.endRow < r.firstRow) return false;
        next = r.endRow;
        if (r.source == EntrySource::kTurnedStrip &&
            (2 * plan.halfRows > plan.output.height || r.endRow > 2 * plan.halfRows ||
             plan.turn < 0 || plan.turn > 2 * plan.output.width)) {
            return false;
        }
        if (r.source == EntrySource::kIdentity &&
            (plan.input.width != plan.output.width || plan.input.height != plan.output.height)) {
            return false;
        }
        if (r.source == EntrySource::kScale && (plan.stepX <= 0 || plan.stepY <= 0)) return false;
        if (r.rule == SampleRule::kBilinearEdge || r.rule == SampleRule::kBicubicEdge) {
            return false;  // chroma rules only
        }
    }
    return next == plan.output.height;
}

}  // namespace

bool RunPlan(const RenderPlan& plan, const InputImage& in, const OutputImage& out,
             const BandOptions& bands) {
    PlanJob j;
    j.plan = &plan;
    const bool ok = Resolve(in, plan.input, &j.in) && Resolve(out, plan.output, &j.out) &&
                    TableFits(plan) && RegionsFit(plan);
    assert(ok);
    if (!ok) return false;
    if (plan.regionCount == 1 && plan.regions[0].source == EntrySource::kIdentity &&
        SameLayout(j.in, j.out)) {
        CopyFrame(plan, j.in, j.out);
        return true;
    }
    ChooseKernels(j);
    if (plan.pyramid != nullptr && plan.areaFootprints != nullptr) {
        // Sized for this input when the plan was compiled.
        const AreaPyramid& pyr = *plan.pyramid;
        if (pyr.format != j.in.format || pyr.width != j.in.width || pyr.height != j.in.height) {
            return false;
        }
        BuildAreaPyramid(*plan.pyramid, j.in);
    }
    if (IsYuv(j.out.format)) {
        RunBands(j.out.height / 2, PairWorker, &j, bands);
    } else if (j.inFamily == Family::kYuv && j.outFamily == Family::kPacked) {
        RunBands((j.out.height + 1) / 2, YuvPairWorker, &j, bands);
    } else {
        RunBands(j.out.height, RowWorker, &j, bands);
    }
    return true;
}

}  // namespace dewarping
