// NumPy arrays as the library's frames.
//
// Every array a Python caller hands in (or gets back) passes through
// DescribeFrame, which reads its dtype, shape and strides into a FrameView:
// up to three plane pointers with a row stride each, the layout of the
// library's frame records. HandFrames is the one place that knows which of
// those layouts the linked library can take, and how to give them to it.
#ifndef DEWARPING_PYTHON_FRAMES_H
#define DEWARPING_PYTHON_FRAMES_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>

#include "dewarping.h"

namespace pydewarp {

namespace py = pybind11;

// Pixel formats by the library's numbering. Packed formats are one plane of
// 1, 3 or 4 bytes per pixel; NV12 and I420 carry chroma at half width and
// height after a full-size luma plane.
enum class Format : int {
    kRGB24 = 1,
    kBGR24 = 2,
    kRGBA = 3,
    kBGRA = 4,
    kGray8 = 5,
    kNV12 = 6,
    kI420 = 7
};

// "rgb24", "bgr24", "rgba", "bgra", "gray" (or "gray8"), "nv12", "yuv420p"
// (or "i420"): PyAV's names, so frame.format.name can be passed on.
Format ParseFormat(const std::string& name);
const char* FormatName(Format format);
bool IsYuv(Format format);
int BytesPerPixel(Format format);  // packed formats; 1 for the luma of YUV

// One frame in host memory. Plane p starts at planes[p], its rows strides[p]
// bytes apart; planes a format does not use are null. `base` keeps the
// arrays alive while the view is in use.
struct FrameView {
    int width = 0;
    int height = 0;
    Format format = Format::kBGR24;
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    std::ptrdiff_t strides[3] = {0, 0, 0};
    bool packed = true;  // every plane's rows follow each other without gaps
    py::object base;
};

// The array, if it is a NumPy array of uint8; TypeError otherwise.
py::array AsUint8Array(py::handle obj, const std::string& role);

// The frame an array (or a tuple of plane arrays) holds. `format` empty:
// inferred from the shape ((H, W) grey, (H, W, 3) BGR, (H, W, 4) BGRA).
// Throws TypeError for a dtype other than uint8 or a non-array, ValueError
// for a shape that does not fit the format, a layout that cannot be read in
// place, or (writable set) a read-only array. `role` names the argument in
// the messages.
FrameView DescribeFrame(py::handle frame, std::optional<Format> format, bool writable,
                        const char* role);

// The format an output takes when none was asked for: that of the input,
// the input's channel order at the channel count of a given output array,
// or NV12 / I420 for a tuple of two / three planes.
Format DefaultOutputFormat(Format input, py::handle outArray);

// A new C-contiguous array holding a frame of this format and size, in the
// shape DescribeFrame reads: (H, W, C), (H, W) or (H * 3 / 2, W) for YUV.
py::array AllocateFrame(Format format, int width, int height);

// How the YUV side of a conversion relates to RGB: eColorMatrix, eColorRange.
struct ColorTags {
    int matrix = COLOR_MATRIX_BT601;
    int range = COLOR_RANGE_LIMITED;
};

// The library's record of a frame; ValueError (naming `role`) for rows
// further apart than the record can say.
tagFrame ToFrame(const FrameView& view, const ColorTags& tags, const char* role);

// Hands both frames to the library for the next Update, as they lie.
// Returns the library's result and sets failedCall to the member that gave
// it (the library refuses an output that overlaps the input, among others).
DewarpResult HandFrames(CDewarping& dw, const FrameView& input, const FrameView& output,
                        const ColorTags& tags, const char** failedCall);

}  // namespace pydewarp

#endif
