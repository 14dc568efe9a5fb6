// Frames whose every row lies between inaccessible pages, through the tagFrame
// members: every input format x every output format x every view x both
// qualities. The header promises that the bytes past a row's end are never
// read nor written; here not even one byte before a row's first byte or after
// its last is accessible (two layouts: each row ends at an inaccessible page,
// or each begins right after one), the input is read-only, and every plane of
// the NV12 and I420 frames is laid out alike. A case must render without a
// fault, and its bytes must equal those of the same frames packed tightly.
//
// Each view and size runs in a child process, so a fault names its case and
// the sweep carries on with the next one: the report lists every case that
// faults, not just the first.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dewarping.h"
#include "robustness/guarded_host.h"
#include "support/guarded_buffer.h"

namespace dewarping_test {
namespace {

constexpr ePixelFormat kFormats[] = {PIXEL_FORMAT_RGB24, PIXEL_FORMAT_BGR24, PIXEL_FORMAT_RGBA,
                                     PIXEL_FORMAT_BGRA,  PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_NV12,
                                     PIXEL_FORMAT_I420};
constexpr int kFormatCount = sizeof kFormats / sizeof kFormats[0];
constexpr RowGuardedPlane::Edge kEdges[] = {RowGuardedPlane::kBefore, RowGuardedPlane::kAfter};

// A frame either row-guarded or packed tightly (stride = row bytes), filled
// with the same picture for the same seed.
class TestFrame {
public:
    TestFrame(ePixelFormat format, int width, int height, bool input, bool guarded,
              RowGuardedPlane::Edge edge, std::uint32_t seed) {
        frame.width = width;
        frame.height = height;
        frame.format = format;
        for (int k = 0; k < FormatPlanes(format); ++k) {
            const PlaneShape shape = PlaneShapeOf(format, width, height, k);
            const std::size_t rowBytes = static_cast<std::size_t>(shape.rowBytes);
            std::size_t stride = rowBytes;
            if (guarded) {
                guarded_[k] = std::make_unique<RowGuardedPlane>(rowBytes, shape.rows, edge);
                stride = guarded_[k]->stride();
            } else {
                tight_[k].assign(rowBytes * static_cast<std::size_t>(shape.rows), 0);
            }
            rows_[k] = shape.rows;
            rowBytes_[k] = rowBytes;
            frame.strides[k] = static_cast<int>(stride);
            frame.planes[k] = Row(k, 0);
            for (int r = 0; r < shape.rows; ++r) {
                if (input) {
                    FillPattern(Row(k, r), rowBytes,
                                seed * 131u + static_cast<std::uint32_t>(k * 8191 + r));
                } else {
                    std::memset(Row(k, r), 0, rowBytes);
                }
            }
            if (guarded && input) guarded_[k]->Protect(PROT_READ);
        }
    }

    tagFrame frame{};

    // Every row of every plane, the padding left out.
    std::vector<std::uint8_t> Pixels() {
        std::vector<std::uint8_t> v;
        for (int k = 0; k < FormatPlanes(frame.format); ++k) {
            for (int r = 0; r < rows_[k]; ++r) {
                v.insert(v.end(), Row(k, r), Row(k, r) + rowBytes_[k]);
            }
        }
        return v;
    }

private:
    std::uint8_t* Row(int k, int r) {
        if (guarded_[k]) return guarded_[k]->row(r);
        return tight_[k].data() + static_cast<std::size_t>(r) * rowBytes_[k];
    }

    std::unique_ptr<RowGuardedPlane> guarded_[3];
    std::vector<std::uint8_t> tight_[3];
    int rows_[3] = {};
    std::size_t rowBytes_[3] = {};
};

struct ViewAt {
    int position;
    int view;
};

struct Sizes {
    int inWidth, inHeight, outWidth, outHeight;
    bool wholeCircleOnly;  // VIEW_360 only
    bool wideLens;         // a lens circle far larger than the frame
};

// Equal sizes (the whole circle is a copy or a format conversion), growing
// (the whole circle scales up, so output column 0 reads input column 0 on
// every row), shrinking, rows longer than a pass's chunk of 256 pixels, a
// tall narrow input scaled into a square, and a lens whose circle overflows
// the frame, so that the views sample its edge columns and rows.
constexpr Sizes kSizes[] = {
    {96, 72, 96, 72, false, false},
    {48, 32, 96, 72, false, false},
    {96, 72, 48, 32, false, false},
    {96, 72, 278, 24, false, false},
    {16, 256, 64, 64, true, false},
    {96, 72, 96, 72, false, true},
};

std::vector<ViewAt> Views(bool wholeCircleOnly) {
    std::vector<ViewAt> all;
    for (int p = POSITION_CEILING; p <= POSITION_WALL; ++p) {
        for (int v = VIEW_360; v <= VIEW_PANORAMA_3RECT; ++v) {
            if (ViewShownAt(p, v) && (!wholeCircleOnly || v == VIEW_360)) all.push_back({p, v});
        }
    }
    return all;
}

bool Configure(CDewarping& dw, const Sizes& s, const ViewAt& va, int quality) {
    dw.Initialize();
    if (s.wideLens) {
        tagLens lens{};
        lens.projection = LENS_PROJECTION_EQUIDISTANT;
        lens.centerX = 0.45 * s.inWidth;
        lens.centerY = 0.55 * s.inHeight;
        lens.radius = 2.0 * s.inWidth;
        lens.fieldOfView = 220;
        lens.pixelFactor = 1;
        if (dw.SetLens(&lens) != RESULT_SUCCESS) return false;
    }
    if (dw.SetCameraPosition(static_cast<ePosition>(va.position)) != RESULT_SUCCESS ||
        dw.SetViewQuality(quality) != RESULT_SUCCESS) {
        return false;
    }
    if (va.view == VIEW_360_8RECT || va.view == VIEW_PANORAMA_3RECT) {
        std::vector<tagPTZ_VALUE> records(static_cast<size_t>(PresetRecords(va.view)));
        for (size_t i = 0; i < records.size(); ++i) {
            records[i] = {0.1 + 0.11 * static_cast<double>(i), 0.4, 1.5, 0, 0};
        }
        return dw.SetViewType(VIEW_SINGLE_RECTANGLE) == RESULT_SUCCESS &&
               dw.SetPreset(static_cast<eView>(va.view), records.data()) == RESULT_SUCCESS;
    }
    return dw.SetViewType(static_cast<eView>(va.view)) == RESULT_SUCCESS;
}

// What a child tells its parent, in memory both share.
struct Report {
    int current;     // the case being run
    int mismatches;  // cases that rendered other bytes than the tight frames
    char currentText[256];
    char firstMismatch[256];
};

constexpr int kCasesPerGroup = kFormatCount * kFormatCount * 2;

std::string Describe(const Sizes& s, const ViewAt& va, int quality, int index) {
    const int edge = index % 2, pair = index / 2;
    char text[256];
    std::snprintf(text, sizeof text,
                  "format %d %dx%d -> format %d %dx%d, position %d view %d quality %d%s, "
                  "rows guarded %s",
                  kFormats[pair / kFormatCount], s.inWidth, s.inHeight,
                  kFormats[pair % kFormatCount], s.outWidth, s.outHeight, va.position, va.view,
                  quality, s.wideLens ? ", wide lens" : "",
                  kEdges[edge] == RowGuardedPlane::kBefore ? "before" : "after");
    return text;
}

// Runs the group's cases from `first` on; a fault ends the process, with
// report->current naming the case.
void RunGroup(const Sizes& s, const ViewAt& va, int quality, int first, Report* report) {
    CDewarping dw;
    if (!Configure(dw, s, va, quality)) {
        std::snprintf(report->currentText, sizeof report->currentText, "configuration refused");
        _exit(2);
    }
    using Key = std::pair<int, int>;  // format index, edge
    std::map<Key, std::unique_ptr<TestFrame>> inputs, outputs;
    std::map<int, std::vector<std::uint8_t>> expected;  // per format pair
    for (int index = first; index < kCasesPerGroup; ++index) {
        const int edge = index % 2, pair = index / 2;
        const int inF = pair / kFormatCount, outF = pair % kFormatCount;
        report->current = index;
        std::snprintf(report->currentText, sizeof report->currentText, "%s",
                      Describe(s, va, quality, index).c_str());
        if (expected.count(pair) == 0) {
            TestFrame tin(kFormats[inF], s.inWidth, s.inHeight, true, false, kEdges[0],
                          static_cast<std::uint32_t>(inF + 1));
            TestFrame tout(kFormats[outF], s.outWidth, s.outHeight, false, false, kEdges[0], 0);
            if (dw.SetInputFrame(&tin.frame) != RESULT_SUCCESS ||
                dw.SetOutputFrame(&tout.frame) != RESULT_SUCCESS || dw.Update() != RESULT_SUCCESS) {
                _exit(3);
            }
            expected[pair] = tout.Pixels();
        }
        std::unique_ptr<TestFrame>& in = inputs[{inF, edge}];
        if (!in) {
            in = std::make_unique<TestFrame>(kFormats[inF], s.inWidth, s.inHeight, true, true,
                                             kEdges[edge], static_cast<std::uint32_t>(inF + 1));
        }
        std::unique_ptr<TestFrame>& out = outputs[{outF, edge}];
        if (!out) {
            out = std::make_unique<TestFrame>(kFormats[outF], s.outWidth, s.outHeight, false,
                                              true, kEdges[edge], 0);
        }
        if (dw.SetInputFrame(&in->frame) != RESULT_SUCCESS ||
            dw.SetOutputFrame(&out->frame) != RESULT_SUCCESS || dw.Update() != RESULT_SUCCESS) {
            _exit(4);
        }
        if (out->Pixels() != expected[pair] && report->mismatches++ == 0) {
            std::snprintf(report->firstMismatch, sizeof report->firstMismatch, "%s",
                          report->currentText);
        }
    }
    _exit(0);
}

TEST(RowGuardFrames, NoByteOutsideAnyRowIsTouched) {
    void* shared = mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    Report* report = static_cast<Report*>(shared);
    int cases = 0, faults = 0, mismatches = 0;
    for (const Sizes& s : kSizes) {
        for (const ViewAt& va : Views(s.wholeCircleOnly)) {
            for (int quality = 0; quality < 2; ++quality) {
                for (int first = 0; first < kCasesPerGroup;) {
                    std::memset(report, 0, sizeof *report);
                    report->current = first;
                    std::fflush(nullptr);
                    const pid_t child = fork();
                    ASSERT_GE(child, 0);
                    if (child == 0) RunGroup(s, va, quality, first, report);
                    int status = 0;
                    ASSERT_EQ(waitpid(child, &status, 0), child);
                    mismatches += report->mismatches;
                    if (report->mismatches > 0) {
                        ADD_FAILURE() << report->mismatches
                                      << " case(s) render other bytes than tightly packed "
                                         "frames, the first: "
                                      << report->firstMismatch;
                    }
                    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                        cases += kCasesPerGroup - first;
                        break;
                    }
                    // A fault (or a refusal) at report->current: note it, go on after it.
                    ++faults;
                    ADD_FAILURE() << (WIFSIGNALED(status)
                                          ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status)))
                                  << " while running: " << report->currentText;
                    cases += report->current + 1 - first;
                    first = report->current + 1;
                }
            }
        }
    }
    munmap(shared, sizeof(Report));
    std::printf("[ row-guard sweep: %d cases, %d faulted, %d mismatched ]\n", cases, faults,
                mismatches);
}

}  // namespace
}  // namespace dewarping_test
