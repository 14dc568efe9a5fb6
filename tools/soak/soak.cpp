// dewarp_soak: a bounded soak run through the public interface. A few
// thousand Updates with random camera moves, view, mounting and quality
// switches and output changes (tagBuffer and padded tagFrame outputs, the
// input handed through either setter), on frames allocated once. Two checks:
//
//  - memory: the engine allocates its tables once, so after a warm-up that
//    shows every view on every output and makes a few hundred random steps,
//    the heap in use (main arena) and the resident set (which also counts the
//    worker threads' arenas and stacks) must not grow; both are sampled every
//    250 Updates;
//  - determinism: a fixed configuration (ceiling quad and double panorama
//    from fixed cameras) is shown again every so often and its output must
//    equal, byte for byte, what it was at the start; the input frame and
//    the padding of the tagFrame outputs must never change.
//
// Exits 0 when both hold, 1 otherwise, 2 on bad arguments. The run stops
// early at the time limit (default 50 s) and says how many Updates it made.
//
//   dewarp_soak [--updates N] [--seed S] [--seconds T] [--trace]
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dewarping.h"

namespace {

struct Options {
    int updates = 3000;
    unsigned seed = 1;
    double seconds = 50.0;
    bool trace = false;  // print every memory sample
};

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--trace") {
            o.trace = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        if (a == "--updates") {
            o.updates = std::atoi(argv[++i]);
        } else if (a == "--seed") {
            o.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--seconds") {
            o.seconds = std::atof(argv[++i]);
        } else {
            return false;
        }
    }
    return o.updates > 0 && o.seconds > 0;
}

// Heap bytes in use (small blocks and mmapped ones) and the resident set.
struct Memory {
    long long heap;
    long long resident;
};

Memory Measure() {
    const struct mallinfo2 mi = mallinfo2();
    long long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return {static_cast<long long>(mi.uordblks + mi.hblkhd),
            resident * static_cast<long long>(sysconf(_SC_PAGESIZE))};
}

constexpr int kInW = 1280, kInH = 960;

// The last two are handed as tagFrames with padded rows (a display's pitch,
// an odd size no list holds); their padding must keep its marker. None is
// larger than the first, with which the memory baseline is taken: the
// tables follow the output's size.
struct OutputChoice {
    int width, height, bpp;
    int pad;  // < 0: a tagBuffer; else a tagFrame with this many bytes after each row
};
const OutputChoice kOutputs[] = {
    {1280, 960, 4, -1}, {640, 480, 3, -1}, {1024, 768, 4, -1}, {1280, 720, 4, 64},
    {801, 449, 3, 5}};
constexpr std::uint8_t kPaddingMarker = 0xA5;

int StrideOf(const OutputChoice& o) { return o.width * o.bpp + (o.pad > 0 ? o.pad : 0); }

struct ViewAt {
    ePosition position;
    eView view;
};
const ViewAt kViews[] = {
    {POSITION_CEILING, VIEW_360},
    {POSITION_CEILING, VIEW_DOUBLE_PANORAMA},
    {POSITION_CEILING, VIEW_QUAD},
    {POSITION_CEILING, VIEW_SINGLE_RECTANGLE},
    {POSITION_CEILING, VIEW_360_3RECT},
    {POSITION_CEILING, VIEW_360_8RECT},
    {POSITION_FLOOR, VIEW_QUAD},
    {POSITION_FLOOR, VIEW_DOUBLE_PANORAMA},
    {POSITION_WALL, VIEW_SINGLE_PANORAMA},
    {POSITION_WALL, VIEW_SINGLE_RECTANGLE},
    {POSITION_WALL, VIEW_PANORAMA_2RECT},
    {POSITION_WALL, VIEW_PANORAMA_3RECT},
    {POSITION_WALL, VIEW_360},
};

// The cameras of a view, as the library counts them (the double panorama's
// one is its turn).
int SubViews(const ViewAt& v) {
    static CDewarping* const counter = [] {
        static CDewarping dw;
        dw.Initialize();
        return &dw;
    }();
    int count = 0;
    return counter->GetCameraCount(v.view, v.position, count) == RESULT_SUCCESS ? count : 0;
}

class Soak {
public:
    explicit Soak(unsigned seed) : rng_(seed), input_(static_cast<size_t>(kInW) * kInH * 3) {
        std::mt19937 fill(12345);
        for (auto& b : input_) b = static_cast<std::uint8_t>(fill() >> 24);
        inputCopy_ = input_;
        for (const OutputChoice& o : kOutputs) {
            outputs_.emplace_back(static_cast<size_t>(StrideOf(o)) * o.height, kPaddingMarker);
        }
        fixed_.reserve(outputs_[0].size() * 2);
        dw_.Initialize();
        dw_.SetViewQuality(1);
        tagBuffer in{input_.data(), kInW, kInH, 3};
        Expect(dw_.SetInputParams(&in), "SetInputParams");
        UseOutput(0);
    }

    bool ok() const { return ok_; }
    int updates() const { return updates_; }

    // Shows the fixed configurations and returns their bytes. The buffer is
    // the soak's own and reused, so that the tool itself allocates nothing
    // while memory is watched.
    const std::vector<std::uint8_t>& ShowFixed() {
        std::vector<std::uint8_t>& bytes = fixed_;
        bytes.clear();
        Show({POSITION_CEILING, VIEW_QUAD}, 1);
        UseOutput(0);
        const tagPTZ_VALUE quad[4] = {{0.1, 0.45, 1.8, 0, 0},
                                      {0.35, 0.3, 2.5, 0, 0},
                                      {0.6, 0.7, 1.2, 0, 0},
                                      {0.9, 0.55, 4.0, 0, 0}};
        Expect(dw_.SetPreset(VIEW_QUAD, quad), "SetPreset fixed");
        Render(bytes);
        Show({POSITION_CEILING, VIEW_DOUBLE_PANORAMA}, 0);
        tagPTZ_VALUE pan{0.3, 0.5, 1.0, 0, 0};
        Expect(dw_.SetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &pan), "SetPtzPosition fixed");
        Render(bytes);
        return bytes;
    }

    // Every view on every output once, so every list the engine keeps has
    // seen its largest size.
    void WarmUp() {
        for (size_t o = 0; o < std::size(kOutputs); ++o) {
            for (const ViewAt& v : kViews) {
                Show(v, static_cast<int>(o) & 1);
                UseOutput(static_cast<int>(o));
                for (int s = 0; s < SubViews(v); ++s) Move(v.view, s);
                Update();
            }
        }
    }

    // One random step and one frame.
    void Step() {
        const int action = static_cast<int>(rng_() % 100);
        if (action < 60) {
            const int n = SubViews(current_);
            if (n > 0) Move(current_.view, static_cast<int>(rng_() % static_cast<unsigned>(n)));
        } else if (action < 72) {
            Show(kViews[rng_() % std::size(kViews)], quality_);
        } else if (action < 77) {
            Show(current_, quality_ ^ 1);
        } else if (action < 82) {
            const float lo = 0.5f + static_cast<float>(rng_() % 100) / 100.0f;
            Expect(dw_.SetZoomLimits(lo, lo + static_cast<float>(rng_() % 1500) / 100.0f),
                   "SetZoomLimits");
        } else if (action < 87) {
            UseOutput(static_cast<int>(rng_() % std::size(kOutputs)));
        } else if (action < 90) {
            // The host's next frame: same buffer handed again, through
            // either setter.
            if (rng_() % 2 == 0) {
                tagBuffer in{input_.data(), kInW, kInH, 3};
                Expect(dw_.SetInputParams(&in), "SetInputParams");
            } else {
                tagFrame in{};
                in.width = kInW;
                in.height = kInH;
                in.format = PIXEL_FORMAT_RGB24;
                in.planes[0] = input_.data();
                in.strides[0] = kInW * 3;
                Expect(dw_.SetInputFrame(&in), "SetInputFrame");
            }
        }
        Update();
    }

    bool InputUnchanged() const { return input_ == inputCopy_; }

    bool PaddingUntouched() const {
        for (size_t i = 0; i < std::size(kOutputs); ++i) {
            const OutputChoice& o = kOutputs[i];
            const int rowBytes = o.width * o.bpp, stride = StrideOf(o);
            for (int r = 0; r < o.height; ++r) {
                for (int k = rowBytes; k < stride; ++k) {
                    if (outputs_[i][static_cast<size_t>(r) * stride + k] != kPaddingMarker) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

private:
    void Expect(DewarpResult r, const char* what) {
        if (r != RESULT_SUCCESS) {
            std::fprintf(stderr, "soak: %s answered %u (view %d position %d)\n", what,
                         static_cast<unsigned>(r), current_.view, current_.position);
            ok_ = false;
        }
    }

    void Update() {
        Expect(dw_.Update(), "Update");
        ++updates_;
    }

    void Render(std::vector<std::uint8_t>& bytes) {
        Update();
        const std::vector<std::uint8_t>& out = outputs_[static_cast<size_t>(output_)];
        bytes.insert(bytes.end(), out.begin(), out.end());
    }

    // Mounting and view in one call; the preset-only views then take random
    // cameras as a preset.
    void Show(const ViewAt& v, int quality) {
        if (quality != quality_) {
            Expect(dw_.SetViewQuality(quality), "SetViewQuality");
            quality_ = quality;
        }
        Expect(dw_.SelectView(v.position, v.view), "SelectView");
        if (v.view == VIEW_360_8RECT || v.view == VIEW_PANORAMA_3RECT) {
            tagPTZ_VALUE records[VIEW_MAX_CAMERAS];
            for (int i = 0; i < SubViews(v); ++i) records[i] = RandomCamera();
            Expect(dw_.SetPreset(v.view, records), "SetPreset");
        }
        current_ = v;
    }

    void UseOutput(int index) {
        const OutputChoice& o = kOutputs[index];
        unsigned char* pixels = outputs_[static_cast<size_t>(index)].data();
        if (o.pad < 0) {
            tagBuffer out{pixels, o.width, o.height, o.bpp};
            Expect(dw_.SetOutputParams(&out), "SetOutputParams");
        } else {
            tagFrame out{};
            out.width = o.width;
            out.height = o.height;
            out.format = o.bpp == 4 ? PIXEL_FORMAT_RGBA : PIXEL_FORMAT_RGB24;
            out.planes[0] = pixels;
            out.strides[0] = StrideOf(o);
            Expect(dw_.SetOutputFrame(&out), "SetOutputFrame");
        }
        output_ = index;
    }

    tagPTZ_VALUE RandomCamera() {
        std::uniform_real_distribution<double> pan(-0.2, 1.2), tilt(-0.1, 1.1), zoom(0.8, 12.0);
        return {pan(rng_), tilt(rng_), zoom(rng_), 0, 0};
    }

    void Move(eView view, int subView) {
        tagPTZ_VALUE v = RandomCamera();
        Expect(dw_.SetPtzPosition(view, subView, &v), "SetPtzPosition");
    }

    std::mt19937 rng_;
    CDewarping dw_;
    std::vector<std::uint8_t> input_, inputCopy_;
    std::vector<std::vector<std::uint8_t>> outputs_;
    std::vector<std::uint8_t> fixed_;
    ViewAt current_{POSITION_CEILING, VIEW_360};
    int quality_ = 1;
    int output_ = 0;
    int updates_ = 0;
    bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: dewarp_soak [--updates N] [--seed S] [--seconds T] [--trace]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    Soak soak(o.seed);
    const std::vector<std::uint8_t> reference = soak.ShowFixed();  // copied once
    // Warm-up: every view on every output, then random steps until the
    // worker threads' stacks and allocator arenas have settled.
    soak.WarmUp();
    for (int i = 0; i < 300; ++i) soak.Step();
    soak.ShowFixed();
    const Memory before = Measure();
    Memory peak = before;
    bool identical = true;
    int fixedChecks = 0;
    bool timedOut = false;
    while (soak.updates() < o.updates) {
        if (elapsed() > o.seconds) {
            timedOut = true;
            break;
        }
        soak.Step();
        if (soak.updates() % 97 == 0) {
            identical = identical && soak.ShowFixed() == reference;
            ++fixedChecks;
        }
        if (soak.updates() % 250 == 0) {
            const Memory m = Measure();
            if (o.trace) {
                std::printf("soak: after %d updates heap %lld resident %lld\n", soak.updates(),
                            m.heap, m.resident);
            }
            if (m.heap > peak.heap) peak.heap = m.heap;
            if (m.resident > peak.resident) peak.resident = m.resident;
        }
    }
    identical = identical && soak.ShowFixed() == reference;
    ++fixedChecks;
    const Memory after = Measure();
    if (after.heap > peak.heap) peak.heap = after.heap;
    if (after.resident > peak.resident) peak.resident = after.resident;

    // Slack: the allocator's own bookkeeping may move a little; a leak of
    // even one table row per Update would pass these in a few hundred frames.
    const long long kHeapSlack = 64 * 1024;
    const long long kResidentSlack = 4 * 1024 * 1024;
    const bool heapOk = peak.heap - before.heap <= kHeapSlack;
    const bool residentOk = peak.resident - before.resident <= kResidentSlack;
    const bool inputOk = soak.InputUnchanged();
    const bool paddingOk = soak.PaddingUntouched();

    std::printf("soak: %d updates in %.1f s%s, seed %u\n", soak.updates(), elapsed(),
                timedOut ? " (stopped at the time limit)" : "", o.seed);
    std::printf(
        "soak: heap in use %lld -> peak %lld bytes (%+lld), resident %lld -> peak %lld"
        " bytes (%+lld)\n",
        before.heap, peak.heap, peak.heap - before.heap, before.resident, peak.resident,
        peak.resident - before.resident);
    std::printf("soak: fixed configuration shown %d times, %s; input frame %s; output padding %s\n",
                fixedChecks, identical ? "byte-identical every time" : "DIFFERED",
                inputOk ? "unchanged" : "CHANGED", paddingOk ? "untouched" : "WRITTEN");
    const bool pass = soak.ok() && heapOk && residentOk && identical && inputOk && paddingOk;
    std::printf("soak: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
