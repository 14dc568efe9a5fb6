// The address range of a plane is first .. first + stride * (rows - 1) +
// rowBytes: the padding after the last row is not the host's promise, so it
// is neither counted nor touched. Sizes are bounded (8192 rows, a stride of
// at most INT_MAX bytes), so the byte count fits 64 bits; what can still go
// wrong is a range that wraps around the end of the address space.
#include "engine/frame_check.h"

#include <limits>

namespace dewarping {
namespace {

bool IsSubsampled(int format) { return format == PIXEL_FORMAT_NV12 || format == PIXEL_FORMAT_I420; }

bool RangeOf(const tagFrame& f, int plane, PlaneRange& range) {
    const PlaneExtent extent = PlaneExtentOf(f.format, f.width, f.height, plane);
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(f.strides[plane]) * static_cast<std::uint64_t>(extent.rows - 1) +
        static_cast<std::uint64_t>(extent.rowBytes);
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(f.planes[plane]);
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) ||
        bytes > std::numeric_limits<std::uintptr_t>::max() - first) {
        return false;
    }
    range.first = first;
    range.end = first + static_cast<std::uintptr_t>(bytes);
    return true;
}

}  // namespace

int PlaneCount(int format) {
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

PlaneExtent PlaneExtentOf(int format, int width, int height, int plane) {
    if (plane < 0 || plane >= PlaneCount(format)) return {};
    switch (format) {
        case PIXEL_FORMAT_RGB24:
        case PIXEL_FORMAT_BGR24:
            return {width * 3, height};
        case PIXEL_FORMAT_RGBA:
        case PIXEL_FORMAT_BGRA:
            return {width * 4, height};
        case PIXEL_FORMAT_GRAY8:
            return {width, height};
        case PIXEL_FORMAT_NV12:
            // Plane 1 holds width / 2 pairs of U, V: as many bytes as a luma row.
            return plane == 0 ? PlaneExtent{width, height} : PlaneExtent{width, height / 2};
        case PIXEL_FORMAT_I420:
            return plane == 0 ? PlaneExtent{width, height} : PlaneExtent{width / 2, height / 2};
        default:
            return {};
    }
}

DewarpResult CheckFrameShape(const tagFrame* frame, FrameRole role) {
    if (frame == nullptr) return RESULT_NULL_POINTER;
    const tagFrame& f = *frame;
    const int planes = PlaneCount(f.format);
    if (planes == 0) return RESULT_INVALID_COLOR_FORMAT;
    if (f.matrix != COLOR_MATRIX_BT601 && f.matrix != COLOR_MATRIX_BT709) {
        return RESULT_INVALID_COLOR_FORMAT;
    }
    if (f.range != COLOR_RANGE_LIMITED && f.range != COLOR_RANGE_FULL) {
        return RESULT_INVALID_COLOR_FORMAT;
    }

    if (f.width < kFrameMinSide || f.height < kFrameMinSide || f.width > kFrameMaxSide ||
        f.height > kFrameMaxSide) {
        return RESULT_INVALID_IMAGE_RANGE;
    }
    if (role == FrameRole::kOutput &&
        static_cast<std::int64_t>(f.width) * f.height > kOutputMaxPixels) {
        return RESULT_INVALID_IMAGE_RANGE;
    }
    if (IsSubsampled(f.format) && (f.width % 2 != 0 || f.height % 2 != 0)) {
        return RESULT_INVALID_IMAGE_RANGE;
    }
    return RESULT_SUCCESS;
}

DewarpResult CheckFrameRecord(const tagFrame* frame, FrameRole role) {
    const DewarpResult shape = CheckFrameShape(frame, role);
    if (shape != RESULT_SUCCESS) return shape;
    const tagFrame& f = *frame;
    const int planes = PlaneCount(f.format);
    for (int k = 0; k < planes; ++k) {
        if (f.planes[k] == nullptr) return RESULT_NULL_POINTER;
        if (f.strides[k] < PlaneExtentOf(f.format, f.width, f.height, k).rowBytes) {
            return RESULT_INVALID_INPUT;  // negative strides included
        }
        PlaneRange range;
        if (!RangeOf(f, k, range)) return RESULT_INVALID_INPUT;
    }
    return RESULT_SUCCESS;
}

bool FramesOverlap(const tagFrame& input, const tagFrame& output) {
    // A side given by its shape alone has no bytes.
    if (input.planes[0] == nullptr || output.planes[0] == nullptr) return false;
    for (int i = 0; i < PlaneCount(input.format); ++i) {
        PlaneRange a;
        if (!RangeOf(input, i, a)) return true;
        for (int o = 0; o < PlaneCount(output.format); ++o) {
            PlaneRange b;
            if (!RangeOf(output, o, b)) return true;
            if (a.first < b.end && b.first < a.end) return true;
        }
    }
    return false;
}

}  // namespace dewarping
