// The tagFrame setters: any size and format, planes with their own strides.
// A refused frame changes nothing, so the previous frame stays in force (the
// tagBuffer setters instead forget their side on a refusal, as they always
// have). Only a change of size makes the next Update() rebuild: the tables
// hold input positions per output pixel and know no format.
#include "engine/engine.h"
#include "engine/frame_check.h"
#include "engine/plan.h"

namespace dewarping {
tagFrame BufferAsFrame(const std::uint8_t* pixels, int width, int height, int bytesPerPixel) {
    tagFrame f{};
    f.format = PIXEL_FORMAT_GRAY8;
    f.width = width * bytesPerPixel;
    f.height = height;
    f.planes[0] = const_cast<unsigned char*>(pixels);
    f.strides[0] = f.width;
    return f;
}

namespace {

tagFrame InputAsFrame(const DewarpEngine& e) {
    return e.inputByFrame
               ? e.inputFrame
               : BufferAsFrame(e.inputPixels, e.inputWidth, e.inputHeight, e.inputBytesPerPixel);
}

tagFrame OutputAsFrame(const DewarpEngine& e) {
    return e.outputByFrame ? e.outputFrame
                           : BufferAsFrame(e.outputPixels, e.outputWidth, e.outputHeight,
                                           static_cast<int>(e.outputBytesPerPixel));
}

// Bytes per pixel of plane 0, where the tagBuffer path keeps it.
int FirstPlaneBytes(int format) { return PlaneExtentOf(format, 1, 2, 0).rowBytes; }

}  // namespace

bool InputOutputOverlap(const DewarpEngine& e) {
    if (!e.inputSet || !e.outputSet) return false;
    return FramesOverlap(InputAsFrame(e), OutputAsFrame(e));
}

bool OverlapsOutput(const DewarpEngine& e, const tagFrame& input) {
    return e.outputSet && FramesOverlap(input, OutputAsFrame(e));
}

bool OverlapsInput(const DewarpEngine& e, const tagFrame& output) {
    return e.inputSet && FramesOverlap(InputAsFrame(e), output);
}

namespace {

// Takes a checked input record (a frame, or a shape with no planes).
DewarpResult TakeInput(DewarpEngine& e, const tagFrame* frame) {

    const bool resized =
        !e.inputSet || frame->width != e.inputWidth || frame->height != e.inputHeight;
    e.inputFrame = *frame;
    e.inputByFrame = true;
    e.inputSet = true;
    e.inputPixels = frame->planes[0];
    e.inputBytesPerPixel = FirstPlaneBytes(frame->format);
    if (resized) {
        e.inputWidth = frame->width;
        e.inputHeight = frame->height;
        e.remap.ready = false;
        // Unlike SetInputParams(), a frame of the same size keeps a circle
        // placed by SetFishEyeCameraParameters(): the circle follows the size.
        e.effectiveWidth = ComputeEffectiveWidth(e);
        DerivePanoramaCircles(e);
    }
    return RESULT_SUCCESS;
}

// Takes a checked output record (a frame, or a shape with no planes).
DewarpResult TakeOutput(DewarpEngine& e, const tagFrame* frame) {

    // One table entry per output pixel, whatever the size; built aside, so a
    // failure leaves the previous output and its table working.
    if ((frame->width != e.remap.width || frame->height != e.remap.height) &&
        !SizeTable(e.remap, frame->width, frame->height)) {
        return RESULT_OUT_OF_MEMORY;
    }
    if (!e.outputSet || frame->width != e.outputWidth || frame->height != e.outputHeight) {
        e.remap.ready = false;
    }
    e.outputFrame = *frame;
    e.outputByFrame = true;
    e.outputSet = true;
    e.outputWidth = frame->width;
    e.outputHeight = frame->height;
    e.outputBytesPerPixel = static_cast<unsigned>(FirstPlaneBytes(frame->format));
    e.outputPixels = frame->planes[0];
    return RESULT_SUCCESS;
}

tagFrame ShapeOf(const tagFrame& shape) {
    tagFrame f = shape;
    for (int k = 0; k < 3; ++k) {
        f.planes[k] = nullptr;
        f.strides[k] = 0;
    }
    return f;
}

}  // namespace

DewarpResult SetInputFrame(DewarpEngine& e, const tagFrame* frame) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    const DewarpResult checked = CheckFrameRecord(frame, FrameRole::kInput);
    if (checked != RESULT_SUCCESS) return checked;
    if (OverlapsOutput(e, *frame)) return RESULT_INVALID_INPUT;
    return TakeInput(e, frame);
}

DewarpResult SetOutputFrame(DewarpEngine& e, const tagFrame* frame) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    const DewarpResult checked = CheckFrameRecord(frame, FrameRole::kOutput);
    if (checked != RESULT_SUCCESS) return checked;
    if (OverlapsInput(e, *frame)) return RESULT_INVALID_INPUT;
    return TakeOutput(e, frame);
}

DewarpResult SetInputShape(DewarpEngine& e, const tagFrame& shape) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    const tagFrame f = ShapeOf(shape);
    const DewarpResult checked = CheckFrameShape(&f, FrameRole::kInput);
    return checked != RESULT_SUCCESS ? checked : TakeInput(e, &f);
}

DewarpResult SetOutputShape(DewarpEngine& e, const tagFrame& shape) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    const tagFrame f = ShapeOf(shape);
    const DewarpResult checked = CheckFrameShape(&f, FrameRole::kOutput);
    return checked != RESULT_SUCCESS ? checked : TakeOutput(e, &f);
}

}  // namespace dewarping
