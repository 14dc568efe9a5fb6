// Update(): check the configuration, rebuild the tables when stale, compile
// the view's render plan, and run it over the host's frames.
#include <cmath>
#include <cstddef>

#include "engine/engine.h"
#include "engine/frame_images.h"
#include "engine/plan.h"
#include "layouts/layout_cells.h"
#include "layouts/layout_steps.h"
#include "layouts/view_layouts.h"
#include "maps/overview/centred_overview.h"
#include "remap/area_pyramid.h"
#include "remap/fixed_point.h"
#include "remap/packed_table.h"
#include "remap/plan_runner.h"

namespace dewarping {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The view's descriptor when the mounting can show it, else null.
const ViewLayout* ShownLayout(int position, int view) {
    const ViewLayout* layout = FindViewLayout(view);
    return layout != nullptr && AllowsMounting(*layout, position) ? layout : nullptr;
}

// VIEW_360 of frames whose aspects differ goes through a table: the frame
// fitted into the output, black around it, rather than stretched.
bool FittedWholeFrame(const DewarpEngine& e, const ViewLayout& layout, bool keepAspect) {
    if (!keepAspect || layout.pass != LayoutPass::kWholeCircle) return false;
    const ViewRect whole{0, 0, e.outputWidth, e.outputHeight};
    const ViewRect picture = FitPicture(whole, e.inputWidth, e.inputHeight);
    return picture.width != whole.width || picture.height != whole.height;
}

// VIEW_360 sampled area-correct: the whole frame (fitted where the aspects
// differ and frames keep them) through a centred table of 1/32 pixels.
bool BuildAreaWholeFrame(RemapTable& table, int inputWidth, int inputHeight, int outputWidth,
                         int outputHeight, bool keepAspect) {
    if (!OutputFitsTable(table, outputWidth, outputHeight)) return false;
    const ViewRect whole{0, 0, outputWidth, outputHeight};
    const ViewRect picture = keepAspect ? FitPicture(whole, inputWidth, inputHeight) : whole;
    ClearUncovered(table, outputWidth, outputHeight, &picture, 1);
    BuildCentredOverviewMap(picture, inputWidth, inputHeight, table);
    table.ready = true;
    return true;
}

void RebuildTables(DewarpEngine& e, const ViewLayout& layout, bool stretch, float scale,
                   bool keepAspect, bool areaWhole) {
    const int view = e.viewType;
    const Filter filter = FilterFor(e.quality, e.resampling);
    switch (layout.family) {
        case ViewFamily::kPanorama:
            BuildPanorama(e.panoramaState, filter, e.remap, stretch, scale, view, e.inputWidth,
                          e.inputHeight, e.outputWidth, e.outputHeight);
            break;
        case ViewFamily::kWall:
            BuildWallComposite(e.wallState, filter, e.remap, stretch, scale, view,
                               e.effectiveWidth, e.inputHeight, e.outputWidth, e.outputHeight);
            break;
        case ViewFamily::kComposite:
            BuildCompositeLayout(e.compositeState, filter, e.remap, stretch, scale, view,
                                 e.inputWidth, e.effectiveWidth, e.inputHeight, e.outputWidth,
                                 e.outputHeight, keepAspect);
            break;
        case ViewFamily::kWholeFrame:
            if (areaWhole) {
                BuildAreaWholeFrame(e.remap, e.inputWidth, e.inputHeight, e.outputWidth,
                                    e.outputHeight, keepAspect);
            } else {
                BuildFittedWholeFrame(e.remap, e.inputWidth, e.inputHeight, e.outputWidth,
                                      e.outputHeight);
            }
            break;
    }
}

// The raw-entry strip on top of a wall composite (empty for other views).
ViewRect StripOf(const ViewLayout& layout, int outputWidth, int outputHeight) {
    for (int k = 0; k < layout.cellCount; ++k) {
        if (layout.cells[k].kind == CellKind::kWallStrip) {
            return PlaceRect(layout.cells[k].place, outputWidth, outputHeight);
        }
    }
    return {};
}

// What Update() and PreparePlan() have settled before anything is built.
struct Checked {
    const ViewLayout* layout = nullptr;
    bool stretch = false;
    float scale = 1.0f;
    bool keepAspect = false;
    bool fitted = false;
    bool tableDriven = false;
    // Antialiased (bilinear or bicubic): where the view minifies, each pixel
    // is the input's mean over its footprint (remap/area_pyramid.h); VIEW_360
    // then goes through a centred table.
    bool area = false;
    bool areaWhole = false;
};

DewarpResult CheckConfiguration(DewarpEngine& e, Checked* c) {
    if (!e.initialized || !e.inputSet || !e.outputSet) return RESULT_INVALID_INPUT;
    if (!e.viewSet) return RESULT_INVALID_VIEW_TYPE;

    e.effectiveWidth = ComputeEffectiveWidth(e);
    c->stretch = e.maxResolutionMode && e.effectiveWidth != e.inputWidth;
    // Divided in extended precision, rounded once to single precision.
    c->scale = static_cast<float>(static_cast<long double>(e.inputWidth) /
                                  static_cast<long double>(e.effectiveWidth));

    if (e.position != POSITION_CEILING && e.position != POSITION_FLOOR &&
        e.position != POSITION_WALL) {
        return RESULT_INVALID_CAMERA_POSITION;
    }
    // No layout step builds anything for a view the mounting cannot show, so
    // refusing before the rebuild changes nothing observable.
    c->layout = ShownLayout(e.position, e.viewType);
    if (c->layout == nullptr) return RESULT_INVALID_VIEW_TYPE;
    const ViewLayout& layout = *c->layout;

    // Every pass reads and writes 3 or 4 bytes per pixel on the tagBuffer
    // path; anything else would address outside the host's frames.
    const bool byFrame = e.inputByFrame || e.outputByFrame;
    const int inBpp = e.inputBytesPerPixel;
    const int outBpp = static_cast<int>(e.outputBytesPerPixel);
    if ((!e.inputByFrame && (inBpp < 3 || inBpp > 4)) ||
        (!e.outputByFrame && (outBpp < 3 || outBpp > 4))) {
        return RESULT_INVALID_COLOR_FORMAT;
    }
    // Frames keep the overview's aspect; tagBuffer outputs fill the cell.
    // A table built the other way is stale.
    c->keepAspect = byFrame;
    if (e.tableKeepsAspect != c->keepAspect) {
        e.remap.ready = false;
        e.tableKeepsAspect = c->keepAspect;
    }
    // (A tagBuffer output beyond the table's 2048 x 1536 keeps the table-less
    // scaling of the whole frame.)
    c->fitted = FittedWholeFrame(e, layout, c->keepAspect) &&
                TableCovers(e.remap, e.outputWidth, e.outputHeight);
    c->area = e.antialias && FilterFor(e.quality, e.resampling) != Filter::kNearest;
    c->areaWhole = c->area && layout.pass == LayoutPass::kWholeCircle &&
                   (e.outputWidth != e.inputWidth || e.outputHeight != e.inputHeight) &&
                   TableCovers(e.remap, e.outputWidth, e.outputHeight);
    if (e.tableAreaWhole != c->areaWhole) {
        e.remap.ready = false;
        e.tableAreaWhole = c->areaWhole;
    }
    if (c->areaWhole) c->fitted = false;
    c->tableDriven = layout.pass != LayoutPass::kWholeCircle || c->fitted || c->areaWhole;
    // Table-driven views step through the table with the output width as
    // stride: the table must cover the output.
    if (c->tableDriven && !TableCovers(e.remap, e.outputWidth, e.outputHeight)) {
        return RESULT_INVALID_IMAGE_RANGE;
    }
    return RESULT_SUCCESS;
}

// Appends rows [first, end) under a rule, unless empty.
void AddRegion(RenderPlan& p, int first, int end, EntrySource source, SampleRule rule) {
    if (end <= first) return;
    PlanRegion& r = p.regions[p.regionCount++];
    r.firstRow = first;
    r.endRow = end;
    r.source = source;
    r.rule = rule;
}

// The rules the table's rows are read under (what packing must preserve).
RowRules TableRules(const RenderPlan& p) {
    RowRules rules;
    bool first = true;
    for (int k = 0; k < p.regionCount; ++k) {
        const PlanRegion& r = p.regions[k];
        if (r.source != EntrySource::kTable && r.source != EntrySource::kTurnedStrip) continue;
        if (first) {
            rules.strip = rules.cells = r.rule;
            first = false;
        } else if (r.rule != rules.strip) {
            rules.cells = r.rule;
            rules.stripRows = r.firstRow;
        }
    }
    return rules;
}

// The entries' footprints (made again when the table or its rules changed)
// and the pyramid's buffers, sized for the levels they reach; the plan reads
// them where any entry minifies.
void AttachAreaSampling(DewarpEngine& e, const RowRules& rules, RenderPlan& p) {
    AreaSampling& a = e.area;
    if (!a.current || !(a.rules == rules) || a.inputWidth != e.inputWidth ||
        a.inputHeight != e.inputHeight ||
        a.footprints.size() != static_cast<std::size_t>(e.remap.width) * e.remap.height) {
        if (!ComputeAreaFootprints(e.remap, rules, e.inputWidth, e.inputHeight, a)) return;
    }
    if (!a.minifies) return;
    if (!SizeAreaPyramid(a.pyramid, p.input.format, p.input.width, p.input.height, a.maxLevel)) {
        return;
    }
    p.areaFootprints = a.footprints.data();
    p.pyramid = &a.pyramid;
}

// The plan of the checked configuration; the table's packing follows it.
void CompilePlan(DewarpEngine& e, const Checked& c) {
    const ViewLayout& layout = *c.layout;
    InputImage in;
    OutputImage out;
    ColorCoeffs coeffs;
    ImagesOf(e, in, out, coeffs);

    RenderPlan& p = e.plan;
    p = RenderPlan{};
    p.input = PlanFrame{in.format, in.width, in.height, {}};
    p.output = PlanFrame{out.format, out.width, out.height, {}};
    for (int k = 0; k < PlaneCount(in.format); ++k) p.input.black[k] = in.planes[k].black[0];
    for (int k = 0; k < PlaneCount(out.format); ++k) p.output.black[k] = out.planes[k].black[0];
    p.coeffs = coeffs;
    p.table = &e.remap;
    p.keepFourthByte = !e.inputByFrame && !e.outputByFrame;

    const Filter chosen = FilterFor(e.quality, e.resampling);
    // A view that samples bilinearly whatever the quality samples bicubically
    // when bicubic is chosen.
    const Filter filter = chosen == Filter::kBicubic ? chosen : ViewFilter(layout, chosen);
    const int h = e.outputHeight;
    switch (layout.pass) {
        case LayoutPass::kWholeCircle:
            if (c.areaWhole) {
                AddRegion(p, 0, h, EntrySource::kTable, RuleFor(RowStyle::kCells, chosen));
            } else if (c.fitted) {
                AddRegion(p, 0, h, EntrySource::kTable, RuleFor(RowStyle::kCells, Filter::kNearest));
            } else if (e.outputWidth == e.inputWidth && e.outputHeight == e.inputHeight) {
                AddRegion(p, 0, h, EntrySource::kIdentity, SampleRule::kNearestRaw);
            } else {
                AddRegion(p, 0, h, EntrySource::kScale, SampleRule::kNearestRaw);
                p.stepX = (static_cast<std::int64_t>(e.inputWidth) << kStepFractionBits) /
                          e.outputWidth;
                p.stepY = (static_cast<std::int64_t>(e.inputHeight) << kStepFractionBits) /
                          e.outputHeight;
            }
            break;
        case LayoutPass::kComposite:
            AddRegion(p, 0, h, EntrySource::kTable, RuleFor(RowStyle::kCells, filter));
            break;
        case LayoutPass::kWallComposite: {
            const ViewRect strip = StripOf(layout, e.outputWidth, h);
            const int rows = strip.height < 0 ? 0 : (strip.height > h ? h : strip.height);
            AddRegion(p, 0, rows, EntrySource::kTable, RuleFor(RowStyle::kStrip, filter));
            AddRegion(p, rows, h, EntrySource::kTable, RuleFor(RowStyle::kCells, filter));
            break;
        }
        case LayoutPass::kDoublePanorama: {
            // The turn is the pan since the table was built; an odd height's
            // last row is read from its table row (no source, so black).
            const PanoramaState& s = e.panoramaState;
            p.halfRows = h / 2;
            p.turn = DoublePanoramaShift(s.panAngle - s.referenceAngle, e.outputWidth);
            const SampleRule rule = RuleFor(RowStyle::kCells, filter);
            AddRegion(p, 0, 2 * p.halfRows, EntrySource::kTurnedStrip, rule);
            AddRegion(p, 2 * p.halfRows, h, EntrySource::kTable, rule);
            break;
        }
        case LayoutPass::kWallPanorama:
            AddRegion(p, 0, h, EntrySource::kTable, RuleFor(RowStyle::kPanorama, filter));
            break;
    }

    // The packed-pixel kernels read the table as packed words, 4 bytes a
    // pixel instead of 8, where every rule of the plan can pack for this
    // input; the plane kernels (grey and YUV inputs) read the entries, and
    // the table then holds nothing more.
    if (c.tableDriven) {
        const RowRules rules = TableRules(p);
        // Area sampling reads the entries themselves beside their footprints.
        if (IsPacked(p.input.format) && !c.area && CanPack(rules, e.inputWidth, e.inputHeight)) {
            if (!PackedFor(e.remap, rules, e.inputWidth, e.inputHeight, e.outputWidth, h)) {
                PackTable(e.remap, rules, e.inputWidth, e.inputHeight);
                e.tableChanges.MarkAll();
            }
        } else if (!e.remap.packed.words.empty()) {
            DropPacking(e.remap);
        }
        if (!c.area && PackedFor(e.remap, rules, e.inputWidth, e.inputHeight, e.outputWidth, h)) {
            p.form = EntryForm::kPacked;
        }
        if (c.area) AttachAreaSampling(e, rules, p);
    }
    if (layout.pass == LayoutPass::kWallComposite) {
        // The working rectangle is left on the panorama strip.
        e.wallState.subViewRect = StripOf(layout, e.outputWidth, h);
    }
}

// Rebuilds what is stale and compiles the plan of a checked configuration.
void Prepare(DewarpEngine& e, const Checked& c) {
    if (!e.remap.ready && c.tableDriven) {
        // A derived circle lives in the effective-width space of the moment
        // it was derived. When the view or the maximum-resolution mode changed
        // the effective width since, derive it again, or the panoramas would
        // unroll a circle centred for the other width (and stay so, since a
        // frame of the same size does not mark the tables stale).
        if (e.circleSourceWidth != 0 && e.circleSourceWidth != e.effectiveWidth) {
            DerivePanoramaCircles(e);
        }
        RebuildTables(e, *c.layout, c.stretch, c.scale, c.keepAspect, c.areaWhole);
        e.remap.packed.current = false;
        e.area.current = false;
        e.tableChanges.MarkAll();
    }
    CompilePlan(e, c);
}

bool HasPixels(const DewarpEngine& e) {
    const bool in = e.inputByFrame ? e.inputFrame.planes[0] != nullptr : e.inputPixels != nullptr;
    const bool out =
        e.outputByFrame ? e.outputFrame.planes[0] != nullptr : e.outputPixels != nullptr;
    return in && out;
}

}  // namespace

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

DewarpResult PreparePlan(DewarpEngine& e, const RenderPlan** plan) {
    Checked c;
    const DewarpResult checked = CheckConfiguration(e, &c);
    if (checked != RESULT_SUCCESS) return checked;
    Prepare(e, c);
    if (plan != nullptr) *plan = &e.plan;
    return RESULT_SUCCESS;
}

DewarpResult Update(DewarpEngine& e) {
    Checked c;
    const DewarpResult checked = CheckConfiguration(e, &c);
    if (checked != RESULT_SUCCESS) return checked;
    // A side may have moved since its partner was checked.
    if (InputOutputOverlap(e)) return RESULT_INVALID_INPUT;
    // A side set by its shape alone has nothing to draw from or into.
    if (!HasPixels(e)) return RESULT_NULL_POINTER;
    Prepare(e, c);

    InputImage in;
    OutputImage out;
    ColorCoeffs coeffs;
    ImagesOf(e, in, out, coeffs);
    RunPlan(e.plan, in, out);
    return RESULT_SUCCESS;
}

}  // namespace dewarping
