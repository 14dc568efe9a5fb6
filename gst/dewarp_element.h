// What fisheyedewarp and glfisheyedewarp share: their properties (one table
// of GParamSpecs, one setter and getter), the requests the other threads
// leave for the streaming thread, how the streaming thread applies them to
// the library before a frame (view, lens, cameras, gestures, the panorama's
// turn) and publishes what it shows, and the mouse through navigation
// events. The element types differ only in how a frame reaches the library
// (mapped system memory and Update(), GL textures and RenderGl()).
//
// The state lives beside the GObject (AttachState), so that every function
// here takes the element as a GstElement.
#ifndef GST_DEWARP_ELEMENT_H
#define GST_DEWARP_ELEMENT_H

#include <gst/gst.h>

#include <string>

#include "dewarping.h"
#include "gestures.h"
#include "ptz_text.h"

namespace dewarp_gst {

using dewarp_host::Hit;
using dewarp_host::Layout;
using dewarp_host::PtzList;


enum {
    PROP_0,
    PROP_POSITION,
    PROP_VIEW,
    PROP_QUALITY,
    PROP_PTZ,
    PROP_PAN_SPEED,
    PROP_WIDTH,
    PROP_HEIGHT,
    PROP_THREADS,
    PROP_PROJECTION,
    PROP_CENTER_X,
    PROP_CENTER_Y,
    PROP_RADIUS,
    PROP_FISHEYE_FOV,
    PROP_PIXEL_FACTOR,
    PROP_LENS_COEFFICIENTS,
    PROP_LENS_TABLE,
    PROP_MOUNT_TILT,
    PROP_MOUNT_ROLL,
    PROP_MOUNT,
    PROP_FILTER,
    PROP_ANTIALIAS
};

constexpr ePosition kDefaultPosition = POSITION_CEILING;
constexpr eView kDefaultView = VIEW_QUAD;
constexpr int kDefaultQuality = 1;
constexpr double kMaxPanSpeed = 3600.0;  // degrees per second
constexpr int kMaxThreads = 64;

struct Settings {
    ePosition position = kDefaultPosition;
    eView view = kDefaultView;
    int quality = kDefaultQuality;  // 0 nearest, 1 bilinear
    double panSpeed = 0.0;          // degrees per second, double panorama only
    int width = 0;                  // output size asked for; 0: downstream's or the input's
    int height = 0;
    int threads = 0;  // library threads per frame; 0: the library decides
    int filter = 0;   // CDewarping::eResampling; 0 follows the quality
    bool antialias = false;
};

// The lens as the properties give it. projection 0 is the built-in model;
// negative centre coordinates and radius 0 follow the frame.
constexpr double kMaxLensPixels = LENS_MAX_EXTENT;
constexpr double kDefaultFov = 180.0;

struct LensSettings {
    int projection = 0;  // eLensProjection, or 0
    double centerX = -1.0, centerY = -1.0;
    double radius = 0.0;
    double fov = kDefaultFov;
    double pixelFactor = 1.0;
    std::string coefficients;  // "k1,k2,k3,k4"
    std::string table;         // "angle:radius;..."
    double mountTilt = 0.0, mountRoll = 0.0;
};

inline bool SameLibrarySettings(const Settings& a, const Settings& b) {
    return a.position == b.position && a.view == b.view && a.quality == b.quality &&
           a.filter == b.filter && a.antialias == b.antialias;
}

// A pointer gesture as the sink reported it, in output pixels.
struct PointerEvent {
    enum class Kind { kPress, kRelease, kMove, kScroll } kind;
    double x, y;
    double delta;  // scroll steps, > 0 away from the user (zoom in)
};

// Gestures waiting for the next frame. A burst of moves between two frames
// collapses into its last position, so 64 leaves room for any real burst.
constexpr int kQueueCapacity = 64;

// Wheel step: each notch multiplies the zoom by this (a handwavey choice:
// twelve notches double it).
constexpr double kZoomPerStep = 1.0594630943592953;

constexpr double kMaxScrollSteps = 3.0;

// X11's wheel buttons: 4 up (away from the user), 5 down, 6 left, 7 right.
constexpr int kWheelUpButton = 4, kWheelDownButton = 5, kWheelLeftButton = 6,
              kWheelRightButton = 7;

// A wheel button's press as the notch of a mouse-scroll event (dy > 0 up).
inline void WheelButtonDelta(int button, double& dx, double& dy) {
    dx = button == kWheelLeftButton ? -1.0 : button == kWheelRightButton ? 1.0 : 0.0;
    dy = button == kWheelUpButton ? 1.0 : button == kWheelDownButton ? -1.0 : 0.0;
}

// A drag shorter than this (pixels, each way) is still a click.
constexpr double kClickSlop = 3.0;

const char* ViewNick(eView view);
const char* PositionNick(ePosition position);

// State shared between threads, guarded by the object lock.
struct Shared {
    Settings wanted;
    bool settingsChanged = true;
    // position and view as last set; they reach `wanted` together once the
    // setting call ends (DispatchPropertiesChanged), so that one
    // g_object_set() of both is one change of the mounting and view.
    ePosition askedPosition = kDefaultPosition;
    eView askedView = kDefaultView;
    bool mountAsked = false;
    LensSettings lens;
    bool lensChanged = true;
    std::string ptzText;  // as last written
    bool ptzChanged = false;
    PointerEvent queue[kQueueCapacity];
    int queued = 0;
    bool dragging = false;  // button 1 went down on a part the element steers
    // What the streaming thread shows, and where (its cells, for hit tests).
    eView shownView = kDefaultView;
    ePosition shownPosition = kDefaultPosition;
    Layout layout;
    int inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
    PtzList cameras;  // of shownView, once a frame was rendered
    bool camerasKnown = false;
    int sizeToldW = -1, sizeToldH = -1;  // the width and height last warned about
};

struct Drag {
    bool active = false;
    Hit hit{};
    double startX = 0, startY = 0, lastX = 0, lastY = 0;
    double playedX = 0, playedY = 0;  // where the moves played so far brought the pointer
    bool moved = false;
};

// State of the streaming thread.
struct Streaming {
    CDewarping dw;
    bool engine = false;       // Initialize succeeded
    bool configured = false;   // the library holds `applied`
    bool rendered = false;     // a frame was rendered with `applied`: it is a good configuration
    bool framesBound = false;  // frames of the current caps were accepted
    Settings applied;
    LensSettings lensWanted;   // as last taken from the properties
    LensSettings lensApplied;  // what the library holds, for frames of lensWidth x lensHeight
    bool lensKnown = false;
    int lensWidth = 0, lensHeight = 0;
    std::string ptzText;
    PointerEvent events[kQueueCapacity];
    int eventCount = 0;
    Drag drag;
    GstClockTime lastPts = GST_CLOCK_TIME_NONE;
    std::string refusedCaps;  // the error SetInfo posted last, until caps are taken
};

struct ElementState {
    Shared shared;
    Streaming streaming;
};

// The element's state, created with the instance and freed with it.
void AttachState(GObject* object);
ElementState& State(GstElement* self);

const char* Text(Streaming& s, DewarpResult r);

// The properties, on a class whose set_property and get_property are the
// two below and whose dispatch_properties_changed calls CommitMount() first.
void InstallProperties(GObjectClass* klass);
void MarkPluginApi();
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec);
void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec);
void CommitMount(GstElement* self);

// GstBaseTransform start and stop: the engine made and released.
bool StartStreaming(GstElement* self);
void StopStreaming(GstElement* self);

// What the other threads asked since the last frame, taken under the lock.
struct Requests {
    Settings want;
    bool settingsChanged = false, ptzChanged = false, lensChanged = false;
};
void TakeRequests(GstElement* self, Requests& r);
// Applies them for an input of inW x inH at `pts`, before the frame is
// drawn; GST_FLOW_ERROR after posting the element error.
GstFlowReturn ApplyRequests(GstElement* self, const Requests& r, int inW, int inH,
                            GstClockTime pts);
// After a frame was drawn: what it shows, for the other threads.
void Publish(GstElement* self);

// A navigation event from downstream: used by the element (and unreffed),
// dropped (unreffed: a pointer over a picture with no input point), or to be
// forwarded upstream (its coordinates mapped into the input where needed).
enum class Navigation { kUsed, kDropped, kForward };
Navigation HandleNavigation(GstElement* self, GstEvent*& event);

}  // namespace dewarp_gst

#endif
