// Composite passes: every output row is one run of table entries, sampled by
// the chosen kernel into that row of the output plane. The wall composites
// carry a wall-panorama strip on top (raw coordinates, range-tested) and
// composite cells below; a band crossing the strip's lower edge is cut there.
#include "remap/packed_table.h"
#include "remap/remap_passes.h"
#include "remap/span_kernel.h"

namespace dewarping {
namespace {

struct CompositeJob {
    RemapParams remap;
    TableReader strip;  // rows [0, stripRows)
    TableReader cells;  // rows [stripRows, height)
    int stripRows;
};

void RunRows(const RemapParams& p, const TableReader& reader, int firstRow, int endRow) {
    const int w = p.output.width;
    for (int r = firstRow; r < endRow; ++r) {
        reader.Run(p, static_cast<std::ptrdiff_t>(r) * w, w, p.output.Row(r));
    }
}

std::uint32_t CompositeWorker(const BandJob* job) {
    const auto& c = *static_cast<const CompositeJob*>(job->params);
    const int split = job->endRow < c.stripRows ? job->endRow : c.stripRows;
    RunRows(c.remap, c.strip, job->firstRow, split);
    RunRows(c.remap, c.cells, split > job->firstRow ? split : job->firstRow, job->endRow);
    return 0;
}

void Run(const RowRules& kinds, const InputFrame& in, const OutputFrame& out,
         const RemapTable& table, const BandOptions& bands) {
    CompositeJob job{};
    if (!MakeRemapParams(in, out, table, &job.remap)) return;
    const bool packed = PackedFor(table, kinds, in.width, in.height, out.width, out.height);
    job.strip = MakeTableReader(kinds.strip, job.remap, packed);
    job.cells = MakeTableReader(kinds.cells, job.remap, packed);
    job.stripRows = kinds.stripRows < 0 ? 0 : (kinds.stripRows > out.height ? out.height
                                                                              : kinds.stripRows);
    RunBands(out.height, CompositeWorker, &job, bands);
}

SampleRule CellKind(Filter s) {
    return s == Filter::kBilinear ? SampleRule::kBilinearClamped : SampleRule::kNearestMarked;
}

}  // namespace

RowRules CompositeKinds(Filter sampling) {
    return RowRules{CellKind(sampling), CellKind(sampling), 0};
}

// In the strip the nearest entries are range-tested by the composite nearest
// kernel itself (which already blacks out (0, 0)); bilinear entries need the
// wall panorama's narrower window.
RowRules WallCompositeKinds(Filter sampling, int stripRows) {
    const SampleRule strip =
        sampling == Filter::kBilinear ? SampleRule::kBilinearInset : SampleRule::kNearestMarked;
    return RowRules{strip, CellKind(sampling), stripRows};
}

void RemapComposite(Filter sampling, const InputFrame& in, const OutputFrame& out,
                    const RemapTable& table, const BandOptions& bands) {
    Run(CompositeKinds(sampling), in, out, table, bands);
}

void RemapComposite(Filter sampling, const InputFrame& in, const OutputFrame& out,
                    const RemapTable& table) {
    RemapComposite(sampling, in, out, table, BandOptions{});
}

void RemapWallComposite(Filter sampling, int stripRows, const InputFrame& in,
                        const OutputFrame& out, const RemapTable& table, const BandOptions& bands) {
    Run(WallCompositeKinds(sampling, stripRows), in, out, table, bands);
}

void RemapWallComposite(Filter sampling, int stripRows, const InputFrame& in,
                        const OutputFrame& out, const RemapTable& table) {
    RemapWallComposite(sampling, stripRows, in, out, table, BandOptions{});
}

}  // namespace dewarping
