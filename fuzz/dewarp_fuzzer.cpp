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
// Beyond the members one by one:
//   - FindImageCircle reads such a frame record (any format, sizes up to
//     526 x 526, strides from the script), mostly with a bright disc drawn
//     in its first plane; it may change only the centre, radius and
//     confidence, and only on success.
//   - SetLens reads a lens record (ReadLens): table lenses of 2 .. 64
//     samples or hostile counts, now and then one value made NaN, infinite
//     or huge; an accepted lens reads back bit for bit.
//   - LensFromOnvif reads 0 .. 70 points (or a hostile count) into a guarded
//     array of exactly that many; a lens it gives is one SetLens takes.
//   - SetThreadLimit takes any value; GetThreadLimit reports the accepted one.
//   - CInterface: one dewarp_* call (a second byte picks it) on a handle and
//     the same member on a C++ twin: same codes, values and output bytes.
//   - Threads: two or three sub-scripts (a length byte each), every one on
//     an object, frames and thread of its own, all at once; each must give
//     the codes and bytes it gives when run alone afterwards.
// fuzz/make_corpus.py writes seed scripts in this format.
//
// Only the public headers are used; tagBuffer frames are cached across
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
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "dewarping.h"
#include "dewarping_c.h"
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
    // The next n bytes (fewer at the end) as a script of their own.
    Script Take(size_t n) {
        const size_t k = std::min(n, size_ - std::min(pos_, size_));
        Script sub(data_ + std::min(pos_, size_), k);
        pos_ += k;
        return sub;
    }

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
    kLensFromOnvif,
    kThreadLimit,
    kCInterface,
    kThreads,
    kLayoutQueries,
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

    // Draws a bright disc over the noise of an input frame's first plane (the
    // luma, or every channel of a packed frame), so that a circle search has
    // one to find. Centre as fractions of the width and height, radius of the
    // smaller side.
    void PaintDisc(double centerX, double centerY, double radius) {
        disc_ = true;
        discX_ = centerX;
        discY_ = centerY;
        discR_ = radius;
    }
    bool GuardBefore() const { return before_; }

    // big: sizes up to 526 x 526 instead of 135 x 115.
    tagFrame Read(std::vector<std::unique_ptr<GuardedBuffer>>& own, const SideRanges& other,
                  bool big = false) {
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
            f.width = big ? 16 + 2 * s_.U8() : 16 + s_.U8() % 120;
            f.height = big ? 16 + 2 * s_.U8() : 16 + s_.U8() % 100;
            if (size < 180) {  // mostly even, as subsampled chroma needs
                f.width &= ~1;
                f.height &= ~1;
            }
        } else {
            f.width = Edge();
            f.height = Edge();
        }
        const bool before = s_.U8() & 1;
        before_ = before;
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
            paint_ = {f.width, static_cast<int>(shape.rows[k]), f.strides[k],
                      f.width > 0 ? static_cast<int>(shape.rowBytes[k] / f.width) : 0};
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
                if (disc_ && k == 0) Paint(b->data());
            }
            dewarping_test::MakeReadOnly(*b);
        }
        own.push_back(std::move(b));
        return own.back()->data();
    }

    void Paint(std::uint8_t* p) const {
        const double cx = discX_ * paint_.width, cy = discY_ * paint_.rows;
        const double r = discR_ * std::min(paint_.width, paint_.rows);
        for (int y = 0; y < paint_.rows; ++y) {
            std::uint8_t* row = p + static_cast<size_t>(y) * static_cast<size_t>(paint_.stride);
            for (int x = 0; x < paint_.width; ++x) {
                const double dx = x - cx, dy = y - cy;
                const bool inside = dx * dx + dy * dy <= r * r;
                for (int c = 0; c < paint_.bpp; ++c) {
                    std::uint8_t& v = row[x * paint_.bpp + c];
                    v = static_cast<std::uint8_t>(inside ? 150 + (v & 63) : v & 31);
                }
            }
        }
    }

    struct PaintShape {
        int width = 0, rows = 0, stride = 0, bpp = 0;
    };

    Script& s_;
    bool output_;
    bool before_ = false;
    bool disc_ = false;
    double discX_ = 0, discY_ = 0, discR_ = 0;
    PaintShape paint_;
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

// ---- Lenses ------------------------------------------------------------
//
// A lens record read from the script: mostly a plausible lens about the
// input's centre (a table of 2 .. 64 samples that reaches the field's edge,
// or a hostile count), sometimes with one value spoiled, else any values.

double SpecialDouble(Script& s) {
    static const double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      1e308,
                                      -1e308,
                                      0.0,
                                      -0.0,
                                      4.9e-324};
    const std::uint8_t sel = s.U8();
    return sel < 128 ? kSpecial[sel % 8] : s.Double();
}

int HostileCount(Script& s) {
    static const int kCounts[] = {0, 1, -1, 65, INT_MIN, INT_MAX, 1000, -64};
    return kCounts[s.U8() % 8];
}

// Strictly increasing samples from near the origin to `last` degrees; a seed
// byte draws the radius steps.
void FillTable(Script& s, tagLensPoint* table, int n, double last) {
    std::uint32_t state = 0x9e3779b9u * (1u + s.U8());
    double radius = 0;
    for (int i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        radius += 0.05 + (state >> 24) / 128.0;
        table[i] = {last * (i + 1) / n, radius};
    }
}

tagLens ReadLens(Script& s, dewarping_test::FrameSize input) {
    tagLens lens{};
    const std::uint8_t projection = s.U8();
    lens.projection = projection < 128 ? projection % 8 : LENS_PROJECTION_TABLE;
    if (s.U8() < 200) {
        lens.centerX = input.width / 2.0 + (s.U8() - 128);
        lens.centerY = input.height / 2.0 + (s.U8() - 128);
        lens.radius = input.height * (0.2 + s.U8() / 255.0);
        lens.fieldOfView = 120 + s.U8();
        lens.pixelFactor = s.U8() < 200 ? 1.0 : 0.5 + s.U8() / 64.0;
        for (double& k : lens.k) k = (s.U8() - 128) * 1e-3;
        const std::uint8_t count = s.U8();
        lens.tablePoints = count < 224 ? 2 + count % (LENS_TABLE_MAX_POINTS - 1) : HostileCount(s);
        const int n = std::max(2, std::min(lens.tablePoints, LENS_TABLE_MAX_POINTS));
        // The last sample at, short of or past half the field.
        const double last = lens.fieldOfView / 2 + (s.U8() - 64) / 16.0;
        FillTable(s, lens.table, n, last);
        const std::uint8_t spoil = s.U8();
        if (spoil >= 200) {  // one value of the record made hostile
            const int i = s.Pick(LENS_TABLE_MAX_POINTS);
            const double v = SpecialDouble(s);
            switch (spoil % 6) {
                case 0:
                    lens.table[i].angle = v;
                    break;
                case 1:
                    lens.table[i].radius = v;
                    break;
                case 2:
                    lens.table[i] = lens.table[i > 0 ? i - 1 : 1];
                    break;  // repeated
                case 3:
                    lens.radius = v;
                    break;
                case 4:
                    lens.fieldOfView = v;
                    break;
                default:
                    lens.k[i % 4] = v;
                    break;
            }
        }
    } else {
        lens.centerX = s.Double();
        lens.centerY = s.Double();
        lens.radius = s.Double();
        lens.fieldOfView = s.Double();
        lens.pixelFactor = s.Double();
        for (double& k : lens.k) k = s.Double();
        lens.tablePoints = s.U8() < 200 ? s.Pick(LENS_TABLE_MAX_POINTS + 1) : HostileCount(s);
        const int raw = s.Pick(LENS_TABLE_MAX_POINTS + 1);
        for (int i = 0; i < raw; ++i) lens.table[i] = {s.Double(), s.Double()};
    }
    return lens;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameLens(const tagLens& a, const tagLens& b) {
    bool same = a.projection == b.projection && a.tablePoints == b.tablePoints &&
                SameBits(a.centerX, b.centerX) && SameBits(a.centerY, b.centerY) &&
                SameBits(a.radius, b.radius) && SameBits(a.fieldOfView, b.fieldOfView) &&
                SameBits(a.pixelFactor, b.pixelFactor);
    for (int i = 0; i < 4; ++i) same = same && SameBits(a.k[i], b.k[i]);
    for (int i = 0; i < LENS_TABLE_MAX_POINTS; ++i) {
        same = same && SameBits(a.table[i].angle, b.table[i].angle) &&
               SameBits(a.table[i].radius, b.table[i].radius);
    }
    return same;
}

dewarp_lens_record ToC(const tagLens& l) {
    dewarp_lens_record c{};
    c.projection = l.projection;
    c.center_x = l.centerX;
    c.center_y = l.centerY;
    c.radius = l.radius;
    c.field_of_view = l.fieldOfView;
    c.pixel_factor = l.pixelFactor;
    for (int i = 0; i < 4; ++i) c.k[i] = l.k[i];
    c.table_points = l.tablePoints;
    for (int i = 0; i < LENS_TABLE_MAX_POINTS; ++i)
        c.table[i] = {l.table[i].angle, l.table[i].radius};
    return c;
}

tagLens ToCpp(const dewarp_lens_record& c) {
    tagLens l{};
    l.projection = c.projection;
    l.centerX = c.center_x;
    l.centerY = c.center_y;
    l.radius = c.radius;
    l.fieldOfView = c.field_of_view;
    l.pixelFactor = c.pixel_factor;
    for (int i = 0; i < 4; ++i) l.k[i] = c.k[i];
    l.tablePoints = c.table_points;
    for (int i = 0; i < LENS_TABLE_MAX_POINTS; ++i)
        l.table[i] = {c.table[i].angle, c.table[i].radius};
    return l;
}

dewarp_frame ToC(const tagFrame& f) {
    dewarp_frame c{};
    c.width = f.width;
    c.height = f.height;
    c.format = f.format;
    for (int k = 0; k < 3; ++k) {
        c.planes[k] = f.planes[k];
        c.strides[k] = f.strides[k];
    }
    c.matrix = f.matrix;
    c.range = f.range;
    return c;
}

// An ONVIF lens description: 0 .. 70 points (or a hostile count), plausible
// curves or any values, in a guarded array of exactly the points the count
// claims (70 at most), so a read past them faults.
struct OnvifCall {
    double offsetX = 0, offsetY = 0, xFactor = 1;
    int count = 0;
    int width = 0, height = 0;
    std::unique_ptr<GuardedBuffer> points;  // tagLensPoint[min(count, 70)]
    bool nullPoints = false, nullLens = false;

    const tagLensPoint* Points() const {
        return nullPoints ? nullptr : reinterpret_cast<const tagLensPoint*>(points->data());
    }
};

constexpr int kMaxOnvifPoints = 70;

OnvifCall ReadOnvif(Script& s, dewarping_test::FrameSize input) {
    OnvifCall c;
    const bool plausible = s.U8() < 200;
    c.offsetX = plausible ? (s.U8() - 128) / 512.0 : s.Double();
    c.offsetY = plausible ? (s.U8() - 128) / 512.0 : s.Double();
    const std::uint8_t count = s.U8();
    c.count = count < 230 ? count % (kMaxOnvifPoints + 1) : HostileCount(s);
    const int n = std::max(0, std::min(c.count, kMaxOnvifPoints));
    c.points =
        std::make_unique<GuardedBuffer>(sizeof(tagLensPoint) * static_cast<size_t>(n), s.U8() & 1);
    auto* p = reinterpret_cast<tagLensPoint*>(c.points->data());
    if (plausible) {
        const double lastAngle = 60 + s.U8() / 4.0;
        FillTable(s, p, n, lastAngle);
        // The edge's radius 0.5 .. 1.5 normalised units.
        const double scale = (0.5 + s.U8() / 255.0) / (n > 0 ? p[n - 1].radius : 1);
        for (int i = 0; i < n; ++i) p[i].radius *= scale;
        if (n > 0 && s.U8() >= 200) {
            const int i = s.Pick(n);
            const bool angle = s.U8() & 1;
            const double v = SpecialDouble(s);
            (angle ? p[i].angle : p[i].radius) = v;
        }
    } else {
        for (int i = 0; i < n; ++i) p[i] = {s.Double(), s.Double()};
    }
    const std::uint8_t size = s.U8();
    if (size < 200) {
        c.width = input.width > 0 ? input.width : 640;
        c.height = input.height > 0 ? input.height : 480;
    } else {
        static const int kSides[] = {0, -1, 1, 16, 8192, INT_MAX, INT_MIN, 1 << 20};
        c.width = kSides[s.U8() % 8];
        c.height = kSides[s.U8() % 8];
    }
    const bool square = s.U8() < 200;
    c.xFactor =
        square ? (c.height != 0 ? static_cast<double>(c.width) / c.height : 1.0) : SpecialDouble(s);
    const std::uint8_t null = s.U8();
    c.nullPoints = null == 255;
    c.nullLens = null == 254;
    return c;
}

// Calls LensFromOnvif; a lens it gives must be one SetLens takes (on a
// scratch object, so the script's own state is left as it is).
DewarpResult CallOnvif(const CDewarping& dw, const OnvifCall& c, tagLens& lens) {
    GuardedBuffer out(sizeof(tagLens));
    auto* l = reinterpret_cast<tagLens*>(out.data());
    const DewarpResult r = dw.LensFromOnvif(c.offsetX, c.offsetY, c.Points(), c.count, c.xFactor,
                                            c.width, c.height, c.nullLens ? nullptr : l);
    Check(r);
    if (r != RESULT_SUCCESS) return r;
    if (c.nullLens || c.nullPoints || c.count < 1 || c.count > LENS_TABLE_MAX_POINTS) {
        __builtin_trap();
    }
    if (l->projection != LENS_PROJECTION_TABLE) __builtin_trap();
    CDewarping scratch;
    scratch.Initialize();
    const DewarpResult set = scratch.SetLens(l);
    if (set != RESULT_SUCCESS && set != RESULT_NOT_INITIALIZED) __builtin_trap();
    lens = *l;
    return r;
}

// SetThreadLimit with any value: negative ones refused, an accepted one is
// what GetThreadLimit then reports, a refused one changes nothing.
void CallThreadLimit(CDewarping& dw, Script& s) {
    static const int kValues[] = {0, 1, 2, 3, 4, 31, 32, 33, 1000, INT_MAX, -1, INT_MIN};
    const std::uint8_t sel = s.U8();
    const int threads = sel < 200 ? kValues[sel % 12] : s.SmallInt();
    int before = -99;
    const DewarpResult got = dw.GetThreadLimit(before);
    Check(got);
    const DewarpResult r = dw.SetThreadLimit(threads);
    Check(r);
    if (threads < 0 && r == RESULT_SUCCESS) __builtin_trap();
    int after = -77;
    const DewarpResult again = dw.GetThreadLimit(after);
    Check(again);
    if (again != RESULT_SUCCESS) return;
    if (r == RESULT_SUCCESS && after != threads) __builtin_trap();
    if (r != RESULT_SUCCESS && got == RESULT_SUCCESS && after != before) __builtin_trap();
}

// FindImageCircle on a frame of any format, size and strides from the
// script, mostly with a disc drawn in it. It writes only the centre, the
// radius and the confidence.
struct CircleCall {
    tagFrame frame{};
    bool nullFrame = false, nullLens = false, nullConfidence = false;
};

// The frame's planes are its own: a plane placed inside another buffer
// would claim bytes past that buffer's end (the setters refuse such a frame
// as an overlap; the search has nothing to refuse it for).
CircleCall ReadCircle(Script& s, std::vector<std::unique_ptr<GuardedBuffer>>& own) {
    CircleCall c;
    FrameCall call(s, false);
    const std::uint8_t disc = s.U8();
    if (disc < 200) {
        const double fx = 0.3 + s.U8() / 640.0, fy = 0.3 + s.U8() / 640.0;
        call.PaintDisc(fx, fy, 0.1 + s.U8() / 600.0);
    }
    c.frame = call.Read(own, SideRanges{}, true);
    const std::uint8_t null = s.U8();
    c.nullFrame = null == 255;
    c.nullLens = null == 254;
    c.nullConfidence = null >= 200;
    return c;
}

void CheckCircle(DewarpResult r, const tagLens& before, const tagLens& after, double confidence,
                 bool confidenceAsked) {
    Check(r);
    tagLens expect = before;
    if (r == RESULT_SUCCESS) {
        if (confidenceAsked && !(confidence >= 0 && confidence <= 1)) __builtin_trap();
        if (!std::isfinite(after.centerX) || !std::isfinite(after.centerY) || !(after.radius > 0) ||
            !std::isfinite(after.radius)) {
            __builtin_trap();
        }
        expect.centerX = after.centerX;
        expect.centerY = after.centerY;
        expect.radius = after.radius;
    }
    if (!SameLens(expect, after)) __builtin_trap();
}

DewarpResult CallCircle(const CDewarping& dw, const CircleCall& c, tagLens& found) {
    GuardedBuffer out(sizeof(tagLens), true);
    auto* l = reinterpret_cast<tagLens*>(out.data());
    *l = {};
    l->projection = 5;
    l->fieldOfView = 190;
    l->tablePoints = 7;
    l->table[3] = {1.5, 2.5};
    const tagLens before = *l;
    double confidence = -5;
    const DewarpResult r =
        dw.FindImageCircle(c.nullFrame ? nullptr : &c.frame, c.nullLens ? nullptr : l,
                           c.nullConfidence ? nullptr : &confidence);
    CheckCircle(r, before, *l, confidence, !c.nullConfidence);
    if (r == RESULT_SUCCESS && (c.nullFrame || c.nullLens)) __builtin_trap();
    found = *l;
    return r;
}

// ---- The C interface, mirrored -------------------------------------------
//
// A dewarp_handle and a CDewarping driven alike: every call goes to both,
// which must answer the same code, report the same values and, after Update,
// have written the same output bytes. Both share the read-only input planes;
// each has output planes of its own, of one shape.

bool SameText(const char* a, const char* b) {
    CheckText(a);
    CheckText(b);
    return (a == nullptr) == (b == nullptr) && (a == nullptr || std::strcmp(a, b) == 0);
}

void Same(DewarpResult c, DewarpResult cpp) {
    Check(c);
    Check(cpp);
    if (c != cpp) __builtin_trap();
}

struct Mirror {
    dewarp_handle* handle = dewarp_create();  // null when memory ran out
    CDewarping cpp;
    SideRanges inputs;        // the shared input planes, once accepted
    ByteRange outputs[2][3];  // accepted output planes: C++'s, C's
    long long outputPixels = 0;
    dewarping_test::FrameSize input{0, 0};
    bool released = false;

    Mirror() { cpp.Initialize(); }
    ~Mirror() { dewarp_destroy(handle); }
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;

    void ForgetOutputs() {
        for (auto& side : outputs) {
            for (ByteRange& r : side) r = {};
        }
        outputPixels = 0;
    }
};

// A guarded copy of an output plane buffer of `own` (one made since index
// `from`) for the C side, or the same pointer for any other plane (null,
// unreachable, inside the input): both sides then get the same answer.
unsigned char* CloneOutputPlane(std::vector<std::unique_ptr<GuardedBuffer>>& own, size_t from,
                                unsigned char* plane, bool before) {
    for (size_t i = from; i < own.size(); ++i) {
        if (own[i]->data() == plane) {
            own.push_back(std::make_unique<GuardedBuffer>(own[i]->size(), before));
            return own.back()->data();
        }
    }
    return plane;
}

enum MirrorCall {
    kMirrorPosition,
    kMirrorView,
    kMirrorQuality,
    kMirrorThreads,
    kMirrorSetLens,
    kMirrorGetLens,
    kMirrorClearLens,
    kMirrorMount,
    kMirrorInputFrame,
    kMirrorOutputFrame,
    kMirrorBuffers,
    kMirrorUpdate,
    kMirrorSetPtz,
    kMirrorGetPtz,
    kMirrorPresets,
    kMirrorZoomLimits,
    kMirrorQueries,
    kMirrorNulls,
    kMirrorLifecycle,
    kMirrorTexts,
    kMirrorCamera,
    kMirrorOnvif,
    kMirrorCircle,
    kMirrorCalls
};

void CallMirror(Mirror& m, Script& s, Frames& frames,
                std::vector<std::unique_ptr<GuardedBuffer>>& own, int& updates,
                long long& rendered) {
    dewarp_handle* h = m.handle;
    CDewarping& dw = m.cpp;
    switch (s.Pick(kMirrorCalls)) {
        case kMirrorPosition: {
            const int v = s.SmallInt() % 5;
            Same(dewarp_set_camera_position(h, v), dw.SetCameraPosition(static_cast<ePosition>(v)));
            break;
        }
        case kMirrorView: {
            const int v = s.SmallInt() % 12;
            Same(dewarp_set_view_type(h, v), dw.SetViewType(static_cast<eView>(v)));
            dewarp_view cv = -5;
            eView pv = static_cast<eView>(-5);
            Same(dewarp_get_view_type(h, &cv), dw.GetViewType(pv));
            if (cv != static_cast<int>(pv)) __builtin_trap();
            break;
        }
        case kMirrorQuality: {
            const int v = s.SmallInt();
            Same(dewarp_set_view_quality(h, v), dw.SetViewQuality(v));
            break;
        }
        case kMirrorThreads: {
            const int v = s.U8() < 200 ? s.Pick(6) : s.SmallInt();
            Same(dewarp_set_thread_limit(h, v), dw.SetThreadLimit(v));
            int c = -3, cpp = -3;
            Same(dewarp_get_thread_limit(h, &c), dw.GetThreadLimit(cpp));
            if (c != cpp) __builtin_trap();
            break;
        }
        case kMirrorSetLens: {
            const tagLens lens = ReadLens(s, m.input);
            const dewarp_lens_record c = ToC(lens);
            const bool null = s.U8() == 255;
            Same(dewarp_set_lens(h, null ? nullptr : &c), dw.SetLens(null ? nullptr : &lens));
            break;
        }
        case kMirrorGetLens: {
            dewarp_lens_record c{};
            tagLens cpp{};
            const bool null = s.U8() == 255;
            const DewarpResult r = dw.GetLens(null ? nullptr : &cpp);
            Same(dewarp_get_lens(h, null ? nullptr : &c), r);
            if (r == RESULT_SUCCESS && !SameLens(ToCpp(c), cpp)) __builtin_trap();
            break;
        }
        case kMirrorClearLens:
            Same(dewarp_clear_lens(h), dw.ClearLens());
            break;
        case kMirrorMount: {
            const double tilt = s.U8() < 200 ? (s.U8() - 128) / 1.4 : s.Double();
            const double roll = s.U8() < 200 ? (s.U8() - 128) / 1.4 : s.Double();
            Same(dewarp_set_mount_correction(h, tilt, roll), dw.SetMountCorrection(tilt, roll));
            break;
        }
        case kMirrorInputFrame: {
            FrameCall call(s, false);
            const tagFrame f = call.Read(own, SideRanges{});
            const dewarp_frame c = ToC(f);
            const bool null = s.U8() == 254;
            const DewarpResult r = dw.SetInputFrame(null ? nullptr : &f);
            Same(dewarp_set_input_frame(h, null ? nullptr : &c), r);
            if (r == RESULT_SUCCESS) {
                const FrameShape shape = ShapeOf(f, false);
                m.inputs.Clear();
                for (int k = 0; k < shape.planes; ++k) m.inputs.planes[k] = RangeOf(f, shape, k);
                m.input = {f.width, f.height};
            }
            break;
        }
        case kMirrorOutputFrame: {
            FrameCall call(s, true);
            const size_t from = own.size();
            const tagFrame f = call.Read(own, m.inputs);
            tagFrame cf = f;
            for (int k = 0; k < 3; ++k) {
                cf.planes[k] = CloneOutputPlane(own, from, f.planes[k], call.GuardBefore());
            }
            const dewarp_frame c = ToC(cf);
            const bool null = s.U8() == 254;
            const DewarpResult r = dw.SetOutputFrame(null ? nullptr : &f);
            Same(dewarp_set_output_frame(h, null ? nullptr : &c), r);
            if (r == RESULT_SUCCESS) {
                const FrameShape shape = ShapeOf(f, true);
                m.ForgetOutputs();
                for (int k = 0; k < shape.planes; ++k) {
                    m.outputs[0][k] = RangeOf(f, shape, k);
                    m.outputs[1][k] = RangeOf(cf, shape, k);
                }
                m.outputPixels = 1LL * f.width * f.height;
            }
            break;
        }
        case kMirrorBuffers: {
            // The tagBuffer setters: a cached input frame, and an output of
            // its own for each side.
            const auto in = s.InputSize();
            const int inBpp = s.Bpp();
            const auto out = s.OutputSize(in);
            const int outBpp = s.Bpp();
            GuardedBuffer& input = frames.Get(true, in.width, in.height, inBpp, false);
            const tagBuffer ib{input.data(), in.width, in.height, inBpp};
            const dewarp_buffer cib{input.data(), in.width, in.height, inBpp};
            const DewarpResult ri = dw.SetInputParams(&ib);
            Same(dewarp_set_input_params(h, &cib), ri);
            if (ri == RESULT_SUCCESS) {
                TrackBuffer(m.inputs, ib);
                m.input = in;
            }
            const bool plausible = out.width > 0 && out.height > 0 && out.width <= 4096 &&
                                   out.height <= 4096 && outBpp >= 1 && outBpp <= 4;
            const size_t bytes = plausible ? FrameBytes(out.width, out.height, outBpp) : 0;
            unsigned char* planes[2];
            for (unsigned char*& p : planes) {
                own.push_back(std::make_unique<GuardedBuffer>(bytes));
                p = own.back()->data();
            }
            const tagBuffer ob{planes[0], out.width, out.height, outBpp};
            const dewarp_buffer cob{planes[1], out.width, out.height, outBpp};
            const DewarpResult ro = dw.SetOutputParams(&ob);
            Same(dewarp_set_output_params(h, &cob), ro);
            if (ro == RESULT_SUCCESS) {
                m.ForgetOutputs();
                m.outputs[0][0] = {reinterpret_cast<std::uintptr_t>(planes[0]),
                                   reinterpret_cast<std::uintptr_t>(planes[0]) + bytes};
                m.outputs[1][0] = {reinterpret_cast<std::uintptr_t>(planes[1]),
                                   reinterpret_cast<std::uintptr_t>(planes[1]) + bytes};
                m.outputPixels = 1LL * out.width * out.height;
            }
            break;
        }
        case kMirrorUpdate: {
            if (updates >= kMaxUpdates || rendered + 2 * m.outputPixels > kMaxRenderedPixels) break;
            ++updates;
            rendered += 2 * m.outputPixels;
            const DewarpResult r = dw.Update();
            Same(dewarp_update(h), r);
            if (r != RESULT_SUCCESS) break;
            for (int k = 0; k < 3; ++k) {
                const ByteRange& a = m.outputs[0][k];
                const ByteRange& b = m.outputs[1][k];
                if (a.end - a.first != b.end - b.first) __builtin_trap();
                if (a.end > a.first &&
                    std::memcmp(reinterpret_cast<const void*>(a.first),
                                reinterpret_cast<const void*>(b.first), a.end - a.first) != 0) {
                    __builtin_trap();
                }
            }
            break;
        }
        case kMirrorSetPtz: {
            const int view = s.SmallInt() % 10;
            const int index = s.SmallInt();
            tagPTZ_VALUE v{s.Double(), s.Double(), s.Double(), static_cast<int>(s.U32()), 3};
            dewarp_ptz c{v.pan, v.tilt, v.zoom, v.reserved1, v.reserved2};
            const bool null = s.U8() == 255;
            Same(dewarp_set_ptz_position(h, view, index, null ? nullptr : &c),
                 dw.SetPtzPosition(static_cast<eView>(view), index, null ? nullptr : &v));
            if (!SameBits(c.pan, v.pan) || !SameBits(c.tilt, v.tilt) || !SameBits(c.zoom, v.zoom) ||
                c.reserved1 != v.reserved1 || c.reserved2 != v.reserved2) {
                __builtin_trap();
            }
            break;
        }
        case kMirrorGetPtz: {
            const int view = s.SmallInt() % 10;
            const int index = s.SmallInt();
            tagPTZ_VALUE v{};
            dewarp_ptz c{};
            const bool null = s.U8() == 255;
            const DewarpResult r =
                dw.GetPtzPosition(static_cast<eView>(view), index, null ? nullptr : &v);
            Same(dewarp_get_ptz_position(h, view, index, null ? nullptr : &c), r);
            if (r == RESULT_SUCCESS && (!SameBits(c.pan, v.pan) || !SameBits(c.tilt, v.tilt) ||
                                        !SameBits(c.zoom, v.zoom))) {
                __builtin_trap();
            }
            break;
        }
        case kMirrorPresets: {
            const int view = s.SmallInt() % 10;
            tagPTZ_VALUE v[DEWARP_PRESET_RECORDS];
            dewarp_ptz c[DEWARP_PRESET_RECORDS];
            for (int i = 0; i < DEWARP_PRESET_RECORDS; ++i) {
                v[i] = {s.Double(), s.Double(), s.Double(), i, -i};
                c[i] = {v[i].pan, v[i].tilt, v[i].zoom, i, -i};
            }
            Same(dewarp_set_preset(h, view, c), dw.SetPreset(static_cast<eView>(view), v));
            eView pv = VIEW_360;
            dewarp_view cv = DEWARP_VIEW_360;
            const DewarpResult r = dw.GetPreset(pv, v);
            Same(dewarp_get_preset(h, &cv, c), r);
            if (r != RESULT_SUCCESS) break;
            if (cv != static_cast<int>(pv)) __builtin_trap();
            for (int i = 0; i < DEWARP_PRESET_RECORDS; ++i) {
                if (!SameBits(c[i].pan, v[i].pan) || !SameBits(c[i].tilt, v[i].tilt) ||
                    !SameBits(c[i].zoom, v[i].zoom) || c[i].reserved1 != v[i].reserved1 ||
                    c[i].reserved2 != v[i].reserved2) {
                    __builtin_trap();
                }
            }
            break;
        }
        case kMirrorZoomLimits: {
            const auto lo = static_cast<float>(s.Double());
            const auto hi = static_cast<float>(s.Double());
            Same(dewarp_set_zoom_limits(h, lo, hi), dw.SetZoomLimits(lo, hi));
            float clo = 0, chi = 0, plo = 0, phi = 0;
            Same(dewarp_get_zoom_limits(h, &clo, &chi), dw.GetZoomLimits(plo, phi));
            if (std::memcmp(&clo, &plo, sizeof clo) != 0 ||
                std::memcmp(&chi, &phi, sizeof chi) != 0) {
                __builtin_trap();
            }
            break;
        }
        case kMirrorQueries: {
            const int x = s.Scaled(97), y = s.Scaled(61);
            const int index = dw.GetSubViewIndex(x, y);
            CheckIndex(index);
            if (dewarp_get_sub_view_index(h, x, y) != index) __builtin_trap();
            const int sub = s.SmallInt();
            const int capacity = s.Pick(40) - 2;
            float cx[40], cy[40], px[40], py[40];
            int cn = -1, pn = -1;
            const DewarpResult r = dw.GetBorderPoints(sub, capacity, px, py, pn);
            Same(dewarp_get_border_points(h, sub, capacity, cx, cy, &cn), r);
            if (r == RESULT_SUCCESS) {
                if (cn != pn || pn < 0 || pn > 40) __builtin_trap();
                if (std::memcmp(cx, px, sizeof(float) * static_cast<size_t>(pn)) != 0 ||
                    std::memcmp(cy, py, sizeof(float) * static_cast<size_t>(pn)) != 0) {
                    __builtin_trap();
                }
            }
            const int w = s.Scaled(128), hh = s.Scaled(96);
            const int ix = s.Scaled(50), iy = s.Scaled(40);
            const int position = s.SmallInt() % 5;
            const double zoom = s.Double();
            double cpan = 0, ctilt = 0, ppan = 0, ptilt = 0;
            dw.GetPanTiltByInputXY(w, hh, ix, iy, static_cast<ePosition>(position), zoom, ppan,
                                   ptilt);
            Same(dewarp_get_pan_tilt_by_input_xy(h, w, hh, ix, iy, position, zoom, &cpan, &ctilt),
                 RESULT_SUCCESS);
            if (!SameBits(cpan, ppan) || !SameBits(ctilt, ptilt)) __builtin_trap();
            break;
        }
        case kMirrorNulls: {
            // A null handle answers RESULT_NULL_POINTER (the texts null), and
            // so does a null out-parameter on a live handle, changing nothing.
            dewarp_view view = 0;
            float f = 0;
            int n = 0;
            double d = 0;
            dewarp_lens_record lens{};
            dewarp_ptz ptz{};
            const dewarp_result nulls[] = {
                dewarp_initialize(nullptr),
                dewarp_release(nullptr),
                dewarp_set_view_quality(nullptr, 1),
                dewarp_set_camera_position(nullptr, 0),
                dewarp_set_view_type(nullptr, 0),
                dewarp_get_view_type(nullptr, &view),
                dewarp_set_thread_limit(nullptr, 1),
                dewarp_get_thread_limit(nullptr, &n),
                dewarp_set_lens(nullptr, &lens),
                dewarp_get_lens(nullptr, &lens),
                dewarp_clear_lens(nullptr),
                dewarp_set_mount_correction(nullptr, 0, 0),
                dewarp_update(nullptr),
                dewarp_set_ptz_position(nullptr, 0, 0, &ptz),
                dewarp_get_ptz_position(nullptr, 0, 0, &ptz),
                dewarp_get_zoom_limits(nullptr, &f, &f),
                dewarp_get_border_points(nullptr, 0, 0, &f, &f, &n),
                dewarp_get_pan_tilt_by_input_xy(nullptr, 640, 480, 1, 1, 0, 1, &d, &d),
                dewarp_set_input_frame(nullptr, nullptr),
                dewarp_set_output_frame(nullptr, nullptr),
                dewarp_find_image_circle(nullptr, nullptr, &lens, &d),
                dewarp_get_sub_view_index(nullptr, 0, 0) == 100 ? DEWARP_RESULT_NULL_POINTER : 0u,
            };
            for (const dewarp_result r : nulls) {
                if (r != DEWARP_RESULT_NULL_POINTER) __builtin_trap();
            }
            if (dewarp_get_error_string(nullptr, 1) != nullptr) __builtin_trap();
            dewarp_destroy(nullptr);
            const dewarp_result outs[] = {
                dewarp_get_view_type(h, nullptr),
                dewarp_get_thread_limit(h, nullptr),
                dewarp_get_zoom_limits(h, nullptr, &f),
                dewarp_get_zoom_limits(h, &f, nullptr),
                dewarp_get_border_points(h, 0, 4, &f, &f, nullptr),
                dewarp_get_pan_tilt_by_input_xy(h, 640, 480, 1, 1, 0, 1, nullptr, &d),
            };
            for (const dewarp_result r : outs) {
                Check(r);
                if (r != DEWARP_RESULT_NULL_POINTER &&
                    !(m.released && r == RESULT_NOT_INITIALIZED)) {
                    __builtin_trap();
                }
            }
            break;
        }
        case kMirrorLifecycle:
            if (s.U8() & 1) {
                Same(dewarp_release(h), RESULT_SUCCESS);
                dw.Release();
                m.released = true;
                m.inputs.Clear();
                m.ForgetOutputs();
            } else {
                const dewarp_result r = dewarp_initialize(h);
                dw.Initialize();
                eView v;
                const bool engine = dw.GetViewType(v) != RESULT_NOT_INITIALIZED;
                if (r != (engine ? RESULT_SUCCESS : RESULT_NOT_INITIALIZED)) __builtin_trap();
                m.released = !engine;
            }
            break;
        case kMirrorTexts: {
            const DewarpResult code =
                s.U8() < 128 ? static_cast<DewarpResult>(s.SmallInt()) : s.U32();
            if (!SameText(dewarp_get_error_string(h, code), dw.GetErrorString(code)))
                __builtin_trap();
            if (!SameText(dewarp_get_version(h), dw.GetVersion()) ||
                !SameText(dewarp_get_version(nullptr), dw.GetVersion())) {
                __builtin_trap();
            }
            const int lens = s.SmallInt();
            if (!SameText(dewarp_get_view_mode_list(h, lens),
                          dw.GetViewModeList(static_cast<eLensType>(lens)))) {
                __builtin_trap();
            }
            break;
        }
        case kMirrorCamera: {
            const double cx = s.Double(), cy = s.Double();
            Same(dewarp_set_fisheye_camera_parameters(h, cx, cy),
                 dw.SetFishEyeCameraParameters(cx, cy));
            const int w = s.U8() < 200 ? 2560 : s.SmallInt();
            const int hh = s.U8() < 200 ? 2048 : s.SmallInt();
            Same(dewarp_set_camera_max_resolution(h, w, hh), dw.SetCameraMaxResolution(w, hh));
            break;
        }
        case kMirrorOnvif: {
            const OnvifCall c = ReadOnvif(s, m.input);
            tagLens cpp{};
            const DewarpResult r = CallOnvif(dw, c, cpp);
            // The C side reads its own guarded copy of the points.
            const int n = std::max(0, std::min(c.count, kMaxOnvifPoints));
            GuardedBuffer copy(sizeof(dewarp_lens_point) * static_cast<size_t>(n));
            auto* points = reinterpret_cast<dewarp_lens_point*>(copy.data());
            for (int i = 0; i < n; ++i)
                points[i] = {c.Points() ? c.Points()[i].angle : 0,
                             c.Points() ? c.Points()[i].radius : 0};
            dewarp_lens_record lens{};
            const dewarp_result cr = dewarp_lens_from_onvif(
                h, c.offsetX, c.offsetY, c.nullPoints ? nullptr : points, c.count, c.xFactor,
                c.width, c.height, c.nullLens ? nullptr : &lens);
            Same(cr, r);
            if (r == RESULT_SUCCESS && !SameLens(ToCpp(lens), cpp)) __builtin_trap();
            break;
        }
        case kMirrorCircle: {
            const CircleCall c = ReadCircle(s, own);
            tagLens cpp{};
            const DewarpResult r = CallCircle(dw, c, cpp);
            const dewarp_frame frame = ToC(c.frame);
            dewarp_lens_record lens = ToC(cpp);  // the record C++ was handed, as it came back
            double confidence = -5;
            Same(dewarp_find_image_circle(h, c.nullFrame ? nullptr : &frame,
                                          c.nullLens ? nullptr : &lens,
                                          c.nullConfidence ? nullptr : &confidence),
                 r);
            if (r == RESULT_SUCCESS && !SameLens(ToCpp(lens), cpp)) __builtin_trap();
            break;
        }
    }
}

// ---- Several objects on several threads ----------------------------------
//
// Two or three sessions, each a script of its own on an object of its own
// with frames of its own, run at the same time on their own threads; each
// must give the codes and output bytes it gives when run alone afterwards.
// (One object is never used from two threads: the interface forbids it.)

struct SessionRun {
    std::vector<DewarpResult> codes;
    std::vector<std::uint8_t> bytes;
    bool operator==(const SessionRun& o) const { return codes == o.codes && bytes == o.bytes; }
};

constexpr int kSessionUpdates = 4;

SessionRun RunSession(Script s) {
    SessionRun run;
    std::vector<std::unique_ptr<GuardedBuffer>> own;  // outlives the object
    CDewarping dw;
    dw.Initialize();
    SideRanges sides[2];
    dewarping_test::FrameSize input{0, 0};
    int updates = 0;
    auto record = [&run](DewarpResult r) {
        Check(r);
        run.codes.push_back(r);
    };
    while (!s.done()) {
        switch (s.Pick(9)) {
            case 0:
                record(dw.SetCameraPosition(static_cast<ePosition>(s.SmallInt() % 5)));
                break;
            case 1:
                record(dw.SetViewType(static_cast<eView>(s.SmallInt() % 12)));
                break;
            case 2:
                record(dw.SetViewQuality(s.SmallInt()));
                break;
            case 3: {
                static const int kValues[] = {0, 1, 2, 3, 4, 32, INT_MAX, -1};
                record(dw.SetThreadLimit(kValues[s.U8() % 8]));
                break;
            }
            case 4:
            case 5: {
                const bool output = s.U8() & 1;
                FrameCall call(s, output);
                const tagFrame f = call.Read(own, sides[output ? 0 : 1]);
                const DewarpResult r = output ? dw.SetOutputFrame(&f) : dw.SetInputFrame(&f);
                record(r);
                if (r != RESULT_SUCCESS) break;
                const FrameShape shape = ShapeOf(f, output);
                sides[output ? 1 : 0].Clear();
                for (int k = 0; k < shape.planes; ++k) {
                    sides[output ? 1 : 0].planes[k] = RangeOf(f, shape, k);
                }
                if (!output) input = {f.width, f.height};
                break;
            }
            case 6: {
                if (updates >= kSessionUpdates) break;
                ++updates;
                const DewarpResult r = dw.Update();
                record(r);
                if (r != RESULT_SUCCESS) break;
                for (const ByteRange& p : sides[1].planes) {
                    run.bytes.insert(run.bytes.end(),
                                     reinterpret_cast<const std::uint8_t*>(p.first),
                                     reinterpret_cast<const std::uint8_t*>(p.end));
                }
                break;
            }
            case 7: {
                const auto view = static_cast<eView>(s.SmallInt() % 10);
                const int index = s.SmallInt();
                tagPTZ_VALUE v{s.Double(), s.Double(), s.Double(), 0, 0};
                record(dw.SetPtzPosition(view, index, &v));
                break;
            }
            default: {
                const tagLens lens = ReadLens(s, input);
                record(dw.SetLens(&lens));
                break;
            }
        }
    }
    return run;
}

void RunThreads(Script& s) {
    const int n = 2 + s.Pick(2);
    std::vector<Script> scripts;
    for (int i = 0; i < n; ++i) scripts.push_back(s.Take(s.U8()));
    std::vector<SessionRun> together(static_cast<size_t>(n));
    std::vector<std::thread> threads;
    for (int i = 1; i < n; ++i) {
        threads.emplace_back([&, i] {
            together[static_cast<size_t>(i)] = RunSession(scripts[static_cast<size_t>(i)]);
        });
    }
    together[0] = RunSession(scripts[0]);
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < n; ++i) {
        if (!(RunSession(scripts[static_cast<size_t>(i)]) == together[static_cast<size_t>(i)])) {
            __builtin_trap();
        }
    }
}

// SelectView with any pair, then the layout queries on whatever the object
// holds: answers are interface codes, counts within the header's limits,
// records written within the room given, cells inside the output.
void CallLayoutQueries(CDewarping& dw, Script& s, long long outputPixels) {
    if (s.U8() < 128) {
        Check(dw.SelectView(static_cast<ePosition>(s.Pick(6) - 1),
                            static_cast<eView>(s.Pick(12) - 1)));
    }
    const auto view = static_cast<eView>(s.Pick(12) - 1);
    const auto position = static_cast<ePosition>(s.Pick(6) - 1);
    int count = -7;
    DewarpResult r = dw.GetCameraCount(view, position, count);
    Check(r);
    if (r == RESULT_SUCCESS && (count < 0 || count > VIEW_MAX_CAMERAS)) __builtin_trap();
    if (r == RESULT_SUCCESS) {
        // Exactly the records the view has: a write past them faults.
        GuardedBuffer records(sizeof(tagPTZ_VALUE) * static_cast<size_t>(count), s.U8() & 1);
        int n = -7;
        Check(r = dw.GetDefaultCameras(view, position,
                                       reinterpret_cast<tagPTZ_VALUE*>(records.data()), n));
        if (r == RESULT_SUCCESS && n != count) __builtin_trap();
    }
    const int capacity = s.U8() < 230 ? s.Pick(VIEW_MAX_CELLS + 2) : static_cast<int>(s.U32());
    const size_t room = capacity > 0 && capacity <= VIEW_MAX_CELLS + 1 ? size_t(capacity) : 0;
    GuardedBuffer cells(room * sizeof(tagViewCell), s.U8() & 1);
    int cellCount = -7;
    auto* c = room > 0 || s.U8() < 128 ? reinterpret_cast<tagViewCell*>(cells.data()) : nullptr;
    r = dw.GetViewCells(c, static_cast<int>(room), cellCount);
    Check(r);
    if (r == RESULT_SUCCESS) {
        if (cellCount < 1 || cellCount > VIEW_MAX_CELLS) __builtin_trap();
        for (size_t k = 0; k < room && k < static_cast<size_t>(cellCount); ++k) {
            const tagViewCell& cell = c[k];
            const long long area = static_cast<long long>(cell.width) * cell.height;
            if (cell.x < 0 || cell.y < 0 || cell.width < 0 || cell.height < 0 ||
                area > outputPixels || cell.pictureX < cell.x || cell.pictureY < cell.y ||
                cell.pictureX + cell.pictureWidth > cell.x + cell.width ||
                cell.pictureY + cell.pictureHeight > cell.y + cell.height) {
                __builtin_trap();
            }
        }
    }
    tagCameraRanges ranges{};
    const bool nullRanges = s.U8() == 255;
    r = dw.GetCameraRanges(s.SmallInt(), s.Double(), nullRanges ? nullptr : &ranges);
    Check(r);
    if (r == RESULT_SUCCESS &&
        !(std::isfinite(ranges.panRadians) && std::isfinite(ranges.tiltRadians) &&
          std::isfinite(ranges.focalPixels) && ranges.focalPixels > 0)) {
        __builtin_trap();
    }
    if (dw.GetLastErrorDetail() == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    Script s(data, size);
    Frames frames;  // declared first: outlives the engine
    std::vector<std::unique_ptr<GuardedBuffer>> planes;  // the frame setters' planes, likewise
    SideRanges sides[2];  // the memory the engine holds: input, output
    CDewarping dw;
    dw.Initialize();
    std::unique_ptr<Mirror> mirror;  // the C interface and its C++ twin, made on first use
    int threadRuns = 0;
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
                const tagLens lens = ReadLens(s, input);
                const bool null = s.U8() == 255;
                const DewarpResult r = dw.SetLens(null ? nullptr : &lens);
                Check(r);
                if (r == RESULT_SUCCESS) {  // the lens reads back as it was set
                    tagLens back{};
                    if (dw.GetLens(&back) != RESULT_SUCCESS || !SameLens(back, lens)) {
                        __builtin_trap();
                    }
                }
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
                const CircleCall c = ReadCircle(s, planes);
                tagLens found{};
                CallCircle(dw, c, found);
                break;
            }
            case kLensFromOnvif: {
                const OnvifCall c = ReadOnvif(s, input);
                tagLens lens{};
                const bool take = s.U8() < 128;  // as the lens, when there is one
                if (CallOnvif(dw, c, lens) == RESULT_SUCCESS && take) {
                    Check(dw.SetLens(&lens));
                }
                break;
            }
            case kThreadLimit:
                CallThreadLimit(dw, s);
                break;
            case kCInterface:
                if (!mirror) mirror = std::make_unique<Mirror>();
                if (mirror->handle != nullptr) {
                    CallMirror(*mirror, s, frames, planes, updates, rendered);
                }
                break;
            case kThreads:
                if (threadRuns++ < 2) RunThreads(s);
                break;
            case kLayoutQueries:
                CallLayoutQueries(dw, s, outputPixels);
                break;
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
