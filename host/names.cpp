/*
 * Fixed tables tie each enum value to its command-line word, and linear searches translate in both
 * directions. What a mounting can show is not in the tables: it is asked of the library through an
 * object that each thread keeps for itself. SetUpView() works on the caller's object instead, and
 * draws on both the tables and the queries to word a refusal.
 */
#include "names.h"

namespace dewarp_host {
namespace {

// The row order is what callers see: ViewNames(), ViewNameList() and ViewsShownFor() all follow
// it. A view without a row still works in SelectView() but is named "?" and cannot be chosen by
// name.
const ViewName kViews[] = {
    {VIEW_360, "360", "the whole fisheye frame, copied or scaled"},
    {VIEW_SINGLE_PANORAMA, "panorama", "wall camera: one wide panorama of the half-space in front"},
    {VIEW_DOUBLE_PANORAMA, "double-panorama",
     "ceiling/floor camera: the full 360 degrees in two strips, turnable without rebuilds"},
    {VIEW_QUAD, "quad", "ceiling/floor camera: four virtual PTZ cameras, one per quarter"},
    {VIEW_SINGLE_RECTANGLE, "single", "any camera: one virtual PTZ camera over the whole output"},
    {VIEW_360_3RECT, "360-3rect", "ceiling/floor camera: the whole frame beside three PTZ cameras"},
    {VIEW_PANORAMA_2RECT, "panorama-2rect", "wall camera: panorama above two PTZ cameras"},
    {VIEW_360_8RECT, "360-8rect",
     "ceiling/floor camera: the whole frame amid eight PTZ cameras (through a preset)"},
    {VIEW_PANORAMA_3RECT, "panorama-3rect",
     "wall camera: panorama above three PTZ cameras (through a preset)"},
};

const PositionName kPositions[] = {
    {POSITION_CEILING, "ceiling", "looking down, 360 degrees around"},
    {POSITION_FLOOR, "floor", "on a floor or table, looking up, 360 degrees around"},
    {POSITION_WALL, "wall", "looking ahead"},
};

const ResamplingName kResamplings[] = {
    {CDewarping::RESAMPLING_DEFAULT, "default", "as the quality picks (0 nearest, else bilinear)"},
    {CDewarping::RESAMPLING_NEAREST, "nearest", "the nearest input pixel"},
    {CDewarping::RESAMPLING_BILINEAR, "bilinear", "bilinear, 1/32 pixel"},
    {CDewarping::RESAMPLING_BICUBIC, "bicubic", "bicubic (Catmull-Rom), 1/32 pixel"},
};

// N is deduced from the array, so a new row is counted without further edits, and passing a plain
// pointer does not compile.
template <typename T, int N>
constexpr int Count(const T (&)[N]) {
    return N;
}

// The layout queries answer the same for every object; each thread asks its
// own, since no two calls may share an object at once.
const CDewarping& Library() {
    // Both locals are set up the first time a thread gets here, dw before ready, so Initialize()
    // runs once per thread. The comma expression drops its result and yields true; the cast below
    // keeps ready from being reported as unused. The reference is for the calling thread only and
    // ends with it.
    thread_local CDewarping dw;
    thread_local const bool ready = (dw.Initialize(), true);
    static_cast<void>(ready);
    return dw;
}

}  // namespace

// The pointer is to static storage: it stays valid and is not to be freed. count is output only.
const ViewName* ViewNames(int& count) {
    count = Count(kViews);
    return kViews;
}

const PositionName* PositionNames(int& count) {
    count = Count(kPositions);
    return kPositions;
}

const ResamplingName* ResamplingNames(int& count) {
    count = Count(kResamplings);
    return kResamplings;
}

const char* NameOfResampling(CDewarping::eResampling filter) {
    for (const ResamplingName& e : kResamplings)
        if (e.filter == filter) return e.name;
    return "?";
}

// The match is exact, case included, and filter is written only when a row matches, so a caller's
// default survives an unknown name. ViewByName() and PositionByName() work the same way.
bool ResamplingByName(const std::string& name, CDewarping::eResampling& filter) {
    for (const ResamplingName& e : kResamplings) {
        if (name == e.name) {
            filter = e.filter;
            return true;
        }
    }
    return false;
}

const char* NameOfView(eView view) {
    for (const ViewName& e : kViews)
        if (e.view == view) return e.name;
    return "?";
}

const char* NameOfPosition(ePosition position) {
    for (const PositionName& e : kPositions)
        if (e.position == position) return e.name;
    return "?";
}

bool ViewByName(const std::string& name, eView& view) {
    for (const ViewName& e : kViews) {
        if (name == e.name) {
            view = e.view;
            return true;
        }
    }
    return false;
}

bool PositionByName(const std::string& name, ePosition& position) {
    for (const PositionName& e : kPositions) {
        if (name == e.name) {
            position = e.position;
            return true;
        }
    }
    return false;
}

namespace {

template <typename T>
std::string List(const T* entries, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        // The last separator is " or ". With three entries, i = 1 adds ", " and i = 2 adds " or ",
        // giving "ceiling, floor or wall"; a single entry gets none.
        if (i > 0) s += i + 1 == count ? " or " : ", ";
        s += entries[i].name;
    }
    return s;
}

}  // namespace

std::string ViewNameList() { return List(kViews, Count(kViews)); }
std::string PositionNameList() { return List(kPositions, Count(kPositions)); }
std::string ResamplingNameList() { return List(kResamplings, Count(kResamplings)); }

eView DefaultView(ePosition position) {
    return position == POSITION_WALL ? VIEW_SINGLE_PANORAMA : VIEW_QUAD;
}

// A refused pair and a view without cameras both answer 0. Use ViewShownFor() to tell them apart,
// as it looks at the result and not at the count.
int CameraCount(eView view, ePosition position) {
    int count = 0;
    return Library().GetCameraCount(view, position, count) == RESULT_SUCCESS ? count : 0;
}

bool ViewShownFor(eView view, ePosition position) {
    int count = 0;
    return Library().GetCameraCount(view, position, count) == RESULT_SUCCESS;
}

std::string ViewsShownFor(ePosition position) {
    std::string s;
    for (const ViewName& e : kViews) {
        // The conversion to std::string is needed: the separator and e.name are both character
        // pointers, which cannot be added.
        if (ViewShownFor(e.view, position)) s += (s.empty() ? "" : ", ") + std::string(e.name);
    }
    return s;
}

// The library decides by trying, and error is written only on refusal. The list of possible views
// comes from the thread's own object, so building the message does not alter dw.
bool SetUpView(CDewarping& dw, ePosition position, eView view, std::string& error) {
    const DewarpResult r = dw.SelectView(position, view);
    if (r == RESULT_SUCCESS) return true;
    error = std::string("view ") + NameOfView(view) + " is not shown for a " +
            NameOfPosition(position) + " camera: " + dw.GetErrorString(r) + " (" +
            std::to_string(r) + "); views for " + NameOfPosition(position) + ": " +
            ViewsShownFor(position);
    return false;
}

}  // namespace dewarp_host
