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
// The frame setters (SetInputFrame, SetOutputFrame) read a format byte, a
// colour byte (matrix and range), a size (one selector byte, then two bytes:
// small sizes, mostly even; or two picks among the limits' edges), a guard
// side byte, then for each of the three planes a stride byte (padding, or
// short, zero, negative, huge) and a pointer byte (the plane's own buffer,
// null, or a place inside a plane of the other side), and a last byte that
// may make the record null. See FrameCall below.
// fuzz/make_corpus.py writes seed scripts in this format.
//
// Only the public header is used; tagBuffer frames are cached across
// executions (the engine is new in every execution, so no state leaks
// between them); the frame setters' planes are made per call and live until
// the end of the execution.
#include <algorithm>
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
    kSetInputFrame,
    kSetOutputFrame,
    kSetLens,
    kGetLens,
    kClearLens,
    kSetMountCorrection,
    kFindImageCircle,
    kOperations
};

// ---- The tagFrame setters ------------------------------------------------
//
// Every plane of an accepted frame must be the host's honest promise, so the
// fuzzer gives each plane a guarded buffer of exactly the bytes its stride
// and rows claim. Where that claim is more than kMaxHonestBytes (huge
// strides, the largest sizes) the plane is placed at the top of the address
// space instead, where its rows run past the last address: such a frame must
// be refused, and any access to it faults. Overlap with the other side's
// memory is worked out here independently: a call that accepts a frame
// sharing a byte with the other side traps.

constexpr std::int64_t kMaxHonestBytes = 64LL << 20;

struct ByteRange {
    std::uintptr_t first = 0, end = 0;  // [first, end); empty when equal
};

// The memory of what the engine holds for one side, as far as this host
// knows it.
struct SideRanges {
    ByteRange planes[3];
    void Clear() { *this = SideRanges{}; }
    bool Overlaps(const ByteRange& r) const {
        for (const ByteRange& p : planes) {
            if (p.first < p.end && r.first < r.end && r.first < p.end && p.first < r.end) {
                return true;
            }
        }
        return false;
    }
};

void TrackBuffer(SideRanges& side, const tagBuffer& b) {
    side.Clear();
    if (b.pixels == nullptr) return;
    const auto first = reinterpret_cast<std::uintptr_t>(b.pixels);
    side.planes[0] = {first, first + FrameBytes(b.width, b.height, b.bytesPerPixel)};
}

// A frame's numbers as the header states the rules: whether the library may
// accept them at all, and each plane's row bytes and rows.
struct FrameShape {
    bool valid = false;  // format, colour and size within the limits
    int planes = 0;
    std::int64_t rowBytes[3] = {0, 0, 0};
    std::int64_t rows[3] = {0, 0, 0};
};

FrameShape ShapeOf(const tagFrame& f, bool output) {
    FrameShape s;
    s.planes = dewarping_test::FormatPlanes(f.format);
    const bool sizeOk =
        f.width >= 16 && f.height >= 16 && f.width <= 8192 && f.height <= 8192 &&
        (!output || 1LL * f.width * f.height <= 7680LL * 4320LL) &&
        (!dewarping_test::Subsampled(f.format) || (f.width % 2 == 0 && f.height % 2 == 0));
    const bool colourOk = (f.matrix == COLOR_MATRIX_BT601 || f.matrix == COLOR_MATRIX_BT709) &&
                          (f.range == COLOR_RANGE_LIMITED || f.range == COLOR_RANGE_FULL);
    s.valid = s.planes > 0 && sizeOk && colourOk;
    if (!s.valid) return s;
    for (int k = 0; k < s.planes; ++k) {
        const dewarping_test::PlaneShape p =
            dewarping_test::PlaneShapeOf(f.format, f.width, f.height, k);
        s.rowBytes[k] = p.rowBytes;
        s.rows[k] = p.rows;
    }
    return s;
}

// The bytes plane k claims with this stride, or -1 for a stride the library
// must refuse (shorter than a row, negative).
std::int64_t ClaimedBytes(const FrameShape& s, int k, int stride) {
    if (!s.valid || k >= s.planes || stride < s.rowBytes[k]) return -1;
    return static_cast<std::int64_t>(stride) * (s.rows[k] - 1) + s.rowBytes[k];
}

ByteRange RangeOf(const tagFrame& f, const FrameShape& s, int k) {
    const auto first = reinterpret_cast<std::uintptr_t>(f.planes[k]);
    return {first, first + static_cast<std::uintptr_t>(ClaimedBytes(s, k, f.strides[k]))};
}

// Reads one frame record from the script. Planes get their own buffers
// (kept in `own`, which outlives the engine) or point into the other side.
class FrameCall {
public:
    FrameCall(Script& s, bool output) : s_(s), output_(output) {}

    tagFrame Read(std::vector<std::unique_ptr<GuardedBuffer>>& own, const SideRanges& other) {
        static const ePixelFormat kFormats[] = {PIXEL_FORMAT_RGB24, PIXEL_FORMAT_BGR24,
                                                PIXEL_FORMAT_RGBA,  PIXEL_FORMAT_BGRA,
                                                PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_NV12,
                                                PIXEL_FORMAT_I420};
        tagFrame f{};
        const std::uint8_t format = s_.U8();
        f.format = format < 240 ? kFormats[format % 7] : static_cast<ePixelFormat>(format % 12 - 2);
        const std::uint8_t colour = s_.U8();
        f.matrix = static_cast<eColorMatrix>(colour < 240 ? colour & 1 : colour % 5 - 1);
        f.range =
            static_cast<eColorRange>(colour < 240 ? (colour >> 1) & 1 : (colour >> 2) % 5 - 1);
        const std::uint8_t size = s_.U8();
        if (size < 200) {
            f.width = 16 + s_.U8() % 120;
            f.height = 16 + s_.U8() % 100;
            if (size < 180) {  // mostly even, as subsampled chroma needs
                f.width &= ~1;
                f.height &= ~1;
            }
        } else {
            f.width = Edge();
            f.height = Edge();
        }
        const bool before = s_.U8() & 1;
        const FrameShape shape = ShapeOf(f, output_);
        for (int k = 0; k < 3; ++k) {
            f.strides[k] = Stride(shape.rowBytes[k]);
            const std::uint8_t where = s_.U8();
            if (where == 255) {
                f.planes[k] = nullptr;
                continue;
            }
            if (where >= 232) {  // somewhere inside a plane of the other side
                const ByteRange& r = other.planes[where % 3];
                const std::uintptr_t offset = s_.U8();
                if (r.first + offset < r.end) {
                    f.planes[k] = reinterpret_cast<unsigned char*>(r.first + offset);
                    continue;
                }
            }
            f.planes[k] = Own(own, ClaimedBytes(shape, k, f.strides[k]), k, before);
        }
        return f;
    }

private:
    int Edge() {
        static const int kEdges[] = {0,    -2,   15,   16,   17,      18,      8191, 8192,
                                     8193, 4050, 4052, 4320, INT_MAX, INT_MIN, 33,   7680};
        return kEdges[s_.U8() % 16];
    }

    // Padding, small or by the cache line, or a stride to be refused or
    // whose rows no buffer can hold.
    int Stride(std::int64_t row) {
        const std::uint8_t sel = s_.U8();
        std::int64_t st;
        if (sel < 128) {
            st = row + sel % 8;
        } else if (sel < 160) {
            st = row + 64 * (sel % 8);
        } else {
            const std::int64_t special[] = {row - 1, 0, -row, INT_MIN, INT_MAX, 1 << 30,
                                            row * 2 + 1, 1};
            st = special[sel % 8];
        }
        return static_cast<int>(
            std::max<std::int64_t>(INT_MIN, std::min<std::int64_t>(INT_MAX, st)));
    }

    unsigned char* Own(std::vector<std::unique_ptr<GuardedBuffer>>& own, std::int64_t bytes, int k,
                       bool before) {
        if (bytes > kMaxHonestBytes) {
            return reinterpret_cast<unsigned char*>(std::numeric_limits<std::uintptr_t>::max() -
                                                    4095);
        }
        auto b = std::make_unique<GuardedBuffer>(static_cast<size_t>(bytes > 0 ? bytes : 0), before);
        if (!output_ && bytes > 0) {
            // Large planes stay zero pages: only what is sampled is touched.
            if (bytes <= (1 << 20)) {
                dewarping_test::FillPattern(b->data(), b->size(), 13u + static_cast<unsigned>(k));
            }
            dewarping_test::MakeReadOnly(*b);
        }
        own.push_back(std::move(b));
        return own.back()->data();
    }

    Script& s_;
    bool output_;
};

// One SetInputFrame or SetOutputFrame call. On success the side's memory is
// the frame's; a success for a frame that shares a byte with the other side
// traps.
void CallFrameSetter(CDewarping& dw, Script& s, bool output,
                     std::vector<std::unique_ptr<GuardedBuffer>>& own, SideRanges sides[2],
                     long long& outputPixels) {
    SideRanges& mine = sides[output ? 1 : 0];
    const SideRanges& other = sides[output ? 0 : 1];
    FrameCall call(s, output);
    const tagFrame f = call.Read(own, other);
    const bool null = s.U8() == 254;
    const DewarpResult r = output ? dw.SetOutputFrame(null ? nullptr : &f)
                                  : dw.SetInputFrame(null ? nullptr : &f);
    Check(r);
    if (r != RESULT_SUCCESS) return;
    const FrameShape shape = ShapeOf(f, output);
    if (!shape.valid) __builtin_trap();
    SideRanges accepted;
    for (int k = 0; k < shape.planes; ++k) {
        if (f.planes[k] == nullptr || ClaimedBytes(shape, k, f.strides[k]) < 0) __builtin_trap();
        accepted.planes[k] = RangeOf(f, shape, k);
        if (accepted.planes[k].end < accepted.planes[k].first) __builtin_trap();  // wrapped
        if (other.Overlaps(accepted.planes[k])) __builtin_trap();
    }
    mine = accepted;
    if (output) outputPixels = 1LL * f.width * f.height;
}

// Execution time grows with the pixels rendered: past either budget a script
// renders no more (the other calls go on).
constexpr int kMaxUpdates = 12;
constexpr long long kMaxRenderedPixels = 3LL * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    Script s(data, size);
    Frames frames;  // declared first: outlives the engine
    std::vector<std::unique_ptr<GuardedBuffer>> planes;  // the frame setters' planes, likewise
    SideRanges sides[2];  // the memory the engine holds: input, output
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
                // A refused tagBuffer forgets its side.
                TrackBuffer(sides[0], r == RESULT_SUCCESS ? b : tagBuffer{});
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
                TrackBuffer(sides[1], r == RESULT_SUCCESS ? b : tagBuffer{});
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
            case kSetLens: {
                // Mostly a plausible lens about the input's centre, else any
                // values at all.
                tagLens lens{};
                lens.projection = s.Pick(8);
                if (s.U8() < 200) {
                    lens.centerX = input.width / 2.0 + (s.U8() - 128);
                    lens.centerY = input.height / 2.0 + (s.U8() - 128);
                    lens.radius = input.height * (0.2 + s.U8() / 255.0);
                    lens.fieldOfView = 120 + s.U8();
                    lens.pixelFactor = s.U8() < 200 ? 1.0 : 0.5 + s.U8() / 64.0;
                    for (double& k : lens.k) k = (s.U8() - 128) * 1e-3;
                    lens.tablePoints = s.Pick(LENS_TABLE_MAX_POINTS + 2);
                    const double step = 1 + s.U8() / 16.0;
                    for (int i = 0; i < LENS_TABLE_MAX_POINTS; ++i) {
                        lens.table[i] = {(i + 1) * step, (i + 1) * (1 + s.U8() / 255.0)};
                    }
                } else {
                    lens.centerX = s.Double();
                    lens.centerY = s.Double();
                    lens.radius = s.Double();
                    lens.fieldOfView = s.Double();
                    lens.pixelFactor = s.Double();
                    for (double& k : lens.k) k = s.Double();
                    lens.tablePoints = s.SmallInt();
                    for (int i = 0; i < 4; ++i) lens.table[i] = {s.Double(), s.Double()};
                }
                Check(dw.SetLens(s.U8() == 255 ? nullptr : &lens));
                break;
            }
            case kGetLens: {
                tagLens lens{};
                Check(dw.GetLens(s.U8() == 255 ? nullptr : &lens));
                break;
            }
            case kClearLens:
                Check(dw.ClearLens());
                break;
            case kSetMountCorrection: {
                if (s.U8() < 200) {
                    const double tilt = (s.U8() - 128) / 1.4;
                    Check(dw.SetMountCorrection(tilt, (s.U8() - 128) / 1.4));
                } else {
                    const double tilt = s.Double();
                    Check(dw.SetMountCorrection(tilt, s.Double()));
                }
                break;
            }
            case kFindImageCircle: {
                const int w = 16 + 2 * s.U8(), h = 16 + 2 * s.U8();
                const bool rgb = s.U8() & 1;
                GuardedBuffer& f = frames.Get(true, w, h, rgb ? 3 : 1, s.U8() & 1);
                tagFrame frame{};
                frame.width = w;
                frame.height = h;
                frame.format = rgb ? PIXEL_FORMAT_RGB24 : PIXEL_FORMAT_GRAY8;
                frame.planes[0] = f.data();
                frame.strides[0] = w * (rgb ? 3 : 1);
                tagLens lens{};
                double confidence = 0;
                const DewarpResult r = dw.FindImageCircle(&frame, &lens, &confidence);
                Check(r);
                if (r == RESULT_SUCCESS && !(confidence >= 0 && confidence <= 1)) __builtin_trap();
                break;
            }
            case kLifecycle:
                switch (s.Pick(4)) {
                    case 0:
                        dw.Release();
                        sides[0].Clear();
                        sides[1].Clear();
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
                        sides[0].Clear();
                        sides[1].Clear();
                        break;
                }
                break;
            case kSetInputFrame:
            case kSetOutputFrame:
                CallFrameSetter(dw, s, op == kSetOutputFrame, planes, sides, outputPixels);
                break;
        }
    }
    return 0;
}
