// The C interface: each function forwards to the CDewarping member of the same
// name. Only the public header is used; the members are noexcept, so nothing
// can escape into C. The C records have the layout of the C++ ones but are
// other types, so they are copied field by field rather than cast.
#include "dewarping_c.h"

#include <cstddef>
#include <new>
#include <type_traits>

#include "dewarping.h"

// Holds the C++ object by value, so creating and deleting the handle constructs and destroys the
// CDewarping with it, and one allocation covers both.
struct dewarp_handle {
    CDewarping dw;
};

namespace {

// Compares the values of two unrelated enumerations.
constexpr bool Same(int c, int cpp) { return c == cpp; }

// The functions below return the members' codes unchanged and use the RESULT_ constants for their
// own null checks, so a pair that differed would tell a C host the wrong reason. A code added to
// both headers needs its pair in an assertion here too.
static_assert(DEWARP_RESULT_SUCCESS == RESULT_SUCCESS &&
                  DEWARP_RESULT_NULL_POINTER == RESULT_NULL_POINTER &&
                  DEWARP_RESULT_INVALID_INPUT == RESULT_INVALID_INPUT &&
                  DEWARP_RESULT_INVALID_COLOR_FORMAT == RESULT_INVALID_COLOR_FORMAT &&
                  DEWARP_RESULT_INVALID_PARAMETER_TYPE == RESULT_INVALID_PARAMETER_TYPE &&
                  DEWARP_RESULT_INVALID_IMAGE_RANGE == RESULT_INVALID_IMAGE_RANGE &&
                  DEWARP_RESULT_INVALID_CAMERA_POSITION == RESULT_INVALID_CAMERA_POSITION &&
                  DEWARP_RESULT_INVALID_VIEW_TYPE == RESULT_INVALID_VIEW_TYPE &&
                  DEWARP_RESULT_INVALID_DISPLAY_INDEX == RESULT_INVALID_DISPLAY_INDEX &&
                  DEWARP_RESULT_FILE_READ_FAIL == RESULT_FILE_READ_FAIL &&
                  DEWARP_RESULT_FILE_WRITE_FAIL == RESULT_FILE_WRITE_FAIL &&
                  DEWARP_RESULT_NOT_INITIALIZED == RESULT_NOT_INITIALIZED &&
                  DEWARP_RESULT_NOT_CURRENT_VIEW == RESULT_NOT_CURRENT_VIEW,
              "result codes differ between the C and C++ headers");
// Lets a member's result be returned from a C function with no cast.
static_assert(std::is_same<dewarp_result, DewarpResult>::value, "result type");
// Views cross the boundary by a plain cast of their number, in both directions. If two constants
// drifted apart, the host would silently get a different view from the one it named.
static_assert(Same(DEWARP_VIEW_360, VIEW_360) &&
                  Same(DEWARP_VIEW_SINGLE_PANORAMA, VIEW_SINGLE_PANORAMA) &&
                  Same(DEWARP_VIEW_DOUBLE_PANORAMA, VIEW_DOUBLE_PANORAMA) &&
                  Same(DEWARP_VIEW_QUAD, VIEW_QUAD) &&
                  Same(DEWARP_VIEW_SINGLE_RECTANGLE, VIEW_SINGLE_RECTANGLE) &&
                  Same(DEWARP_VIEW_360_3RECT, VIEW_360_3RECT) &&
                  Same(DEWARP_VIEW_PANORAMA_2RECT, VIEW_PANORAMA_2RECT) &&
                  Same(DEWARP_VIEW_360_8RECT, VIEW_360_8RECT) &&
                  Same(DEWARP_VIEW_PANORAMA_3RECT, VIEW_PANORAMA_3RECT),
              "view values differ");
// Positions and the lens type are cast by number as well, so the same rule holds for them.
static_assert(Same(DEWARP_POSITION_CEILING, POSITION_CEILING) &&
                  Same(DEWARP_POSITION_FLOOR, POSITION_FLOOR) &&
                  Same(DEWARP_POSITION_WALL, POSITION_WALL) &&
                  Same(DEWARP_LENS_FISHEYE, LENS_FISHEYE),
              "position or lens values differ");
// Any int is a valid value of these enumerations, so the casts below are exact.
static_assert(std::is_same<std::underlying_type<eView>::type, dewarp_view>::value &&
                  std::is_same<std::underlying_type<ePosition>::type, dewarp_position>::value &&
                  std::is_same<std::underlying_type<eLensType>::type, dewarp_lens>::value,
              "enumeration types differ");
// The brace initialisers in ToCpp and ToC would accept a field added at the end of one record only
// and leave it zero or drop it. The size and offset checks turn such a change into a compile
// error.
static_assert(sizeof(dewarp_buffer) == sizeof(tagBuffer) &&
                  offsetof(dewarp_buffer, pixels) == offsetof(tagBuffer, pixels) &&
                  offsetof(dewarp_buffer, width) == offsetof(tagBuffer, width) &&
                  offsetof(dewarp_buffer, height) == offsetof(tagBuffer, height) &&
                  offsetof(dewarp_buffer, bytes_per_pixel) == offsetof(tagBuffer, bytesPerPixel),
              "dewarp_buffer must be laid out as tagBuffer");
// The reserved fields are checked and copied like the others, so what a host stores there makes
// the round trip.
static_assert(sizeof(dewarp_ptz) == sizeof(tagPTZ_VALUE) &&
                  offsetof(dewarp_ptz, pan) == offsetof(tagPTZ_VALUE, pan) &&
                  offsetof(dewarp_ptz, tilt) == offsetof(tagPTZ_VALUE, tilt) &&
                  offsetof(dewarp_ptz, zoom) == offsetof(tagPTZ_VALUE, zoom) &&
                  offsetof(dewarp_ptz, reserved1) == offsetof(tagPTZ_VALUE, reserved1) &&
                  offsetof(dewarp_ptz, reserved2) == offsetof(tagPTZ_VALUE, reserved2),
              "dewarp_ptz must be laid out as tagPTZ_VALUE");

static_assert(DEWARP_RESULT_OUT_OF_MEMORY == RESULT_OUT_OF_MEMORY, "result code");
// ToCpp for frames and dewarp_render_gl cast these by number, without a translation table.
static_assert(Same(DEWARP_PIXEL_FORMAT_RGB24, PIXEL_FORMAT_RGB24) &&
                  Same(DEWARP_PIXEL_FORMAT_BGR24, PIXEL_FORMAT_BGR24) &&
                  Same(DEWARP_PIXEL_FORMAT_RGBA, PIXEL_FORMAT_RGBA) &&
                  Same(DEWARP_PIXEL_FORMAT_BGRA, PIXEL_FORMAT_BGRA) &&
                  Same(DEWARP_PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_GRAY8) &&
                  Same(DEWARP_PIXEL_FORMAT_NV12, PIXEL_FORMAT_NV12) &&
                  Same(DEWARP_PIXEL_FORMAT_I420, PIXEL_FORMAT_I420) &&
                  Same(DEWARP_COLOR_MATRIX_BT601, COLOR_MATRIX_BT601) &&
                  Same(DEWARP_COLOR_MATRIX_BT709, COLOR_MATRIX_BT709) &&
                  Same(DEWARP_COLOR_RANGE_LIMITED, COLOR_RANGE_LIMITED) &&
                  Same(DEWARP_COLOR_RANGE_FULL, COLOR_RANGE_FULL),
              "frame constants");
// Guards the field-by-field copy in ToCpp: a plane or stride array of another length, or a moved
// field, stops the build.
static_assert(sizeof(dewarp_frame) == sizeof(tagFrame) &&
                  offsetof(dewarp_frame, format) == offsetof(tagFrame, format) &&
                  offsetof(dewarp_frame, planes) == offsetof(tagFrame, planes) &&
                  offsetof(dewarp_frame, strides) == offsetof(tagFrame, strides) &&
                  offsetof(dewarp_frame, matrix) == offsetof(tagFrame, matrix) &&
                  offsetof(dewarp_frame, range) == offsetof(tagFrame, range),
              "dewarp_frame must be laid out as tagFrame");

// Some loops and arrays below are sized with the C names and others with the C++ names, so the two
// sets must agree. The last line also ties the preset length to the camera limit:
// dewarp_get_preset uses the former and dewarp_get_default_cameras the latter for arrays of the
// same records.
static_assert(DEWARP_FRAME_MIN_SIDE == FRAME_MIN_SIDE && DEWARP_INPUT_MAX_SIDE == INPUT_MAX_SIDE &&
                  DEWARP_OUTPUT_MAX_SIDE == OUTPUT_MAX_SIDE &&
                  DEWARP_OUTPUT_MAX_PIXELS == OUTPUT_MAX_PIXELS &&
                  DEWARP_LENS_MAX_EXTENT == LENS_MAX_EXTENT &&
                  DEWARP_LENS_MIN_PIXEL_FACTOR == LENS_MIN_PIXEL_FACTOR &&
                  DEWARP_LENS_MAX_PIXEL_FACTOR == LENS_MAX_PIXEL_FACTOR &&
                  DEWARP_LENS_MAX_FIELD_OF_VIEW == LENS_MAX_FIELD_OF_VIEW &&
                  DEWARP_MOUNT_MAX_DEGREES == MOUNT_MAX_DEGREES &&
                  DEWARP_ZOOM_LIMIT_MAX == ZOOM_LIMIT_MAX &&
                  DEWARP_CIRCLE_MIN_SIDE == CIRCLE_MIN_SIDE &&
                  DEWARP_VIEW_MAX_CELLS == VIEW_MAX_CELLS &&
                  DEWARP_VIEW_MAX_CAMERAS == VIEW_MAX_CAMERAS &&
                  DEWARP_VIEW_MAX_CAMERAS == DEWARP_PRESET_RECORDS,
              "limits");
// The member stores the kind straight into the host's cell records, with no conversion step in
// between, so the numbers themselves must match.
static_assert(Same(DEWARP_CELL_PERSPECTIVE, CELL_PERSPECTIVE) &&
                  Same(DEWARP_CELL_PANORAMA, CELL_PANORAMA) &&
                  Same(DEWARP_CELL_OVERVIEW, CELL_OVERVIEW),
              "cell kinds");
// This one carries more weight than the checks on copied records: dewarp_get_view_cells passes the
// host's array on by cast. The size is the step from one element to the next, so a difference
// would shift each cell after the first.
static_assert(sizeof(dewarp_view_cell) == sizeof(tagViewCell) &&
                  offsetof(dewarp_view_cell, kind) == offsetof(tagViewCell, kind) &&
                  offsetof(dewarp_view_cell, camera) == offsetof(tagViewCell, camera) &&
                  offsetof(dewarp_view_cell, picture_x) == offsetof(tagViewCell, pictureX) &&
                  offsetof(dewarp_view_cell, picture_height) ==
                      offsetof(tagViewCell, pictureHeight),
              "dewarp_view_cell must be laid out as tagViewCell");
// dewarp_get_camera_ranges also passes the host's record by cast, so it depends on this layout
// rather than on a copy.
static_assert(sizeof(dewarp_camera_ranges) == sizeof(tagCameraRanges) &&
                  offsetof(dewarp_camera_ranges, focal_pixels) ==
                      offsetof(tagCameraRanges, focalPixels) &&
                  offsetof(dewarp_camera_ranges, max_zoom) == offsetof(tagCameraRanges, maxZoom),
              "dewarp_camera_ranges must be laid out as tagCameraRanges");

// Enumerations travel as their int values; an unknown one reaches the
// library's own check, which refuses it.
tagFrame ToCpp(const dewarp_frame& f) {
    // Starts zeroed, so a field added to tagFrame but forgotten here has a defined value.
    tagFrame t{};
    t.width = f.width;
    t.height = f.height;
    t.format = static_cast<ePixelFormat>(f.format);
    // All three entries are copied whatever the format, so unused ones arrive as the host left
    // them. Only the pointers are copied; the pixels stay in the host's memory.
    for (int k = 0; k < 3; ++k) {
        t.planes[k] = f.planes[k];
        t.strides[k] = f.strides[k];
    }
    t.matrix = static_cast<eColorMatrix>(f.matrix);
    t.range = static_cast<eColorRange>(f.range);
    return t;
}

static_assert(DEWARP_RESULT_INVALID_LENS == RESULT_INVALID_LENS &&
                  DEWARP_RESULT_CIRCLE_NOT_FOUND == RESULT_CIRCLE_NOT_FOUND,
              "lens result codes differ");
// The projection is copied as a bare number, so the values must match. The table length matters
// for memory as well: the copy loops run to LENS_TABLE_MAX_POINTS over both tables, and a shorter
// one would be overrun.
static_assert(Same(DEWARP_LENS_PROJECTION_EQUIDISTANT, LENS_PROJECTION_EQUIDISTANT) &&
                  Same(DEWARP_LENS_PROJECTION_EQUISOLID, LENS_PROJECTION_EQUISOLID) &&
                  Same(DEWARP_LENS_PROJECTION_STEREOGRAPHIC, LENS_PROJECTION_STEREOGRAPHIC) &&
                  Same(DEWARP_LENS_PROJECTION_ORTHOGRAPHIC, LENS_PROJECTION_ORTHOGRAPHIC) &&
                  Same(DEWARP_LENS_PROJECTION_POLYNOMIAL, LENS_PROJECTION_POLYNOMIAL) &&
                  Same(DEWARP_LENS_PROJECTION_TABLE, LENS_PROJECTION_TABLE) &&
                  DEWARP_LENS_TABLE_MAX_POINTS == LENS_TABLE_MAX_POINTS,
              "lens projection values differ");
// Checks the total size and the start of the radius and of the two arrays, k and table.
static_assert(sizeof(dewarp_lens_record) == sizeof(tagLens) &&
                  offsetof(dewarp_lens_record, radius) == offsetof(tagLens, radius) &&
                  offsetof(dewarp_lens_record, k) == offsetof(tagLens, k) &&
                  offsetof(dewarp_lens_record, table) == offsetof(tagLens, table),
              "dewarp_lens_record must be laid out as tagLens");

// Copies the whole table instead of the first table_points entries. A count outside the array
// therefore cannot steer the loop, and it reaches the library unchanged. The host's record must be
// readable in full, including the entries it does not use.
tagLens ToCpp(const dewarp_lens_record& c) {
    tagLens l{};
    l.projection = c.projection;
    l.centerX = c.center_x;
    l.centerY = c.center_y;
    l.radius = c.radius;
    l.fieldOfView = c.field_of_view;
    l.pixelFactor = c.pixel_factor;
    for (int i = 0; i < 4; ++i) l.k[i] = c.k[i];
    l.tablePoints = c.table_points;
    for (int i = 0; i < LENS_TABLE_MAX_POINTS; ++i) l.table[i] = {c.table[i].angle, c.table[i].radius};
    return l;
}

// The reverse of ToCpp, field for field. It sets the complete record, so callers that must leave
// the host's lens alone on failure test the result before assigning.
dewarp_lens_record ToC(const tagLens& l) {
    dewarp_lens_record c{};
    c.projection = l.projection;
    c.center_x = l.centerX;
    c.center_y = l.centerY;
    c.radius = l.radius;
    c.field_of_view = l.fieldOfView;
    c.pixel_factor = l.pixelFactor;
    for (int i = 0; i < 4; ++i) c.k[i] = l.k[i];
    c.table_points = l.tablePoints;
    for (int i = 0; i < LENS_TABLE_MAX_POINTS; ++i) c.table[i] = {l.table[i].angle, l.table[i].radius};
    return c;
}

// The values are matched by position, so they must follow tagBuffer's declaration order: width and
// height swapped would still compile. The pixel pointer is shared, not the pixels copied.
tagBuffer ToCpp(const dewarp_buffer& b) { return {b.pixels, b.width, b.height, b.bytes_per_pixel}; }

// Needed by Mirror, which writes the host's destination buffer record back after the call.
dewarp_buffer ToC(const tagBuffer& b) { return {b.pixels, b.width, b.height, b.bytesPerPixel}; }

// Matched by position, as for the buffers; the offset assertions above pin the order of all five
// fields.
tagPTZ_VALUE ToCpp(const dewarp_ptz& p) {
    return {p.pan, p.tilt, p.zoom, p.reserved1, p.reserved2};
}

dewarp_ptz ToC(const tagPTZ_VALUE& p) { return {p.pan, p.tilt, p.zoom, p.reserved1, p.reserved2}; }

// A copy of the host's record, handed to the member and copied back after it
// (members with a non-const pointer may write it); a null record stays null.
template <typename C, typename Cpp>
class Mirror {
public:
    // Copying in first means that fields the member does not touch return to the host with their
    // own values instead of zeros. The overload of ToCpp is picked by the type of the host's
    // record.
    explicit Mirror(C* record) : record_(record) {
        if (record_ != nullptr) copy_ = ToCpp(*record_);
    }
    // Copies back whatever the member returned, failures included. In "return member(...,
    // record.get())" the result is computed before this destructor runs, so the host sees the
    // member's final values. The host's record must therefore be writable and stay alive until the
    // function ends.
    ~Mirror() {
        if (record_ != nullptr) *record_ = ToC(copy_);
    }
    // A second mirror of the same record would write it back twice, and the later write could undo
    // the earlier one.
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;
    // Hands on null for a null record, not the address of the zeroed copy, so the member can tell
    // a missing record from one full of zeros.
    Cpp* get() { return record_ != nullptr ? &copy_ : nullptr; }

private:
    // Belongs to the host; never freed here.
    C* record_;
    Cpp copy_{};
};

// The caller provides the storage so that the returned pointer outlives this function; it is good
// until the caller's own local goes out of scope. Null stays null and leaves the verdict to the
// member. Nothing is copied back, which suits const input.
const tagFrame* Pass(const dewarp_frame* in, tagFrame& copy) {
    if (in == nullptr) return nullptr;
    copy = ToCpp(*in);
    return &copy;
}

// The same for buffers. The pixel pointer inside the copy still leads to the host's memory.
const tagBuffer* Pass(const dewarp_buffer* in, tagBuffer& copy) {
    if (in == nullptr) return nullptr;
    copy = ToCpp(*in);
    return &copy;
}

// Learns whether an engine exists from the code GetViewType returns; the view itself is thrown
// away. Any code other than RESULT_NOT_INITIALIZED counts as having an engine.
bool HasEngine(const CDewarping& dw) {
    eView view = VIEW_360;
    return dw.GetViewType(view) != RESULT_NOT_INITIALIZED;
}

}  // namespace

extern "C" {

// The nothrow form turns a failed allocation into a null return instead of an exception crossing
// into C. An object left without an engine is deleted and also reported as null, so a handle
// returned here starts out with an engine.
dewarp_handle* dewarp_create(void) {
    dewarp_handle* h = new (std::nothrow) dewarp_handle;
    if (h == nullptr) return nullptr;
    h->dw.Initialize();
    if (!HasEngine(h->dw)) {
        delete h;
        return nullptr;
    }
    return h;
}

// Deleting null does nothing, so a null handle is accepted. The handle must not be used or
// destroyed again afterwards.
void dewarp_destroy(dewarp_handle* handle) { delete handle; }

// Success means that an engine exists after the call, as HasEngine sees it; it does not say
// whether this call made it.
dewarp_result dewarp_initialize(dewarp_handle* handle) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    handle->dw.Initialize();
    return HasEngine(handle->dw) ? RESULT_SUCCESS : RESULT_NOT_INITIALIZED;
}

// The handle itself stays allocated: it can be given to dewarp_initialize again and still needs
// dewarp_destroy.
dewarp_result dewarp_release(dewarp_handle* handle) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    handle->dw.Release();
    return RESULT_SUCCESS;
}

// The pattern of most functions here: the handle is tested first because dw lies inside it, then
// the arguments go to the member as they are and its code comes back untouched.
dewarp_result dewarp_set_view_quality(dewarp_handle* handle, int quality) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.SetViewQuality(quality);
}

dewarp_result dewarp_set_fisheye_camera_parameters(dewarp_handle* handle, double center_x,
                                                   double center_y) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.SetFishEyeCameraParameters(center_x, center_y);
}

// The cast keeps the number, so a position that names no constant arrives at the member as given.
dewarp_result dewarp_set_camera_position(dewarp_handle* handle, dewarp_position position) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.SetCameraPosition(static_cast<ePosition>(position));
}

dewarp_result dewarp_set_view_type(dewarp_handle* handle, dewarp_view view) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.SetViewType(static_cast<eView>(view));
}

// The view is read as well as written, so it must hold a value before the call. The member takes a
// reference, which cannot be null, hence the test here.
dewarp_result dewarp_get_view_type(const dewarp_handle* handle, dewarp_view* view) {
    if (handle == nullptr || view == nullptr) return RESULT_NULL_POINTER;
    // Seeded with the host's value: if the member fails without setting v, the write below puts
    // the same number back.
    eView v = static_cast<eView>(*view);
    const dewarp_result r = handle->dw.GetViewType(v);
    *view = static_cast<dewarp_view>(v);
    return r;
}

// The record is copied to a local that ends with this call, while the pixel pointer in it remains
// the host's. A null input is passed on as null for the member to answer.
dewarp_result dewarp_set_input_params(dewarp_handle* handle, const dewarp_buffer* input) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    tagBuffer copy{};
    return handle->dw.SetInputParams(Pass(input, copy));
}

dewarp_result dewarp_set_output_params(dewarp_handle* handle, const dewarp_buffer* output) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    tagBuffer copy{};
    return handle->dw.SetOutputParams(Pass(output, copy));
}

dewarp_result dewarp_set_camera_max_resolution(dewarp_handle* handle, int width, int height) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.SetCameraMaxResolution(width, height);
}

// Null is forwarded rather than answered here, so the code for it is the member's own, and so is
// its order of checks.
dewarp_result dewarp_set_lens(dewarp_handle* handle, const dewarp_lens_record* lens) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    if (lens == nullptr) return handle->dw.SetLens(nullptr);
    const tagLens copy = ToCpp(*lens);
    return handle->dw.SetLens(&copy);
}

// Does not use Mirror, because the host's record is to change only on success. The member fills a
// zeroed local, which is copied out afterwards.
dewarp_result dewarp_get_lens(const dewarp_handle* handle, dewarp_lens_record* lens) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    if (lens == nullptr) return handle->dw.GetLens(nullptr);
    tagLens copy{};
    const dewarp_result result = handle->dw.GetLens(&copy);
    if (result == RESULT_SUCCESS) *lens = ToC(copy);
    return result;
}

dewarp_result dewarp_clear_lens(dewarp_handle* handle) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.ClearLens();
}

dewarp_result dewarp_set_mount_correction(dewarp_handle* handle, double tilt_degrees,
                                          double roll_degrees) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.SetMountCorrection(tilt_degrees, roll_degrees);
}

// The lens goes in as well as out: it is converted first, so fields the member leaves alone keep
// the host's values, and it is written back only on success. The confidence pointer is handed over
// directly, so that value does not wait for the success test.
dewarp_result dewarp_find_image_circle(const dewarp_handle* handle, const dewarp_frame* frame,
                                       dewarp_lens_record* lens, double* confidence) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    tagFrame f{};
    const tagFrame* fp = nullptr;
    if (frame != nullptr) {
        f = ToCpp(*frame);
        fp = &f;
    }
    // With no lens there is nothing to convert or write back, but the call is still made so that
    // the member chooses the code.
    if (lens == nullptr) return handle->dw.FindImageCircle(fp, nullptr, confidence);
    tagLens copy = ToCpp(*lens);
    const dewarp_result result = handle->dw.FindImageCircle(fp, &copy, confidence);
    if (result == RESULT_SUCCESS) *lens = ToC(copy);
    return result;
}

dewarp_result dewarp_lens_from_onvif(const dewarp_handle* handle, double offset_x, double offset_y,
                                     const dewarp_lens_point* points, int point_count,
                                     double x_factor, int width, int height,
                                     dewarp_lens_record* lens) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    // The member judges the arguments in its own order (no engine first);
    // it reads the points only when their count is one it takes.
    tagLensPoint copied[LENS_TABLE_MAX_POINTS] = {};
    // Guards both arrays: points is read only for counts from 1 to LENS_TABLE_MAX_POINTS. With a
    // count of 0, or one above the limit, copied stays zeroed.
    const bool readable = points != nullptr && point_count >= 1 &&
                          point_count <= LENS_TABLE_MAX_POINTS;
    if (readable) {
        for (int i = 0; i < point_count; ++i) copied[i] = {points[i].angle, points[i].radius};
    }
    tagLens made{};
    // A non-null points is represented by copied even when its entries were not read. The member
    // then sees the bad count together with a present array, and does not mistake the case for
    // missing points.
    const dewarp_result result =
        handle->dw.LensFromOnvif(offset_x, offset_y, points != nullptr ? copied : nullptr,
                                 point_count, x_factor, width, height,
                                 lens != nullptr ? &made : nullptr);
    if (result == RESULT_SUCCESS) *lens = ToC(made);
    return result;
}

dewarp_result dewarp_update(dewarp_handle* handle) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.Update();
}

// A null handle yields a null pointer, not a text, so a host must test before printing.
const char* dewarp_get_error_string(const dewarp_handle* handle, dewarp_result code) {
    if (handle == nullptr) return nullptr;
    return handle->dw.GetErrorString(code);
}

const char* dewarp_get_version(const dewarp_handle* handle) {
    if (handle != nullptr) return handle->dw.GetVersion();
    // The temporary is destroyed before the caller reads the text, so this depends on the string
    // not being stored inside the object.
    const CDewarping none;  // the text is the same for every object
    return none.GetVersion();
}

// Works without a handle in the same way as dewarp_get_version, and with the same need for a text
// that outlives the temporary.
const char* dewarp_get_view_mode_list(const dewarp_handle* handle, dewarp_lens lens) {
    if (handle != nullptr) return handle->dw.GetViewModeList(static_cast<eLensType>(lens));
    const CDewarping none;
    return none.GetViewModeList(static_cast<eLensType>(lens));
}

// The record is both input and output. If the host passes pan 400 and the member rewrites it to
// 40, the host reads 40 after the return, even when the code is an error.
dewarp_result dewarp_set_ptz_position(dewarp_handle* handle, dewarp_view view, int sub_view,
                                      dewarp_ptz* value) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    Mirror<dewarp_ptz, tagPTZ_VALUE> record(value);
    return handle->dw.SetPtzPosition(static_cast<eView>(view), sub_view, record.get());
}

// The host's values are copied in although this is a getter, so fields the member does not set
// come back unchanged.
dewarp_result dewarp_get_ptz_position(const dewarp_handle* handle, dewarp_view view, int sub_view,
                                      dewarp_ptz* value) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    Mirror<dewarp_ptz, tagPTZ_VALUE> record(value);
    return handle->dw.GetPtzPosition(static_cast<eView>(view), sub_view, record.get());
}

dewarp_result dewarp_set_zoom_limits(dewarp_handle* handle, float min_zoom, float max_zoom) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.SetZoomLimits(min_zoom, max_zoom);
}

// The outputs become references, so null has to be caught here; the member then writes the host's
// floats directly.
dewarp_result dewarp_get_zoom_limits(const dewarp_handle* handle, float* min_zoom,
                                     float* max_zoom) {
    if (handle == nullptr || min_zoom == nullptr || max_zoom == nullptr) {
        return RESULT_NULL_POINTER;
    }
    return handle->dw.GetZoomLimits(*min_zoom, *max_zoom);
}

// Reads DEWARP_PRESET_RECORDS records whatever the view, so the host must pass an array of that
// full length even for a view with fewer cameras.
dewarp_result dewarp_set_preset(dewarp_handle* handle, dewarp_view view,
                                const dewarp_ptz* records) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    if (records == nullptr) return handle->dw.SetPreset(static_cast<eView>(view), nullptr);
    tagPTZ_VALUE copy[DEWARP_PRESET_RECORDS];
    for (int i = 0; i < DEWARP_PRESET_RECORDS; ++i) copy[i] = ToCpp(records[i]);
    return handle->dw.SetPreset(static_cast<eView>(view), copy);
}

// The view goes in and comes out, as in dewarp_get_view_type. A non-null records must have the
// full DEWARP_PRESET_RECORDS entries, because all of them are read before the call and written
// after it, whatever the result.
dewarp_result dewarp_get_preset(const dewarp_handle* handle, dewarp_view* view,
                                dewarp_ptz* records) {
    if (handle == nullptr || view == nullptr) return RESULT_NULL_POINTER;
    eView v = static_cast<eView>(*view);
    dewarp_result r;
    if (records == nullptr) {
        // Without records the host still gets the view back.
        r = handle->dw.GetPreset(v, nullptr);
    } else {
        // Records the view does not fill keep the host's values.
        tagPTZ_VALUE copy[DEWARP_PRESET_RECORDS];
        for (int i = 0; i < DEWARP_PRESET_RECORDS; ++i) copy[i] = ToCpp(records[i]);
        r = handle->dw.GetPreset(v, copy);
        for (int i = 0; i < DEWARP_PRESET_RECORDS; ++i) records[i] = ToC(copy[i]);
    }
    *view = static_cast<dewarp_view>(v);
    return r;
}

// One int serves two purposes: the member's answer, or for a null handle a result code.
int dewarp_get_sub_view_index(const dewarp_handle* handle, int x, int y) {
    if (handle == nullptr) return static_cast<int>(RESULT_NULL_POINTER);
    return handle->dw.GetSubViewIndex(x, y);
}

// Only count is tested, because it is dereferenced here to form a reference. xs, ys and capacity
// go on as given.
dewarp_result dewarp_get_border_points(const dewarp_handle* handle, int sub_view, int capacity,
                                       float* xs, float* ys, int* count) {
    if (handle == nullptr || count == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.GetBorderPoints(sub_view, capacity, xs, ys, *count);
}

dewarp_result dewarp_get_pan_tilt_by_input_xy(const dewarp_handle* handle, int width, int height,
                                              int x, int y, dewarp_position position, double zoom,
                                              double* pan, double* tilt) {
    if (handle == nullptr || pan == nullptr || tilt == nullptr) return RESULT_NULL_POINTER;
    // No result is taken from this call. RESULT_SUCCESS below says only that the pointers were
    // present and the call was made, not that (x, y) lay inside the picture.
    handle->dw.GetPanTiltByInputXY(width, height, x, y, static_cast<ePosition>(position), zoom,
                                   *pan, *tilt);
    return RESULT_SUCCESS;
}

// The source is copied one way, while the destination goes through Mirror, so changes the member
// makes to its record reach the host. Pixels need no copying back: the copy holds the host's own
// pointer.
dewarp_result dewarp_resize_image(const dewarp_handle* handle, const dewarp_buffer* source,
                                  dewarp_buffer* destination, int bilinear) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    tagBuffer from{};
    Mirror<dewarp_buffer, tagBuffer> to(destination);
    return handle->dw.ResizeImage(Pass(source, from), to.get(), bilinear);
}

dewarp_result dewarp_set_input_frame(dewarp_handle* handle, const dewarp_frame* frame) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    tagFrame copy{};
    return handle->dw.SetInputFrame(Pass(frame, copy));
}

// The record is const and is not written back; the output pixels are reached through the plane
// pointers in the copy.
dewarp_result dewarp_set_output_frame(dewarp_handle* handle, const dewarp_frame* frame) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    tagFrame copy{};
    return handle->dw.SetOutputFrame(Pass(frame, copy));
}

dewarp_result dewarp_set_thread_limit(dewarp_handle* handle, int threads) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.SetThreadLimit(threads);
}

dewarp_result dewarp_get_thread_limit(const dewarp_handle* handle, int* threads) {
    if (handle == nullptr || threads == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.GetThreadLimit(*threads);
}

// Unlike dewarp_get_error_string, a null handle gets a string literal here and not a null pointer.
const char* dewarp_get_last_error_detail(const dewarp_handle* handle) {
    return handle != nullptr ? handle->dw.GetLastErrorDetail() : "";
}

// Position comes before view here, but after it in dewarp_get_camera_count and
// dewarp_get_default_cameras. Both are plain integers in C, so swapped arguments compile without
// complaint.
dewarp_result dewarp_select_view(dewarp_handle* handle, dewarp_position position,
                                 dewarp_view view) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.SelectView(static_cast<ePosition>(position), static_cast<eView>(view));
}

dewarp_result dewarp_get_camera_count(const dewarp_handle* handle, dewarp_view view,
                                      dewarp_position position, int* count) {
    if (handle == nullptr || count == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.GetCameraCount(static_cast<eView>(view), static_cast<ePosition>(position),
                                     *count);
}

// Null records ask for the count alone. There is no capacity argument, so the host's array needs
// room for as many records as the count can report, at most VIEW_MAX_CAMERAS.
dewarp_result dewarp_get_default_cameras(const dewarp_handle* handle, dewarp_view view,
                                         dewarp_position position, dewarp_ptz* records,
                                         int* count) {
    if (handle == nullptr || count == nullptr) return RESULT_NULL_POINTER;
    tagPTZ_VALUE copy[VIEW_MAX_CAMERAS] = {};
    const dewarp_result r =
        handle->dw.GetDefaultCameras(static_cast<eView>(view), static_cast<ePosition>(position),
                                     records != nullptr ? copy : nullptr, *count);
    // The host's records change only on success. With a count of 4, records 0 to 3 are written and
    // later ones keep their contents; the second bound in the loop keeps the reads inside copy.
    if (r == RESULT_SUCCESS && records != nullptr) {
        for (int i = 0; i < *count && i < VIEW_MAX_CAMERAS; ++i) records[i] = ToC(copy[i]);
    }
    return r;
}

// The member works on the host's array itself, with no copy between; the size and offset
// assertions on dewarp_view_cell are what this relies on. A null cells stays null through the
// cast.
dewarp_result dewarp_get_view_cells(const dewarp_handle* handle, dewarp_view_cell* cells,
                                    int capacity, int* count) {
    if (handle == nullptr || count == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.GetViewCells(reinterpret_cast<tagViewCell*>(cells), capacity, *count);
}

dewarp_result dewarp_get_camera_ranges(const dewarp_handle* handle, int camera, double zoom,
                                       dewarp_camera_ranges* ranges) {
    if (handle == nullptr || ranges == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.GetCameraRanges(camera, zoom, reinterpret_cast<tagCameraRanges*>(ranges));
}

// ---- GPU rendering ----
static_assert(DEWARP_RESULT_GL_UNAVAILABLE == RESULT_GL_UNAVAILABLE &&
                  DEWARP_RESULT_GL_UNSUPPORTED == RESULT_GL_UNSUPPORTED,
              "GL result codes differ");
// Since dewarp_render_gl copies these records by hand, a new field must be added to its list as
// well as to both headers.
static_assert(sizeof(dewarp_gl_frame) == sizeof(tagGlFrame) &&
                  offsetof(dewarp_gl_frame, width) == offsetof(tagGlFrame, width) &&
                  offsetof(dewarp_gl_frame, matrix) == offsetof(tagGlFrame, matrix) &&
                  offsetof(dewarp_gl_frame, textures) == offsetof(tagGlFrame, textures),
              "dewarp_gl_frame must be laid out as tagGlFrame");
static_assert(sizeof(dewarp_gl_target) == sizeof(tagGlTarget) &&
                  offsetof(dewarp_gl_target, matrix) == offsetof(tagGlTarget, matrix) &&
                  offsetof(dewarp_gl_target, textures) == offsetof(tagGlTarget, textures) &&
                  offsetof(dewarp_gl_target, framebuffer) == offsetof(tagGlTarget, framebuffer) &&
                  offsetof(dewarp_gl_target, flip_y) == offsetof(tagGlTarget, flipY),
              "dewarp_gl_target must be laid out as tagGlTarget");

// The loader is passed without a cast, so the compiler itself refuses the call if the C and C++
// function types stop matching.
dewarp_result dewarp_set_gl_loader(dewarp_handle* handle, dewarp_gl_loader loader) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.SetGlLoader(loader);
}

// Both records are converted into zeroed locals. The texture and framebuffer values are copied as
// numbers, so the objects they name stay the host's.
dewarp_result dewarp_render_gl(dewarp_handle* handle, const dewarp_gl_frame* input,
                               const dewarp_gl_target* output) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    tagGlFrame in{};
    tagGlTarget out{};
    if (input != nullptr) {
        in.format = static_cast<ePixelFormat>(input->format);
        in.width = input->width;
        in.height = input->height;
        in.matrix = static_cast<eColorMatrix>(input->matrix);
        in.range = static_cast<eColorRange>(input->range);
        // All three entries are copied, whatever the format uses.
        for (int k = 0; k < 3; ++k) in.textures[k] = input->textures[k];
    }
    if (output != nullptr) {
        out.format = static_cast<ePixelFormat>(output->format);
        out.width = output->width;
        out.height = output->height;
        out.matrix = static_cast<eColorMatrix>(output->matrix);
        out.range = static_cast<eColorRange>(output->range);
        for (int k = 0; k < 3; ++k) out.textures[k] = output->textures[k];
        out.framebuffer = output->framebuffer;
        out.x = output->x;
        out.y = output->y;
        out.flipY = output->flip_y;
    }
    // Each side is forwarded as null on its own, so the member can tell a missing input from a
    // missing output.
    return handle->dw.RenderGl(input != nullptr ? &in : nullptr,
                               output != nullptr ? &out : nullptr);
}

// C passes the flag as an int: 0 means the context is still there, and any other value, such as 2
// or -1, counts as lost.
dewarp_result dewarp_release_gl(dewarp_handle* handle, int context_lost) {
    if (handle == nullptr) return RESULT_NULL_POINTER;
    return handle->dw.ReleaseGl(context_lost != 0);
}
// ---- end GPU rendering ----

}  // extern "C"
