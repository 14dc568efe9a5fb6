// libFuzzer target: the input bytes are a script of calls on one CDewarping,
// with every argument drawn from the script, on frames that end at (or begin
// right after) an inaccessible page; input frames are read-only. A stray read
// or write into the host's memory faults, a sanitizer report aborts, and a
// result that is not a code of the interface traps.
//
// Script format (read front to back; missing bytes read as 0):
//   one byte: operation = byte % kOperations, then its arguments:
//   - sizes: one selector byte; below 200 picks from the accepted tables
//     (mostly the small inputs, which keep executions fast), else two raw
//     16-bit values reinterpreted as signed (zero, negative and huge sizes);
//   - bytes per pixel: one byte, mostly 3 or 4, sometimes 0 .. 5;
//   - doubles: one selector byte; below 192 picks from values that matter
//     (0, limits, NaN, infinities, huge), else eight raw bytes;
//   - small integers: one byte or a raw 32-bit value.
// fuzz/make_corpus.py writes seed scripts in this format.
//
// Only the public header is used; frames are cached across executions (the
// engine is new in every execution, so no state leaks between them).
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "dewarping.h"
#include "robustness/guarded_host.h"

using dewarping_test::FrameBytes;
using dewarping_test::GuardedBuffer;
using dewarping_test::IsInterfaceCode;
using dewarping_test::kCommonOutputSizes;
using dewarping_test::kInputSizes;
using dewarping_test::kLargeOutputSizes;
using dewarping_test::PresetRecords;

namespace {

class Script {
public:
    Script(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    std::uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
    std::uint32_t U32() { return U16() | (static_cast<std::uint32_t>(U16()) << 16); }
    int Pick(int n) { return U8() % n; }

    double Double() {
        static const double kValues[] = {0.0,
                                         1.0,
                                         0.5,
                                         0.25,
                                         -0.25,
                                         0.498,
                                         1.66,
                                         -1.0,
                                         -5.0,
                                         7.3,
                                         -3.0,
                                         4.0,
                                         0.1,
                                         0.01,
                                         20.0,
                                         10.0,
                                         1e9,
                                         -1e9,
                                         1e308,
                                         -1e308,
                                         4.9e-324,
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN(),
                                         640.0,
                                         1280.0,
                                         2560.0,
                                         2048.0,
                                         1.0e-7,
                                         0.999,
                                         3.141592653589793,
                                         6.283185307179586};
        const std::uint8_t sel = U8();
        if (sel < 192) return kValues[sel % (sizeof kValues / sizeof kValues[0])];
        std::uint64_t bits =
            static_cast<std::uint64_t>(U32()) | (static_cast<std::uint64_t>(U32()) << 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // A small integer times k, or one of the extremes of int unscaled.
    int Scaled(int k) {
        bool small = false;
        const int v = Int(small);
        return small ? v * k : v;
    }

    int SmallInt() {
        bool small = false;
        return Int(small);
    }

    // -2 .. 17 (small), an extreme of int, or any raw 32-bit value.
    int Int(bool& small) {
        static const int kExtremes[] = {INT_MIN, INT_MIN + 1, -65536, 65536, 1 << 30, INT_MAX};
        const std::uint8_t sel = U8();
        small = sel < 224;
        if (small) return static_cast<int>(sel % 20) - 2;
        if (sel < 240) return kExtremes[sel % 6];
        return static_cast<int>(U32());
    }

    int Bpp() {
        const std::uint8_t sel = U8();
        if (sel < 200) return 3 + (sel & 1);
        return sel % 6;  // 0 .. 5
    }

    dewarping_test::FrameSize InputSize() {
        const std::uint8_t sel = U8();
        if (sel < 150) return kInputSizes[sel % 5];  // 320x240 .. 800x600
        if (sel < 200) return kInputSizes[sel % 13];
        return {static_cast<std::int16_t>(U16()), static_cast<std::int16_t>(U16())};
    }

    dewarping_test::FrameSize OutputSize(dewarping_test::FrameSize input) {
        const std::uint8_t sel = U8();
        if (sel < 60) return input;
        if (sel < 120) return kCommonOutputSizes[sel % 8];
        if (sel < 150) {  // the sizes of the small inputs' rows
            static const dewarping_test::FrameSize kSmall[] = {
                {160, 120}, {240, 180}, {480, 240}, {480, 360}};
            return kSmall[sel % 4];
        }
        if (sel < 200) return kLargeOutputSizes[sel % 10];
        return {static_cast<std::int16_t>(U16()), static_cast<std::int16_t>(U16())};
    }

private:
    const std::uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

bool TableSize(int width, int height) {
    for (const auto& t : kInputSizes) {
        if (t.width == width && t.height == height) return true;
    }
    for (const auto& t : kCommonOutputSizes) {
        if (t.width == width && t.height == height) return true;
    }
    for (const auto& t : kLargeOutputSizes) {
        if (t.width == width && t.height == height) return true;
    }
    const dewarping_test::FrameSize small[] = {{160, 120}, {240, 180}, {480, 240}, {480, 360}};
    for (const auto& t : small) {
        if (t.width == width && t.height == height) return true;
    }
    return false;
}

// Frames of the sizes in the tables live for the whole fuzzing run, one per
// layout and guard side, so that big frames are filled once. Any other frame
// lives until the end of the execution (past the engine, which is destroyed
// first), so a frame handed to an engine is never freed under it. Sizes no
// frame can have get a frame of no bytes.
class Frames {
public:
    GuardedBuffer& Get(bool input, int width, int height, int bpp, bool guardBefore) {
        const bool plausible =
            width > 0 && height > 0 && width <= 4096 && height <= 4096 && bpp >= 1 && bpp <= 4;
        const size_t bytes = plausible ? FrameBytes(width, height, bpp) : 0;
        if (!plausible || !TableSize(width, height)) {
            local_.push_back(Make(input, bytes, guardBefore));
            return *local_.back();
        }
        static std::map<std::tuple<bool, int, int, int, bool>, std::unique_ptr<GuardedBuffer>>
            cache;
        auto& slot = cache[std::make_tuple(input, width, height, bpp, guardBefore)];
        if (!slot) slot = Make(input, bytes, guardBefore);
        return *slot;
    }

private:
    static std::unique_ptr<GuardedBuffer> Make(bool input, size_t bytes, bool guardBefore) {
        auto f = std::make_unique<GuardedBuffer>(bytes, guardBefore);
        if (input) {
            dewarping_test::FillPattern(f->data(), f->size(), 9);
            dewarping_test::MakeReadOnly(*f);
        }
        return f;
    }

    std::vector<std::unique_ptr<GuardedBuffer>> local_;
};

void Check(DewarpResult r) {
    if (!IsInterfaceCode(r)) __builtin_trap();
}

void CheckIndex(int r) {
    const bool index = r >= -3 && r <= 8;
    if (!index && r != static_cast<int>(RESULT_INVALID_INPUT) &&
        r != static_cast<int>(RESULT_NOT_INITIALIZED)) {
        __builtin_trap();
    }
}

void CheckText(const char* text) {
    if (text != nullptr && std::strlen(text) > 1000) __builtin_trap();
}

enum Operation {
    kSetCameraPosition,
    kSetViewType,
    kSetViewQuality,
    kSetInputParams,
    kSetOutputParams,
    kSetCameraMaxResolution,
    kSetFishEyeCameraParameters,
    kUpdate,
    kSetPtzPosition,
    kGetPtzPosition,
    kSetZoomLimits,
    kGetZoomLimits,
    kSetPreset,
    kGetPreset,
    kGetSubViewIndex,
    kGetBorderPoints,
    kGetPanTiltByInputXY,
    kResizeImage,
    kTexts,
    kLifecycle,
    kUpdate2,  // Update once more, so that rendering is frequent
    kOperations
};

// Execution time grows with the pixels rendered: past either budget a script
// renders no more (the other calls go on).
constexpr int kMaxUpdates = 12;
constexpr long long kMaxRenderedPixels = 3LL * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    Script s(data, size);
    Frames frames;  // declared first: outlives the engine
    CDewarping dw;
    dw.Initialize();
    dewarping_test::FrameSize input{0, 0};
    long long outputPixels = 0;  // of the last accepted output
    long long rendered = 0;
    int updates = 0;
    while (!s.done()) {
        const int op = s.Pick(kOperations);
        switch (op) {
            case kSetCameraPosition:
                Check(dw.SetCameraPosition(static_cast<ePosition>(s.SmallInt() % 5)));
                break;
            case kSetViewType:
                Check(dw.SetViewType(static_cast<eView>(s.SmallInt() % 12)));
                break;
            case kSetViewQuality:
                Check(dw.SetViewQuality(s.SmallInt()));
                break;
            case kSetInputParams: {
                const auto size = s.InputSize();
                const int bpp = s.Bpp();
                const bool before = s.U8() & 1;
                const bool null = s.U8() == 255;
                GuardedBuffer& f = frames.Get(true, size.width, size.height, bpp, before);
                tagBuffer b{null ? nullptr : f.data(), size.width, size.height, bpp};
                const DewarpResult r = dw.SetInputParams(s.U8() == 254 ? nullptr : &b);
                Check(r);
                if (r == RESULT_SUCCESS) input = size;
                break;
            }
            case kSetOutputParams: {
                const auto size = s.OutputSize(input);
                const int bpp = s.Bpp();
                const bool before = s.U8() & 1;
                const bool null = s.U8() == 255;
                GuardedBuffer& f = frames.Get(false, size.width, size.height, bpp, before);
                tagBuffer b{null ? nullptr : f.data(), size.width, size.height, bpp};
                const DewarpResult r = dw.SetOutputParams(s.U8() == 254 ? nullptr : &b);
                Check(r);
                if (r == RESULT_SUCCESS) outputPixels = 1LL * size.width * size.height;
                break;
            }
            case kSetCameraMaxResolution:
                if (s.U8() < 200) {
                    Check(dw.SetCameraMaxResolution(2560, 2048));
                } else {
                    Check(dw.SetCameraMaxResolution(s.SmallInt(), s.SmallInt()));
                }
                break;
            case kSetFishEyeCameraParameters: {
                const double cx = s.Double();
                Check(dw.SetFishEyeCameraParameters(cx, s.Double()));
                break;
            }
            case kUpdate:
            case kUpdate2:
                if (updates < kMaxUpdates && rendered + outputPixels <= kMaxRenderedPixels) {
                    ++updates;
                    rendered += outputPixels;
                    Check(dw.Update());
                }
                break;
            case kSetPtzPosition: {
                const auto view = static_cast<eView>(s.SmallInt() % 10);
                const int index = s.SmallInt();
                tagPTZ_VALUE v{};
                v.pan = s.Double();
                v.tilt = s.Double();
                v.zoom = s.Double();
                v.reserved1 = static_cast<int>(s.U32());
                // Through a guarded record, so that a write past it faults.
                GuardedBuffer rec(sizeof v);
                std::memcpy(rec.data(), &v, sizeof v);
                const bool null = s.U8() == 255;
                Check(dw.SetPtzPosition(
                    view, index, null ? nullptr : reinterpret_cast<tagPTZ_VALUE*>(rec.data())));
                break;
            }
            case kGetPtzPosition: {
                const auto view = static_cast<eView>(s.SmallInt() % 10);
                const int index = s.SmallInt();
                GuardedBuffer rec(sizeof(tagPTZ_VALUE));
                const bool null = s.U8() == 255;
                Check(dw.GetPtzPosition(
                    view, index, null ? nullptr : reinterpret_cast<tagPTZ_VALUE*>(rec.data())));
                break;
            }
            case kSetZoomLimits: {
                const auto lo = static_cast<float>(s.Double());
                Check(dw.SetZoomLimits(lo, static_cast<float>(s.Double())));
                break;
            }
            case kGetZoomLimits: {
                float lo = 0, hi = 0;
                Check(dw.GetZoomLimits(lo, hi));
                break;
            }
            case kSetPreset: {
                const int view = s.SmallInt() % 10;
                const int n = PresetRecords(view);
                GuardedBuffer rec(sizeof(tagPTZ_VALUE) * static_cast<size_t>(n), s.U8() & 1);
                auto* records = reinterpret_cast<tagPTZ_VALUE*>(rec.data());
                for (int i = 0; i < n; ++i) {
                    records[i].pan = s.Double();
                    records[i].tilt = s.Double();
                    records[i].zoom = s.Double();
                    records[i].reserved1 = s.SmallInt();
                    records[i].reserved2 = s.SmallInt();
                }
                const bool null = s.U8() == 255;
                Check(dw.SetPreset(static_cast<eView>(view), null ? nullptr : records));
                break;
            }
            case kGetPreset: {
                // The records follow the current view, which the call reports.
                eView current = VIEW_360;
                Check(dw.GetViewType(current));
                const int n = PresetRecords(current);
                GuardedBuffer rec(sizeof(tagPTZ_VALUE) * static_cast<size_t>(n), s.U8() & 1);
                eView view = VIEW_360;
                const bool null = s.U8() < 32;
                Check(dw.GetPreset(view,
                                   null ? nullptr : reinterpret_cast<tagPTZ_VALUE*>(rec.data())));
                break;
            }
            case kGetSubViewIndex: {
                const int x = s.Scaled(97);
                CheckIndex(dw.GetSubViewIndex(x, s.Scaled(61)));
                break;
            }
            case kGetBorderPoints: {
                const int index = s.SmallInt();
                const int capacity = s.U8() < 200 ? s.Scaled(13) : static_cast<int>(s.U32());
                const size_t room =
                    capacity > 0 && capacity <= 4096 ? static_cast<size_t>(capacity) : 0;
                GuardedBuffer xs(room * sizeof(float)), ys(room * sizeof(float), true);
                int count = -7;
                const bool null = s.U8() == 255;
                auto* xp = null ? nullptr : reinterpret_cast<float*>(xs.data());
                auto* yp = null ? nullptr : reinterpret_cast<float*>(ys.data());
                const DewarpResult r =
                    dw.GetBorderPoints(index, capacity > 4096 ? 0 : capacity, xp, yp, count);
                Check(r);
                if (r == RESULT_SUCCESS && (count < 0 || static_cast<size_t>(count) > room)) {
                    __builtin_trap();
                }
                break;
            }
            case kGetPanTiltByInputXY: {
                const int w = s.Scaled(128), h = s.Scaled(96);
                const int x = s.Scaled(50), y = s.Scaled(40);
                const auto position = static_cast<ePosition>(s.SmallInt() % 5);
                double pan = 0, tilt = 0;
                dw.GetPanTiltByInputXY(w, h, x, y, position, s.Double(), pan, tilt);
                break;
            }
            case kResizeImage: {
                // Small images, so that the many sizes stay cheap.
                const int sw = s.Pick(70) - 3, sh = s.Pick(70) - 3;
                const int dw2 = s.Pick(70) - 3, dh = s.Pick(70) - 3;
                const int sb = s.Pick(6), db = s.U8() < 220 ? sb : s.Pick(6);
                GuardedBuffer& src = frames.Get(true, sw, sh, sb, s.U8() & 1);
                GuardedBuffer& dst = frames.Get(false, dw2, dh, db, s.U8() & 1);
                tagBuffer sbuf{src.data(), sw, sh, sb};
                tagBuffer dbuf{dst.data(), dw2, dh, db};
                const std::uint8_t null = s.U8();
                Check(dw.ResizeImage(null == 255 ? nullptr : &sbuf, null == 254 ? nullptr : &dbuf,
                                     s.SmallInt()));
                break;
            }
            case kTexts:
                CheckText(dw.GetErrorString(s.U8() < 128 ? static_cast<DewarpResult>(s.SmallInt())
                                                         : s.U32()));
                CheckText(dw.GetVersion());
                CheckText(dw.GetViewModeList(static_cast<eLensType>(s.SmallInt())));
                break;
            case kLifecycle:
                switch (s.Pick(4)) {
                    case 0:
                        dw.Release();
                        break;
                    case 1:
                        dw.Initialize();
                        break;
                    case 2: {
                        CDewarping moved(std::move(dw));
                        dw = std::move(moved);
                        break;
                    }
                    default:
                        dw.Release();
                        dw.Initialize();
                        break;
                }
                break;
        }
    }
    return 0;
}
