// Plans of one view family at a time, run by the plan runner: the pass
// tests and benchmarks name a family's pass and its frames, these make the
// plan the engine would compile for it (plan/render_plan.h) and run it.
// Planes (3 or 4 bytes per pixel) go as packed RGB frames, images as they
// are; the table is read as packed words when it was packed for the rules.
#pragma once

#include <cstdint>

#include "engine/plan.h"
#include "plan/render_plan.h"
#include "remap/band_runner.h"
#include "remap/fixed_point.h"
#include "remap/packed_table.h"
#include "remap/plan_runner.h"

namespace dewarping_test {

using dewarping::BandOptions;
using dewarping::ColorCoeffs;
using dewarping::EntrySource;
using dewarping::Filter;
using dewarping::InputFrame;
using dewarping::InputImage;
using dewarping::OutputFrame;
using dewarping::OutputImage;
using dewarping::RemapTable;
using dewarping::RenderPlan;
using dewarping::RowRules;
using dewarping::RowStyle;
using dewarping::SampleRule;

inline RowRules CompositeKinds(Filter f) {
    const SampleRule r = dewarping::RuleFor(RowStyle::kCells, f);
    return RowRules{r, r, 0};
}
inline RowRules WallCompositeKinds(Filter f, int stripRows) {
    return RowRules{dewarping::RuleFor(RowStyle::kStrip, f), dewarping::RuleFor(RowStyle::kCells, f),
                    stripRows};
}
inline RowRules DoublePanoramaKinds(Filter f) { return CompositeKinds(f); }
inline RowRules WallPanoramaKinds(Filter f) {
    const SampleRule r = dewarping::RuleFor(RowStyle::kPanorama, f);
    return RowRules{r, r, 0};
}

namespace plan_detail {

template <class Byte>
dewarping::Image<Byte> AsImage(const dewarping::Plane<Byte>& p) {
    dewarping::Image<Byte> im;
    im.format = p.bytesPerPixel == 4 ? dewarping::FrameFormat::kRgba : dewarping::FrameFormat::kRgb24;
    im.width = p.width;
    im.height = p.height;
    im.planes[0] = p;
    return im;
}

template <class Byte>
dewarping::PlanFrame SideOf(const dewarping::Image<Byte>& im) {
    dewarping::PlanFrame f;
    f.format = im.format;
    f.width = im.width;
    f.height = im.height;
    for (int k = 0; k < dewarping::PlaneCount(im.format); ++k) f.black[k] = im.planes[k].black[0];
    return f;
}

inline RenderPlan Plan(const InputImage& in, const OutputImage& out, const ColorCoeffs& cc,
                       const RemapTable* table) {
    RenderPlan p;
    p.input = SideOf(in);
    p.output = SideOf(out);
    p.coeffs = cc;
    p.table = table;
    return p;
}

inline void Add(RenderPlan& p, int first, int end, EntrySource s, SampleRule r) {
    if (end <= first) return;
    p.regions[p.regionCount++] = dewarping::PlanRegion{first, end, s, r};
}

// Reads the packed words where they were packed for these rules.
inline void ChooseForm(RenderPlan& p, const RowRules& rules) {
    if (dewarping::PackedFor(*p.table, rules, p.input.width, p.input.height, p.table->width,
                             p.table->height)) {
        p.form = dewarping::EntryForm::kPacked;
    }
}

}  // namespace plan_detail

// Composite views: every row one run of table entries.
inline void RemapComposite(Filter f, const InputImage& in, const OutputImage& out,
                           const ColorCoeffs& cc, const RemapTable& table,
                           const BandOptions& bands = BandOptions{}) {
    RenderPlan p = plan_detail::Plan(in, out, cc, &table);
    plan_detail::Add(p, 0, out.height, EntrySource::kTable, CompositeKinds(f).cells);
    plan_detail::ChooseForm(p, CompositeKinds(f));
    dewarping::RunPlan(p, in, out, bands);
}

// Wall composites: rows [0, stripRows) the panorama strip, the rest cells.
inline void RemapWallComposite(Filter f, int stripRows, const InputImage& in,
                               const OutputImage& out, const ColorCoeffs& cc,
                               const RemapTable& table, const BandOptions& bands = BandOptions{}) {
    RenderPlan p = plan_detail::Plan(in, out, cc, &table);
    const int rows = stripRows < 0 ? 0 : (stripRows > out.height ? out.height : stripRows);
    const RowRules rules = WallCompositeKinds(f, rows);
    plan_detail::Add(p, 0, rows, EntrySource::kTable, rules.strip);
    plan_detail::Add(p, rows, out.height, EntrySource::kTable, rules.cells);
    plan_detail::ChooseForm(p, rules);
    dewarping::RunPlan(p, in, out, bands);
}

// The double panorama turned by `rotation` radians: its two strips only
// (an odd height's last row left as it is; the engine's plan reads it from
// its table row, which the builders leave no-source).
inline void RemapDoublePanorama(Filter f, double rotation, const InputImage& in,
                                const OutputImage& out, const ColorCoeffs& cc,
                                const RemapTable& table, const BandOptions& bands = BandOptions{}) {
    OutputImage strips = out;
    strips.height = 2 * (out.height / 2);
    if (strips.height == 0) return;
    strips.planes[0].height = strips.height;  // only packed and grey frames have odd heights
    RenderPlan p = plan_detail::Plan(in, strips, cc, &table);
    p.halfRows = out.height / 2;
    p.turn = dewarping::DoublePanoramaShift(rotation, out.width);
    plan_detail::Add(p, 0, strips.height, EntrySource::kTurnedStrip, DoublePanoramaKinds(f).cells);
    plan_detail::ChooseForm(p, DoublePanoramaKinds(f));
    dewarping::RunPlan(p, in, strips, bands);
}

inline void RemapWallPanorama(Filter f, const InputImage& in, const OutputImage& out,
                              const ColorCoeffs& cc, const RemapTable& table,
                              const BandOptions& bands = BandOptions{}) {
    RenderPlan p = plan_detail::Plan(in, out, cc, &table);
    plan_detail::Add(p, 0, out.height, EntrySource::kTable, WallPanoramaKinds(f).cells);
    plan_detail::ChooseForm(p, WallPanoramaKinds(f));
    dewarping::RunPlan(p, in, out, bands);
}

// The whole frame scaled without a table (nearest).
inline void ScaleWholeCircle(const InputImage& in, const OutputImage& out, const ColorCoeffs& cc,
                             const BandOptions& bands = BandOptions{}) {
    RenderPlan p = plan_detail::Plan(in, out, cc, nullptr);
    p.stepX = (static_cast<std::int64_t>(in.width) << dewarping::kStepFractionBits) / out.width;
    p.stepY = (static_cast<std::int64_t>(in.height) << dewarping::kStepFractionBits) / out.height;
    plan_detail::Add(p, 0, out.height, EntrySource::kScale, SampleRule::kNearestRaw);
    dewarping::RunPlan(p, in, out, bands);
}

// The whole frame at its own size. keepFourthByte: between 4-byte frames,
// byte 3 copied as it is (as between tagBuffers).
inline void PassthroughCopy(const InputImage& in, const OutputImage& out, const ColorCoeffs& cc,
                            const BandOptions& bands = BandOptions{}, bool keepFourthByte = false) {
    RenderPlan p = plan_detail::Plan(in, out, cc, nullptr);
    p.keepFourthByte = keepFourthByte;
    plan_detail::Add(p, 0, out.height, EntrySource::kIdentity, SampleRule::kNearestRaw);
    dewarping::RunPlan(p, in, out, bands);
}

// The same over 3- or 4-byte planes with the same black, as tagBuffers.
inline void RemapComposite(Filter f, const InputFrame& in, const OutputFrame& out,
                           const RemapTable& table, const BandOptions& bands = BandOptions{}) {
    RemapComposite(f, plan_detail::AsImage(in), plan_detail::AsImage(out), ColorCoeffs{}, table,
                   bands);
}
inline void RemapWallComposite(Filter f, int stripRows, const InputFrame& in,
                               const OutputFrame& out, const RemapTable& table,
                               const BandOptions& bands = BandOptions{}) {
    RemapWallComposite(f, stripRows, plan_detail::AsImage(in), plan_detail::AsImage(out),
                       ColorCoeffs{}, table, bands);
}
inline void RemapDoublePanorama(Filter f, double rotation, const InputFrame& in,
                                const OutputFrame& out, const RemapTable& table,
                                const BandOptions& bands = BandOptions{}) {
    RemapDoublePanorama(f, rotation, plan_detail::AsImage(in), plan_detail::AsImage(out),
                        ColorCoeffs{}, table, bands);
}
inline void RemapWallPanorama(Filter f, const InputFrame& in, const OutputFrame& out,
                              const RemapTable& table, const BandOptions& bands = BandOptions{}) {
    RemapWallPanorama(f, plan_detail::AsImage(in), plan_detail::AsImage(out), ColorCoeffs{}, table,
                      bands);
}
inline void ScaleWholeCircle(const InputFrame& in, const OutputFrame& out) {
    ScaleWholeCircle(plan_detail::AsImage(in), plan_detail::AsImage(out), ColorCoeffs{});
}
inline void PassthroughCopy(const InputFrame& in, const OutputFrame& out) {
    PassthroughCopy(plan_detail::AsImage(in), plan_detail::AsImage(out), ColorCoeffs{},
                    BandOptions{}, true);
}

}  // namespace dewarping_test
