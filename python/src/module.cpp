// The extension module behind the `dewarping` package: one Dewarper per
// video stream around one CDewarping, the stand-alone resize, and the
// library's results raised as DewarpingError.
//
// Locking: the GIL is released while the library works on pixels or tables
// (Update, the sub-view rebuild of a PTZ move, the resize), so each object
// also has its own mutex: a second Python thread using the same object waits
// for it, with the GIL released, instead of racing it inside the library.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dewarping.h"
#include "frames.h"
#include "names.h"

namespace pydewarp {

namespace {

// A refusal by the library: its code, its text and where it came from.
struct LibraryError {
    // Thrown as a plain struct rather than a std::exception, so it reaches Python through the
    // translator registered in the module body, which copies code and text onto the raised object.
    DewarpResult code;
    std::string text;
    // What str() shows in Python. Check builds it; the translator passes it on unchanged.
    std::string message;
};

// Creates the exception type on the first call, which the module body makes during import, and
// hands back the same type afterwards. The translator depends on that: an except clause matches by
// type identity, so a second type made here would slip past handlers written for the first.
py::handle ErrorType() {
    static py::handle type = [] {
        // Class-level defaults, so code and text can be read even on an instance that Python code
        // raised itself; the translator sets both on the instances it makes.
        py::dict attributes;
        attributes["code"] = py::none();
        attributes["text"] = py::none();
        PyObject* t = PyErr_NewExceptionWithDoc(
            "dewarping.DewarpingError",
            "A refusal by the dewarping library.\n\n"
            "``code`` is the library's result code (one of the RESULT_* constants) and\n"
            "``text`` the library's text for it; str() adds the call that was refused.",
            PyExc_RuntimeError, attributes.ptr());
        // A null type means that Python has already set an error; error_already_set carries that
        // error on as it is.
        if (!t) throw py::error_already_set();
        return py::handle(t);  // lives as long as the module, which also holds it
    }();
    return type;
}

// Throws the library's refusal unless `code` is success.
void Check(const CDewarping& dw, DewarpResult code, const char* call,
           const std::string& detail = std::string()) {
    // Success leaves before any text is looked up. The caller's detail string has been built by
    // then, though, which is why the per-frame path in Dewarp tests the result itself and calls
    // Check after a refusal.
    if (code == RESULT_SUCCESS) return;
    const char* text = dw.GetErrorString(code);
    std::string t = text ? text : "unknown result";
    // The message grows from left to right: a refused SetThreads(500) would read "SetThreadLimit:
    // text (code n): threads 500", with the library's text and number in place of text and n.
    std::string message = std::string(call) + ": " + t + " (code " + std::to_string(code) + ")";
    // A refused lens says which field and which limit.
    const char* why = code == RESULT_INVALID_LENS ? dw.GetLastErrorDetail() : "";
    // The detail belongs to the engine that refused, so dw must be the very object the failed call
    // was made on, not another engine.
    if (why != nullptr && *why != '\0') message += ": " + std::string(why);
    if (!detail.empty()) message += ": " + detail;
    throw LibraryError{code, t, message};
}

// The one engine that serves the resize: ResizeImage reads and writes no
// engine state, so any number of threads may share it.
const CDewarping& SharedEngine() {
    // The static is built once, by the first thread to get here. If the lambda throws, the static
    // stays unset and the next call tries again, so one failed allocation does not disable the
    // resize for good.
    static CDewarping* dw = [] {
        auto* d = new CDewarping;  // never freed: the interpreter may call it until exit
        d->Initialize();
        eView none = VIEW_360;
        // Initialize is called without looking at a result; asking for the view type afterwards
        // shows whether it worked. The same probe guards the constructor of Dewarper. pybind11
        // turns bad_alloc into MemoryError.
        if (d->GetViewType(none) == RESULT_NOT_INITIALIZED) {
            delete d;
            throw std::bad_alloc();
        }
        return d;
    }();
    return *dw;
}

// One row of a name table, the common shape that lets ParseNamed and NameOf work on the constexpr
// arrays and on the vectors copied from the host kit alike.
struct Named {
    const char* name;
    int value;
};

// The views and mountings by the names every front end takes (the host
// kit's one table).
const std::vector<Named>& ViewTable() {
    // Copied once into the Named shape and kept, because ParseNamed, NameOf, ViewsShown and the
    // module's VIEWS tuple walk it again and again. The module body fills it at import.
    static const std::vector<Named> table = [] {
        int count = 0;
        const dewarp_host::ViewName* names = dewarp_host::ViewNames(count);
        std::vector<Named> t;
        for (int i = 0; i < count; ++i) t.push_back({names[i].name, names[i].view});
        return t;
    }();
    return table;
}

// The same copy for the mountings. The constructor, Configure and PanTiltAt read their position
// argument against it, and the POSITIONS tuple is made from it.
const std::vector<Named>& PositionTable() {
    static const std::vector<Named> table = [] {
        int count = 0;
        const dewarp_host::PositionName* names = dewarp_host::PositionNames(count);
        std::vector<Named> t;
        for (int i = 0; i < count; ++i) t.push_back({names[i].name, names[i].position});
        return t;
    }();
    return table;
}
// The numbers are passed on unconverted: to SetViewQuality for a Dewarper and as the last argument
// of ResizeImage for the stand-alone resize. Changing one changes both.
constexpr Named kQualities[] = {{"nearest", 0}, {"bilinear", 1}};
const std::vector<Named>& FilterTable() {
    static const std::vector<Named> table = [] {
        int count = 0;
        const dewarp_host::ResamplingName* names = dewarp_host::ResamplingNames(count);
        std::vector<Named> t;
        for (int i = 0; i < count; ++i) t.push_back({names[i].name, names[i].filter});
        return t;
    }();
    return table;
}
// The values are the library's own constants, so SetMatrix and SetRange can put a parsed number
// straight into ColorTags.
constexpr Named kMatrices[] = {{"bt601", COLOR_MATRIX_BT601}, {"bt709", COLOR_MATRIX_BT709}};
constexpr Named kRanges[] = {{"limited", COLOR_RANGE_LIMITED}, {"full", COLOR_RANGE_FULL}};
// Read by ToLens and FromLens, and also the source of the module's PROJECTIONS tuple; a row added
// here shows up in all three.
constexpr Named kProjections[] = {{"equidistant", LENS_PROJECTION_EQUIDISTANT},
                                  {"equisolid", LENS_PROJECTION_EQUISOLID},
                                  {"stereographic", LENS_PROJECTION_STEREOGRAPHIC},
                                  {"orthographic", LENS_PROJECTION_ORTHOGRAPHIC},
                                  {"polynomial", LENS_PROJECTION_POLYNOMIAL},
                                  {"table", LENS_PROJECTION_TABLE}};

// Turns a Python name or int into the library's number. A name has to be in the table, and the
// error for an unknown one lists the table. An int passes through without a range check, so the
// caller must either hand it to a library call that judges it or test it itself, as SetMatrix and
// SetRange do.
template <class Table>
int ParseNamed(py::handle value, const Table& table, const char* what) {
    if (py::isinstance<py::str>(value)) {
        std::string s = value.cast<std::string>();
        // Underscores count as hyphens, so "double_panorama" finds "double-panorama". Table names
        // must therefore be spelled with hyphens: one holding an underscore could not be matched.
        // The error below still quotes the text as the caller wrote it.
        for (char& c : s) {
            if (c == '_') c = '-';
        }
        for (const auto& n : table) {
            if (s == n.name) return n.value;
        }
        std::string names;
        for (const auto& n : table) names += std::string(names.empty() ? "" : ", ") + n.name;
        throw py::value_error(std::string("unknown ") + what + " '" + value.cast<std::string>() +
                              "': expected one of " + names);
    }
    if (py::isinstance<py::int_>(value)) return value.cast<int>();
    throw py::type_error(std::string(what) + " must be a name or an int");
}

// The way back from number to name; the first row with the value wins. A value without a row comes
// back as an int, which ParseNamed accepts, so what a property returns can be assigned to it
// again.
template <class Table>
py::object NameOf(int value, const Table& table) {
    for (const auto& n : table) {
        if (n.value == value) return py::str(n.name);
    }
    return py::int_(value);
}

// Size and format for the error messages, for instance "640x480" followed by the format's name.
std::string Describe(const FrameView& f) {
    return std::to_string(f.width) + "x" + std::to_string(f.height) + " " + FormatName(f.format);
}

// Made once, at import, so that the PTZ exported by the module and the tuples returned by GetPtz
// and GetPreset share one type. The module argument sets the type's __module__, the place where
// pickle looks a class up by name.
py::object PtzType() {
    static py::object type =
        py::module_::import("collections")
            .attr("namedtuple")("PTZ", "pan tilt zoom", py::arg("module") = "dewarping");
    return type;
}

// Accepts a sequence of exactly three numbers, so a PTZ from GetPreset can go back into SetPreset
// as it is. The two remaining fields of the record are set to zero.
tagPTZ_VALUE ToRecord(py::handle camera) {
    auto seq = py::reinterpret_borrow<py::sequence>(camera);
    // The borrowed handle above is not inspected until here; the type test comes first in the
    // condition, so len() is not asked of an object that is no sequence.
    if (!py::isinstance<py::sequence>(camera) || py::len(seq) != 3) {
        throw py::value_error("a camera is (pan, tilt, zoom)");
    }
    return tagPTZ_VALUE{seq[0].cast<double>(), seq[1].cast<double>(), seq[2].cast<double>(), 0, 0};
}

// A lens as Python sees it: a dict of projection (a name of kProjections),
// center (x, y) and radius in input pixels, fov in degrees, pixel_factor,
// and k (four coefficients) or table ((angle, radius) pairs) where the
// projection reads them. Whether the numbers make a lens is the library's
// call (RESULT_INVALID_LENS); only the shape of the dict is checked here.
tagLens ToLens(py::handle value) {
    // Tested against the abstract Mapping, not dict, so other mapping types are accepted too. For
    // the same reason the value is held below as a plain object and read through its own lookup.
    const py::object mapping = py::module_::import("collections.abc").attr("Mapping");
    if (!py::isinstance(value, mapping)) {
        throw py::type_error("a lens is a dict with projection, center, radius and fov");
    }
    const auto d = py::reinterpret_borrow<py::object>(value);
    static const char* const keys[] = {"projection",   "center", "radius", "fov",
                                       "pixel_factor", "k",      "table"};
    // Unknown keys are refused before any value is read. Without this a misspelt optional key, say
    // "pixelfactor", would be dropped silently and the default used in its place.
    for (py::handle key : d) {
        const std::string k = py::str(key).cast<std::string>();
        bool known = false;
        for (const char* name : keys) known = known || k == name;
        if (!known) throw py::value_error("a lens has no key '" + k + "'");
    }
    // These four have no default. Checking them by name first gives a message that says which one
    // is missing, instead of a bare KeyError from the lookups below.
    for (const char* name : {"projection", "center", "radius", "fov"}) {
        if (!d.contains(name)) throw py::value_error(std::string("a lens needs '") + name + "'");
    }
    // Zeroed first, so the coefficients and table points that the dict does not mention go to the
    // library as zeros rather than leftover stack contents.
    tagLens lens = {};
    lens.projection = ParseNamed(d[py::str("projection")], kProjections, "projection");
    const auto center = d[py::str("center")].cast<std::pair<double, double>>();
    lens.centerX = center.first;
    lens.centerY = center.second;
    lens.radius = d[py::str("radius")].cast<double>();
    lens.fieldOfView = d[py::str("fov")].cast<double>();
    // The one optional scalar: left out, a horizontal pixel counts the same as a radial one.
    lens.pixelFactor = d.contains("pixel_factor") ? d[py::str("pixel_factor")].cast<double>() : 1.0;
    if (d.contains("k")) {
        const auto k = d[py::str("k")].cast<std::vector<double>>();
        // k is converted into a vector of any length, so the count must be checked before the copy
        // into the four fixed slots.
        if (k.size() != 4) throw py::value_error("a lens's k is four coefficients k1..k4");
        for (int i = 0; i < 4; ++i) lens.k[i] = k[static_cast<std::size_t>(i)];
    }
    if (d.contains("table")) {
        const auto table = d[py::str("table")].cast<std::vector<std::pair<double, double>>>();
        // lens.table is a fixed array inside the record, so the limit has to hold before the copy
        // loop starts. Exactly LENS_TABLE_MAX_POINTS points still fit.
        if (table.size() > static_cast<std::size_t>(LENS_TABLE_MAX_POINTS)) {
            throw py::value_error("a lens table holds at most " +
                                  std::to_string(LENS_TABLE_MAX_POINTS) + " points");
        }
        lens.tablePoints = static_cast<int>(table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            lens.table[i] = tagLensPoint{table[i].first, table[i].second};
        }
    }
    return lens;
}

// The inverse of ToLens: the dict has the keys ToLens accepts, so a lens read from a Dewarper or
// made by LensFromOnvif can be assigned to the lens property unchanged.
py::dict FromLens(const tagLens& lens) {
    py::dict d;
    d["projection"] = NameOf(lens.projection, kProjections);
    d["center"] = py::make_tuple(lens.centerX, lens.centerY);
    d["radius"] = lens.radius;
    d["fov"] = lens.fieldOfView;
    d["pixel_factor"] = lens.pixelFactor;
    // k and table appear just for the projection that reads them, so the dict does not show zeros
    // that mean nothing for the other projections.
    if (lens.projection == LENS_PROJECTION_POLYNOMIAL) {
        d["k"] = py::make_tuple(lens.k[0], lens.k[1], lens.k[2], lens.k[3]);
    }
    if (lens.projection == LENS_PROJECTION_TABLE) {
        py::list table;
        // Bounded by the array's size as well as by the stated count, so a count larger than the
        // array cannot lead the loop past its end.
        for (int i = 0; i < lens.tablePoints && i < LENS_TABLE_MAX_POINTS; ++i) {
            table.append(py::make_tuple(lens.table[i].angle, lens.table[i].radius));
        }
        d["table"] = table;
    }
    return d;
}

// Restates the lens for the refusal message. to_string prints six decimals, so a radius of 700
// appears as 700.000000 and very small differences between two lenses do not show.
std::string DescribeLens(const tagLens& lens) {
    return "lens " + py::str(NameOf(lens.projection, kProjections)).cast<std::string>() +
           " center (" + std::to_string(lens.centerX) + ", " + std::to_string(lens.centerY) +
           ") radius " + std::to_string(lens.radius) + " fov " + std::to_string(lens.fieldOfView);
}

// An object's lock: held across every member of the object, also while
// the library works with the GIL released. A thread that finds it taken
// waits for it with the GIL released, so that the holder can take the GIL
// back; nobody waits for the mutex while holding the GIL. The owner is kept
// to refuse a call that Python code run inside another call of the same
// object, on the same thread, makes (say an argument's __float__), which
// would otherwise wait for itself.
struct ObjectMutex {
    std::mutex mutex;
    // Atomic because a thread that failed to get the mutex reads it without holding it. Such a
    // thread can find its own id here just when it is itself inside a call on this object; another
    // thread's id, or the empty one, means it may wait.
    std::atomic<std::thread::id> owner{};
};

// Scoped hold on an ObjectMutex, taken by Locked around a bound member. It must be created with
// the GIL held, since the waiting path releases the GIL and takes it back.
class EngineLock {
public:
    // The first attempt does not block, so the usual uncontended call goes on without giving up
    // the GIL.
    explicit EngineLock(ObjectMutex& m) : m_(m), lock_(m.mutex, std::try_to_lock) {
        if (!lock_.owns_lock()) {
            // Checked before waiting: a nested call on this thread would wait for a mutex that its
            // own outer call can release only after the nested one returns. pybind11 raises this
            // as RuntimeError.
            if (m.owner.load() == std::this_thread::get_id()) {
                throw std::runtime_error(
                    "a Dewarper was called again from inside one of its own calls");
            }
            // The order matters. The holder may need the GIL to finish its call, so the GIL is
            // given up before blocking; it is taken back at the end of this block, with the mutex
            // already held.
            py::gil_scoped_release released;
            lock_.lock();
        }
        m_.owner.store(std::this_thread::get_id());
    }
    // The body runs before the members are destroyed, so the owner is cleared while lock_ still
    // holds the mutex. Cleared after the unlock, it could wipe the id that the next holder had
    // just stored.
    ~EngineLock() { m_.owner.store(std::thread::id()); }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    ObjectMutex& m_;
    std::unique_lock<std::mutex> lock_;
};

// (width, height), both in 1 .. INT_MAX; ValueError otherwise, TypeError for
// what is no pair of integers.
std::pair<int, int> ToSize(py::handle value, const std::string& what) {
    const std::string shape = what + " is (width, height)";
    // A two-letter string is a sequence of length 2 as well, so strings are ruled out by name and
    // get the message about the pair instead of an odd one about their letters.
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) ||
        py::len(value) != 2) {
        throw py::type_error(shape);
    }
    const auto seq = py::reinterpret_borrow<py::sequence>(value);
    int wh[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const py::object item = seq[static_cast<std::size_t>(i)];
        // PyNumber_Index takes Python ints and NumPy integers but refuses floats, so (640.0, 480)
        // is a TypeError and is not rounded quietly. It returns a new reference, released right
        // after the conversion.
        PyObject* index = PyNumber_Index(item.ptr());
        if (!index) throw py::error_already_set();  // TypeError: not an integer
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(index, &overflow);
        Py_DECREF(index);
        // The overflow flag catches values beyond long long, the comparison those beyond int.
        // 2147483647 passes; 2147483648 fits long long but is refused here, as are 0 and negative
        // numbers.
        if (overflow != 0 || n <= 0 || n > std::numeric_limits<int>::max()) {
            throw py::value_error(shape + ", both positive and below 2**31, not (" +
                                  py::repr(seq[0]).cast<std::string>() + ", " +
                                  py::repr(seq[1]).cast<std::string>() + ")");
        }
        wh[i] = static_cast<int>(n);
    }
    return {wh[0], wh[1]};
}

// The views a mounting shows, by the library's answer, as a list of names.
std::string ViewsShown(const CDewarping& dw, int position) {
    // Tries each view of the table by asking for its camera count on this mounting; a success
    // means the mounting can show it. With no success the string stays empty, and Configure then
    // leaves the hint out of its message.
    std::string shown;
    for (const auto& n : ViewTable()) {
        int count = 0;
        if (dw.GetCameraCount(static_cast<eView>(n.value), static_cast<ePosition>(position),
                              count) == RESULT_SUCCESS) {
            shown += std::string(shown.empty() ? "" : ", ") + n.name;
        }
    }
    return shown;
}

}  // namespace

// One engine together with the settings it does not keep in the caller's terms: formats, output
// size, colour tags, chosen centre. Setters hand a value to the engine or store it here for Dewarp
// to apply. Members call one another directly and without locking; the lock is taken once,
// outside, by the Locked wrappers the module binds.
class Dewarper {
public:
    // Passes the arguments through the same setters the properties use, so both are validated
    // alike. An exception from any step leaves no object behind. No lock is needed, as no other
    // thread can hold the object yet.
    Dewarper(py::object position, py::object view, py::object quality, int threads,
             py::object inFormat, py::object outFormat, py::object outSize, py::object center,
             bool maxResolution, py::object zoomLimits, py::object matrix, py::object range,
             py::object lens, py::object mount) {
        dw_.Initialize();
        eView none = VIEW_360;
        if (dw_.GetViewType(none) == RESULT_NOT_INITIALIZED) throw std::bad_alloc();  // no tables
        // Comes before SetMaxResolution, whose Rebuild passes quality_ to the engine again; in the
        // other order that rebuild would use the member's default instead of the quality asked
        // for.
        SetQuality(quality);
        SetMaxResolution(maxResolution);
        const int p = ParseNamed(position, PositionTable(), "position");
        // The default depends on the mounting, because a wall cannot show "quad". That is why the
        // position is parsed before the view is settled.
        if (view.is_none()) view = py::str(p == POSITION_WALL ? "panorama" : "quad");
        // Position and view go in as one step. Set one after the other, a pair such as wall and
        // panorama would have to pass through a combination with the old partner that may be
        // refused. The parsed number goes back in as an int, which ParseNamed lets through.
        Configure(py::int_(p), view);
        SetThreads(threads);
        SetInFormat(inFormat);
        SetOutFormat(outFormat);
        SetOutSize(outSize);
        SetCenter(center);
        // None leaves the engine's own limits alone, so the defaults are not repeated here.
        if (!zoomLimits.is_none()) SetZoomLimits(zoomLimits);
        SetMatrix(matrix);
        SetRange(range);
        SetLens(lens);
        SetMount(mount);
    }

    // One frame from array to array: describe both sides, hand their memory to the engine, run
    // Update without the GIL. Shape and dtype errors are raised while describing, before the
    // engine sees anything. The result is the caller's own out object, or the new array.
    py::object Dewarp(py::handle frame, py::object out) {
        FrameView in = DescribeFrame(frame, inFormat_, false, "frame");
        // An explicit out_format wins. Otherwise the format follows the input and, if one was
        // given, the out array. It must be settled before the allocation below, which depends on
        // it.
        const Format of = outFormat_ ? *outFormat_ : DefaultOutputFormat(in.format, out);
        if (out.is_none()) {
            const auto size = outSize_ ? *outSize_ : std::make_pair(in.width, in.height);
            out = AllocateFrame(of, size.first, size.second);
        }
        // A freshly allocated array is described too, so everything below treats it just like one
        // from the caller. The view also keeps the memory alive while the GIL is released.
        FrameView ov = DescribeFrame(out, of, true, "out");
        // Concerns an out array passed by the caller: one allocated above already has out_size.
        // The conflict is an error, so neither of the two sizes is silently preferred.
        if (outSize_ && (ov.width != outSize_->first || ov.height != outSize_->second)) {
            throw py::value_error("out is " + Describe(ov) + " but out_size is " +
                                  std::to_string(outSize_->first) + "x" +
                                  std::to_string(outSize_->second));
        }
        const char* call = "";
        // A lambda, so the text is put together after a refusal and not for every frame of a
        // running stream.
        auto detail = [&] { return "frame " + Describe(in) + ", out " + Describe(ov); };
        const DewarpResult handed = HandFrames(dw_, in, ov, tags_, &call);
        if (handed != RESULT_SUCCESS) Check(dw_, handed, call, detail());
        // A new input size places the panorama circle anew; a chosen centre
        // is put back on top of it.
        if (center_) dw_.SetFishEyeCameraParameters(center_->first, center_->second);
        // Remembered for PanTiltAt, which falls back on this size when the caller gives none.
        inputWidth_ = in.width;
        inputHeight_ = in.height;
        DewarpResult r;
        {
            // The engine reads and writes pixel memory here and touches no Python object. The
            // object's mutex stays held, so a setter called from another thread waits until Update
            // is done.
            py::gil_scoped_release released;
            r = dw_.Update();
        }
        if (r != RESULT_SUCCESS) Check(dw_, r, "Update", detail());
        return out;
    }

    // Configuration.
    py::object Position() const { return NameOf(position_, PositionTable()); }
    // Passing None for the view keeps the current one, so a mounting that cannot show it is
    // refused rather than moved to some other view.
    void SetPosition(py::handle value) { Configure(value, py::none()); }

    // The mounting and the view together, each None kept as it is: the
    // library's SelectView(), which refuses a pair the mounting cannot show
    // before anything changes, resets the cameras for a new mounting and
    // gives a preset-only view the cameras the object holds for it (its
    // defaults until moved).
    void Configure(py::handle position, py::handle view) {
        // The parts left at None are filled from the current state, so SelectView receives a
        // complete pair in every case.
        const int p =
            position.is_none() ? position_ : ParseNamed(position, PositionTable(), "position");
        const int v = view.is_none() ? ViewNumber() : ParseNamed(view, ViewTable(), "view");
        const DewarpResult r = dw_.SelectView(static_cast<ePosition>(p), static_cast<eView>(v));
        if (r != RESULT_SUCCESS) {
            // Looked up on the failure path alone, since it asks the engine about every view in
            // the table.
            const std::string shown = ViewsShown(dw_, p);
            Check(dw_, r, "SelectView",
                  "view " + py::str(NameOf(v, ViewTable())).cast<std::string>() +
                      " with position " + py::str(NameOf(p, PositionTable())).cast<std::string>() +
                      (shown.empty() ? std::string() : "; that position shows " + shown));
        }
        // Stored after SelectView has agreed. CameraCount, SetPreset and PanTiltAt trust position_
        // to be the mounting the engine is on, so it must not change on a refusal.
        position_ = p;
    }

    py::object View() const {
        const int v = ViewNumber();
        // A negative number stands for no view and reads as None in Python, not as a bare negative
        // int.
        if (v < 0) return py::none();
        return NameOf(v, ViewTable());
    }
    void SetView(py::handle value) { Configure(py::none(), value); }

    py::object Quality() const { return NameOf(quality_, kQualities); }
    void SetQuality(py::handle value) {
        // A Python bool is taken directly: True becomes 1, bilinear, and False 0, nearest.
        const int q = py::isinstance<py::bool_>(value) ? value.cast<bool>()
                                                       : ParseNamed(value, kQualities, "quality");
        Check(dw_, dw_.SetViewQuality(q), "SetViewQuality");
        // Kept after the engine accepted it, because Rebuild sends this value again and must not
        // repeat a refused one.
        quality_ = q;
    }

    // SetResampling(): the filter beside the quality, and area-correct
    // minification.
    py::object Filter() const {
        CDewarping::eResampling f = CDewarping::RESAMPLING_DEFAULT;
        bool aa = false;
        Check(dw_, dw_.GetResampling(f, aa), "GetResampling");
        return NameOf(f, FilterTable());
    }
    // SetResampling takes the filter and the antialias flag together, so the present flag is read
    // first and passed back. Without that, choosing a filter would switch antialiasing off.
    void SetFilter(py::handle value) {
        CDewarping::eResampling f = CDewarping::RESAMPLING_DEFAULT;
        bool aa = false;
        Check(dw_, dw_.GetResampling(f, aa), "GetResampling");
        const int n = ParseNamed(value, FilterTable(), "filter");
        Check(dw_, dw_.SetResampling(static_cast<CDewarping::eResampling>(n), aa), "SetResampling");
    }
    bool Antialias() const {
        CDewarping::eResampling f = CDewarping::RESAMPLING_DEFAULT;
        bool aa = false;
        Check(dw_, dw_.GetResampling(f, aa), "GetResampling");
        return aa;
    }
    // The mirror image of SetFilter: the filter is read and handed back unchanged, and just the
    // flag is replaced.
    void SetAntialias(bool on) {
        CDewarping::eResampling f = CDewarping::RESAMPLING_DEFAULT;
        bool aa = false;
        Check(dw_, dw_.GetResampling(f, aa), "GetResampling");
        Check(dw_, dw_.SetResampling(f, on), "SetResampling");
    }

    int Threads() const {
        int threads = 0;
        Check(dw_, dw_.GetThreadLimit(threads), "GetThreadLimit");
        return threads;
    }
    void SetThreads(int threads) {
        Check(dw_, dw_.SetThreadLimit(threads), "SetThreadLimit",
              "threads " + std::to_string(threads));
    }

    py::object InFormat() const {
        return inFormat_ ? py::object(py::str(FormatName(*inFormat_))) : py::object(py::none());
    }
    // Stored, not sent to the engine; Dewarp and FindCircle use it the next time they describe a
    // frame. ParseFormat runs before the assignment, so if it throws, the old format stays.
    void SetInFormat(py::handle value) {
        inFormat_ = value.is_none() ? std::nullopt
                                    : std::optional<Format>(ParseFormat(value.cast<std::string>()));
    }
    py::object OutFormat() const {
        return outFormat_ ? py::object(py::str(FormatName(*outFormat_))) : py::object(py::none());
    }
    void SetOutFormat(py::handle value) {
        outFormat_ = value.is_none()
                         ? std::nullopt
                         : std::optional<Format>(ParseFormat(value.cast<std::string>()));
    }

    py::object Matrix() const { return NameOf(tags_.matrix, kMatrices); }
    void SetMatrix(py::handle value) {
        const int m = ParseNamed(value, kMatrices, "matrix");
        // ParseNamed lets any int through and this setter makes no library call that could refuse
        // one, so the value is tested here, before it is stored for later frames.
        if (m != COLOR_MATRIX_BT601 && m != COLOR_MATRIX_BT709) {
            throw py::value_error("matrix is 'bt601' or 'bt709'");
        }
        tags_.matrix = m;
    }
    py::object Range() const { return NameOf(tags_.range, kRanges); }
    void SetRange(py::handle value) {
        const int r = ParseNamed(value, kRanges, "range");
        // The same guard as for the matrix: an int that is neither constant must not get into
        // tags_.
        if (r != COLOR_RANGE_LIMITED && r != COLOR_RANGE_FULL) {
            throw py::value_error("range is 'limited' or 'full'");
        }
        tags_.range = r;
    }

    py::object OutSize() const { return outSize_ ? py::cast(*outSize_) : py::none(); }
    void SetOutSize(py::handle value) {
        if (value.is_none()) {
            outSize_.reset();
            return;
        }
        // ToSize throws before the assignment, so a bad value leaves the previous size in force.
        outSize_ = ToSize(value, "out_size");
    }

    py::object Center() const { return center_ ? py::cast(*center_) : py::none(); }
    void SetCenter(py::handle value) {
        if (value.is_none()) {
            center_.reset();
        } else {
            center_ = value.cast<std::pair<double, double>>();
            Check(dw_, dw_.SetFishEyeCameraParameters(center_->first, center_->second),
                  "SetFishEyeCameraParameters");
        }
        Rebuild();
    }

    // The calibrated lens, None for the built-in model.
    py::object Lens() const {
        tagLens lens = {};
        // Any result but success is read as no lens being set, so the getter answers None instead
        // of raising.
        if (dw_.GetLens(&lens) != RESULT_SUCCESS) return py::none();
        return FromLens(lens);
    }
    void SetLens(py::handle value) {
        // None clears the lens in the engine; it is not turned into an all-zero record, which
        // would be judged as a lens.
        if (value.is_none()) {
            Check(dw_, dw_.ClearLens(), "ClearLens");
            return;
        }
        // ToLens finishes before the engine is touched, so a malformed dict cannot disturb the
        // lens in use.
        const tagLens lens = ToLens(value);
        Check(dw_, dw_.SetLens(&lens), "SetLens", DescribeLens(lens));
    }

    std::pair<double, double> Mount() const { return mount_; }
    void SetMount(py::handle value) {
        // None means no correction and is sent as (0, 0), so the engine is told explicitly and an
        // earlier correction does not linger.
        const auto mount =
            value.is_none() ? std::make_pair(0.0, 0.0) : value.cast<std::pair<double, double>>();
        Check(dw_, dw_.SetMountCorrection(mount.first, mount.second), "SetMountCorrection",
              "mount (" + std::to_string(mount.first) + ", " + std::to_string(mount.second) + ")");
        mount_ = mount;
    }

    // Reads the frame through the same in_format and colour tags as Dewarp but passes it to the
    // search directly, without HandFrames, so the frames handed over for Update are not replaced.
    py::tuple FindCircle(py::handle frame) {
        const FrameView v = DescribeFrame(frame, inFormat_, false, "frame");
        // The record points into the array's memory. The view above holds the array, so it has to
        // outlive the search that runs with the GIL released.
        const tagFrame f = ToFrame(v, tags_, "frame");
        tagLens lens = {};
        double confidence = 0;
        DewarpResult r;
        {
            py::gil_scoped_release released;
            r = dw_.FindImageCircle(&f, &lens, &confidence);
        }
        Check(dw_, r, "FindImageCircle", "frame " + Describe(v));
        // The record served to carry the circle back; its other fields are not reported. The first
        // three numbers are what the center and radius keys of a lens dict take.
        return py::make_tuple(lens.centerX, lens.centerY, lens.radius, confidence);
    }

    bool MaxResolution() const { return maxResolution_; }
    void SetMaxResolution(bool on) {
        // Switching off passes 0 by 0, which withdraws the sensor size; on passes the full 2560 by
        // 2048.
        Check(dw_, dw_.SetCameraMaxResolution(on ? 2560 : 0, on ? 2048 : 0),
              "SetCameraMaxResolution");
        maxResolution_ = on;
        Rebuild();
    }

    std::pair<float, float> ZoomLimits() const {
        float lo = 0, hi = 0;
        Check(dw_, dw_.GetZoomLimits(lo, hi), "GetZoomLimits");
        return {lo, hi};
    }
    void SetZoomLimits(py::handle value) {
        auto limits = value.cast<std::pair<float, float>>();
        Check(dw_, dw_.SetZoomLimits(limits.first, limits.second), "SetZoomLimits",
              "zoom limits (" + std::to_string(limits.first) + ", " +
                  std::to_string(limits.second) + ")");
    }

    // Virtual cameras.
    py::object GetPtz(int index) const {
        const int view = ViewNumber();
        // Both ends are checked here so that a bad index is an IndexError, as Python callers
        // expect, and not a DewarpingError. Negative indices do not count from the end.
        if (index < 0 || index >= CameraCount(view, "get_ptz")) {
            throw py::index_error("view " + py::str(View()).cast<std::string>() +
                                  " has no camera " + std::to_string(index));
        }
        tagPTZ_VALUE v = {kUnset, kUnset, kUnset, 0, 0};
        Check(dw_, dw_.GetPtzPosition(static_cast<eView>(view), index, &v), "GetPtzPosition");
        return PtzType()(v.pan, v.tilt, v.zoom);
    }
    // Merges three sources, the later ones winning: the neutral values 0, 0 and 1, the camera's
    // current values, then the arguments given. With a current (0.25, 0.5, 2) and just zoom=3
    // passed, the engine gets (0.25, 0.5, 3).
    void SetPtz(int index, std::optional<double> pan, std::optional<double> tilt,
                std::optional<double> zoom) {
        const eView view = static_cast<eView>(ViewNumber());
        // Omitted values are the camera's current ones (the double panorama
        // reports a pan only; a wall view without cameras reports -99).
        tagPTZ_VALUE v = {0.0, 0.0, 1.0, 0, 0};
        if (!pan || !tilt || !zoom) {
            tagPTZ_VALUE current = {kUnset, kUnset, kUnset, 0, 0};
            // The result is not tested: if nothing is written, the NaN markers remain, the neutral
            // values stand, and SetPtzPosition gives the verdict on the index below.
            dw_.GetPtzPosition(view, index, &current);
            double* fields[] = {&v.pan, &v.tilt, &v.zoom};
            const double known[] = {current.pan, current.tilt, current.zoom};
            for (int i = 0; i < 3; ++i) {
                // NaN marks a field that was not written. Letting it or -99 through would aim the
                // camera at a number that is no position.
                if (!std::isnan(known[i]) && known[i] != -99.0) *fields[i] = known[i];
            }
        }
        if (pan) v.pan = *pan;
        if (tilt) v.tilt = *tilt;
        if (zoom) v.zoom = *zoom;
        DewarpResult r;
        {
            py::gil_scoped_release released;
            r = dw_.SetPtzPosition(view, index, &v);
        }
        Check(dw_, r, "SetPtzPosition", "camera " + std::to_string(index));
    }

    py::tuple GetPreset() const {
        const int v = ViewNumber();
        const int n = CameraCount(v, "get_preset");
        eView view = VIEW_360;
        // Sized for the largest view, since GetPreset is given no count to stop at.
        tagPTZ_VALUE records[VIEW_MAX_CAMERAS] = {};
        // A view without cameras skips the query, and the list returned is empty.
        if (n > 0) Check(dw_, dw_.GetPreset(view, records), "GetPreset");
        py::list cameras;
        for (int i = 0; i < n; ++i) {
            cameras.append(PtzType()(records[i].pan, records[i].tilt, records[i].zoom));
        }
        return py::make_tuple(NameOf(v, ViewTable()), cameras);
    }
    void SetPreset(py::handle viewName, py::sequence cameras) {
        const int v = ParseNamed(viewName, ViewTable(), "view");
        const int n = CameraCount(v, "set_preset");  // refuses a view the mounting cannot show
        // For a view without cameras the sequence is not looked at, so an empty list or the result
        // of GetPreset both work. Otherwise too few or too many cameras are refused rather than
        // padded or cut.
        if (n > 0 && static_cast<int>(py::len(cameras)) != n) {
            throw py::value_error(
                "a preset of view " + py::str(NameOf(v, ViewTable())).cast<std::string>() +
                " has " + std::to_string(n) + " cameras, not " + std::to_string(py::len(cameras)));
        }
        tagPTZ_VALUE records[VIEW_MAX_CAMERAS] = {};
        // Converts every camera before the engine is called. A bad tuple, or an exception from a
        // number's own conversion code, therefore leaves the view as it was.
        for (int i = 0; i < n && i < VIEW_MAX_CAMERAS; ++i) records[i] = ToRecord(cameras[i]);
        // A preset refused for its view (the library takes none for the
        // views without rectangles) still makes that view current: the view
        // shown before is selected again, with the cameras it held.
        const int before = ViewNumber();
        const DewarpResult r = dw_.SetPreset(static_cast<eView>(v), records);
        if (r != RESULT_SUCCESS) {
            dw_.SelectView(static_cast<ePosition>(position_), static_cast<eView>(before));
            // Reports r, the refusal of the preset; the result of selecting the old view again is
            // not allowed to replace it.
            Check(dw_, r, "SetPreset",
                  "view " + py::str(NameOf(v, ViewTable())).cast<std::string>() +
                      " with position " +
                      py::str(NameOf(position_, PositionTable())).cast<std::string>());
        }
    }

    // Display-space queries.
    py::object SubViewAt(int x, int y) const {
        // One int carries three answers: a sub-view index, a negative number for a point under no
        // sub-view, or the library's code for a point it rejects. The code is tested first so that
        // it is not returned as an index.
        const int i = dw_.GetSubViewIndex(x, y);
        if (i >= 0 && static_cast<DewarpResult>(i) == RESULT_INVALID_INPUT) {
            Check(dw_, RESULT_INVALID_INPUT, "GetSubViewIndex",
                  "point (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        }
        if (i < 0) return py::none();
        return py::int_(i);
    }

    // The number of points is not known beforehand, so the query is repeated with larger buffers
    // until one is not filled.
    py::array BorderPoints(int index) const {
        for (int capacity = 1024;; capacity *= 4) {
            std::vector<float> xs(capacity), ys(capacity);
            int count = 0;
            Check(dw_, dw_.GetBorderPoints(index, capacity, xs.data(), ys.data(), count),
                  "GetBorderPoints", "sub-view " + std::to_string(index));
            // A count equal to the capacity may mean the outline was cut off, so just a smaller
            // one is believed. An outline of 1500 points fills 1024, is asked for again with 4096
            // and returned. The capacity grows fourfold per round and 1 << 24 is the last one
            // tried, which bounds the loop.
            if (count < capacity || capacity >= (1 << 24)) {
                py::array_t<float> points({static_cast<py::ssize_t>(count), py::ssize_t{2}});
                auto p = points.mutable_unchecked<2>();
                for (int i = 0; i < count; ++i) {
                    p(i, 0) = xs[i];
                    p(i, 1) = ys[i];
                }
                return std::move(points);
            }
        }
    }

    py::tuple PanTiltAt(int x, int y, double zoom, py::object size, py::object position) const {
        // Both are 0 until a first frame has been handed over, and the check below turns that into
        // a message asking for size. A size argument replaces the remembered pair for this call
        // alone.
        int w = inputWidth_, h = inputHeight_;
        if (!size.is_none()) std::tie(w, h) = ToSize(size, "size");
        if (w <= 0 || h <= 0) {
            throw py::value_error("pan_tilt_at needs size=(width, height) before the first frame");
        }
        const int p =
            position.is_none() ? position_ : ParseNamed(position, PositionTable(), "position");
        double pan = 0, tilt = 0;
        dw_.GetPanTiltByInputXY(w, h, x, y, static_cast<ePosition>(p), zoom, pan, tilt);
        return py::make_tuple(pan, tilt);
    }

    // Calls the other members directly, which is right under the lock the wrapper already holds.
    // Going through Lock here would run into the refusal of nested calls.
    std::string Repr() const {
        return "dewarping.Dewarper(position=" + py::repr(Position()).cast<std::string>() +
               ", view=" + py::repr(View()).cast<std::string>() +
               ", quality=" + py::repr(Quality()).cast<std::string>() +
               ", threads=" + std::to_string(Threads()) + ")";
    }

    // Held across every member the module binds (see Locked below).
    mutable ObjectMutex objectMutex;

private:
    // Marks a camera field the engine has not written. NaN compares unequal even to itself, so it
    // has to be tested with isnan.
    static constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

    int ViewNumber() const {
        eView v = VIEW_360;
        dw_.GetViewType(v);
        return static_cast<int>(v);
    }

    // The cameras of view v on the object's mounting, by the library's
    // count; its refusal (a view the mounting cannot show) raised.
    int CameraCount(int v, const char* call) const {
        // SetPreset relies on the throw here: a view the mounting cannot show is refused before
        // the engine's current view is touched.
        int count = 0;
        Check(dw_,
              dw_.GetCameraCount(static_cast<eView>(v), static_cast<ePosition>(position_), count),
              "GetCameraCount",
              std::string(call) + ": view " + py::str(NameOf(v, ViewTable())).cast<std::string>() +
                  " with position " +
                  py::str(NameOf(position_, PositionTable())).cast<std::string>());
        return count;
    }

    // Makes the next Update rebuild its tables, for the settings the library
    // applies only at a rebuild (the lens circle, the sensor mode).
    void Rebuild() { dw_.SetViewQuality(quality_); }

    CDewarping dw_;
    mutable std::mutex mutex_;
    // The engine's mounting as last accepted by SelectView. Configure is the one member that
    // changes it.
    int position_ = POSITION_CEILING;
    int quality_ = 1;
    bool maxResolution_ = false;
    // Empty means decide per frame: the input format from the array's shape, the output format
    // from the input and out.
    std::optional<Format> inFormat_, outFormat_;
    std::optional<std::pair<int, int>> outSize_;
    // Kept apart from the engine because a new input size makes the engine place the circle
    // itself; Dewarp sends this one again after handing over a frame.
    std::optional<std::pair<double, double>> center_;
    std::pair<double, double> mount_ = {0.0, 0.0};
    // Applied when frames are handed over, so a change of matrix or range takes effect with the
    // next frame.
    ColorTags tags_;
    int inputWidth_ = 0, inputHeight_ = 0;
};

// A member of Dewarper as the module binds it: with the object's lock held
// across the whole call, so that no member, reading or writing, ever meets
// another thread's call half done.
template <auto Member>
struct Locked;

// Matches the non-const members and takes their result and argument types from the pointer, so
// Call is a plain function with the object as first parameter, which pybind11 can bind like any
// method.
template <typename R, typename... Args, R (Dewarper::*Member)(Args...)>
struct Locked<Member> {
    static R Call(Dewarper& self, Args... args) {
        // Taken after pybind11 has converted the arguments declared as C++ numbers. Arguments
        // declared as Python objects are converted inside the member, with the lock held, and that
        // is where a nested call can arise.
        EngineLock lock(self.objectMutex);
        return (self.*Member)(std::forward<Args>(args)...);
    }
};

// The const members need a match of their own, since constness is part of a member pointer's type.
// They lock as well: a getter must not read while another thread's Update or setter is at work.
// objectMutex is mutable for this.
template <typename R, typename... Args, R (Dewarper::*Member)(Args...) const>
struct Locked<Member> {
    static R Call(const Dewarper& self, Args... args) {
        EngineLock lock(self.objectMutex);
        return (self.*Member)(std::forward<Args>(args)...);
    }
};

// Shorthand for the bindings below. A new member of Dewarper has to be bound as
// Lock<&Dewarper::Name>; bound directly it would run without the object's lock.
template <auto Member>
constexpr auto Lock = &Locked<Member>::Call;

namespace {

// Builds a lens from a camera's own description and returns it in the dict form of FromLens, ready
// for the lens property. It touches no Dewarper.
py::dict LensFromOnvif(std::pair<double, double> offset,
                       const std::vector<std::pair<double, double>>& points, double xFactor,
                       py::handle sizeValue) {
    // Checked first, so a bad size is a ValueError or TypeError from here and not a refusal by the
    // library.
    const auto size = ToSize(sizeValue, "size");
    // One record more than the points, so that an empty description still
    // hands the library a list (of no points), which is no lens.
    std::vector<tagLensPoint> p(points.size() + 1, tagLensPoint{0.0, 0.0});
    for (std::size_t i = 0; i < points.size(); ++i) {
        p[i] = tagLensPoint{points[i].first, points[i].second};
    }
    // An engine of this thread's own: the call notes why it refused in the
    // object (GetLastErrorDetail), so threads must not share one.
    thread_local CDewarping dw = [] {
        CDewarping d;
        d.Initialize();
        return d;
    }();
    tagLens lens = {};
    // The count passed is that of the real points and leaves out the spare record at the end.
    // Check is given the same engine, so its detail is the one this very call noted.
    Check(dw,
          dw.LensFromOnvif(offset.first, offset.second, p.data(), static_cast<int>(points.size()),
                           xFactor, size.first, size.second, &lens),
          "LensFromOnvif",
          std::to_string(points.size()) + " points for " + std::to_string(size.first) + "x" +
              std::to_string(size.second));
    return FromLens(lens);
}

// Stand-alone and stateless: both images are checked here, then the shared engine fills out. When
// out is given its shape sets the new size and the size argument is not read.
py::object Resize(py::handle image, py::object size, py::object out, py::handle interpolation) {
    const int bilinear = ParseNamed(interpolation, kQualities, "interpolation");
    py::array src = AsUint8Array(image, "image");
    if (src.ndim() < 2 || src.ndim() > 3 ||
        (src.ndim() == 3 && (src.shape(2) < 1 || src.shape(2) > 4))) {
        throw py::value_error("image is (H, W) or (H, W, C) with 1 to 4 channels");
    }
    const py::ssize_t channels = src.ndim() == 2 ? 1 : src.shape(2);
    if (out.is_none()) {
        if (size.is_none()) throw py::value_error("resize needs size=(width, height) or out=");
        const auto wh = ToSize(size, "size");
        // NumPy shapes are rows first, the reverse of size: (640, 480) becomes an array of 480
        // rows by 640 columns. The third axis is added when the image has one, so (H, W, 1) does
        // not come back as (H, W).
        std::vector<py::ssize_t> shape = {wh.second, wh.first};
        if (src.ndim() == 3) shape.push_back(channels);
        out = py::array_t<std::uint8_t>(shape);
    }
    py::array dst = AsUint8Array(out, "out");
    if (dst.ndim() != src.ndim() || (dst.ndim() == 3 && dst.shape(2) != channels)) {
        throw py::value_error("out must have the dimensions and channels of image");
    }
    if (!dst.writeable()) throw py::value_error("out is read-only");
    for (const py::array* a : {&src, &dst}) {
        // The buffer record has a width, a height and a channel count but no row stride, so rows
        // must follow one another without gaps. A crop of a larger array does not satisfy this.
        if (!(a->flags() & py::array::c_style)) {
            throw py::value_error(std::string(a == &src ? "image" : "out") +
                                  " must be C-contiguous for the resize; np.ascontiguousarray() "
                                  "gives such a copy");
        }
    }
    auto* s0 = static_cast<const unsigned char*>(src.data());
    auto* d0 = static_cast<const unsigned char*>(dst.data());
    // Both arrays are contiguous, so comparing their byte ranges is exact. The ends are exclusive:
    // an image in bytes 0 to 99 and an out starting at byte 100 touch without overlapping.
    if (s0 < d0 + dst.nbytes() && d0 < s0 + src.nbytes()) {
        throw py::value_error("out must not overlap image");
    }
    const int c = static_cast<int>(channels);
    // The record has one pointer type for both directions, hence the cast; this side is the
    // source. Width is shape(1) and height shape(0).
    tagBuffer a = {const_cast<unsigned char*>(s0), static_cast<int>(src.shape(1)),
                   static_cast<int>(src.shape(0)), c};
    tagBuffer b = {static_cast<unsigned char*>(dst.mutable_data()), static_cast<int>(dst.shape(1)),
                   static_cast<int>(dst.shape(0)), c};
    const CDewarping& dw = SharedEngine();
    DewarpResult r;
    {
        // src and dst keep references to both arrays, so their memory stays valid while other
        // Python threads run.
        py::gil_scoped_release released;
        r = dw.ResizeImage(&a, &b, bilinear);
    }
    Check(dw, r, "ResizeImage",
          std::to_string(a.width) + "x" + std::to_string(a.height) + " to " +
              std::to_string(b.width) + "x" + std::to_string(b.height));
    return out;
}

}  // namespace

}  // namespace pydewarp

// Runs once at import. It creates the exception and the PTZ type and fills the view and mounting
// tables while the import is still under way, so later calls find those statics ready.
PYBIND11_MODULE(_dewarping, m) {
    using pydewarp::Dewarper;
    using pydewarp::Lock;
    namespace py = pybind11;
    m.doc() = "Fisheye dewarping of NumPy frames (the extension behind the dewarping package).";

    py::handle error = pydewarp::ErrorType();
    m.add_object("DewarpingError", error);
    // Catches LibraryError alone. Any other exception leaves this function again, and pybind11
    // then offers it to its remaining translators, which is how ValueError, MemoryError and the
    // rest get through. The lambda captures nothing and so fetches the type afresh.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const pydewarp::LibraryError& e) {
            py::handle type = pydewarp::ErrorType();
            // Built as an instance first, because code and text have to be attached before it is
            // raised; setting just type and message would leave both at the class's None.
            py::object exc = py::reinterpret_borrow<py::object>(type)(e.message);
            exc.attr("code") = e.code;
            exc.attr("text") = e.text;
            PyErr_SetObject(type.ptr(), exc.ptr());
        }
    });

    m.attr("PTZ") = pydewarp::PtzType();
    const std::pair<const char*, DewarpResult> results[] = {
        {"RESULT_SUCCESS", RESULT_SUCCESS},
        {"RESULT_NULL_POINTER", RESULT_NULL_POINTER},
        {"RESULT_INVALID_INPUT", RESULT_INVALID_INPUT},
        {"RESULT_INVALID_COLOR_FORMAT", RESULT_INVALID_COLOR_FORMAT},
        {"RESULT_INVALID_PARAMETER_TYPE", RESULT_INVALID_PARAMETER_TYPE},
        {"RESULT_INVALID_IMAGE_RANGE", RESULT_INVALID_IMAGE_RANGE},
        {"RESULT_INVALID_CAMERA_POSITION", RESULT_INVALID_CAMERA_POSITION},
        {"RESULT_INVALID_VIEW_TYPE", RESULT_INVALID_VIEW_TYPE},
        {"RESULT_INVALID_DISPLAY_INDEX", RESULT_INVALID_DISPLAY_INDEX},
        {"RESULT_OUT_OF_MEMORY", RESULT_OUT_OF_MEMORY},
        {"RESULT_INVALID_LENS", RESULT_INVALID_LENS},
        {"RESULT_CIRCLE_NOT_FOUND", RESULT_CIRCLE_NOT_FOUND},
        {"RESULT_NOT_INITIALIZED", RESULT_NOT_INITIALIZED},
        {"RESULT_NOT_CURRENT_VIEW", RESULT_NOT_CURRENT_VIEW},
    };
    for (const auto& r : results) m.attr(r.first) = r.second;
    // The library's limits, as the header states them.
    m.attr("FRAME_MIN_SIDE") = FRAME_MIN_SIDE;
    m.attr("INPUT_MAX_SIDE") = INPUT_MAX_SIDE;
    m.attr("OUTPUT_MAX_SIDE") = OUTPUT_MAX_SIDE;
    m.attr("OUTPUT_MAX_PIXELS") = OUTPUT_MAX_PIXELS;
    m.attr("ZOOM_LIMIT_MAX") = ZOOM_LIMIT_MAX;
    m.attr("VIEW_MAX_CAMERAS") = VIEW_MAX_CAMERAS;
    {
        // A short-lived engine that is asked for its version and nothing else, so it is not
        // initialized.
        CDewarping dw;
        m.attr("LIBRARY_VERSION") = dw.GetVersion();
    }
    // The tuples are made from the tables that ParseNamed searches, so every name listed here is
    // one the arguments accept.
    py::list views, positions, projections;
    for (const auto& v : pydewarp::ViewTable()) views.append(v.name);
    for (const auto& p : pydewarp::PositionTable()) positions.append(p.name);
    for (const auto& p : pydewarp::kProjections) projections.append(p.name);
    m.attr("VIEWS") = py::tuple(views);
    m.attr("POSITIONS") = py::tuple(positions);
    m.attr("PROJECTIONS") = py::tuple(projections);
    m.attr("FORMATS") = py::make_tuple("rgb24", "bgr24", "rgba", "bgra", "gray", "nv12", "yuv420p");

    // The methods and properties below are bound through Lock, getters and __repr__ included; the
    // constructor is the exception.
    py::class_<Dewarper>(m, "Dewarper", R"doc(
Dewarps one fisheye video stream: one object per camera stream.

Dewarper(position="ceiling", view=None, quality="bilinear", threads=0, *,
         in_format=None, out_format=None, out_size=None, center=None,
         max_resolution=False, zoom_limits=None, matrix="bt601",
         range="limited", lens=None, mount=(0, 0))

position:   "ceiling", "floor" or "wall" (how the camera is mounted)
view:       "360", "panorama", "double-panorama", "quad", "single",
            "360-3rect", "panorama-2rect", "360-8rect" or "panorama-3rect"
            (these two start with the cameras the dewarp command gives
            them); default "quad", "panorama" on a wall. A view the
            mounting cannot show raises DewarpingError.
quality:    "bilinear" or "nearest"
threads:    at most this many threads per call, 0 = the library's default
in_format:  the frames' pixel format; None infers it from the shape:
            (H, W, 3) "bgr24" as OpenCV gives, (H, W, 4) "bgra", (H, W) "gray".
            Pass "rgb24"/"rgba" for PyAV's or Pillow's RGB frames.
out_format: the output's format; None keeps the input's (or, with out=, the
            input's channel order at out's channel count)
out_size:   (width, height) of the output; None: that of out= or the input
center:     (cx, cy) lens circle centre of the panoramas, input pixels
max_resolution: the camera's sensor runs at 2560 x 2048 (anamorphic streams)
zoom_limits: (min, max) for the zoom of set_ptz(); default (1, 10)
matrix, range: "bt601"/"bt709" and "limited"/"full", for the YUV side of a
            conversion between YUV and RGB or grey (untagged video is usually
            BT.601 limited, the default)
lens:       a calibrated lens as a dict: projection (one of PROJECTIONS),
            center=(x, y) and radius in input pixels (rays at fov / 2 land
            at radius), fov in degrees, pixel_factor (horizontal pixels per
            radial pixel, default 1), k=(k1, k2, k3, k4) for "polynomial",
            table=[(angle, radius), ...] for "table". None: the built-in model
mount:      (tilt, roll) degrees of the camera's axis off its mounting; for
            the views of a set lens only

Calling the object dewarps one frame; refusals raise DewarpingError and leave
the object as it was. An object may be shared by threads: every member holds
the object's lock, so they take turns (waiting with the GIL released);
separate objects run in parallel.
)doc")
        .def(py::init<py::object, py::object, py::object, int, py::object, py::object, py::object,
                      py::object, bool, py::object, py::object, py::object, py::object,
                      py::object>(),
             py::arg("position") = "ceiling", py::arg("view") = py::none(),
             py::arg("quality") = "bilinear", py::arg("threads") = 0, py::kw_only(),
             py::arg("in_format") = py::none(), py::arg("out_format") = py::none(),
             py::arg("out_size") = py::none(), py::arg("center") = py::none(),
             py::arg("max_resolution") = false, py::arg("zoom_limits") = py::none(),
             py::arg("matrix") = "bt601", py::arg("range") = "limited",
             py::arg("lens") = py::none(), py::arg("mount") = py::make_tuple(0.0, 0.0))
        .def("__call__", Lock<&Dewarper::Dewarp>, py::arg("frame"), py::arg("out") = py::none(),
             R"doc(Dewarps one frame and returns the output array.

frame: uint8 array (H, W, 3), (H, W, 4) or (H, W), or a YUV 4:2:0 frame as
       PyAV's to_ndarray() gives it, (H * 3 / 2, W), or as planes (y, uv) /
       (y, u, v). A crop or slice of a larger array is read in place, without
       a copy, when its pixels' samples are adjacent bytes; else ValueError.
out:   optional preallocated, writable uint8 array (or tuple of planes) to
       fill; a new array is returned when it is None.
The GIL is released while the library works.)doc")
        .def("dewarp", Lock<&Dewarper::Dewarp>, py::arg("frame"), py::arg("out") = py::none(),
             "Same as calling the object: dewarp(frame, out=None) -> out.")
        .def_property("position", Lock<&Dewarper::Position>, Lock<&Dewarper::SetPosition>,
                      "How the camera is mounted: 'ceiling', 'floor' or 'wall'. A change resets "
                      "the virtual cameras. A mounting that cannot show the current view (a "
                      "wall and 'quad') raises DewarpingError and changes nothing: change both "
                      "with configure(position=..., view=...).")
        .def_property("view", Lock<&Dewarper::View>, Lock<&Dewarper::SetView>,
                      "The layout: one of VIEWS. A view the mounting cannot show raises "
                      "DewarpingError and changes nothing; '360-8rect' and 'panorama-3rect' "
                      "start with their default cameras.")
        .def("configure", Lock<&Dewarper::Configure>, py::arg("position") = py::none(),
             py::arg("view") = py::none(),
             R"doc(Changes the mounting and the view together; None keeps each as it is.

dw.configure(position="wall", view="panorama") moves a ceiling camera showing
"quad" to a wall, which the position setter alone refuses (a wall cannot show
"quad"). A pair the library cannot show raises DewarpingError (code
RESULT_INVALID_VIEW_TYPE, or RESULT_INVALID_CAMERA_POSITION for an unknown
mounting) before anything changes. A new mounting resets the cameras; a
preset-only view starts from its default cameras, as in the constructor.)doc")
        .def_property("quality", Lock<&Dewarper::Quality>, Lock<&Dewarper::SetQuality>,
                      "'bilinear' (1/32 pixel) or 'nearest' sampling.")
        .def_property("filter", Lock<&Dewarper::Filter>, Lock<&Dewarper::SetFilter>,
                      "'default' (as the quality picks), 'nearest', 'bilinear' or 'bicubic' "
                      "(Catmull-Rom over 4 x 4 pixels).")
        .def_property("antialias", Lock<&Dewarper::Antialias>, Lock<&Dewarper::SetAntialias>,
                      "Area-correct minification: where an output pixel covers more than one "
                      "input pixel, the mean of the input over it (bilinear and bicubic).")
        .def_property("threads", Lock<&Dewarper::Threads>, Lock<&Dewarper::SetThreads>,
                      "At most this many threads per call; 0 is the library's default, 1 the "
                      "calling thread only.")
        .def_property("in_format", Lock<&Dewarper::InFormat>, Lock<&Dewarper::SetInFormat>,
                      "Pixel format of the frames, or None to infer it from their shape.")
        .def_property("out_format", Lock<&Dewarper::OutFormat>, Lock<&Dewarper::SetOutFormat>,
                      "Pixel format of the output, or None for the input's.")
        .def_property("matrix", Lock<&Dewarper::Matrix>, Lock<&Dewarper::SetMatrix>,
                      "'bt601' or 'bt709': how YUV samples convert to RGB or grey, on whichever "
                      "side is YUV (YUV to YUV keeps the samples).")
        .def_property("range", Lock<&Dewarper::Range>, Lock<&Dewarper::SetRange>,
                      "'limited' (16..235) or 'full' (0..255) YUV samples.")
        .def_property("out_size", Lock<&Dewarper::OutSize>, Lock<&Dewarper::SetOutSize>,
                      "(width, height) of the output, or None for the input's size.")
        .def_property("center", Lock<&Dewarper::Center>, Lock<&Dewarper::SetCenter>,
                      "(cx, cy) centre of the lens circle for the panoramas, in input pixels; "
                      "None places it from the frame size.")
        .def_property("max_resolution", Lock<&Dewarper::MaxResolution>,
                      Lock<&Dewarper::SetMaxResolution>,
                      "The camera's sensor runs at 2560 x 2048, so 16:9 and 4:3 streams are "
                      "anamorphic.")
        .def_property("zoom_limits", Lock<&Dewarper::ZoomLimits>, Lock<&Dewarper::SetZoomLimits>,
                      "(min, max) bounds for the zoom of set_ptz(); max at most 20.")
        .def_property("lens", Lock<&Dewarper::Lens>, Lock<&Dewarper::SetLens>,
                      "The calibrated lens as a dict (projection, center, radius, fov, "
                      "pixel_factor, and k or table where the projection reads them), or None "
                      "for the built-in model; None clears it. A lens the library refuses "
                      "raises DewarpingError with RESULT_INVALID_LENS. It is in input pixels "
                      "and stays whatever the frame size.")
        .def_property("mount", Lock<&Dewarper::Mount>, Lock<&Dewarper::SetMount>,
                      "(tilt, roll) degrees of the camera's axis off its mounting, each within "
                      "[-90, 90]: tilt about the image's x axis (positive toward the bottom "
                      "edge), then roll about the tilted axis. Applies to a set lens only.")
        .def("find_circle", Lock<&Dewarper::FindCircle>, py::arg("frame"),
             R"doc(Finds the image circle in a frame: (center_x, center_y, radius, confidence).

frame is read as the object's frames are (in_format, matrix, range); centre
and radius are input pixels, confidence 0..1. Changes no setting: pass the
result on through lens= (the detected radius moves with the light, so prefer
a datasheet's). DewarpingError with RESULT_CIRCLE_NOT_FOUND when there is no
circle. The GIL is released while the library works.)doc")
        .def("get_ptz", Lock<&Dewarper::GetPtz>, py::arg("index"),
             "The camera of sub-view index of the current view as PTZ(pan, tilt, zoom). "
             "IndexError if there is none; the double panorama has a pan only.")
        .def("set_ptz", Lock<&Dewarper::SetPtz>, py::arg("index"), py::arg("pan") = py::none(),
             py::arg("tilt") = py::none(), py::arg("zoom") = py::none(),
             R"doc(Aims the camera of sub-view index of the current view.

Omitted values are kept. pan and tilt are fractions (ceiling/floor: pan 1 is a
full turn, tilt 0..1 from the centre outwards; wall: 0.5 straight ahead), zoom
a magnification within zoom_limits. Only that sub-view's tables are rebuilt.)doc")
        .def("get_preset", Lock<&Dewarper::GetPreset>,
             "(view, [PTZ, ...]): the current view and its cameras, one per sub-view of "
             "set_ptz() (none for '360' and 'panorama', the turn for 'double-panorama').")
        .def("set_preset", Lock<&Dewarper::SetPreset>, py::arg("view"), py::arg("cameras"),
             "Makes view current with these cameras, a sequence of (pan, tilt, zoom), one "
             "per sub-view. A view the mounting cannot show, or a preset the library "
             "refuses, raises DewarpingError and leaves the view and cameras shown.")
        .def("subview_at", Lock<&Dewarper::SubViewAt>, py::arg("x"), py::arg("y"),
             "The index of the perspective sub-view under output pixel (x, y), or None.")
        .def("border_points", Lock<&Dewarper::BorderPoints>, py::arg("index"),
             "The outline of sub-view index on the fisheye image as an (N, 2) float32 "
             "array of (x, y) input pixels, closed (the last point is the first).")
        .def("pan_tilt_at", Lock<&Dewarper::PanTiltAt>, py::arg("x"), py::arg("y"), py::kw_only(),
             py::arg("zoom") = 1.0, py::arg("size") = py::none(), py::arg("position") = py::none(),
             "(pan, tilt) that aims a camera at point (x, y) of the fisheye image. size "
             "defaults to the last frame's (width, height), position to the object's.")
        .def("__repr__", Lock<&Dewarper::Repr>);

    // Shown as the package's own, where it is imported from.
    m.attr("Dewarper").attr("__module__") = "dewarping";

    // Bound without Lock, as it works on no Dewarper; its engine belongs to the calling thread.
    m.def("lens_from_onvif", &pydewarp::LensFromOnvif, py::arg("offset"), py::arg("points"),
          py::arg("x_factor"), py::arg("size"),
          R"doc(The lens an ONVIF lens description reports, as a dict for Dewarper.lens.

offset:   (x, y) of the lens centre from the frame centre, normalised -1..1
          (across the width and down the height, y pointing up)
points:   [(angle, radius), ...] the projection: degrees from the axis and
          radius in normalised y units, the last one the picture's edge
x_factor: normalised x to y units (width / height for square pixels)
size:     (width, height) of the frames
Gives a "table" lens; DewarpingError with RESULT_INVALID_LENS when the
description is no lens.)doc");

    // Also without Lock: concurrent calls share one engine that the resize does not change. The
    // caller must see to it that no other thread writes to the arrays meanwhile.
    m.def("resize", &pydewarp::Resize, py::arg("image"), py::arg("size") = py::none(),
          py::kw_only(), py::arg("out") = py::none(), py::arg("interpolation") = "bilinear",
          R"doc(Resizes an image of 1 to 4 channels and returns the result.

image: uint8 array (H, W) or (H, W, C), rows packed. size: (width, height) of
a new output, or out: a preallocated array with the same channels.
interpolation: "bilinear" (pixel centres aligned) or "nearest".
The GIL is released while the library works.)doc");
}
