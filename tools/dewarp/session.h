// One configured CDewarping: the options turned into library calls in the
// order the library needs them (the view and maximum-resolution mode before
// the input, the lens centre after it, the cameras last), with every refused
// call turned into one line that carries the library's result text.
#ifndef DEWARP_SESSION_H
#define DEWARP_SESSION_H

#include <string>
#include <vector>

#include "dewarping.h"
#include "options.h"

namespace dewarp {

// The accepted sizes, asked from the library itself.
std::vector<Size> AcceptedInputSizes();
std::vector<Size> AcceptedOutputSizes(Size input);
std::string SizeList(const std::vector<Size>& sizes);

// The accepted input size nearest to the given one: the least relative change
// of width plus height (|log| of each ratio); ties go to the larger size.
Size NearestInputSize(Size size);

// The output size when --out is not given: the input size, made smaller
// (keeping its aspect) where it exceeds the output limits of 8192 per side
// and 7680 x 4320 pixels in all, and even where the format halves chroma.
Size DefaultOutputSize(Size input, ePixelFormat outputFormat);

// Frames the library takes: input 16 x 16 to 8192 x 8192, output 16 x 16 up
// to 8192 per side and kMaxOutputPixels in all (the library's limits).
constexpr int kMinSide = FRAME_MIN_SIDE;
constexpr int kMaxSide = INPUT_MAX_SIDE < OUTPUT_MAX_SIDE ? INPUT_MAX_SIDE : OUTPUT_MAX_SIDE;
constexpr long long kMaxOutputPixels = OUTPUT_MAX_PIXELS;

// A frame of the format laid out as FFmpeg's rawvideo lays it: planes one
// after the other, rows packed. FrameBytes() is its size.
tagFrame PackedFrame(ePixelFormat format, Size size, unsigned char* data);
std::size_t FrameBytes(ePixelFormat format, Size size);
bool IsYuv(ePixelFormat format);

// Whether the library shows the view for the mounting position.
bool ViewFitsPosition(eView view, ePosition position);

class Session {
public:
    Session() { dw_.Initialize(); }

    // Configures everything for the frames; their planes must stay valid
    // while the session renders them. Returns false with a message.
    bool Configure(const Options& options, const tagFrame& in, const tagFrame& out,
                   std::string& error);

    // New planes for the next Render (a decoder's or an encoder's frames
    // move); a change of size or format rebuilds the tables.
    bool SetFrames(const tagFrame& in, const tagFrame& out, std::string& error);

    // Fills the output frame from the input frame.
    bool Render(std::string& error);

    // Moves one camera of the current view (only that sub-view is rebuilt).
    bool MoveCamera(int subView, tagPTZ_VALUE value, std::string& error);
    bool ReadCamera(int subView, tagPTZ_VALUE& value, std::string& error);

    // Every sub-view outline of the current view, in input pixels.
    struct Outline {
        int subView;
        std::vector<float> xs, ys;
    };
    std::vector<Outline> Outlines() const;

    eView view() const { return view_; }
    CDewarping& library() { return dw_; }

private:
    std::string Text(DewarpResult r) const;
    // The lens and mount options, after the input (a detected circle reads it).
    bool ConfigureLens(const Options& o, const tagFrame& in, std::string& error);
    bool ConfigureByBuffers(const Options& o, const tagFrame& in, const tagFrame& out);
    static std::string Describe(const tagFrame& f);

    CDewarping dw_;
    eView view_ = VIEW_360;
    Options options_;
    Size inSize_;
    Size outSize_;
    ePixelFormat inFormat_ = PIXEL_FORMAT_RGB24;
    ePixelFormat outFormat_ = PIXEL_FORMAT_RGB24;
    bool byBuffers_ = false;  // configured through SetInputParams / SetOutputParams
};

}  // namespace dewarp

#endif
