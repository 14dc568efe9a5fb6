// The closed lists of frame sizes the library accepts.
#include "engine/engine.h"

namespace dewarping {
namespace {

struct Size {
    int width;
    int height;
};

struct InputSizeRow {
    Size input;
    int effectiveWidth;  // input height * 5/4: the width of a 5:4 sensor picture
    // Points at one of the static lists below and owns nothing; several rows may share a list, so
    // editing one changes each input size that names it.
    const Size* outputs;
    int outputCount;
};

constexpr Size kSmallA[] = {{160, 120}, {320, 120}, {320, 240}, {480, 240}, {480, 360}};
// Outputs may exceed the input: 480 x 360 is accepted for a 320 x 240 frame.
constexpr Size k320x240[] = {{160, 120}, {240, 180}, {320, 120}, {320, 240},
                             {480, 240}, {480, 360}};
constexpr Size k800x600[] = {{320, 120}, {320, 240}, {640, 240}, {640, 480},
                             {800, 600}, {960, 480}, {960, 720}};
// Shared by 1024 x 768 and up.
constexpr Size kMedium[] = {{320, 120}, {320, 240}, {640, 240}, {640, 480}, {800, 300},
                            {800, 600}, {960, 480}, {960, 720}};
constexpr Size k1024x768[] = {{320, 120}, {320, 240}, {640, 240}, {640, 480}, {800, 300},
                              {800, 600}, {960, 480}, {960, 720}, {1024, 768}};
constexpr Size k1280Wide[] = {{320, 120}, {320, 240}, {640, 240}, {640, 480},
                              {800, 300}, {800, 600}, {960, 480}, {960, 720},
                              {1024, 384}, {1024, 768}};
constexpr Size k1600Up[] = {{320, 120}, {320, 240}, {640, 240},  {640, 480},
                            {800, 300}, {800, 600}, {960, 480},  {960, 720},
                            {1024, 384}, {1024, 768}, {1280, 480}, {1280, 960}};
constexpr Size k2048Up[] = {{320, 120},  {320, 240},   {640, 240},   {640, 480},
                            {800, 300},  {800, 600},   {960, 480},   {960, 720},
                            {1024, 384}, {1024, 768},  {1280, 480},  {1280, 960},
                            {1600, 600}, {1600, 1200}, {1920, 960},  {1920, 1440},
                            {2048, 768}, {2048, 1536}};

// Taking the array by reference lets the compiler deduce N, so the count follows the list when
// sizes are added. A plain pointer would not compile here.
template <int N>
constexpr int Count(const Size (&)[N]) {
    return N;
}

#define DEWARP_ROW(w, h, eff, list) {{w, h}, eff, list, Count(list)}
// Every input size also accepts an output of its own size (checked below).
const InputSizeRow kInputSizes[] = {
    DEWARP_ROW(320, 240, 300, k320x240),    DEWARP_ROW(640, 480, 600, kSmallA),
    DEWARP_ROW(640, 360, 450, kSmallA),     DEWARP_ROW(720, 480, 600, kSmallA),
    DEWARP_ROW(800, 600, 750, k800x600),    DEWARP_ROW(1024, 768, 960, k1024x768),
    DEWARP_ROW(1280, 1024, 1280, k1280Wide), DEWARP_ROW(1280, 960, 1200, k1280Wide),
    DEWARP_ROW(1280, 720, 900, kMedium),    DEWARP_ROW(1600, 1200, 1500, k1600Up),
    DEWARP_ROW(1920, 1080, 1350, k1600Up),  DEWARP_ROW(2048, 1536, 1920, k2048Up),
    DEWARP_ROW(2560, 2048, 2560, k2048Up),
};
#undef DEWARP_ROW

// Both dimensions must match exactly, with no rounding to a near size. The result points into the
// static table, or is null for an unlisted size.
const InputSizeRow* FindInput(int width, int height) {
    for (const InputSizeRow& row : kInputSizes) {
        if (row.input.width == width && row.input.height == height) return &row;
    }
    return nullptr;
}

}  // namespace

bool IsAcceptedInputSize(int width, int height) { return FindInput(width, height) != nullptr; }

// The input is looked up first, so an unlisted input is refused even when the output equals it.
// For 640 x 480 the list stops at 480 x 360, and an output of 640 x 480 passes only through the
// own-size test.
bool IsAcceptedOutputSize(int inputWidth, int inputHeight, int width, int height) {
    const InputSizeRow* row = FindInput(inputWidth, inputHeight);
    if (row == nullptr) return false;
    if (width == inputWidth && height == inputHeight) return true;
    for (int i = 0; i < row->outputCount; ++i) {
        if (row->outputs[i].width == width && row->outputs[i].height == height) return true;
    }
    return false;
}

// 0 stands for an unlisted input size, which ComputeEffectiveWidth takes as a signal to keep the
// input width.
int MaxResolutionEffectiveWidth(int inputWidth, int inputHeight) {
    const InputSizeRow* row = FindInput(inputWidth, inputHeight);
    return row ? row->effectiveWidth : 0;
}

// With maximum resolution on, a 640 x 480 input gives 600 outside the 360 view, and Update then
// derives a scale of 640 / 600, about 1.067. A 1280 x 1024 input gives 1280, equal to its own
// width, so Update leaves stretch off.
int ComputeEffectiveWidth(const DewarpEngine& e) {
    if (e.maxResolutionMode && e.viewType != VIEW_360) {
        const int w = MaxResolutionEffectiveWidth(e.inputWidth, e.inputHeight);
        // Update divides by the effective width, so the 0 of an unlisted size must not be passed
        // on.
        if (w > 0) return w;
    }
    return e.inputWidth;
}

}  // namespace dewarping
