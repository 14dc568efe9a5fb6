// The properties, requests, settings, lens, cameras and gestures of the
// dewarping elements (dewarp_element.h); moved here unchanged from the
// system-memory element so that its GL sibling behaves the same.
#include "dewarp_element.h"

#include <gst/base/gstbasetransform.h>
#include <gst/video/navigation.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "lens_options.h"
#include "names.h"

namespace dewarp_gst {

// ---------------------------------------------------------------- state

GQuark StateQuark() {
    // The literal has static storage, which g_quark_from_static_string() relies on because it
    // keeps the pointer instead of a copy. The function-local static makes the first lookup
    // thread-safe.
    static GQuark quark = g_quark_from_static_string("dewarp-element-state");
    return quark;
}

// The state hangs on the object as qdata, so an element type needs no field for it in its instance
// struct. The object owns it: the destroy notify deletes it when the object goes. It has to be
// attached once, before anything that calls State(); attaching a second time would delete the
// first state and leave references to it dangling.
void AttachState(GObject* object) {
    g_object_set_qdata_full(object, StateQuark(), new ElementState,
                            [](gpointer p) { delete static_cast<ElementState*>(p); });
}

// Precondition: AttachState() has run for this object. The pointer is dereferenced without a
// check, and the reference is good only as long as the object lives.
ElementState& State(GstElement* self) {
    return *static_cast<ElementState*>(g_object_get_qdata(G_OBJECT(self), StateQuark()));
}

const char* Text(Streaming& s, DewarpResult r) { return s.dw.GetErrorString(r); }

// ---------------------------------------------------------------- enums

// The views, mountings and filters by the names of the dewarp command (the
// host kit's tables), which GStreamer's enums need as static, terminated arrays.
template <typename Entry, int N>
const GEnumValue* EnumValues(const Entry* (*table)(int&), int (*value)(const Entry&)) {
    // Entry and N, not the table passed in, select the instantiation, so a second table with the
    // same Entry and N would share this array and get the first one's values. The extra slot is
    // never written and stays all zero: it is the terminator that GObject and Nick() look for.
    static GEnumValue values[N + 1] = {};
    static gsize once = 0;
    // One thread fills the array while others arriving meanwhile wait here; the value given to
    // g_once_init_leave() must not be 0, or the guard would still read as not done.
    if (g_once_init_enter(&once)) {
        int count = 0;
        const Entry* entries = table(count);
        // Both limits count: a host table longer than N is cut at N entries, so the N given by the
        // caller has to grow with the table. The purpose becomes the enum's descriptive name and
        // the short name its nick, the form used in a launch line.
        for (int i = 0; i < count && i < N; ++i)
            values[i] = {value(entries[i]), entries[i].purpose, entries[i].name};
        g_once_init_leave(&once, 1);
    }
    return values;
}

// The template arguments are written out because a lambda cannot take part in deducing a
// function-pointer parameter. With them given, the captureless lambda simply converts to the
// pointer.
const GEnumValue* PositionValues() {
    return EnumValues<dewarp_host::PositionName, 3>(
        dewarp_host::PositionNames,
        [](const dewarp_host::PositionName& e) { return static_cast<int>(e.position); });
}

const GEnumValue* ViewValues() {
    return EnumValues<dewarp_host::ViewName, 9>(
        dewarp_host::ViewNames,
        [](const dewarp_host::ViewName& e) { return static_cast<int>(e.view); });
}

// These numbers go to SetViewQuality() as they stand, so they have to remain the library's own
// quality values.
const GEnumValue kQualityValues[] = {{0, "Nearest input pixel", "nearest"},
                                     {1, "Bilinear, 1/32 pixel", "bilinear"},
                                     {0, nullptr, nullptr}};

const GEnumValue* FilterValues() {
    return EnumValues<dewarp_host::ResamplingName, 4>(
        dewarp_host::ResamplingNames,
        [](const dewarp_host::ResamplingName& e) { return static_cast<int>(e.filter); });
}

// 0 stands for no lens at all: ApplyLens() answers it with ClearLens() and never hands it to
// SetLens(). The other values are the library's constants, which ResolveLens() copies into tagLens
// unchanged.
const GEnumValue kProjectionValues[] = {
    {0, "None: the built-in model of the whole frame's circle", "none"},
    {LENS_PROJECTION_EQUIDISTANT, "Equidistant: radius = f theta", "equidistant"},
    {LENS_PROJECTION_EQUISOLID, "Equisolid angle: radius = 2 f sin(theta / 2)", "equisolid"},
    {LENS_PROJECTION_STEREOGRAPHIC, "Stereographic: radius = 2 f tan(theta / 2)", "stereographic"},
    {LENS_PROJECTION_ORTHOGRAPHIC, "Orthographic: radius = f sin(theta), fisheye-fov 180 at most",
     "orthographic"},
    {LENS_PROJECTION_POLYNOMIAL,
     "Polynomial: radius = f theta (1 + k1 theta^2 + ... + k4 theta^8), see lens-coefficients",
     "polynomial"},
    {LENS_PROJECTION_TABLE, "Table: radius through measured samples, see lens-table", "table"},
    {0, nullptr, nullptr}};

// The caller's static is both the guard and the place the type is kept, so each enum needs its
// own. A type name can be registered once per process, hence the guard. GObject keeps the pointer
// to the values and does not copy them, so the array must live as long as the process.
GType RegisterEnum(gsize* once, const char* name, const GEnumValue* values) {
    if (g_once_init_enter(once)) g_once_init_leave(once, g_enum_register_static(name, values));
    return static_cast<GType>(*once);
}

GType PositionType() {
    static gsize once = 0;
    return RegisterEnum(&once, "GstFisheyeDewarpPosition", PositionValues());
}
GType ViewType() {
    static gsize once = 0;
    return RegisterEnum(&once, "GstFisheyeDewarpView", ViewValues());
}
GType ProjectionType() {
    static gsize once = 0;
    return RegisterEnum(&once, "GstFisheyeDewarpProjection", kProjectionValues);
}
GType QualityType() {
    static gsize once = 0;
    return RegisterEnum(&once, "GstFisheyeDewarpQuality", kQualityValues);
}
GType FilterType() {
    static gsize once = 0;
    return RegisterEnum(&once, "GstFisheyeDewarpFilter", FilterValues());
}

// The loop ends at the null nick, not at value 0, because 0 is a real entry in these tables
// ("none", "nearest"). An unlisted value gives "?", so messages built from the result have text in
// every case.
const char* Nick(const GEnumValue* values, int value) {
    for (const GEnumValue* v = values; v->value_nick; ++v)
        if (v->value == value) return v->value_nick;
    return "?";
}
const char* ViewNick(eView view) { return dewarp_host::NameOfView(view); }
const char* PositionNick(ePosition position) { return dewarp_host::NameOfPosition(position); }

// ---------------------------------------------------------------- cameras

// Reads the cameras of the library's current view.
void ReadCameras(Streaming& s, eView view, PtzList& list) {
    list = dewarp_host::ReadPtz(s.dw, view, s.applied.position);
}

// Moves the cameras listed; fields not given keep their values.
DewarpResult WriteCameras(Streaming& s, eView view, const PtzList& list) {
    // The list is checked as a whole before the first camera moves. The reason in `why` is dropped
    // here; a caller that wants to report it, as ApplyPtzText() does, calls CheckPtz() itself
    // beforehand.
    std::string why;
    if (!dewarp_host::CheckPtz(view, s.applied.position, list, why))
        return RESULT_INVALID_DISPLAY_INDEX;
    return dewarp_host::ApplyPtz(s.dw, view, list);
}

// Sets what differs from `from` (everything when from is null). The view is
// selected again only when it or the mounting changed, so that a change of
// quality keeps the cameras of a preset view. SelectView() sets mounting and
// view together, the preset-only views included, or refuses both.
DewarpResult ConfigureLibrary(Streaming& s, const Settings& want, const Settings* from) {
    // The steps run in order and stop at the first refusal, but nothing is undone: if quality goes
    // from 1 to 0 and the view is then refused, the library already has quality 0. ApplySettings()
    // therefore recovers with a null `from`, which writes everything again.
    const bool moved = !from || want.position != from->position;
    DewarpResult r = RESULT_SUCCESS;
    if (!from || want.quality != from->quality) r = s.dw.SetViewQuality(want.quality);
    if (r == RESULT_SUCCESS &&
        (!from || want.filter != from->filter || want.antialias != from->antialias)) {
        r = s.dw.SetResampling(static_cast<CDewarping::eResampling>(want.filter), want.antialias);
    }
    if (r == RESULT_SUCCESS && (moved || want.view != from->view))
        r = s.dw.SelectView(want.position, want.view);
    return r;
}

// ---------------------------------------------------------------- lens

// Reads up to `max` numbers separated by `sep` (g_ascii_strtod: the same in
// every locale). False on anything else, a non-finite number among them.
bool ParseNumbers(const char*& p, char sep, double* out, int max, int& count) {
    // `p` is taken by reference and moves past what was read, so the caller carries on from there.
    // For "0.1,-0.02" with max 4 the result is count 2 and `p` at the end of the text.
    count = 0;
    while (count < max) {
        char* end = nullptr;
        const double v = g_ascii_strtod(p, &end);
        // An `end` that has not moved means there was no number at this place. The finite test is
        // needed because strtod also reads "inf" and "nan", and turns an overflow such as 1e999
        // into infinity.
        if (end == p || !std::isfinite(v)) return false;
        out[count++] = v;
        p = end;
        while (*p == ' ') ++p;
        // Any other character ends the list successfully with `p` resting on it. Whether it may
        // stand there is for the caller to judge: ParseCoefficients() wants the end of the text,
        // ParseTable() a semicolon or the end.
        if (*p != sep) return true;
        ++p;
    }
    return true;
}

bool ParseCoefficients(const std::string& text, double (&k)[4]) {
    // Zeroed first, so that a short list is complete: "0.1,-0.02" gives k = {0.1, -0.02, 0, 0}.
    for (double& v : k) v = 0.0;
    const char* p = text.c_str();
    while (*p == ' ') ++p;
    if (*p == '\0') return true;  // all zero: the equidistant law
    int count = 0;
    return ParseNumbers(p, ',', k, 4, count) && *p == '\0';
}

bool ParseTable(const std::string& text, tagLens& lens) {
    const char* p = text.c_str();
    // Only the syntax and the number of samples are checked here. "0:0;45:300;90:600" gives three
    // points, a semicolon after the last sample is accepted, and an empty text succeeds with no
    // points; what the library makes of the values comes back from SetLens(). After a false return
    // the table may be partly filled and must not be used.
    lens.tablePoints = 0;
    while (*p == ' ') ++p;
    while (*p != '\0') {
        // Tested before the store, so that one sample too many is refused rather than written past
        // the end of the fixed array.
        if (lens.tablePoints == LENS_TABLE_MAX_POINTS) return false;
        double pair[2];
        int count = 0;
        // The count test catches a lone angle such as "45;90:600", which ParseNumbers() by itself
        // accepts as a list of one.
        if (!ParseNumbers(p, ':', pair, 2, count) || count != 2) return false;
        lens.table[lens.tablePoints++] = {pair[0], pair[1]};
        if (*p == ';')
            ++p;
        else if (*p != '\0')
            return false;
        while (*p == ' ') ++p;
    }
    return true;
}

// The library's lens for frames of w x h: the centre and radius that follow
// the frame filled in (the frame's centre, whole numbers at pixel centres;
// half its shorter side). `why` says what the text fields lacked.
bool ResolveLens(const LensSettings& want, int w, int h, tagLens& lens, const char*& why) {
    // Starts from an empty lens, so the coefficients and the table stay zero for projections that
    // do not use them.
    lens = tagLens{};
    lens.projection = want.projection;
    // Pixel centres run from 0 to w - 1, so their middle is (w - 1) / 2. A 1920x1080 frame gets
    // the centre (959.5, 539.5) and, with radius 0, a radius of 540.
    lens.centerX = want.centerX < 0 ? (w - 1) / 2.0 : want.centerX;
    lens.centerY = want.centerY < 0 ? (h - 1) / 2.0 : want.centerY;
    lens.radius = want.radius > 0 ? want.radius : std::min(w, h) / 2.0;
    lens.fieldOfView = want.fov;
    lens.pixelFactor = want.pixelFactor;
    why = nullptr;
    // Each text is parsed only for the projection that uses it, so a malformed lens-table does no
    // harm while another projection is selected. At most one of the two tests can apply, so `why`
    // is never overwritten by the second.
    if (want.projection == LENS_PROJECTION_POLYNOMIAL &&
        !ParseCoefficients(want.coefficients, lens.k))
        why = "lens-coefficients is not \"k1,k2,k3,k4\"";
    if (want.projection == LENS_PROJECTION_TABLE && !ParseTable(want.table, lens))
        why = "lens-table is not \"angle:radius;...\" (64 samples at most)";
    return why == nullptr;
}

// Sets the lens and mount correction asked for, for frames of w x h. A
// refusal before any good frame is an element error; later, a warning, and
// the library keeps the last good lens (the requested values are withdrawn).
bool ApplyLens(GstElement* self, int w, int h) {
    ElementState& st = State(self);
    Streaming& s = st.streaming;
    const LensSettings& want = s.lensWanted;
    // `why` ends up empty or null when the refusal is the library's, and holds text when it was
    // found here. The choice of `detail` further down depends on this, so both cases have to be
    // tested there.
    const char* why = "";
    tagLens lens;
    // The mount comes first, and its refusal leaves the lens untouched. The reverse does not hold:
    // when the lens is refused, the library has already taken the new angles, which is why the
    // fallback below sets the old ones again.
    DewarpResult r = s.dw.SetMountCorrection(want.mountTilt, want.mountRoll);
    if (r != RESULT_SUCCESS) {
        why = "mount-tilt and mount-roll must be finite, within [-90, 90]";
    } else if (want.projection == 0) {
        r = s.dw.ClearLens();
    } else if (!ResolveLens(want, w, h, lens, why)) {
        r = RESULT_INVALID_LENS;
    } else {
        r = s.dw.SetLens(&lens);
    }
    if (r == RESULT_SUCCESS) {
        // The frame size is remembered with the lens because the automatic centre and radius
        // depend on it; ApplyRequests() compares it with each frame and comes back here when it
        // differs.
        s.lensApplied = want;
        s.lensKnown = true;
        s.lensWidth = w;
        s.lensHeight = h;
        return true;
    }
    // Our own text's fault, else the library's: its code and which field
    // broke which limit (GetLastErrorDetail).
    const std::string detail =
        why && *why ? why : Text(s, r) + dewarp_host::LensRefusalDetail(s.dw);
    if (!s.rendered) {
        GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS,
                          ("Lens %s refused for %dx%d frames: %s",
                           Nick(kProjectionValues, want.projection), w, h, detail.c_str()),
                          ("result %u", r));
        return false;
    }
    GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                        ("Lens %s refused for %dx%d frames: %s; keeping lens %s",
                         Nick(kProjectionValues, want.projection), w, h, detail.c_str(),
                         Nick(kProjectionValues, s.lensApplied.projection)),
                        ("result %u", r));
    // Only the angles need restoring, since the library has kept the last good lens by itself.
    s.dw.SetMountCorrection(s.lensApplied.mountTilt, s.lensApplied.mountRoll);
    s.lensWanted = s.lensApplied;
    // The new size is recorded although the lens was refused for it. Otherwise ApplyRequests()
    // would find a mismatch at every following frame, and the same refusal and warning would
    // repeat each time.
    s.lensWidth = w;
    s.lensHeight = h;
    GST_OBJECT_LOCK(self);
    st.shared.lens = s.lensApplied;
    GST_OBJECT_UNLOCK(self);
    return true;
}

// Copies what the library now shows into the shared state, where HandleNavigation() and
// GetProperty() read it without touching the library. It has to follow a change of view or
// cameras, or pointer events are tested against an outdated layout. The library is read before the
// lock is taken, so the lock covers only the copying.
void Publish(GstElement* self) {
    ElementState& st = State(self);
    PtzList cameras;
    ReadCameras(st.streaming, st.streaming.applied.view, cameras);
    const Layout layout = dewarp_host::ReadLayout(st.streaming.dw);
    GST_OBJECT_LOCK(self);
    st.shared.shownView = st.streaming.applied.view;
    st.shared.shownPosition = st.streaming.applied.position;
    st.shared.layout = layout;
    st.shared.cameras = cameras;
    st.shared.camerasKnown = true;
    GST_OBJECT_UNLOCK(self);
}

// Applies new position, view and quality. A refusal before any good frame is
// an element error; later, a warning, and the last good configuration stays
// (its cameras included, the requested values are withdrawn).
bool ApplySettings(GstElement* self, const Settings& want) {
    ElementState& st = State(self);
    Streaming& s = st.streaming;
    // The thread limit is settled apart from the rest: once a frame has been rendered, a refused
    // limit costs a warning, and the other settings are still applied below.
    if (!s.configured || want.threads != s.applied.threads) {
        const DewarpResult r = s.dw.SetThreadLimit(want.threads);
        if (r != RESULT_SUCCESS && !s.rendered) {
            GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS,
                              ("threads=%d refused: %s", want.threads, Text(s, r)),
                              ("result %u", r));
            return false;
        }
        if (r != RESULT_SUCCESS) {
            GST_ELEMENT_WARNING(
                self, LIBRARY, SETTINGS,
                ("threads=%d refused: %s; keeping %d", want.threads, Text(s, r), s.applied.threads),
                ("result %u", r));
            GST_OBJECT_LOCK(self);
            st.shared.wanted.threads = s.applied.threads;
            GST_OBJECT_UNLOCK(self);
        } else {
            s.applied.threads = want.threads;
        }
    }
    // From here on the request carries the limit really in force. If 8 was refused while 4
    // applies, `asked` holds 4, so the comparison and the later commit to s.applied never record a
    // limit the library does not have.
    Settings asked = want;
    asked.threads = s.applied.threads;
    // Pan speed is used by TurnPanorama() alone and needs no library call, so it is taken over
    // even when nothing else differs.
    if (s.configured && SameLibrarySettings(asked, s.applied)) {
        s.applied.panSpeed = asked.panSpeed;
        return true;
    }
    // The first configuration has nothing to compare with; the null pointer makes
    // ConfigureLibrary() set every value.
    const DewarpResult r = ConfigureLibrary(s, asked, s.configured ? &s.applied : nullptr);
    if (r == RESULT_SUCCESS) {
        // Must be worked out before s.applied is overwritten, or old and new would always compare
        // equal.
        const bool viewChanged =
            !s.configured || asked.view != s.applied.view || asked.position != s.applied.position;
        s.applied = asked;
        s.configured = true;
        // A drag holds the cell it started in, which belongs to the old layout. Moves still
        // arriving for it are then ignored by PlayGestures() until the next press.
        if (viewChanged) s.drag.active = false;
        return true;
    }
    if (!s.rendered) {
        GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS,
                          ("View %s cannot be shown for a %s camera: %s", ViewNick(asked.view),
                           PositionNick(asked.position), Text(s, r)),
                          ("result %u", r));
        return false;
    }
    GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                        ("View %s cannot be shown for a %s camera: %s; keeping view %s for the %s",
                         ViewNick(asked.view), PositionNick(asked.position), Text(s, r),
                         ViewNick(s.applied.view), PositionNick(s.applied.position)),
                        ("result %u", r));
    // Selecting the view again resets its cameras, so the last published ones are fetched first
    // and written back after the library has been reconfigured.
    PtzList kept;
    GST_OBJECT_LOCK(self);
    kept = st.shared.cameras;
    st.shared.wanted.position = s.applied.position;
    st.shared.wanted.view = s.applied.view;
    st.shared.wanted.quality = s.applied.quality;
    if (!st.shared.mountAsked) {  // a newer request stays for the next frame
        st.shared.askedPosition = s.applied.position;
        st.shared.askedView = s.applied.view;
    }
    GST_OBJECT_UNLOCK(self);
    // Null and not a difference: part of the refused request may have taken effect, so the
    // library's state is no longer described by s.applied and everything is written again.
    ConfigureLibrary(s, s.applied, nullptr);
    WriteCameras(s, s.applied.view, kept);
    return true;
}

// Runs after ApplySettings(), so the text addresses the cameras of the view now selected. Every
// refusal here is a warning and none stops the stream; an unusable text simply leaves the cameras
// where they are.
void ApplyPtzText(GstElement* self) {
    Streaming& s = State(self).streaming;
    PtzList list;
    if (!dewarp_host::ParsePtz(s.ptzText.c_str(), list)) {
        GST_ELEMENT_WARNING(
            self, LIBRARY, SETTINGS,
            ("ptz \"%s\" is not \"index:pan,tilt,zoom;...\"; cameras unchanged", s.ptzText.c_str()),
            (nullptr));
        return;
    }
    // A snapshot for the last failure below: the library may refuse the list after some of its
    // cameras have moved, and writing `before` back undoes that.
    PtzList before;
    ReadCameras(s, s.applied.view, before);
    std::string why;
    // WriteCameras() makes the same check but discards the reason; it is made here as well so that
    // the warning can name it.
    if (!dewarp_host::CheckPtz(s.applied.view, s.applied.position, list, why)) {
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                            ("ptz \"%s\": %s; cameras unchanged", s.ptzText.c_str(), why.c_str()),
                            (nullptr));
        return;
    }
    const DewarpResult r = WriteCameras(s, s.applied.view, list);
    if (r != RESULT_SUCCESS) {
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                            ("ptz \"%s\" refused for view %s: %s; cameras unchanged",
                             s.ptzText.c_str(), ViewNick(s.applied.view), Text(s, r)),
                            ("result %u", r));
        WriteCameras(s, s.applied.view, before);
    }
}

// ---------------------------------------------------------------- gestures

// The cell of the current view under a point.
Hit HitAt(Streaming& s, double x, double y) {
    // Reads the layout from the library, not the published copy, because the settings applied for
    // this frame may already have changed the view.
    return dewarp_host::HitTest(dewarp_host::ReadLayout(s.dw), x, y);
}

int CameraCount(const Settings& settings) {
    return dewarp_host::CameraCount(settings.view, settings.position);
}

// A click on the overview aims the camera that looks nearest to the point.
void AimAt(Streaming& s, const Hit& hit, int inWidth, int inHeight, double x, double y) {
    dewarp_host::AimAt(s.dw, s.applied.position, hit, inWidth, inHeight, x, y);
}

// The moves since the last: the scene point under the pointer follows it.
void DragBy(Streaming& s, double dx, double dy) {
    // `played` is the point up to which the library has followed the pointer, while `last` is the
    // newest move seen. After a press at x = 100 and moves to 110 and 130, one call gets the point
    // 100 and dx = 30, and playedX becomes 130 for the next one.
    dewarp_host::Drag(s.dw, s.applied.position, s.drag.hit, s.drag.playedX, s.drag.playedY, dx,
                      dy);
    s.drag.playedX += dx;
    s.drag.playedY += dy;
}

void ZoomAt(Streaming& s, double x, double y, double steps) {
    const Hit hit = HitAt(s, x, y);
    if (hit.kind != CELL_PERSPECTIVE) return;
    // Steps act as an exponent, so they add up: two steps in followed by two steps out multiply to
    // 1. Zero steps give a factor of 1, and fractional steps work as well.
    dewarp_host::ZoomAbout(s.dw, s.applied.position, hit, x, y, std::pow(kZoomPerStep, steps));
}

// Plays the gestures queued since the last frame. Moves of one drag are
// summed, so a burst rebuilds the moved rectangle once.
void PlayGestures(GstElement* self, int inWidth, int inHeight) {
    // The events are the private copy made by TakeRequests(), so no lock is held while the library
    // works. s.drag lives on between calls: a drag usually spans many frames, and each call
    // continues where the one before stopped.
    Streaming& s = State(self).streaming;
    double pendingX = 0, pendingY = 0;
    bool pending = false;
    // Turns the collected moves into a single DragBy(). It has to run before whatever depends on
    // the cameras being up to date or replaces s.drag: a press, a release, a scroll and the end of
    // the queue.
    auto flush = [&]() {
        if (pending && s.drag.active) DragBy(s, pendingX, pendingY);
        pendingX = pendingY = 0;
        pending = false;
    };
    for (int i = 0; i < s.eventCount; ++i) {
        const PointerEvent& e = s.events[i];
        switch (e.kind) {
            case PointerEvent::Kind::kPress:
                // Flushed first because DragBy() works on s.drag, which the next line replaces.
                flush();
                s.drag = Drag{};
                s.drag.hit = HitAt(s, e.x, e.y);
                // HandleNavigation() has already tested this press, but against the layout
                // published earlier. It is tested again because the view may have changed since
                // then, and with it the cell under the point.
                s.drag.active = dewarp_host::Steers(s.drag.hit, CameraCount(s.applied));
                // Three points are kept apart: the start, to tell a click from a drag; the newest
                // move, to form differences; and the point already played to the library.
                s.drag.startX = s.drag.lastX = s.drag.playedX = e.x;
                s.drag.startY = s.drag.lastY = s.drag.playedY = e.y;
                break;
            case PointerEvent::Kind::kMove:
                if (!s.drag.active) break;
                // Events carry absolute positions, so differences are taken from the last one
                // seen. This is what allows the queue to drop intermediate moves: 100, 110, 130
                // and 100, 130 both add up to 30.
                pendingX += e.x - s.drag.lastX;
                pendingY += e.y - s.drag.lastY;
                pending = true;
                s.drag.lastX = e.x;
                s.drag.lastY = e.y;
                // Once set, the flag stays until the next press, so a pointer that wanders beyond
                // the slop on either axis and comes back does not count as a click.
                if (std::fabs(e.x - s.drag.startX) > kClickSlop ||
                    std::fabs(e.y - s.drag.startY) > kClickSlop)
                    s.drag.moved = true;
                break;
            case PointerEvent::Kind::kRelease:
                flush();
                // The cell is the one under the press, the point aimed at is that of the release;
                // the two differ by no more than the moves the slop allows.
                if (s.drag.active && s.drag.hit.kind == CELL_OVERVIEW && !s.drag.moved)
                    AimAt(s, s.drag.hit, inWidth, inHeight, e.x, e.y);
                s.drag.active = false;
                break;
            case PointerEvent::Kind::kScroll:
                // The zoom acts about a point of the scene, so the moves made before it must be in
                // place first; the other order would zoom about a different point.
                flush();
                ZoomAt(s, e.x, e.y, e.delta);
                break;
        }
    }
    // A drag still held at the end of the queue shows its progress in this frame instead of
    // waiting for the release.
    flush();
    s.eventCount = 0;
}

// The double panorama turns by pan-speed, by the buffers' timestamps.
void TurnPanorama(Streaming& s, GstClockTime pts) {
    // The timestamp is recorded even when nothing turns. Without that, setting a speed after a
    // minute at rest would make the panorama jump by the whole minute's turn.
    if (s.applied.view != VIEW_DOUBLE_PANORAMA || s.applied.panSpeed == 0.0 ||
        !GST_CLOCK_TIME_IS_VALID(pts)) {
        s.lastPts = pts;
        return;
    }
    // The first buffer, a repeated timestamp and one that goes back, as after a seek, do not turn
    // the view; they only set the point from which the next step is measured.
    if (GST_CLOCK_TIME_IS_VALID(s.lastPts) && pts > s.lastPts) {
        // The speed is in degrees per second while pan is a fraction of a turn. At 90 degrees per
        // second and 40 ms between buffers the step is 90 / 360 * 0.04 = 0.01.
        const double seconds = static_cast<double>(pts - s.lastPts) / GST_SECOND;
        tagPTZ_VALUE v = {0, 0, 0, 0, 0};
        // Reads the current camera before changing it, so a pan set by the ptz text or a gesture
        // is carried on from, and the other fields are written back as they were.
        if (s.dw.GetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &v) == RESULT_SUCCESS) {
            v.pan = dewarp_host::WrapPan(v.pan + s.applied.panSpeed / 360.0 * seconds);
            s.dw.SetPtzPosition(VIEW_DOUBLE_PANORAMA, 0, &v);
        }
    }
    s.lastPts = pts;
}
// ---------------------------------------------------------------- start, stop

bool StartStreaming(GstElement* self) {
    Streaming& s = State(self).streaming;
    s.dw.Initialize();
    // Every member answers RESULT_NOT_INITIALIZED while there is no engine.
    s.engine = s.dw.SetViewQuality(kDefaultQuality) == RESULT_SUCCESS;
    if (!s.engine) {
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Cannot create the dewarping engine"),
                          (nullptr));
        return false;
    }
    // Clearing these makes the first frame configure the library from nothing, and makes a refusal
    // an error again rather than a warning, since there is no last good configuration to fall back
    // on.
    s.configured = s.rendered = s.framesBound = s.lensKnown = false;
    s.drag = Drag{};
    s.lastPts = GST_CLOCK_TIME_NONE;
    s.refusedCaps.clear();
    GST_OBJECT_LOCK(self);
    // Both flags are raised so that the first TakeRequests() delivers the settings and the lens
    // even if no property was touched. ptzChanged is left alone: a text set before the start is
    // still waiting and will be applied. With camerasKnown false, reading ptz gives that text, not
    // cameras of an earlier run.
    State(self).shared.settingsChanged = true;
    State(self).shared.lensChanged = true;
    State(self).shared.camerasKnown = false;
    GST_OBJECT_UNLOCK(self);
    return true;
}

void StopStreaming(GstElement* self) {
    Streaming& s = State(self).streaming;
    s.dw.Release();
    s.engine = s.configured = s.rendered = s.framesBound = s.lensKnown = false;
    // Navigation events can arrive on another thread, hence the lock. Gestures still queued, or a
    // drag still held, refer to a picture that is gone and must not reach the next run.
    GST_OBJECT_LOCK(self);
    State(self).shared.queued = 0;
    State(self).shared.dragging = false;
    GST_OBJECT_UNLOCK(self);
}

// ---------------------------------------------------------------- frames

void TakeRequests(GstElement* self, Requests& r) {
    // Everything is taken under one lock, so a frame works on one consistent set of requests. Each
    // flag is cleared in that same section: a property set afterwards raises it again for the next
    // frame, and none is lost in between. What is copied into Streaming needs no lock later,
    // because the property and navigation functions touch only Shared.
    ElementState& st = State(self);
    Streaming& s = st.streaming;
    GST_OBJECT_LOCK(self);
    r.want = st.shared.wanted;
    r.lensChanged = st.shared.lensChanged;
    if (r.lensChanged) s.lensWanted = st.shared.lens;  // allocates only when the lens changed
    st.shared.lensChanged = false;
    r.settingsChanged = st.shared.settingsChanged;
    st.shared.settingsChanged = false;
    r.ptzChanged = st.shared.ptzChanged;
    if (r.ptzChanged) s.ptzText = st.shared.ptzText;  // allocates only when the text changed
    st.shared.ptzChanged = false;
    // The queued number never exceeds kQueueCapacity, which HandleNavigation() enforces, so
    // s.events has to hold that many.
    s.eventCount = st.shared.queued;
    std::memcpy(s.events, st.shared.queue, sizeof(PointerEvent) * st.shared.queued);
    st.shared.queued = 0;
    GST_OBJECT_UNLOCK(self);
}

// The order matters. The settings choose the view and so which cameras exist; the ptz text then
// places them, the gestures move them from there, and the automatic turn comes last. Only a
// refusal of settings or lens ends the stream, and those two refuse only as long as no frame has
// been rendered.
GstFlowReturn ApplyRequests(GstElement* self, const Requests& r, int inW, int inH,
                            GstClockTime pts) {
    Streaming& s = State(self).streaming;
    if ((r.settingsChanged || !s.configured) && !ApplySettings(self, r.want)) return GST_FLOW_ERROR;
    // A refused view leaves s.applied as it was, its pan speed included. The new speed is taken
    // all the same, because the library has no part in it.
    s.applied.panSpeed = r.want.panSpeed;
    // A change of frame size counts as a change of lens: going from 1920x1080 to 1280x720 moves
    // the automatic radius from 540 to 360.
    if ((r.lensChanged || !s.lensKnown || inW != s.lensWidth || inH != s.lensHeight) &&
        !ApplyLens(self, inW, inH))
        return GST_FLOW_ERROR;
    if (r.ptzChanged) ApplyPtzText(self);
    PlayGestures(self, inW, inH);
    TurnPanorama(s, pts);
    return GST_FLOW_OK;
}

// ---------------------------------------------------------------- navigation

// Navigation events come upstream from the sink, in output pixels. Those the
// element steers its cameras with stay here; the rest travel on, their
// coordinates mapped back into the input where the output shows the input
// frame itself (VIEW_360 and the overview). Pointer events over panoramas and
// rectangles have no such point and go no further.
Navigation HandleNavigation(GstElement* self, GstEvent*& event) {
    // Ownership follows the result. For kUsed and kDropped the event has been released and the
    // caller's pointer is null; for kForward the caller still owns it, though the pointer may then
    // refer to a writable copy.
    if (GST_EVENT_TYPE(event) != GST_EVENT_NAVIGATION) return Navigation::kForward;
    Shared& sh = State(self).shared;
    const GstNavigationEventType type = gst_navigation_event_get_type(event);
    double x = 0, y = 0;
    // False for events without a position, such as keys. They match none of the gestures below and
    // are forwarded unchanged.
    const bool pointer = gst_navigation_event_get_coordinates(event, &x, &y);
    int button = 0;
    double dx = 0, dy = 0;
    if (type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS ||
        type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE)
        gst_navigation_event_parse_mouse_button_event(event, &button, &x, &y);
    if (type == GST_NAVIGATION_EVENT_MOUSE_SCROLL)
        gst_navigation_event_parse_mouse_scroll_event(event, &x, &y, &dx, &dy);

    // GStreamer 1.22's X11 sinks (ximagesink, xvimagesink, glimagesink)
    // report the wheel as presses of buttons 4 and 5 (6 and 7 sideways), not
    // as mouse-scroll: a press is one notch, its release carries nothing.
    const bool wheelButton = (type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS ||
                              type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE) &&
                             button >= kWheelUpButton && button <= kWheelRightButton;
    // Only the press gets a delta. A release keeps dy at 0, which below means that it is consumed
    // but not queued, so one notch zooms once.
    if (wheelButton && type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS)
        WheelButtonDelta(button, dx, dy);

    // Works from the published layout and view, so the library object is not touched here while a
    // frame may be using it.
    GST_OBJECT_LOCK(self);
    const Hit hit = dewarp_host::HitTest(sh.layout, x, y);
    const bool steers =
        dewarp_host::Steers(hit, dewarp_host::CameraCount(sh.shownView, sh.shownPosition));
    bool used = false;
    // Prepared as a move, so the branch for moves has only to mark it as used.
    PointerEvent pe = {PointerEvent::Kind::kMove, x, y, 0.0};
    bool notch = false;  // a wheel button over a rectangle: used, queued when it zooms
    if (wheelButton) {
        // Over a rectangle the wheel is the element's, its releases and
        // sideways notches included (they change nothing).
        used = notch = hit.kind == CELL_PERSPECTIVE;
        pe.kind = PointerEvent::Kind::kScroll;
        pe.delta = dy;
    } else if (type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_PRESS && button == 1 && steers) {
        pe.kind = PointerEvent::Kind::kPress;
        sh.dragging = used = true;
    } else if (type == GST_NAVIGATION_EVENT_MOUSE_MOVE && sh.dragging) {
        // No test of the cell here: once a drag has begun, its moves belong to the element
        // wherever the pointer goes, until button 1 is released.
        used = true;
    } else if (type == GST_NAVIGATION_EVENT_MOUSE_BUTTON_RELEASE && button == 1 && sh.dragging) {
        pe.kind = PointerEvent::Kind::kRelease;
        sh.dragging = false;
        used = true;
    } else if (type == GST_NAVIGATION_EVENT_MOUSE_SCROLL && hit.kind == CELL_PERSPECTIVE &&
               dy != 0) {
        // A purely sideways scroll has dy 0 and does not get here. Over a rectangle it is then
        // dropped further down, because that point has no counterpart in the input.
        pe.kind = PointerEvent::Kind::kScroll;
        // Sinks report one notch as 1 (GTK), about 10 (Wayland) or 120
        // (Qt); capped, a notch is one to three steps whatever the sink.
        pe.delta = std::max(-kMaxScrollSteps, std::min(kMaxScrollSteps, dy));
        used = true;
    }
    // Leaves out wheel-button events that change nothing, the releases and the sideways notches;
    // they are still consumed below because `used` is set.
    if (used && !(notch && pe.delta == 0)) {
        // A move directly after another replaces it, so a long drag between two frames takes one
        // slot. Moves on either side of a press, release or scroll stay separate, which keeps the
        // order PlayGestures() depends on.
        const bool merge = pe.kind == PointerEvent::Kind::kMove && sh.queued > 0 &&
                           sh.queue[sh.queued - 1].kind == PointerEvent::Kind::kMove;
        if (merge)
            sh.queue[sh.queued - 1] = pe;
        else if (sh.queued < kQueueCapacity)
            sh.queue[sh.queued++] = pe;
    }
    // Copied while the lock is held, since the mapping below runs after it has been released.
    const int inW = sh.inWidth, inH = sh.inHeight;
    GST_OBJECT_UNLOCK(self);

    if (used) {
        gst_event_unref(event);
        event = nullptr;
        return Navigation::kUsed;
    }
    if (pointer) {
        double u = 0, v = 0;
        if (hit.kind != CELL_OVERVIEW ||
            !dewarp_host::OverviewToInput(hit.cell, inW, inH, x, y, u, v)) {
            gst_event_unref(event);
            event = nullptr;
            return Navigation::kDropped;
        }
        // The event may be shared, and coordinates may be set only on a writable one. The call can
        // return a different event, so the caller's pointer has to be replaced with it.
        event = gst_event_make_writable(event);
        gst_navigation_event_set_coordinates(event, u, v);
    }
    return Navigation::kForward;
}

// ---------------------------------------------------------------- properties

double* LensNumber(LensSettings& lens, guint id) {
    // Serves both SetProperty() and GetProperty(), so the two cannot disagree about a field. It
    // may be called only with the seven numeric lens ids: the default case stands for mount-roll,
    // so a further id needs its own case here.
    switch (id) {
        case PROP_CENTER_X:
            return &lens.centerX;
        case PROP_CENTER_Y:
            return &lens.centerY;
        case PROP_RADIUS:
            return &lens.radius;
        case PROP_FISHEYE_FOV:
            return &lens.fov;
        case PROP_PIXEL_FACTOR:
            return &lens.pixelFactor;
        case PROP_MOUNT_TILT:
            return &lens.mountTilt;
        default:
            return &lens.mountRoll;
    }
}

// "POSITION:VIEW" by the host kit's names, e.g. "wall:panorama"; either
// part may be left out ("wall:", ":quad") to keep the one asked for before.
bool ParseMount(const std::string& text, ePosition& position, eView& view) {
    const std::size_t colon = text.find(':');
    // Exactly one colon is required, which refuses both "wall" and "wall:quad:1".
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return false;
    const std::string p = text.substr(0, colon), v = text.substr(colon + 1);
    if (p.empty() && v.empty()) return false;
    // Both names are resolved into copies first, so a text with one good and one unknown part,
    // such as "wall:nonsense", changes neither of the caller's values.
    ePosition newPosition = position;
    eView newView = view;
    if (!p.empty() && !dewarp_host::PositionByName(p, newPosition)) return false;
    if (!v.empty() && !dewarp_host::ViewByName(v, newView)) return false;
    position = newPosition;
    view = newView;
    return true;
}

// Moves the asked pair into the wanted settings in one step. Until this runs, TakeRequests() hands
// out the old pair, so a frame that falls between setting position and setting view does not see
// the new mounting with the old view, a combination the library might refuse. Without a pending
// request it does nothing.
void CommitMount(GstElement* self) {
    Shared& sh = State(self).shared;
    GST_OBJECT_LOCK(self);
    if (sh.mountAsked) {
        sh.wanted.position = sh.askedPosition;
        sh.wanted.view = sh.askedView;
        sh.settingsChanged = true;
        sh.mountAsked = false;
    }
    GST_OBJECT_UNLOCK(self);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstElement* self = GST_ELEMENT(object);
    Shared& sh = State(self).shared;
    bool reconfigure = false;
    std::string badMount;
    // The lock is held for the whole switch, so each case only stores values and raises flags.
    // Checking against the library is left to the next frame, and anything that calls back into
    // GStreamer is noted and done after the unlock.
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_POSITION:
            sh.askedPosition = static_cast<ePosition>(g_value_get_enum(value));
            sh.mountAsked = true;
            break;
        case PROP_VIEW:
            sh.askedView = static_cast<eView>(g_value_get_enum(value));
            sh.mountAsked = true;
            break;
        case PROP_MOUNT: {
            const char* text = g_value_get_string(value);
            // Starts from the pair asked for, not the one shown, so "wall:" followed by
            // ":panorama" adds up to wall:panorama even if no frame came between.
            ePosition position = sh.askedPosition;
            eView view = sh.askedView;
            if (ParseMount(text ? text : "", position, view)) {
                sh.askedPosition = position;
                sh.askedView = view;
                sh.mountAsked = true;
            } else {
                // A null or empty text leaves badMount empty too, so it changes nothing and brings
                // no warning.
                badMount = text ? text : "";
            }
            break;
        }
        case PROP_QUALITY:
            sh.wanted.quality = g_value_get_enum(value);
            sh.settingsChanged = true;
            break;
        case PROP_FILTER:
            sh.wanted.filter = g_value_get_enum(value);
            sh.settingsChanged = true;
            break;
        case PROP_ANTIALIAS:
            sh.wanted.antialias = g_value_get_boolean(value);
            sh.settingsChanged = true;
            break;
        case PROP_PTZ: {
            const char* text = g_value_get_string(value);
            // The text is only stored: whether its indices and values fit depends on the view in
            // force when the next frame applies it.
            sh.ptzText = text ? text : "";
            sh.ptzChanged = true;
            break;
        }
        case PROP_PAN_SPEED:
            sh.wanted.panSpeed = g_value_get_double(value);
            sh.settingsChanged = true;
            break;
        case PROP_WIDTH:
            // Compared before the new value is stored, so setting the same width again does not
            // trigger a new negotiation. The size is not a library setting, hence no
            // settingsChanged.
            reconfigure = sh.wanted.width != g_value_get_int(value);
            sh.wanted.width = g_value_get_int(value);
            break;
        case PROP_THREADS:
            sh.wanted.threads = g_value_get_int(value);
            sh.settingsChanged = true;
            break;
        case PROP_HEIGHT:
            reconfigure = sh.wanted.height != g_value_get_int(value);
            sh.wanted.height = g_value_get_int(value);
            break;
        case PROP_PROJECTION:
            sh.lens.projection = g_value_get_enum(value);
            sh.lensChanged = true;
            break;
        case PROP_CENTER_X:
        case PROP_CENTER_Y:
        case PROP_RADIUS:
        case PROP_FISHEYE_FOV:
        case PROP_PIXEL_FACTOR:
        case PROP_MOUNT_TILT:
        case PROP_MOUNT_ROLL:
            *LensNumber(sh.lens, id) = g_value_get_double(value);
            sh.lensChanged = true;
            break;
        case PROP_LENS_COEFFICIENTS:
        case PROP_LENS_TABLE: {
            const char* text = g_value_get_string(value);
            (id == PROP_LENS_TABLE ? sh.lens.table : sh.lens.coefficients) = text ? text : "";
            sh.lensChanged = true;
            break;
        }
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    // Released before the warning is posted: posting a message takes the object lock itself, and
    // that lock is not recursive.
    GST_OBJECT_UNLOCK(self);
    if (reconfigure) gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
    if (!badMount.empty())
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                            ("mount \"%s\" is not \"POSITION:VIEW\" (%s; %s); unchanged",
                             badMount.c_str(), dewarp_host::PositionNameList().c_str(),
                             dewarp_host::ViewNameList().c_str()),
                            (nullptr));
}

// The end of a setting call (g_object_set() of any number of properties, or
// g_object_thaw_notify()): position and view asked in it become one change.
void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstElement* self = GST_ELEMENT(object);
    Shared& sh = State(self).shared;
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_POSITION:
            // Gives the value asked for, so a property reads back as set even before a frame has
            // applied it. If the library refuses it, ApplySettings() puts the applied value back
            // here unless a newer request is pending.
            g_value_set_enum(value, sh.askedPosition);
            break;
        case PROP_VIEW:
            g_value_set_enum(value, sh.askedView);
            break;
        case PROP_MOUNT:
            // The value takes over the freshly allocated string and frees it, so there must be no
            // g_free() here.
            g_value_take_string(value, g_strdup_printf("%s:%s", PositionNick(sh.askedPosition),
                                                       ViewNick(sh.askedView)));
            break;
        case PROP_QUALITY:
            g_value_set_enum(value, sh.wanted.quality);
            break;
        case PROP_FILTER:
            g_value_set_enum(value, sh.wanted.filter);
            break;
        case PROP_ANTIALIAS:
            g_value_set_boolean(value, sh.wanted.antialias);
            break;
        case PROP_PTZ:
            // The published cameras include what gestures have moved. While a new text is waiting,
            // or before the first Publish(), the text itself is returned, so a value just written
            // can be read back.
            if (sh.camerasKnown && !sh.ptzChanged)
                g_value_take_string(value, g_strdup(dewarp_host::FormatPtz(sh.cameras).c_str()));
            else
                g_value_set_string(value, sh.ptzText.c_str());
            break;
        case PROP_PAN_SPEED:
            g_value_set_double(value, sh.wanted.panSpeed);
            break;
        case PROP_WIDTH:
            g_value_set_int(value, sh.wanted.width);
            break;
        case PROP_HEIGHT:
            g_value_set_int(value, sh.wanted.height);
            break;
        case PROP_THREADS:
            g_value_set_int(value, sh.wanted.threads);
            break;
        case PROP_PROJECTION:
            g_value_set_enum(value, sh.lens.projection);
            break;
        case PROP_CENTER_X:
        case PROP_CENTER_Y:
        case PROP_RADIUS:
        case PROP_FISHEYE_FOV:
        case PROP_PIXEL_FACTOR:
        case PROP_MOUNT_TILT:
        case PROP_MOUNT_ROLL:
            g_value_set_double(value, *LensNumber(sh.lens, id));
            break;
        case PROP_LENS_COEFFICIENTS:
            g_value_set_string(value, sh.lens.coefficients.c_str());
            break;
        case PROP_LENS_TABLE:
            g_value_set_string(value, sh.lens.table.c_str());
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

// ---------------------------------------------------------------- the table

void InstallProperties(GObjectClass* gobject_class) {
    // G_PARAM_STATIC_STRINGS tells GObject to keep the pointers, so names and descriptions must
    // remain literals.
    const GParamFlags rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                    GST_PARAM_MUTABLE_PLAYING);
    // Controllable properties can be driven over time by a control source. They are limited to
    // values that change neither the view nor the output size nor the lens.
    const GParamFlags controllable = static_cast<GParamFlags>(rw | GST_PARAM_CONTROLLABLE);
    // The defaults given to the specs only describe the properties; without G_PARAM_CONSTRUCT they
    // are not written to a new object. The initial values in the shared state have to agree with
    // them.
    g_object_class_install_property(
        gobject_class, PROP_POSITION,
        g_param_spec_enum("position", "Position",
                          "How the camera is mounted; changing it resets the cameras. Asked "
                          "with view in one setting call (or through mount), both change in "
                          "one step",
                          PositionType(), kDefaultPosition, rw));
    g_object_class_install_property(
        gobject_class, PROP_VIEW,
        g_param_spec_enum("view", "View",
                          "Layout of the output. A view the mounting cannot show is refused: an "
                          "error at start, a warning (the last view stays) while playing",
                          ViewType(), kDefaultView, rw));
    // The default is spelled out as text here, so it has to follow when kDefaultPosition or
    // kDefaultView changes.
    g_object_class_install_property(
        gobject_class, PROP_MOUNT,
        g_param_spec_string(
            "mount", "Mounting and view",
            "position and view in one, \"POSITION:VIEW\" (e.g. \"wall:panorama\"; a part left "
            "out keeps its value). Position and view set in one g_object_set() also change "
            "together, at the next frame",
            "ceiling:quad", rw));
    g_object_class_install_property(
        gobject_class, PROP_QUALITY,
        g_param_spec_enum("quality", "Quality", "Sampling of the input", QualityType(),
                          kDefaultQuality, controllable));
    g_object_class_install_property(
        gobject_class, PROP_FILTER,
        g_param_spec_enum("filter", "Filter",
                          "The sampling filter; default follows the quality", FilterType(),
                          CDewarping::RESAMPLING_DEFAULT, controllable));
    g_object_class_install_property(
        gobject_class, PROP_ANTIALIAS,
        g_param_spec_boolean("antialias", "Antialias",
                             "Area-correct minification: where an output pixel covers more than "
                             "one input pixel, the mean of the input over it (bilinear and "
                             "bicubic filters)",
                             FALSE, controllable));
    g_object_class_install_property(
        gobject_class, PROP_PTZ,
        g_param_spec_string(
            "ptz", "PTZ cameras",
            "The cameras of the current view, \"index:pan,tilt,zoom;...\" (e.g. "
            "\"0:0.25,0.6,2.0;1:0.5,0.4,1.5\"). Pan and tilt are fractions: ceiling/floor pan 1 "
            "is a full turn and tilt runs from the centre of the circle (0, floor: 1) to its rim; "
            "wall pan and tilt are 0.5 straight ahead. Zoom is a magnification, 1 to 10. Reading "
            "gives every camera of the view; writing moves those listed (fields left out keep "
            "their values). The double panorama has one, \"0:pan\". Empty: the defaults",
            nullptr, rw));
    g_object_class_install_property(
        gobject_class, PROP_PAN_SPEED,
        g_param_spec_double("pan-speed", "Pan speed",
                            "Turn of the double panorama, degrees per second of stream time "
                            "(positive: as a growing pan)",
                            -kMaxPanSpeed, kMaxPanSpeed, 0.0, controllable));
    // GObject checks the range before SetProperty() is called, so the setter stores integers like
    // this one without a test of its own.
    g_object_class_install_property(
        gobject_class, PROP_WIDTH,
        g_param_spec_int("width", "Width",
                         "Output width in pixels where downstream leaves it open (a preference: "
                         "downstream's fixed width wins, with a warning); 0: the input's",
                         0, OUTPUT_MAX_SIDE, 0, rw));
    g_object_class_install_property(
        gobject_class, PROP_HEIGHT,
        g_param_spec_int("height", "Height",
                         "Output height in pixels where downstream leaves it open (a preference: "
                         "downstream's fixed height wins, with a warning); 0: the input's",
                         0, OUTPUT_MAX_SIDE, 0, rw));

    g_object_class_install_property(
        gobject_class, PROP_THREADS,
        g_param_spec_int("threads", "Threads",
                         "Threads, the streaming thread included, that may work on one frame; "
                         "0: the library decides, 1: the streaming thread alone. The output "
                         "is the same for every value",
                         0, kMaxThreads, 0, controllable));

    g_object_class_install_property(
        gobject_class, PROP_PROJECTION,
        g_param_spec_enum("projection", "Projection",
                          "The lens law; none keeps the built-in model, and center-x, center-y, "
                          "radius, fisheye-fov, pixel-factor, the lens strings and the mount "
                          "have no effect. A lens the library "
                          "refuses is an error at start, a warning (the last lens stays) while "
                          "playing",
                          ProjectionType(), 0, rw));
    // The range starts at -1 only to leave room for the automatic setting: ResolveLens() treats
    // every negative value alike, so -0.5 also means the frame's centre.
    g_object_class_install_property(
        gobject_class, PROP_CENTER_X,
        g_param_spec_double("center-x", "Lens centre x",
                            "Where the lens axis meets the input, input pixels (whole numbers "
                            "at pixel centres); negative: the frame's centre",
                            -1.0, kMaxLensPixels, -1.0, rw));
    g_object_class_install_property(
        gobject_class, PROP_CENTER_Y,
        g_param_spec_double("center-y", "Lens centre y",
                            "Where the lens axis meets the input, input pixels, y downward; "
                            "negative: the frame's centre",
                            -1.0, kMaxLensPixels, -1.0, rw));
    g_object_class_install_property(
        gobject_class, PROP_RADIUS,
        g_param_spec_double("radius", "Lens radius",
                            "Input pixels from the centre at which rays at fisheye-fov / 2 land; "
                            "0: half the frame's shorter side",
                            0.0, kMaxLensPixels, 0.0, rw));
    g_object_class_install_property(
        gobject_class, PROP_FISHEYE_FOV,
        g_param_spec_double("fisheye-fov", "Fisheye field of view",
                            "Field of view of the lens across its circle, degrees, below 360", 0.0,
                            360.0, kDefaultFov, rw));
    g_object_class_install_property(
        gobject_class, PROP_PIXEL_FACTOR,
        g_param_spec_double("pixel-factor", "Pixel factor",
                            "Horizontal input pixels per radial pixel; 1: square pixels", 1.0 / 16,
                            16.0, 1.0, rw));
    // A malformed text is not noticed when it is set. It is parsed when a frame applies the lens,
    // and only with the polynomial projection.
    g_object_class_install_property(
        gobject_class, PROP_LENS_COEFFICIENTS,
        g_param_spec_string("lens-coefficients", "Lens coefficients",
                            "Polynomial projection: \"k1,k2,k3,k4\" (theta in radians; "
                            "missing ones are 0)",
                            nullptr, rw));
    g_object_class_install_property(
        gobject_class, PROP_LENS_TABLE,
        g_param_spec_string("lens-table", "Lens table",
                            "Table projection: \"angle:radius;angle:radius;...\", angle in "
                            "degrees from the axis, radius in any unit, both strictly "
                            "increasing, reaching fisheye-fov / 2; 2 to 64 samples",
                            nullptr, rw));
    g_object_class_install_property(
        gobject_class, PROP_MOUNT_TILT,
        g_param_spec_double("mount-tilt", "Mount tilt",
                            "The camera's axis off its mounting, about the image's x axis, "
                            "degrees (positive: toward the image's bottom edge); with a lens",
                            -MOUNT_MAX_DEGREES, MOUNT_MAX_DEGREES, 0.0, rw));
    g_object_class_install_property(
        gobject_class, PROP_MOUNT_ROLL,
        g_param_spec_double("mount-roll", "Mount roll",
                            "Roll about the tilted axis, degrees; with a lens", -MOUNT_MAX_DEGREES, MOUNT_MAX_DEGREES, 0.0,
                            rw));
}

// Marks the enum types as part of the plugin's interface, so that GStreamer's documentation tools
// list them. The calls also register the types, so this can run before or after
// InstallProperties(). An enum added to the properties belongs here too.
void MarkPluginApi() {
    gst_type_mark_as_plugin_api(PositionType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(ViewType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(QualityType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(FilterType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(ProjectionType(), static_cast<GstPluginAPIFlags>(0));
}

}  // namespace dewarp_gst
