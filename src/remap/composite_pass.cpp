// Composite passes: every output row is one run of table entries, so a band
// of rows is one contiguous span for the chosen kernel. The wall composites
// carry a wall-panorama strip on top (raw coordinates, range-tested) and
// composite cells below; a band crossing the strip's lower edge is cut there.
#include "remap/remap_kernels.h"
#include "remap/remap_passes.h"

namespace dewarping {
namespace {

struct CompositeJob {
    RemapParams remap;
    SpanKernel strip;  // rows [0, stripRows)
    SpanKernel cells;  // rows [stripRows, height)
    int stripRows;
};

void RunRows(const RemapParams& p, SpanKernel kernel, int firstRow, int endRow) {
    if (endRow <= firstRow) return;
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(firstRow) * p.outputWidth;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(endRow - firstRow) * p.outputWidth;
    kernel(p, p.table->xTable.data() + first, p.table->yTable.data() + first, n,
           p.outputPixels + first * p.outputBytesPerPixel);
}

std::uint32_t CompositeWorker(const BandJob* job) {
    const auto& c = *static_cast<const CompositeJob*>(job->params);
    const int split = job->endRow < c.stripRows ? job->endRow : c.stripRows;
    RunRows(c.remap, c.strip, job->firstRow, split);
    RunRows(c.remap, c.cells, split > job->firstRow ? split : job->firstRow, job->endRow);
    return 0;
}

void Run(SpanKind strip, SpanKind cells, int stripRows, const InputFrame& in,
         const OutputFrame& out, const RemapTable& table, const BandOptions& bands) {
    CompositeJob job{};
    if (!MakeRemapParams(in, out, table, &job.remap)) return;
    job.strip = PickSpanKernel(strip, in.bytesPerPixel, out.bytesPerPixel);
    job.cells = PickSpanKernel(cells, in.bytesPerPixel, out.bytesPerPixel);
    job.stripRows = stripRows < 0 ? 0 : (stripRows > out.height ? out.height : stripRows);
    RunBands(out.height, CompositeWorker, &job, bands);
}

SpanKind CellKind(Sampling s) {
    return s == Sampling::kBilinear ? SpanKind::kBilinear : SpanKind::kNearest;
}

}  // namespace

void RemapComposite(Sampling sampling, const InputFrame& in, const OutputFrame& out,
                    const RemapTable& table, const BandOptions& bands) {
    Run(CellKind(sampling), CellKind(sampling), 0, in, out, table, bands);
}

void RemapComposite(Sampling sampling, const InputFrame& in, const OutputFrame& out,
                    const RemapTable& table) {
    RemapComposite(sampling, in, out, table, BandOptions{});
}

// In the strip the nearest entries are range-tested by the composite nearest
// kernel itself (which already blacks out (0, 0)); bilinear entries need the
// wall panorama's narrower window.
void RemapWallComposite(Sampling sampling, int stripRows, const InputFrame& in,
                        const OutputFrame& out, const RemapTable& table, const BandOptions& bands) {
    const SpanKind strip =
        sampling == Sampling::kBilinear ? SpanKind::kWallBilinear : SpanKind::kNearest;
    Run(strip, CellKind(sampling), stripRows, in, out, table, bands);
}

void RemapWallComposite(Sampling sampling, int stripRows, const InputFrame& in,
                        const OutputFrame& out, const RemapTable& table) {
    RemapWallComposite(sampling, stripRows, in, out, table, BandOptions{});
}

}  // namespace dewarping
