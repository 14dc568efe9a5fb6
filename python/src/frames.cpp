// NumPy arrays as frames: shapes, strides and the hand-over to the library.
#include "frames.h"

#include <climits>
#include <cstdint>
#include <string>

namespace pydewarp {

namespace {

// A row of the table that serves both lookups: ParseFormat scans it from name to format,
// FormatName from format to name. Both stop at the first match, so an alias placed after a
// format's main name is accepted but not reported back: "gray8" parses to kGray8, which prints as
// "gray".
struct FormatName_ {
    const char* name;
    Format format;
};

// The first name of each format is the one reported back.
constexpr FormatName_ kFormatNames[] = {
    {"rgb24", Format::kRGB24}, {"bgr24", Format::kBGR24}, {"rgba", Format::kRGBA},
    {"bgra", Format::kBGRA},   {"gray", Format::kGray8},  {"nv12", Format::kNV12},
    {"yuv420p", Format::kI420}, {"gray8", Format::kGray8}, {"i420", Format::kI420},
    {"rgb", Format::kRGB24},   {"bgr", Format::kBGR24},   {"bgrx", Format::kBGRA},
};

// Grey and YUV formats answer false too, so DefaultOutputFormat gives them BGR order when the
// output array has 3 or 4 channels.
bool IsRgbOrder(Format f) { return f == Format::kRGB24 || f == Format::kRGBA; }

std::string Str(py::handle h) { return py::str(h).cast<std::string>(); }

// Writes the shape the way Python prints a tuple, with the trailing comma of a one-element one: a
// 1-D array of 5 gives "(5,)".
std::string ShapeText(const py::array& a) {
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) {
        if (i) s += ", ";
        s += std::to_string(a.shape(i));
    }
    return s + (a.ndim() == 1 ? ",)" : ")");
}

// Narrows a NumPy dimension to the int of the frame records. The limit of INT_MAX / 4 leaves room
// for four bytes per pixel, so a row's byte count still fits an int; zero is refused here, which
// spares the later code any empty frame.
int ToInt(py::ssize_t n, const std::string& role) {
    if (n <= 0 || n > INT_MAX / 4) throw py::value_error(role + " has an empty or huge dimension");
    return static_cast<int>(n);
}

std::string StridesText(const py::array& a) {
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) s += (i ? ", " : "") + std::to_string(a.strides(i));
    return s + ")";
}

// Reads plane p of `v` from a (rows, cols) or (rows, cols, samples) array:
// samples of a pixel must be adjacent bytes and pixels adjacent, rows any
// positive distance apart of at least one row. Axes of length 1 may carry
// any stride in NumPy, so they are not looked at.
void ReadPlane(const py::array& a, int p, int rows, int cols, int samples, FrameView& v,
               const std::string& role) {
    // The least distance between two rows: 640 columns of 3 samples need 1920 bytes. It is
    // computed in the wide type before any comparison with NumPy's strides.
    const py::ssize_t rowBytes = static_cast<py::ssize_t>(cols) * samples;
    bool readable = true;
    if (a.ndim() == 3 && a.shape(2) > 1 && a.strides(2) != 1) readable = false;
    if (cols > 1 && a.strides(1) != samples) readable = false;
    // A single row has no next row to reach, so its stride is replaced by the packed one instead
    // of being taken from an axis of length 1.
    py::ssize_t stride = rows > 1 ? a.strides(0) : rowBytes;
    // This also turns away negative strides, as of a[::-1], and the zero stride of a broadcast
    // array, whose rows would share memory.
    if (stride < rowBytes) readable = false;
    if (!readable) {
        throw py::value_error(role + " cannot be read in place: pixels and their samples must be "
                              "adjacent bytes and rows in order (strides " +
                              StridesText(a) +
                              "); np.ascontiguousarray() gives such a copy");
    }
    // FrameView has one pointer type for inputs and outputs, hence the const_cast. Whether the
    // memory may be written is settled by CheckWritable in the callers, before they get here.
    v.planes[p] = static_cast<unsigned char*>(const_cast<void*>(a.data()));
    v.strides[p] = stride;
    // The flag is only ever cleared here, so one padded plane is enough to mark the whole view as
    // not packed. DescribeArray relies on it for I420.
    if (stride != rowBytes) v.packed = false;
}

void CheckWritable(const py::array& a, bool writable, const std::string& role) {
    if (writable && !a.writeable()) throw py::value_error(role + " is read-only");
}

// Turns one array into a view in three steps: settle the format, match the shape against it, then
// let ReadPlane check the strides and fill in the pointers. YUV leaves early because its chroma
// planes have to be located inside the same array.
FrameView DescribeArray(const py::array& a, std::optional<Format> format, bool writable,
                        const std::string& role) {
    CheckWritable(a, writable, role);
    FrameView v;
    // Inference covers packed formats only. A 2-D array is taken as grey even if it holds YUV
    // rows, so those need the format passed in, and so does a grey (H, W, 1) array.
    if (!format) {
        if (a.ndim() == 2) {
            format = Format::kGray8;
        } else if (a.ndim() == 3 && a.shape(2) == 3) {
            format = Format::kBGR24;
        } else if (a.ndim() == 3 && a.shape(2) == 4) {
            format = Format::kBGRA;
        } else {
            throw py::value_error(role + " of shape " + ShapeText(a) +
                                  " is no frame: expected (H, W), (H, W, 3) or (H, W, 4)");
        }
    }
    v.format = *format;
    const std::string named = role + " (" + FormatName(v.format) + ")";
    if (IsYuv(v.format)) {
        // The rows are H luma rows plus H / 2 rows' worth of chroma, so their number must divide
        // by 3. The height derived from it is then even without a test of its own.
        if (a.ndim() != 2 || a.shape(0) % 3 != 0 || a.shape(1) % 2 != 0) {
            throw py::value_error(named + " of shape " + ShapeText(a) +
                                  " does not hold a YUV 4:2:0 frame: expected (H * 3 / 2, W) "
                                  "with H and W even, or a tuple of planes");
        }
        v.width = ToInt(a.shape(1), role);
        // Dividing first is exact after the test above and keeps the result even: 720 rows give
        // 720 / 3 * 2 = 480 luma rows, the other 240 hold chroma.
        v.height = ToInt(a.shape(0) / 3 * 2, role);
        ReadPlane(a, 0, v.height, v.width, 1, v, named);
        // The chroma starts where luma row H would be, counted in the array's own stride, so
        // padding after each luma row is stepped over.
        unsigned char* chroma = v.planes[0] + v.strides[0] * v.height;
        if (v.format == Format::kNV12) {
            // The interleaved U, V rows follow the luma rows at the same stride.
            v.planes[1] = chroma;
            v.strides[1] = v.strides[0];
        } else {
            // U and V are packed quarter planes one after the other, as PyAV
            // lays out its (H * 3 / 2, W) arrays: only a packed array has them.
            if (!v.packed) {
                throw py::value_error(named + " in one array must be C-contiguous; pass the "
                                      "planes (y, u, v) to read a strided frame in place");
            }
            const int cw = v.width / 2, ch = v.height / 2;
            for (int p = 1; p < 3; ++p) {
                // The cast makes the product wide before it is formed. For 640x480, cw * ch is 320
                // * 240 = 76800, so U starts at the chroma base and V 76800 bytes after it.
                v.planes[p] = chroma + static_cast<std::ptrdiff_t>(p - 1) * cw * ch;
                v.strides[p] = cw;
            }
        }
        return v;
    }
    const int channels = BytesPerPixel(v.format);
    // Grey is accepted with or without a channel axis of length 1; the other packed formats need
    // exactly their own channel count on a third axis.
    const bool shapeFits = channels == 1 ? a.ndim() == 2 || (a.ndim() == 3 && a.shape(2) == 1)
                                         : a.ndim() == 3 && a.shape(2) == channels;
    if (!shapeFits) {
        throw py::value_error(named + " of shape " + ShapeText(a) + " should have " +
                              std::to_string(channels) + (channels == 1 ? " channel" : " channels"));
    }
    v.height = ToInt(a.shape(0), role);
    v.width = ToInt(a.shape(1), role);
    ReadPlane(a, 0, v.height, v.width, channels, v, named);
    return v;
}

// (y, uv) for NV12, (y, u, v) for I420.
FrameView DescribePlanes(const py::tuple& t, std::optional<Format> format, bool writable,
                         const std::string& role) {
    // Any length other than 2 is provisionally I420, and the count test below then refuses
    // everything but three planes.
    if (!format) format = t.size() == 2 ? Format::kNV12 : Format::kI420;
    // Zero marks a format that has no separate planes, so a tuple combined with, say, rgb24 is
    // refused by the same test as a wrong count.
    const std::size_t planes = *format == Format::kNV12 ? 2 : *format == Format::kI420 ? 3 : 0;
    if (planes == 0 || t.size() != planes) {
        throw py::value_error(role + ": a tuple of planes is (y, uv) for nv12 or (y, u, v) for "
                              "yuv420p");
    }
    FrameView v;
    v.format = *format;
    const std::string named = role + " (" + FormatName(v.format) + ")";
    // The local array is just another reference to the tuple's element. The pointers stored in the
    // view stay valid because DescribeFrame keeps the tuple itself in base.
    py::array y = AsUint8Array(t[0], named + " plane y");
    CheckWritable(y, writable, named);
    if (y.ndim() != 2 || y.shape(0) % 2 != 0 || y.shape(1) % 2 != 0) {
        throw py::value_error(named + " plane y of shape " + ShapeText(y) +
                              " should be (H, W) with H and W even");
    }
    v.height = ToInt(y.shape(0), role);
    v.width = ToInt(y.shape(1), role);
    ReadPlane(y, 0, v.height, v.width, 1, v, named + " plane y");
    const int cw = v.width / 2, ch = v.height / 2;
    for (std::size_t p = 1; p < planes; ++p) {
        const std::string name = named + (planes == 2 ? " plane uv" : p == 1 ? " plane u" : " plane v");
        py::array c = AsUint8Array(t[p], name);
        CheckWritable(c, writable, name);
        bool fits;
        int samples = 1;
        if (planes == 2) {
            // Interleaved chroma as (H/2, W/2, 2) or flat as (H/2, W).
            fits = (c.ndim() == 3 && c.shape(0) == ch && c.shape(1) == cw && c.shape(2) == 2) ||
                   (c.ndim() == 2 && c.shape(0) == ch && c.shape(1) == 2 * cw);
            // Both chroma shapes describe the same bytes: for a 640 wide frame, 320 columns of 2
            // samples or 640 columns of 1. The sample count only tells ReadPlane which strides to
            // expect.
            samples = c.ndim() == 3 ? 2 : 1;
        } else {
            fits = c.ndim() == 2 && c.shape(0) == ch && c.shape(1) == cw;
        }
        if (!fits) {
            throw py::value_error(name + " of shape " + ShapeText(c) + " does not match luma " +
                                  ShapeText(y));
        }
        ReadPlane(c, static_cast<int>(p), ch, samples == 2 ? cw : static_cast<int>(c.shape(1)),
                  samples, v, name);
    }
    v.packed = false;  // separate arrays are never one packed block
    return v;
}

}  // namespace

// Borrows the object and never converts it. That matters for outputs, since a converted copy would
// receive the pixels in place of the caller's array.
py::array AsUint8Array(py::handle obj, const std::string& role) {
    if (!py::isinstance<py::array>(obj)) {
        throw py::type_error(role + " must be a numpy.ndarray of uint8, not " +
                             Str(py::type::handle_of(obj).attr("__name__")));
    }
    auto a = py::reinterpret_borrow<py::array>(obj);
    // Kind 'u' with one byte per item is uint8 alone; bool and int8 are as wide but of another
    // kind.
    if (a.dtype().kind() != 'u' || a.itemsize() != 1) {
        throw py::type_error(role + " must have dtype uint8, not " + Str(a.dtype()));
    }
    return a;
}

// The comparison is exact, so upper case or surrounding blanks make a name unknown.
Format ParseFormat(const std::string& name) {
    for (const auto& f : kFormatNames) {
        if (name == f.name) return f.format;
    }
    throw py::value_error("unknown pixel format '" + name +
                          "': expected rgb24, bgr24, rgba, bgra, gray, nv12 or yuv420p");
}

const char* FormatName(Format format) {
    for (const auto& f : kFormatNames) {
        if (format == f.format) return f.name;
    }
    return "?";
}

bool IsYuv(Format format) { return format == Format::kNV12 || format == Format::kI420; }

int BytesPerPixel(Format format) {
    switch (format) {
        case Format::kRGB24:
        case Format::kBGR24: return 3;
        case Format::kRGBA:
        case Format::kBGRA: return 4;
        default: return 1;
    }
}

// The single entry for both argument forms: a tuple goes to DescribePlanes, anything else must
// pass AsUint8Array and goes to DescribeArray.
FrameView DescribeFrame(py::handle frame, std::optional<Format> format, bool writable,
                        const char* role) {
    FrameView v;
    if (py::isinstance<py::tuple>(frame)) {
        v = DescribePlanes(py::reinterpret_borrow<py::tuple>(frame), format, writable, role);
    } else {
        v = DescribeArray(AsUint8Array(frame, role), format, writable, role);
    }
    // Holds the caller's object, array or tuple, so the raw plane pointers outlive any reference
    // dropped elsewhere while the GIL is released.
    v.base = py::reinterpret_borrow<py::object>(frame);
    return v;
}

Format DefaultOutputFormat(Format input, py::handle outArray) {
    if (py::isinstance<py::tuple>(outArray)) {
        return py::len(outArray) == 2 ? Format::kNV12 : Format::kI420;
    }
    if (outArray.is_none() || !py::isinstance<py::array>(outArray)) return input;
    auto a = py::reinterpret_borrow<py::array>(outArray);
    // Keeps the input's channel order at the output's channel count: an rgba input with an (H, W,
    // 3) output gives rgb24, an nv12 input gives bgr24.
    if (a.ndim() == 3 && a.shape(2) == 3) return IsRgbOrder(input) ? Format::kRGB24 : Format::kBGR24;
    if (a.ndim() == 3 && a.shape(2) == 4) return IsRgbOrder(input) ? Format::kRGBA : Format::kBGRA;
    // A 2-D output is ambiguous between grey and YUV rows. With a YUV input it keeps the input's
    // format, otherwise it is grey.
    if (a.ndim() == 2 && !IsYuv(input)) return Format::kGray8;
    return input;
}

py::array AllocateFrame(Format format, int width, int height) {
    const py::ssize_t w = width, h = height;
    // A height of 480 gives 720 rows. An odd height gives a row count not divisible by 3, which
    // DescribeFrame refuses when Dewarp reads the new array back.
    if (IsYuv(format)) return py::array_t<std::uint8_t>({h * 3 / 2, w});
    const int channels = BytesPerPixel(format);
    if (channels == 1) return py::array_t<std::uint8_t>({h, w});
    return py::array_t<std::uint8_t>({h, w, static_cast<py::ssize_t>(channels)});
}

tagFrame ToFrame(const FrameView& v, const ColorTags& tags, const char* role) {
    tagFrame f = {};
    f.width = v.width;
    f.height = v.height;
    // Cast by number, so the values of Format have to stay equal to the library's ePixelFormat.
    f.format = static_cast<ePixelFormat>(static_cast<int>(v.format));
    for (int p = 0; p < 3; ++p) {
        // The record stores strides as int while NumPy's are wider. Unused planes have stride 0
        // and pass through as null pointers.
        if (v.strides[p] > INT_MAX) {
            throw py::value_error(std::string(role) + " has rows too far apart");
        }
        f.planes[p] = v.planes[p];
        f.strides[p] = static_cast<int>(v.strides[p]);
    }
    f.matrix = static_cast<eColorMatrix>(tags.matrix);
    f.range = static_cast<eColorRange>(tags.range);
    return f;
}

// The library reads every layout a FrameView describes: each plane with its
// own row stride, so crops and padded rows are handed over in place.
DewarpResult HandFrames(CDewarping& dw, const FrameView& input, const FrameView& output,
                        const ColorTags& tags, const char** failedCall) {
    const tagFrame in = ToFrame(input, tags, "frame");
    const tagFrame out = ToFrame(output, tags, "out");
    *failedCall = "SetInputFrame";
    // The output is not offered once the input has been refused, and failedCall then still names
    // the input call.
    const DewarpResult r = dw.SetInputFrame(&in);
    if (r != RESULT_SUCCESS) return r;
    *failedCall = "SetOutputFrame";
    return dw.SetOutputFrame(&out);
}

}  // namespace pydewarp
