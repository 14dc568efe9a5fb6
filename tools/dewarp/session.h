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

// The largest output that a table-driven view (every view but 360) renders:
// the library's remap tables hold 2048 x 1536 entries, and Update refuses a
// larger output for such a view (1004) even where SetOutputParams accepted it.
constexpr Size kLargestTableOutput = {2048, 1536};

// The output size when --out is not given: the input size where the view can
// render it, else the largest accepted output within kLargestTableOutput
// (2048 x 1536 for a 2560 x 2048 input).
Size DefaultOutputSize(Size input, eView view);

// Whether the library shows the view for the mounting position.
bool ViewFitsPosition(eView view, ePosition position);

class Session {
public:
    Session() { dw_.Initialize(); }

    // Configures everything for frames of the given size; the buffers must
    // stay valid while the session is used. Returns false with a message.
    bool Configure(const Options& options, unsigned char* in, Size inSize, int inBpp,
                   unsigned char* out, Size outSize, int outBpp, std::string& error);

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
    bool ConfigureLens(const Options& o, unsigned char* in, Size inSize, int inBpp,
                       std::string& error);

    CDewarping dw_;
    eView view_ = VIEW_360;
    Options options_;
    Size inSize_;
    Size outSize_;
};

}  // namespace dewarp

#endif
