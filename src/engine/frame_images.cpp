// Which tags apply: between YUV and RGB or grey, the YUV frame's; with YUV on
// both sides, the input's (the samples are copied as they are, so the output
// carries the input's range, black included); between RGB and grey, BT.601
// full range. A tagBuffer side is RGB24 or RGBA, channels in order.
#include "engine/frame_images.h"

namespace dewarping {
namespace {

// RGB24 has no case of its own: it takes the default, as would any value not listed, so a format
// added to the public set needs a case here or it is read as three-byte RGB.
FrameFormat FormatOf(int format) {
    switch (format) {
        case PIXEL_FORMAT_BGR24:
            return FrameFormat::kBgr24;
        case PIXEL_FORMAT_RGBA:
            return FrameFormat::kRgba;
        case PIXEL_FORMAT_BGRA:
            return FrameFormat::kBgra;
        case PIXEL_FORMAT_GRAY8:
            return FrameFormat::kGray8;
        case PIXEL_FORMAT_NV12:
            return FrameFormat::kNv12;
        case PIXEL_FORMAT_I420:
            return FrameFormat::kI420;
        default:
            return FrameFormat::kRgb24;
    }
}

struct Tags {
    ColorMatrix matrix = ColorMatrix::kBt601;
    ColorRange range = ColorRange::kFull;
};

// Anything but BT709 reads as BT.601 and anything but full as limited, whereas an untouched Tags
// means full range.
Tags TagsOf(const tagFrame& f) {
    return {f.matrix == COLOR_MATRIX_BT709 ? ColorMatrix::kBt709 : ColorMatrix::kBt601,
            f.range == COLOR_RANGE_FULL ? ColorRange::kFull : ColorRange::kLimited};
}

template <class Byte>
void FillImage(Image<Byte>& image, bool byFrame, const tagFrame& frame, Byte* pixels, int width,
               int height, int bytesPerPixel, ColorRange yuvRange) {
    // Starting from an empty image clears planes 1 and 2 when the side goes from I420 to a
    // one-plane format.
    image = Image<Byte>{};
    image.width = width;
    image.height = height;
    if (!byFrame) {
        image.format = bytesPerPixel == 4 ? FrameFormat::kRgba : FrameFormat::kRgb24;
        Plane<Byte>& p = image.planes[0];
        p.pixels = pixels;
        p.width = width;
        p.height = height;
        p.bytesPerPixel = bytesPerPixel;
        // Rows of a tagBuffer side are packed without padding: 1920 pixels of 3 bytes give a
        // stride of 5760.
        p.stride = static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
        return;
    }
    image.format = FormatOf(frame.format);
    const YuvPixel black = YuvBlack(yuvRange);
    for (int k = 0; k < PlaneCount(image.format); ++k) {
        Plane<Byte>& p = image.planes[k];
        p.pixels = frame.planes[k];
        // Chroma planes are half size, rounded up: 1920 gives 960, and an odd 1921 would give 961.
        p.width = k == 0 ? width : (width + 1) / 2;
        p.height = k == 0 ? height : (height + 1) / 2;
        p.bytesPerPixel = PlaneBytesPerPixel(image.format, k);
        p.stride = frame.strides[k];
        if (IsYuv(image.format)) {
            // Luma black depends on the range, chroma is neutral in either; filling each byte of
            // black covers NV12's interleaved pair as well.
            const std::uint8_t value = k == 0 ? black.y : kChromaZero;
            for (std::uint8_t& b : p.black) b = value;
        }
    }
}

}  // namespace

void ImagesOf(DewarpEngine& e, InputImage& in, OutputImage& out, ColorCoeffs& coeffs) {
    const bool inYuv = e.inputByFrame && IsYuv(FormatOf(e.inputFrame.format));
    const bool outYuv = e.outputByFrame && IsYuv(FormatOf(e.outputFrame.format));
    Tags tags;
    if (inYuv) {
        tags = TagsOf(e.inputFrame);
    } else if (outYuv) {
        tags = TagsOf(e.outputFrame);
    }
    // Matrix and range share one integer, matrix 1 with range 0 giving 2. Keys stay distinct only
    // while range is 0 or 1; a third range value would collide with the next matrix and leave
    // stale coefficients in use.
    const int key = static_cast<int>(tags.matrix) * 2 + static_cast<int>(tags.range);
    if (key != e.colorKey) {
        e.colorCoeffs = DeriveColorCoeffs(tags.matrix, tags.range);
        e.colorKey = key;
    }
    coeffs = e.colorCoeffs;
    FillImage(in, e.inputByFrame, e.inputFrame, e.inputPixels, e.inputWidth, e.inputHeight,
              e.inputBytesPerPixel, tags.range);
    FillImage(out, e.outputByFrame, e.outputFrame, e.outputPixels, e.outputWidth, e.outputHeight,
              static_cast<int>(e.outputBytesPerPixel), tags.range);
}

}  // namespace dewarping
