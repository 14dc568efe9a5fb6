// A host application in miniature for robustness checks: one CDewarping and
// the frames it was handed, every frame placed so that an inaccessible page
// touches its last byte (or, on request, sits right before its first byte).
// Input frames are made read-only after they are filled, so a write into the
// host's input faults just like a read past its end. Uses the public header
// only, so the fuzzer and the soak tool can share it with the tests.
#pragma once

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "dewarping.h"
#include "support/guarded_buffer.h"

namespace dewarping_test {

// Every value a member of the interface may return.
inline bool IsInterfaceCode(DewarpResult r) {
    switch (r) {
        case RESULT_SUCCESS:
        case RESULT_NULL_POINTER:
        case RESULT_INVALID_INPUT:
        case RESULT_INVALID_COLOR_FORMAT:
        case RESULT_INVALID_PARAMETER_TYPE:
        case RESULT_INVALID_IMAGE_RANGE:
        case RESULT_INVALID_CAMERA_POSITION:
        case RESULT_INVALID_VIEW_TYPE:
        case RESULT_INVALID_DISPLAY_INDEX:
        case RESULT_OUT_OF_MEMORY:
        case RESULT_INVALID_LENS:
        case RESULT_CIRCLE_NOT_FOUND:
        case RESULT_FILE_READ_FAIL:
        case RESULT_FILE_WRITE_FAIL:
        case RESULT_NOT_INITIALIZED:
        case RESULT_NOT_CURRENT_VIEW:
            return true;
        default:
            return false;
    }
}

struct FrameSize {
    int width;
    int height;
};

// The accepted input sizes, as a host reads them from the manual.
constexpr FrameSize kInputSizes[] = {
    {320, 240},  {640, 480},  {640, 360},   {720, 480},   {800, 600},   {1024, 768}, {1280, 1024},
    {1280, 960}, {1280, 720}, {1600, 1200}, {1920, 1080}, {2048, 1536}, {2560, 2048}};

// Output sizes that every input of 1024 x 768 or more accepts, and the larger
// ones of the biggest inputs.
constexpr FrameSize kCommonOutputSizes[] = {{320, 120}, {320, 240}, {640, 240}, {640, 480},
                                            {800, 300}, {800, 600}, {960, 480}, {960, 720}};
constexpr FrameSize kLargeOutputSizes[] = {{1024, 384}, {1024, 768},  {1280, 480}, {1280, 960},
                                           {1600, 600}, {1600, 1200}, {1920, 960}, {1920, 1440},
                                           {2048, 768}, {2048, 1536}};

// The number of records a preset of each view exchanges; 0 for views that
// exchange none. The wall view with three rectangles has three cameras.
inline int PresetRecords(int view) {
    switch (view) {
        case VIEW_DOUBLE_PANORAMA:
            return 4;
        case VIEW_QUAD:
            return 4;
        case VIEW_SINGLE_RECTANGLE:
            return 1;
        case VIEW_360_3RECT:
            return 3;
        case VIEW_PANORAMA_2RECT:
            return 2;
        case VIEW_360_8RECT:
            return 8;
        case VIEW_PANORAMA_3RECT:
            return 3;
        default:
            return 0;
    }
}

// Views a mounting position can show (the last two are reached by preset).
inline bool ViewShownAt(int position, int view) {
    const bool wall = position == POSITION_WALL;
    switch (view) {
        case VIEW_360:
        case VIEW_SINGLE_RECTANGLE:
            return true;
        case VIEW_SINGLE_PANORAMA:
        case VIEW_PANORAMA_2RECT:
        case VIEW_PANORAMA_3RECT:
            return wall;
        case VIEW_DOUBLE_PANORAMA:
        case VIEW_QUAD:
        case VIEW_360_3RECT:
        case VIEW_360_8RECT:
            return !wall;
        default:
            return false;
    }
}

// Makes the pages holding a buffer's bytes read-only. The rounding stays
// inside the buffer's own mapping: its data pages start at or before the
// first byte and end at or after the last.
inline void MakeReadOnly(GuardedBuffer& buffer) {
    if (buffer.size() == 0) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(buffer.data()) & ~(page - 1);
    const std::uintptr_t end =
        (reinterpret_cast<std::uintptr_t>(buffer.data()) + buffer.size() + page - 1) & ~(page - 1);
    mprotect(reinterpret_cast<void*>(begin), end - begin, PROT_READ);
}

// A repeatable, busy picture: neighbouring bytes differ, so a wrong source
// address shows in the output.
inline void FillPattern(std::uint8_t* bytes, std::size_t n, std::uint32_t seed) {
    std::uint32_t s = seed * 2654435761u + 12345u;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s = s * 1664525u + 1013904223u;
        std::memcpy(bytes + i, &s, 4);
    }
    for (; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(s >> (8 * (i & 3)));
}

// Byte count of a width x height frame, or 0 for sizes no frame can have.
inline std::size_t FrameBytes(int width, int height, int bytesPerPixel) {
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(bytesPerPixel);
}

// The planes of a tagFrame as the header describes them, written out here
// again rather than taken from the library: bytes of one row and rows of
// plane k, zero for a plane the format does not use or an unknown format.
struct PlaneShape {
    int rowBytes;
    int rows;
};

inline int FormatPlanes(int format) {
    switch (format) {
        case PIXEL_FORMAT_RGB24:
        case PIXEL_FORMAT_BGR24:
        case PIXEL_FORMAT_RGBA:
        case PIXEL_FORMAT_BGRA:
        case PIXEL_FORMAT_GRAY8:
            return 1;
        case PIXEL_FORMAT_NV12:
            return 2;
        case PIXEL_FORMAT_I420:
            return 3;
        default:
            return 0;
    }
}

inline PlaneShape PlaneShapeOf(int format, int width, int height, int k) {
    if (k < 0 || k >= FormatPlanes(format)) return {0, 0};
    switch (format) {
        case PIXEL_FORMAT_RGB24:
        case PIXEL_FORMAT_BGR24:
            return {3 * width, height};
        case PIXEL_FORMAT_RGBA:
        case PIXEL_FORMAT_BGRA:
            return {4 * width, height};
        case PIXEL_FORMAT_NV12:  // Y, then U and V interleaved at half height
            return {width, k == 0 ? height : height / 2};
        case PIXEL_FORMAT_I420:
            return k == 0 ? PlaneShape{width, height} : PlaneShape{width / 2, height / 2};
        default:  // grey
            return {width, height};
    }
}

inline bool Subsampled(int format) {
    return format == PIXEL_FORMAT_NV12 || format == PIXEL_FORMAT_I420;
}

// A decoder's frame in miniature: each plane in its own guarded allocation of
// exactly stride * (rows - 1) + row bytes, so that the inaccessible page
// touches the last byte of the last row (or, with guardBefore, the first
// byte of the first), and the bytes between a row's end and the next row
// hold a marker. Input frames are made read-only once filled.
class GuardedFrame {
public:
    static constexpr std::uint8_t kPaddingMarker = 0xA5;

    // pads[k] bytes of padding after every row of plane k.
    GuardedFrame(ePixelFormat format, int width, int height, const int pads[3], bool input,
                 std::uint32_t seed, bool guardBefore = false,
                 std::uint8_t marker = kPaddingMarker)
        : marker_(marker) {
        frame.width = width;
        frame.height = height;
        frame.format = format;
        for (int k = 0; k < FormatPlanes(format); ++k) {
            const PlaneShape shape = PlaneShapeOf(format, width, height, k);
            const int stride = shape.rowBytes + pads[k];
            const std::size_t bytes =
                static_cast<std::size_t>(stride) * static_cast<std::size_t>(shape.rows - 1) +
                static_cast<std::size_t>(shape.rowBytes);
            planes_[k] = std::make_unique<GuardedBuffer>(bytes, guardBefore);
            std::uint8_t* p = planes_[k]->data();
            std::memset(p, marker, bytes);
            for (int r = 0; r < shape.rows; ++r) {
                std::uint8_t* row = p + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
                if (input) {
                    FillPattern(row, static_cast<std::size_t>(shape.rowBytes),
                                seed * 131u + static_cast<std::uint32_t>(k * 8191 + r));
                } else {
                    std::memset(row, 0, static_cast<std::size_t>(shape.rowBytes));
                }
            }
            if (input) MakeReadOnly(*planes_[k]);
            frame.planes[k] = p;
            frame.strides[k] = stride;
        }
    }

    tagFrame frame{};

    int planes() const { return FormatPlanes(frame.format); }
    GuardedBuffer& plane(int k) { return *planes_[k]; }

    // The bytes of every row of every plane, without the padding.
    std::vector<std::uint8_t> Pixels() const {
        std::vector<std::uint8_t> v;
        ForEachRow([&](const std::uint8_t* row, int n) { v.insert(v.end(), row, row + n); });
        return v;
    }

    // Output frames: sets every pixel byte, leaving the padding as it is.
    void FillPixels(std::uint8_t value) {
        ForEachRow([&](const std::uint8_t* row, int n) {
            std::memset(const_cast<std::uint8_t*>(row), value, static_cast<std::size_t>(n));
        });
    }

    bool PaddingIntact() const {
        for (int k = 0; k < planes(); ++k) {
            const PlaneShape shape = PlaneShapeOf(frame.format, frame.width, frame.height, k);
            const std::uint8_t* p = planes_[k]->data();
            for (int r = 0; r + 1 < shape.rows; ++r) {
                for (int i = shape.rowBytes; i < frame.strides[k]; ++i) {
                    if (p[static_cast<std::size_t>(r) * static_cast<std::size_t>(frame.strides[k]) +
                          static_cast<std::size_t>(i)] != marker_) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

private:
    template <class F>
    void ForEachRow(F&& f) const {
        for (int k = 0; k < planes(); ++k) {
            const PlaneShape shape = PlaneShapeOf(frame.format, frame.width, frame.height, k);
            for (int r = 0; r < shape.rows; ++r) {
                f(planes_[k]->data() +
                      static_cast<std::size_t>(r) * static_cast<std::size_t>(frame.strides[k]),
                  shape.rowBytes);
            }
        }
    }

    std::unique_ptr<GuardedBuffer> planes_[3];
    std::uint8_t marker_;
};

// One CDewarping with guard-paged frames. A frame handed to the engine stays
// alive until a later accepted call replaces it, so the engine never holds a
// pointer to freed memory, whatever the call sequence.
class GuardedHost {
public:
    GuardedHost() { dw.Initialize(); }

    CDewarping dw;
    bool guardBefore = false;

    // Hands the engine a read-only input frame: with reuse, one kept from an
    // earlier call with the same layout (as a host hands the same buffers
    // again), else a fresh one. Sizes that are not accepted get a frame of no
    // bytes: any access to it faults.
    DewarpResult SetInput(int width, int height, int bytesPerPixel, bool reuse = false,
                          std::uint32_t seed = 1) {
        return Hand(true, width, height, bytesPerPixel, reuse, seed);
    }

    DewarpResult SetOutput(int width, int height, int bytesPerPixel, bool reuse = false) {
        return Hand(false, width, height, bytesPerPixel, reuse, 0);
    }

    // The frames of the last accepted calls (null before any).
    const GuardedBuffer* input() const { return accepted_[1]; }
    const GuardedBuffer* output() const { return accepted_[0]; }

private:
    struct Held {
        std::unique_ptr<GuardedBuffer> frame;
        bool isInput;
        int width, height, bytesPerPixel;
        bool guardBefore;
        bool reusable;
    };

    DewarpResult Hand(bool isInput, int width, int height, int bytesPerPixel, bool reuse,
                      std::uint32_t seed) {
        GuardedBuffer* frame = nullptr;
        if (reuse) {
            for (Held& h : kept_) {
                if (h.isInput == isInput && h.width == width && h.height == height &&
                    h.bytesPerPixel == bytesPerPixel && h.guardBefore == guardBefore) {
                    frame = h.frame.get();
                }
            }
        }
        if (frame == nullptr) {
            auto fresh = std::make_unique<GuardedBuffer>(FrameBytes(width, height, bytesPerPixel),
                                                         guardBefore);
            if (isInput) {
                FillPattern(fresh->data(), fresh->size(), seed);
                MakeReadOnly(*fresh);
            } else {
                std::memset(fresh->data(), 0xA5, fresh->size());
            }
            frame = fresh.get();
            // Frames no longer referenced by the engine are dropped, except
            // those kept for reuse.
            kept_.push_back(
                {std::move(fresh), isInput, width, height, bytesPerPixel, guardBefore, reuse});
        }
        tagBuffer b{frame->data(), width, height, bytesPerPixel};
        const DewarpResult r = isInput ? dw.SetInputParams(&b) : dw.SetOutputParams(&b);
        if (r == RESULT_SUCCESS) accepted_[isInput ? 1 : 0] = frame;
        if (!reuse) Prune();
        return r;
    }

    // Keeps the frames the engine may still point at (the last accepted ones),
    // every frame handed for reuse, and the latest frame.
    void Prune() {
        std::vector<Held> keep;
        for (size_t i = 0; i < kept_.size(); ++i) {
            Held& h = kept_[i];
            const bool referenced = h.frame.get() == accepted_[0] || h.frame.get() == accepted_[1];
            if (referenced || i + 1 == kept_.size() || h.reusable) keep.push_back(std::move(h));
        }
        kept_ = std::move(keep);
    }

    std::vector<Held> kept_;
    const GuardedBuffer* accepted_[2] = {nullptr, nullptr};
};

// What the sweep is doing right now, printed if the process takes a fault so
// that the failing configuration can be replayed. The previous handler (the
// sanitizer's, if any) runs afterwards.
namespace fault_context {
inline char g_text[512];
inline struct sigaction g_previous[2];

inline void Handler(int sig, siginfo_t* info, void* uc) {
    const char prefix[] = "\n*** fault while running: ";
    ssize_t ignored = write(2, prefix, sizeof prefix - 1);
    ignored = write(2, g_text, strnlen(g_text, sizeof g_text));
    ignored = write(2, "\n", 1);
    (void)ignored;
    struct sigaction& prev = g_previous[sig == SIGSEGV ? 0 : 1];
    sigaction(sig, &prev, nullptr);
    if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction != nullptr) {
        prev.sa_sigaction(sig, info, uc);
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN &&
               prev.sa_handler != nullptr) {
        prev.sa_handler(sig);
    }
    // Returning re-runs the faulting access under the previous disposition.
}

inline void Install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction sa {};
    sa.sa_sigaction = Handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, &g_previous[0]);
    sigaction(SIGBUS, &sa, &g_previous[1]);
}

inline void Set(const char* text) {
    Install();
    std::snprintf(g_text, sizeof g_text, "%s", text);
}
}  // namespace fault_context

}  // namespace dewarping_test
