/* dewarping_c.h - the dewarping library for C and other languages.

   The same library as dewarping.h, behind plain C types: one opaque handle per
   camera stream, one function per member of CDewarping, the same records, the
   same enumeration values and the same result code numbers. Everything here
   is spelled dewarp_* or DEWARP_*, so this header and dewarping.h can be
   included together in one C++ translation unit.

       dewarp_handle* dw = dewarp_create();          // NULL: out of memory
       dewarp_set_camera_position(dw, DEWARP_POSITION_CEILING);
       dewarp_set_view_quality(dw, 1);               // 1: bilinear, 0: nearest
       dewarp_set_view_type(dw, DEWARP_VIEW_QUAD);
       dewarp_buffer in  = {frame, 1280, 960, 3};    // host-owned, rows packed
       dewarp_buffer out = {screen, 1280, 960, 4};
       dewarp_set_input_params(dw, &in);
       dewarp_set_output_params(dw, &out);
       for (;;) {
           in.pixels = next_decoded_frame();
           dewarp_set_input_params(dw, &in);         // same size: no rebuild
           if (dewarp_update(dw) != DEWARP_RESULT_SUCCESS) break;
       }
       dewarp_destroy(dw);

   Every function that the C++ interface answers with a result code answers
   the same code here; dewarping.h describes what each member does, what it
   costs and which codes it returns. The differences are few and listed at
   each function: a NULL handle answers DEWARP_RESULT_NULL_POINTER (the texts
   answer NULL, dewarp_destroy does nothing), and out-parameters that C++ takes
   by reference are pointers here, a NULL one answering
   DEWARP_RESULT_NULL_POINTER with nothing changed.

   Nothing is thrown and nothing is logged. Threads: as for the C++ object,
   no two functions may run on one handle at the same time, not even two
   that only read (a host sharing a handle between threads holds its own
   lock around every call); separate handles are independent. */
#ifndef DEWARPING_C_H
#define DEWARPING_C_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(DEWARPING_SHARED_BUILD)
#    define DEWARP_C_API __declspec(dllexport)
#  elif defined(DEWARPING_SHARED)
#    define DEWARP_C_API __declspec(dllimport)
#  else
#    define DEWARP_C_API
#  endif
#else
#  define DEWARP_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: the numbers of dewarping.h's RESULT_*, 32-bit unsigned. */
typedef uint32_t dewarp_result;

#define DEWARP_RESULT_SUCCESS ((dewarp_result)1u)
#define DEWARP_RESULT_NULL_POINTER ((dewarp_result)100u)
#define DEWARP_RESULT_INVALID_INPUT ((dewarp_result)1001u)
#define DEWARP_RESULT_INVALID_COLOR_FORMAT ((dewarp_result)1002u)
#define DEWARP_RESULT_INVALID_PARAMETER_TYPE ((dewarp_result)1003u)
#define DEWARP_RESULT_INVALID_IMAGE_RANGE ((dewarp_result)1004u)
#define DEWARP_RESULT_INVALID_CAMERA_POSITION ((dewarp_result)1005u)
#define DEWARP_RESULT_INVALID_VIEW_TYPE ((dewarp_result)1006u)
#define DEWARP_RESULT_INVALID_DISPLAY_INDEX ((dewarp_result)1007u)
#define DEWARP_RESULT_OUT_OF_MEMORY ((dewarp_result)1010u)
#define DEWARP_RESULT_INVALID_LENS ((dewarp_result)1011u)
#define DEWARP_RESULT_CIRCLE_NOT_FOUND ((dewarp_result)1012u)
#define DEWARP_RESULT_FILE_READ_FAIL ((dewarp_result)10001u)
#define DEWARP_RESULT_FILE_WRITE_FAIL ((dewarp_result)10002u)
#define DEWARP_RESULT_NOT_INITIALIZED ((dewarp_result)10003u)
#define DEWARP_RESULT_NOT_CURRENT_VIEW ((dewarp_result)0xFFFFFFFFu)

/* Views, mountings and lenses are passed as int, the underlying type of
   dewarping.h's eView, ePosition and eLensType; the constants below carry
   the same values. 7 and 8 are reached through dewarp_set_preset() only. */
typedef int dewarp_view;
enum {
    DEWARP_VIEW_360 = 0,              /* whole frame, copied or scaled */
    DEWARP_VIEW_SINGLE_PANORAMA = 1,  /* wall: one panorama */
    DEWARP_VIEW_DOUBLE_PANORAMA = 2,  /* ceiling/floor: 360 degrees in two strips */
    DEWARP_VIEW_QUAD = 3,             /* ceiling/floor: 2 x 2 rectangles */
    DEWARP_VIEW_SINGLE_RECTANGLE = 4, /* any mounting: one rectangle */
    DEWARP_VIEW_360_3RECT = 5,        /* ceiling/floor: overview + 3 rectangles */
    DEWARP_VIEW_PANORAMA_2RECT = 6,   /* wall: panorama over 2 rectangles */
    DEWARP_VIEW_360_8RECT = 7,        /* ceiling/floor: overview amid 8 rectangles */
    DEWARP_VIEW_PANORAMA_3RECT = 8    /* wall: panorama over 3 rectangles */
};

typedef int dewarp_position;
enum { DEWARP_POSITION_CEILING = 0, DEWARP_POSITION_FLOOR = 1, DEWARP_POSITION_WALL = 2 };

typedef int dewarp_lens;
enum { DEWARP_LENS_FISHEYE = 0 };

/* A frame in host memory, laid out as tagBuffer: 8-bit samples, rows packed
   without gaps. */
typedef struct dewarp_buffer {
    unsigned char* pixels;
    int width;
    int height;
    int bytes_per_pixel; /* 3 or 4 for dewarp_update(); 1 to 4 for dewarp_resize_image() */
} dewarp_buffer;

/* One virtual camera, laid out as tagPTZ_VALUE. pan and tilt are fractions
   (ceiling/floor: pan 1 is a full turn; tilt 0..1 spans the vertical range),
   zoom a magnification. */
typedef struct dewarp_ptz {
    double pan;
    double tilt;
    double zoom;
    int reserved1; /* carried by presets, never interpreted */
    int reserved2;
} dewarp_ptz;

/* The number of records a preset array must have room for: the most cameras
   any view has (the overview amid eight rectangles). */
#define DEWARP_PRESET_RECORDS 8

/* One camera stream: a CDewarping behind an opaque pointer. */
typedef struct dewarp_handle dewarp_handle;

/* Lifecycle. dewarp_create() makes the object and initializes it (its
   Initialize()), so a new handle is ready to configure; it answers NULL when
   memory ran out for the object or its engine. dewarp_destroy() releases
   everything; NULL is allowed.
   dewarp_release() and dewarp_initialize() are Release() and Initialize() for
   a host that keeps the handle but wants the engine's memory back meanwhile
   (every other call then answers DEWARP_RESULT_NOT_INITIALIZED, as in C++;
   initializing again starts from the default settings). Unlike the C++
   members they answer a code: DEWARP_RESULT_SUCCESS when the handle has an
   engine afterwards (initialize) or none (release),
   DEWARP_RESULT_NOT_INITIALIZED when memory ran out for the engine. */
DEWARP_C_API dewarp_handle* dewarp_create(void);
DEWARP_C_API void dewarp_destroy(dewarp_handle* handle);
DEWARP_C_API dewarp_result dewarp_initialize(dewarp_handle* handle);
DEWARP_C_API dewarp_result dewarp_release(dewarp_handle* handle);

/* Configuration (SetViewQuality ... SetCameraMaxResolution). */
DEWARP_C_API dewarp_result dewarp_set_view_quality(dewarp_handle* handle, int quality);
DEWARP_C_API dewarp_result dewarp_set_fisheye_camera_parameters(dewarp_handle* handle,
                                                                double center_x, double center_y);
DEWARP_C_API dewarp_result dewarp_set_camera_position(dewarp_handle* handle,
                                                      dewarp_position position);
DEWARP_C_API dewarp_result dewarp_set_view_type(dewarp_handle* handle, dewarp_view view);
DEWARP_C_API dewarp_result dewarp_get_view_type(const dewarp_handle* handle, dewarp_view* view);
DEWARP_C_API dewarp_result dewarp_set_input_params(dewarp_handle* handle,
                                                   const dewarp_buffer* input);
DEWARP_C_API dewarp_result dewarp_set_output_params(dewarp_handle* handle,
                                                    const dewarp_buffer* output);
DEWARP_C_API dewarp_result dewarp_set_camera_max_resolution(dewarp_handle* handle, int width,
                                                            int height);

/* A calibrated lens (tagLens; dewarping.h and docs/lenses.md give the
   geometry), with the values of eLensProjection. */
#define DEWARP_LENS_PROJECTION_EQUIDISTANT 1
#define DEWARP_LENS_PROJECTION_EQUISOLID 2
#define DEWARP_LENS_PROJECTION_STEREOGRAPHIC 3
#define DEWARP_LENS_PROJECTION_ORTHOGRAPHIC 4
#define DEWARP_LENS_PROJECTION_POLYNOMIAL 5
#define DEWARP_LENS_PROJECTION_TABLE 6
#define DEWARP_LENS_TABLE_MAX_POINTS 64

typedef struct dewarp_lens_point {
    double angle;  /* degrees from the axis */
    double radius; /* any unit: scaled through radius at field_of_view / 2 */
} dewarp_lens_point;

typedef struct dewarp_lens_record {
    int projection; /* DEWARP_LENS_PROJECTION_* */
    double center_x; /* input pixels */
    double center_y;
    double radius;        /* input pixels at which rays at field_of_view / 2 land */
    double field_of_view; /* degrees, (0, 360) */
    double pixel_factor;  /* horizontal input pixels per radial pixel; 1: square */
    double k[4];          /* polynomial k1..k4 */
    int table_points;     /* table samples used */
    dewarp_lens_point table[DEWARP_LENS_TABLE_MAX_POINTS];
} dewarp_lens_record;

/* The lens and the mount correction (SetLens, GetLens, ClearLens,
   SetMountCorrection), answering what the members answer. */
DEWARP_C_API dewarp_result dewarp_set_lens(dewarp_handle* handle, const dewarp_lens_record* lens);
DEWARP_C_API dewarp_result dewarp_get_lens(const dewarp_handle* handle, dewarp_lens_record* lens);
DEWARP_C_API dewarp_result dewarp_clear_lens(dewarp_handle* handle);
DEWARP_C_API dewarp_result dewarp_set_mount_correction(dewarp_handle* handle, double tilt_degrees,
                                                       double roll_degrees);

/* Per frame: rebuild the tables if stale, then fill the output frame. */
DEWARP_C_API dewarp_result dewarp_update(dewarp_handle* handle);

/* Texts: constant, never freed by the host. dewarp_get_error_string() answers
   what GetErrorString() answers for that object (so "SDK not initialized"
   after dewarp_release()), and NULL for a NULL handle. The version and the
   view-mode list do not depend on the object: the handle may be NULL. */
DEWARP_C_API const char* dewarp_get_error_string(const dewarp_handle* handle, dewarp_result code);
DEWARP_C_API const char* dewarp_get_version(const dewarp_handle* handle);
DEWARP_C_API const char* dewarp_get_view_mode_list(const dewarp_handle* handle, dewarp_lens lens);
/* GetLastErrorDetail(): why the last refused lens call refused; "" for a
   NULL handle. */
DEWARP_C_API const char* dewarp_get_last_error_detail(const dewarp_handle* handle);

/* Virtual cameras of the current view. dewarp_set_ptz_position() may write
   the record (it clears the reserved fields), as SetPtzPosition() does.
   Preset arrays must have room for DEWARP_PRESET_RECORDS records:
   dewarp_set_preset() reads that many (the view uses the first ones), and
   dewarp_get_preset() writes at most that many, leaving the rest as they were.
   dewarp_get_preset() with records NULL only writes the current view. */
DEWARP_C_API dewarp_result dewarp_set_ptz_position(dewarp_handle* handle, dewarp_view view,
                                                   int sub_view, dewarp_ptz* value);
DEWARP_C_API dewarp_result dewarp_get_ptz_position(const dewarp_handle* handle, dewarp_view view,
                                                   int sub_view, dewarp_ptz* value);
DEWARP_C_API dewarp_result dewarp_set_zoom_limits(dewarp_handle* handle, float min_zoom,
                                                  float max_zoom);
DEWARP_C_API dewarp_result dewarp_get_zoom_limits(const dewarp_handle* handle, float* min_zoom,
                                                  float* max_zoom);
DEWARP_C_API dewarp_result dewarp_set_preset(dewarp_handle* handle, dewarp_view view,
                                             const dewarp_ptz* records);
DEWARP_C_API dewarp_result dewarp_get_preset(const dewarp_handle* handle, dewarp_view* view,
                                             dewarp_ptz* records);

/* Display-space queries; they change nothing.
   dewarp_get_sub_view_index() answers what GetSubViewIndex() answers (a
   sub-view index, a negative value for none, or the code 1001 or 10003 as an
   int), and DEWARP_RESULT_NULL_POINTER (100) for a NULL handle.
   dewarp_get_pan_tilt_by_input_xy() answers DEWARP_RESULT_SUCCESS, or
   DEWARP_RESULT_NULL_POINTER for a NULL handle, pan or tilt (the C++ member
   returns nothing). */
DEWARP_C_API int dewarp_get_sub_view_index(const dewarp_handle* handle, int x, int y);
DEWARP_C_API dewarp_result dewarp_get_border_points(const dewarp_handle* handle, int sub_view,
                                                    int capacity, float* xs, float* ys,
                                                    int* count);
DEWARP_C_API dewarp_result dewarp_get_pan_tilt_by_input_xy(const dewarp_handle* handle, int width,
                                                           int height, int x, int y,
                                                           dewarp_position position, double zoom,
                                                           double* pan, double* tilt);

/* Stand-alone resize, 1 to 4 bytes per pixel; 0 = nearest, else bilinear. */
DEWARP_C_API dewarp_result dewarp_resize_image(const dewarp_handle* handle,
                                               const dewarp_buffer* source,
                                               dewarp_buffer* destination, int bilinear);

/* Frames of any size and format, laid out as tagFrame: up to three planes,
   each with its own row stride in bytes. See dewarping.h's SetInputFrame()
   for the sizes, the conversions and how they mix with the buffer setters. */
typedef int dewarp_pixel_format;
enum {
    DEWARP_PIXEL_FORMAT_RGB24 = 1,
    DEWARP_PIXEL_FORMAT_BGR24 = 2,
    DEWARP_PIXEL_FORMAT_RGBA = 3,
    DEWARP_PIXEL_FORMAT_BGRA = 4,
    DEWARP_PIXEL_FORMAT_GRAY8 = 5,
    DEWARP_PIXEL_FORMAT_NV12 = 6, /* plane 0 Y; plane 1 U, V interleaved */
    DEWARP_PIXEL_FORMAT_I420 = 7  /* plane 0 Y; plane 1 U; plane 2 V */
};
typedef int dewarp_color_matrix;
enum { DEWARP_COLOR_MATRIX_BT601 = 0, DEWARP_COLOR_MATRIX_BT709 = 1 };
typedef int dewarp_color_range;
enum { DEWARP_COLOR_RANGE_LIMITED = 0, DEWARP_COLOR_RANGE_FULL = 1 };

typedef struct dewarp_frame {
    int width;
    int height;
    dewarp_pixel_format format;
    unsigned char* planes[3];
    int strides[3];
    dewarp_color_matrix matrix; /* zero: BT.601 */
    dewarp_color_range range;   /* zero: limited */
} dewarp_frame;

DEWARP_C_API dewarp_result dewarp_set_input_frame(dewarp_handle* handle,
                                                  const dewarp_frame* frame);
DEWARP_C_API dewarp_result dewarp_set_output_frame(dewarp_handle* handle,
                                                   const dewarp_frame* frame);

/* Threads: at most `threads` threads (the caller included) work on one call
   of this handle; 0 lets the library decide, 1 keeps every call on the
   calling thread. Negative: DEWARP_RESULT_INVALID_PARAMETER_TYPE. The
   output is the same for every limit. */
DEWARP_C_API dewarp_result dewarp_set_thread_limit(dewarp_handle* handle, int threads);
DEWARP_C_API dewarp_result dewarp_get_thread_limit(const dewarp_handle* handle, int* threads);

/* ---- Resampling (CDewarping::SetResampling / GetResampling) ---- */
/* The filter the views sample with beside the quality: DEFAULT follows
   dewarp_set_view_quality() as before; antialias (0 or 1) samples a
   box-filtered pyramid of the input where an output pixel covers more than
   one input pixel. Other filter values: DEWARP_RESULT_INVALID_PARAMETER_TYPE. */
typedef int dewarp_resampling;
enum {
    DEWARP_RESAMPLING_DEFAULT = 0,
    DEWARP_RESAMPLING_NEAREST = 1,
    DEWARP_RESAMPLING_BILINEAR = 2,
    DEWARP_RESAMPLING_BICUBIC = 3
};
DEWARP_C_API dewarp_result dewarp_set_resampling(dewarp_handle* handle, dewarp_resampling filter,
                                                 int antialias);
DEWARP_C_API dewarp_result dewarp_get_resampling(const dewarp_handle* handle,
                                                 dewarp_resampling* filter, int* antialias);
/* ---- end Resampling ---- */

/* The image circle of a frame (FindImageCircle): its centre and radius
   written into lens, every other field left; confidence may be NULL. */
DEWARP_C_API dewarp_result dewarp_find_image_circle(const dewarp_handle* handle,
                                                    const dewarp_frame* frame,
                                                    dewarp_lens_record* lens,
                                                    double* confidence);

/* The lens an ONVIF lens description reports (LensFromOnvif). */
DEWARP_C_API dewarp_result dewarp_lens_from_onvif(const dewarp_handle* handle, double offset_x,
                                                  double offset_y,
                                                  const dewarp_lens_point* points,
                                                  int point_count, double x_factor, int width,
                                                  int height, dewarp_lens_record* lens);

/* Limits, the values of dewarping.h's constants of the same names. */
#define DEWARP_FRAME_MIN_SIDE 16
#define DEWARP_INPUT_MAX_SIDE 8192
#define DEWARP_OUTPUT_MAX_SIDE 8192
#define DEWARP_OUTPUT_MAX_PIXELS (7680 * 4320)
#define DEWARP_LENS_MAX_EXTENT 1048576.0
#define DEWARP_LENS_MIN_PIXEL_FACTOR 0.0625
#define DEWARP_LENS_MAX_PIXEL_FACTOR 16.0
#define DEWARP_LENS_MAX_FIELD_OF_VIEW 360.0
#define DEWARP_MOUNT_MAX_DEGREES 90.0
#define DEWARP_ZOOM_LIMIT_MAX 20.0f
#define DEWARP_CIRCLE_MIN_SIDE 32
#define DEWARP_VIEW_MAX_CELLS 9
#define DEWARP_VIEW_MAX_CAMERAS 8

/* The layout queries and SelectView (dewarping.h describes them), with the
   records laid out as tagViewCell and tagCameraRanges. Out-parameters are
   pointers; a NULL count, cell array with capacity > 0, or ranges answers
   DEWARP_RESULT_NULL_POINTER. */
typedef int dewarp_cell_kind;
enum { DEWARP_CELL_PERSPECTIVE = 0, DEWARP_CELL_PANORAMA = 1, DEWARP_CELL_OVERVIEW = 2 };

typedef struct dewarp_view_cell {
    int x, y, width, height;
    dewarp_cell_kind kind;
    int camera; /* sub_view of dewarp_set_ptz_position(); -1 for none */
    int picture_x, picture_y, picture_width, picture_height;
} dewarp_view_cell;

typedef struct dewarp_camera_ranges {
    double pan_radians;
    double tilt_radians;
    double focal_pixels;
    double min_zoom;
    double max_zoom;
} dewarp_camera_ranges;

DEWARP_C_API dewarp_result dewarp_select_view(dewarp_handle* handle, dewarp_position position,
                                              dewarp_view view);
DEWARP_C_API dewarp_result dewarp_get_camera_count(const dewarp_handle* handle, dewarp_view view,
                                                   dewarp_position position, int* count);
DEWARP_C_API dewarp_result dewarp_get_default_cameras(const dewarp_handle* handle,
                                                      dewarp_view view, dewarp_position position,
                                                      dewarp_ptz* records, int* count);
DEWARP_C_API dewarp_result dewarp_get_view_cells(const dewarp_handle* handle,
                                                 dewarp_view_cell* cells, int capacity,
                                                 int* count);
DEWARP_C_API dewarp_result dewarp_get_camera_ranges(const dewarp_handle* handle, int camera,
                                                    double zoom, dewarp_camera_ranges* ranges);

/* ---- GPU rendering (CDewarping::SetGlLoader / RenderGl / ReleaseGl) ----
   The records are laid out as tagGlFrame and tagGlTarget; dewarping.h and
   docs/gpu.md describe the textures, the context and the codes. */
#define DEWARP_RESULT_GL_UNAVAILABLE ((dewarp_result)1020u)
#define DEWARP_RESULT_GL_UNSUPPORTED ((dewarp_result)1021u)

typedef void* (*dewarp_gl_loader)(const char* name);

typedef struct dewarp_gl_frame {
    dewarp_pixel_format format;
    int width;
    int height;
    dewarp_color_matrix matrix;
    dewarp_color_range range;
    unsigned int textures[3];
} dewarp_gl_frame;

typedef struct dewarp_gl_target {
    dewarp_pixel_format format;
    int width;
    int height;
    dewarp_color_matrix matrix;
    dewarp_color_range range;
    unsigned int textures[3];
    unsigned int framebuffer;
    int x;
    int y;
    int flip_y;
} dewarp_gl_target;

DEWARP_C_API dewarp_result dewarp_set_gl_loader(dewarp_handle* handle, dewarp_gl_loader loader);
DEWARP_C_API dewarp_result dewarp_render_gl(dewarp_handle* handle, const dewarp_gl_frame* input,
                                            const dewarp_gl_target* output);
/* context_lost non-zero: forget the GL objects without any GL call. */
DEWARP_C_API dewarp_result dewarp_release_gl(dewarp_handle* handle, int context_lost);
/* ---- end GPU rendering ---- */

#ifdef __cplusplus
}
#endif

#endif /* DEWARPING_C_H */
