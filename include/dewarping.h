/* dewarping.h - fisheye video dewarping library.

   One CDewarping object per camera stream. Tell it how the camera is mounted,
   which layout to show and the formats of the input and output frames, then
   call Update() for every decoded frame:

       CDewarping dw;
       dw.Initialize();
       dw.SetCameraPosition(POSITION_CEILING);
       dw.SetViewQuality(1);                   // 1: bilinear, 0: nearest
       dw.SetViewType(VIEW_QUAD);
       tagBuffer in  = {frame, 1280, 960, 3};  // host-owned, rows packed
       tagBuffer out = {screen, 1280, 960, 4};
       dw.SetInputParams(&in);
       dw.SetOutputParams(&out);
       for (;;) {
           in.pixels = NextDecodedFrame();
           dw.SetInputParams(&in);             // new pointer, same size: no rebuild
           if (dw.Update() != RESULT_SUCCESS) break;
       }

   A decoder's frames of any size and layout (NV12, I420, grey, RGB or BGR,
   planes with padded strides) go in and out as tagFrame records through
   SetInputFrame() and SetOutputFrame(); a calibrated lens through SetLens().

   Costs. Setters only check and store (the output setters also size the
   tables for the output); those marked "rebuild" make the next Update()
   rebuild its remap tables: a few milliseconds for a 1920 x 1080 output;
   for the largest, 8192 x 8192 into 7680 x 4320 with the first frame's pass,
   about 25-55 ms on 15 processors and 0.1 s on two (bench/rebuild_8k_bench).
   With a calibrated lens (SetLens) the panoramas follow the lens law at
   every pixel: about 45 ms for 1920 x 1080 and 0.5 s for the largest.
   Every other
   Update() is one table-driven integer pass over the output, converting
   formats on the way, spread over the processors (SetThreadLimit() caps
   them). SetPtzPosition() rebuilds just the moved rectangle.

   Errors are result codes; nothing is thrown and nothing is logged.

   Threads. No two members of one object may run at the same time, not even
   two that only read (const members read state a concurrent setter or
   Update() may be rewriting): a host that shares an object between threads
   holds its own lock around every call, Update() included. Separate objects
   are independent and may be used from any threads at once.
   The library reads the input frame and writes the output frame; it never
   copies, allocates or writes to the input frame. */
#ifndef DEWARPING_H
#define DEWARPING_H

#include <cstdint>

#if defined(_WIN32)
#  if defined(DEWARPING_SHARED_BUILD)
#    define DEWARPING_API __declspec(dllexport)
#  elif defined(DEWARPING_SHARED)
#    define DEWARPING_API __declspec(dllimport)
#  else
#    define DEWARPING_API
#  endif
#else
#  define DEWARPING_API __attribute__((visibility("default")))
#endif

/* Result codes. 32-bit unsigned on every platform. */
typedef std::uint32_t DewarpResult;

constexpr DewarpResult RESULT_SUCCESS = 1;
constexpr DewarpResult RESULT_NULL_POINTER = 100;
constexpr DewarpResult RESULT_INVALID_INPUT = 1001;
constexpr DewarpResult RESULT_INVALID_COLOR_FORMAT = 1002;
constexpr DewarpResult RESULT_INVALID_PARAMETER_TYPE = 1003;
constexpr DewarpResult RESULT_INVALID_IMAGE_RANGE = 1004;
constexpr DewarpResult RESULT_INVALID_CAMERA_POSITION = 1005;
constexpr DewarpResult RESULT_INVALID_VIEW_TYPE = 1006;
constexpr DewarpResult RESULT_INVALID_DISPLAY_INDEX = 1007;
constexpr DewarpResult RESULT_OUT_OF_MEMORY = 1010; /* tables for a new size could not be allocated */
constexpr DewarpResult RESULT_INVALID_LENS = 1011;      /* a lens record that cannot be a lens */
constexpr DewarpResult RESULT_CIRCLE_NOT_FOUND = 1012;  /* no image circle in the frame */
constexpr DewarpResult RESULT_FILE_READ_FAIL = 10001;
constexpr DewarpResult RESULT_FILE_WRITE_FAIL = 10002;
constexpr DewarpResult RESULT_NOT_INITIALIZED = 10003;
constexpr DewarpResult RESULT_NOT_CURRENT_VIEW = 0xFFFFFFFFu;

/* Limits of the interface, for hosts that check or offer choices before they
   call. Frames (SetInputFrame/SetOutputFrame): every side at least
   FRAME_MIN_SIDE, inputs at most INPUT_MAX_SIDE a side, outputs at most
   OUTPUT_MAX_SIDE a side and OUTPUT_MAX_PIXELS in all (the tagBuffer setters
   keep their own size lists). Lenses (tagLens): |centre| and radius at most
   LENS_MAX_EXTENT input pixels, pixelFactor within [LENS_MIN_PIXEL_FACTOR,
   LENS_MAX_PIXEL_FACTOR], fieldOfView inside (0, LENS_MAX_FIELD_OF_VIEW).
   Mount correction within +-MOUNT_MAX_DEGREES. SetZoomLimits(): maxZoom at
   most ZOOM_LIMIT_MAX. FindImageCircle(): frames at least CIRCLE_MIN_SIDE
   a side. A view has at most VIEW_MAX_CELLS cells and VIEW_MAX_CAMERAS
   cameras. */
constexpr int FRAME_MIN_SIDE = 16;
constexpr int INPUT_MAX_SIDE = 8192;
constexpr int OUTPUT_MAX_SIDE = 8192;
constexpr int OUTPUT_MAX_PIXELS = 7680 * 4320;
constexpr double LENS_MAX_EXTENT = 1048576.0;
constexpr double LENS_MIN_PIXEL_FACTOR = 1.0 / 16;
constexpr double LENS_MAX_PIXEL_FACTOR = 16.0;
constexpr double LENS_MAX_FIELD_OF_VIEW = 360.0;
constexpr double MOUNT_MAX_DEGREES = 90.0;
constexpr float ZOOM_LIMIT_MAX = 20.0f;
constexpr int CIRCLE_MIN_SIDE = 32;
constexpr int VIEW_MAX_CELLS = 9;
constexpr int VIEW_MAX_CAMERAS = 8;

/* View layouts. 7 and 8 are reached through SetPreset() or SelectView(). */
enum eView : int {
    VIEW_360 = 0,              /* whole frame, copied or scaled */
    VIEW_SINGLE_PANORAMA = 1,  /* wall: one panorama */
    VIEW_DOUBLE_PANORAMA = 2,  /* ceiling/floor: 360 degrees in two strips */
    VIEW_QUAD = 3,             /* ceiling/floor: 2 x 2 rectangles */
    VIEW_SINGLE_RECTANGLE = 4, /* any mounting: one rectangle */
    VIEW_360_3RECT = 5,        /* ceiling/floor: overview + 3 rectangles */
    VIEW_PANORAMA_2RECT = 6,   /* wall: panorama over 2 rectangles */
    VIEW_360_8RECT = 7,        /* ceiling/floor: overview amid 8 rectangles */
    VIEW_PANORAMA_3RECT = 8    /* wall: panorama over 3 rectangles */
};

enum ePosition : int { POSITION_CEILING = 0, POSITION_FLOOR = 1, POSITION_WALL = 2 };

enum eLensType : int { LENS_FISHEYE = 0 };

/* A frame in host memory: 8-bit samples, rows packed without gaps. */
struct tagBuffer {
    unsigned char* pixels;
    int width;
    int height;
    int bytesPerPixel; /* 3 or 4 for Update(); 1 to 4 for ResizeImage() */
};

/* Pixel formats of tagFrame, for input and output alike; 8-bit samples.
   Packed formats use plane 0 only. NV12 and I420 carry chroma at half width
   and half height, each chroma sample sited at the centre of its 2 x 2 block
   of luma samples. */
enum ePixelFormat : int {
    PIXEL_FORMAT_RGB24 = 1, /* R, G, B */
    PIXEL_FORMAT_BGR24 = 2, /* B, G, R */
    PIXEL_FORMAT_RGBA = 3,  /* R, G, B, A: A ignored on input, 255 on output */
    PIXEL_FORMAT_BGRA = 4,  /* B, G, R, A (BGRx alike) */
    PIXEL_FORMAT_GRAY8 = 5, /* one luma byte, full range */
    PIXEL_FORMAT_NV12 = 6,  /* plane 0 Y; plane 1 U, V interleaved */
    PIXEL_FORMAT_I420 = 7   /* plane 0 Y; plane 1 U; plane 2 V */
};

/* How YUV samples relate to RGB. Untagged video is usually BT.601 in limited
   range, which is what a zero-initialised tagFrame says. */
enum eColorMatrix : int { COLOR_MATRIX_BT601 = 0, COLOR_MATRIX_BT709 = 1 };
enum eColorRange : int { COLOR_RANGE_LIMITED = 0, COLOR_RANGE_FULL = 1 };

/* A host frame of any layout, as a decoder hands it out (FFmpeg's data and
   linesize, GStreamer's plane pointers and strides): up to three planes,
   each with its own row stride in bytes, at least one row of that plane.
   Bytes past a row's end are padding, never read nor written. Planes the
   format does not use are ignored. The library reads an input frame and
   never writes it. */
struct tagFrame {
    int width;  /* pixels */
    int height;
    ePixelFormat format;
    unsigned char* planes[3];
    int strides[3];      /* bytes from the start of one row to the next */
    eColorMatrix matrix; /* YUV frames: how their samples convert to RGB */
    eColorRange range;
};

/* A calibrated fisheye lens. Input pixel (x, y) with whole numbers is the
   centre of that pixel, y downward. A ray at angle theta from the lens axis
   lands rho(theta) from (centerX, centerY), in the direction of its azimuth,
   stretched across: x = centerX + pixelFactor * rho cos(phi), y = centerY +
   rho sin(phi). The law's focal length f is whatever puts rho(fieldOfView /
   2) at radius. See docs/lenses.md. */
enum eLensProjection : int {
    LENS_PROJECTION_EQUIDISTANT = 1,   /* rho = f theta */
    LENS_PROJECTION_EQUISOLID = 2,     /* rho = 2 f sin(theta / 2) */
    LENS_PROJECTION_STEREOGRAPHIC = 3, /* rho = 2 f tan(theta / 2) */
    LENS_PROJECTION_ORTHOGRAPHIC = 4,  /* rho = f sin(theta); fieldOfView <= 180 */
    LENS_PROJECTION_POLYNOMIAL = 5,    /* rho = f theta (1 + k1 theta^2 + ... + k4 theta^8), radians */
    LENS_PROJECTION_TABLE = 6          /* rho = f T(theta), T through the table's samples */
};

constexpr int LENS_TABLE_MAX_POINTS = 64;

struct tagLensPoint {
    double angle;  /* degrees from the axis, [0, 180) */
    double radius; /* any unit: the curve is scaled through radius at fieldOfView / 2 */
};

struct tagLens {
    int projection;     /* eLensProjection */
    double centerX;     /* input pixels, |centre| <= 2^20 */
    double centerY;
    double radius;      /* input pixels at which rays at fieldOfView / 2 land, (0, 2^20] */
    double fieldOfView; /* degrees, (0, 360) */
    double pixelFactor; /* horizontal input pixels per radial pixel, [1/16, 16]; 1: square */
    double k[4];        /* LENS_PROJECTION_POLYNOMIAL: k1..k4; theta_d increasing to fieldOfView / 2 */
    int tablePoints;    /* LENS_PROJECTION_TABLE: samples used, [2, LENS_TABLE_MAX_POINTS] */
    tagLensPoint table[LENS_TABLE_MAX_POINTS]; /* angle and radius strictly increasing from the
                                                  origin (implied) to at least fieldOfView / 2 */
};

/* One virtual camera. pan and tilt are fractions (ceiling/floor: pan 1 is a
   full turn; tilt 0..1 spans the vertical range), zoom a magnification. */
struct tagPTZ_VALUE {
    double pan;
    double tilt;
    double zoom;
    int reserved1; /* carried by presets, never interpreted */
    int reserved2;
};

/* One part of a view as laid out in an output (GetViewCells()). */
enum eCellKind : int {
    CELL_PERSPECTIVE = 0, /* a virtual PTZ camera's rectangle */
    CELL_PANORAMA = 1,    /* a panorama or one strip of the double panorama */
    CELL_OVERVIEW = 2     /* the whole input frame, scaled */
};

struct tagViewCell {
    int x, y, width, height; /* output pixels; cells never overlap */
    int kind;                /* eCellKind */
    int camera;              /* the subView of SetPtzPosition()/GetPtzPosition() that
                                steers it (GetBorderPoints() too for a perspective
                                cell); -1 for none */
    /* Where the input frame lies inside an overview cell (the frame keeps
       its aspect there for frames set as tagFrame, fills the cell for
       tagBuffers); the cell itself for the other kinds. Input pixel (u, v)
       shows at (pictureX + (u + 0.5) * pictureWidth / inputWidth - 0.5, ...). */
    int pictureX, pictureY, pictureWidth, pictureHeight;
};

/* How a camera's pan, tilt and zoom turn its view under the current lens
   (GetCameraRanges()), for hosts that steer cameras with a pointer. A
   perspective camera is a pinhole view of focalPixels output pixels focal
   length whose axis goes through pixel (x + width / 2, y + height / 2) of
   its cell (integer halves). Ceiling and floor: pan 1 turns the view panRadians (a full turn)
   about the lens axis; the view's centre lies tilt * tiltRadians from the
   axis (ceiling) or (1 - tilt) * tiltRadians (floor). Wall: the view looks
   (pan - 0.5) * panRadians to the right of the lens axis and (tilt - 0.5) *
   tiltRadians above it. The double panorama's camera: pan 1 is a full
   turn, and focalPixels the output pixels per radian of that turn. Both
   ranges and the focal length grow with the zoom. */
struct tagCameraRanges {
    double panRadians;
    double tiltRadians;
    double focalPixels;
    double minZoom; /* the zoom limits SetPtzPosition() keeps to */
    double maxZoom;
};

/* ---- GPU rendering (OpenGL ES 3.0 / OpenGL 3.3 core and later) ----------
   RenderGl() draws the same bytes as Update() from GL textures into GL
   textures or a framebuffer, with shaders the library compiles in the host's
   context; docs/gpu.md has the whole story. The host owns the context and
   makes it current on the calling thread; the library creates none, links no
   GL library and finds every GL function through the host's loader (e.g.
   eglGetProcAddress). One object renders in one context, on one thread at a
   time (the rules of the other members apply). After a context loss the host
   calls ReleaseGl(true), which forgets the library's GL objects without
   touching GL; the next RenderGl() builds them again. Builds without GL
   (DEWARPING_WITH_GL off) answer RESULT_GL_UNAVAILABLE. */
constexpr DewarpResult RESULT_GL_UNAVAILABLE = 1020; /* no loader, no current context, a GL function
                                                        missing, a shader that did not compile, a GL
                                                        error: GetLastErrorDetail() says which */
constexpr DewarpResult RESULT_GL_UNSUPPORTED = 1021; /* the configuration needs what the shaders do
                                                        not do (a sampling rule, a target format) */

/* Finds a GL function by name, as eglGetProcAddress does; null if missing. */
typedef void* (*DewarpGlLoader)(const char* name);

/* An input frame in GL textures (names of GL_TEXTURE_2D objects, level 0
   read with texelFetch; the library sets its own sampler object on the units
   it uses, so the textures' filters do not matter): RGB24/BGR24 an RGB8
   texture, RGBA/BGRA an RGBA8 texture (channels in the frame's byte order),
   GRAY8 an R8 texture, NV12 an R8 Y and an RG8 UV texture, I420 three R8
   textures; chroma textures (width + 1) / 2 x (height + 1) / 2. Row 0 of a
   texture is row 0 of the frame (as glTexImage2D uploads it). */
struct tagGlFrame {
    ePixelFormat format;
    int width;
    int height;
    eColorMatrix matrix;
    eColorRange range;
    unsigned int textures[3];
};

/* Where RenderGl() draws: textures (textures[0] not 0: RGBA/BGRA into an
   RGBA8 texture, bytes in the format's order; GRAY8 an R8 texture; NV12 an
   R8 Y and an RG8 UV texture; I420 three R8 textures), or, for RGBA/BGRA
   only, the rectangle of framebuffer `framebuffer` (0: the default one)
   whose lower left corner is (x, y). flipY draws row 0 of the picture at
   the top (a window) instead of at row 0 of the framebuffer. */
struct tagGlTarget {
    ePixelFormat format;
    int width;
    int height;
    eColorMatrix matrix; /* a YUV target of a packed or grey input: how RGB converts */
    eColorRange range;
    unsigned int textures[3];
    unsigned int framebuffer;
    int x;
    int y;
    int flipY;
};
/* ---- end of GPU rendering ---------------------------------------------- */

namespace dewarping {
struct DewarpEngine;
}

class DEWARPING_API CDewarping {
public:
    CDewarping() noexcept;
    ~CDewarping();
    CDewarping(const CDewarping&) = delete;
    CDewarping& operator=(const CDewarping&) = delete;
    CDewarping(CDewarping&& other) noexcept;
    CDewarping& operator=(CDewarping&& other) noexcept;

    /* Lifecycle. Initialize() creates the engine (a second call keeps every
       setting); the tables follow the output, sized when it is set.
       Release() frees them all. Every other member
       answers RESULT_NOT_INITIALIZED while there is no engine. These two
       return nothing: to learn whether Initialize() got its memory, ask any
       member, e.g. GetViewType(), which answers RESULT_NOT_INITIALIZED if
       there is still no engine. (dewarping_c.h's dewarp_initialize() answers
       that code itself.) */
    void Initialize() noexcept;
    void Release() noexcept;

    /* Configuration. Only checks and stores; "rebuild" marks the tables stale. */
    /* 0: nearest sampling, any other value bilinear. VIEW_SINGLE_RECTANGLE
       always samples bilinearly and VIEW_360 always takes the nearest pixel,
       whatever the quality. */
    DewarpResult SetViewQuality(int quality) noexcept;                  /* rebuild */
    DewarpResult SetFishEyeCameraParameters(double centerX, double centerY) noexcept;
    DewarpResult SetCameraPosition(ePosition position) noexcept;        /* rebuild if changed; resets cameras */
    DewarpResult SetViewType(eView view) noexcept;                      /* rebuild if changed */
    DewarpResult GetViewType(eView& view) const noexcept;
    DewarpResult SetInputParams(const tagBuffer* input) noexcept;       /* rebuild if the size changed */
    DewarpResult SetOutputParams(const tagBuffer* output) noexcept;     /* rebuild if anything changed */
    DewarpResult SetCameraMaxResolution(int width, int height) noexcept;
    /* Threads, the caller's included, that may work on one call: 0 lets the
       library decide (the default), 1 keeps every call on the calling thread.
       No rebuild; the output bytes are the same for every limit. The threads
       that help are one set per process, shared by every object; on Linux
       they are named "dewarp-band" (top -H, /proc/PID/task/TID/comm), so a
       host can add up the processor time the library takes beside its own. */
    DewarpResult SetThreadLimit(int threads) noexcept;
    DewarpResult GetThreadLimit(int& threads) const noexcept;

    /* ---- Resampling (beside the quality) ---- */
    /* The filter the views sample with, and whether minified parts of a view
       read a prefiltered input. RESAMPLING_DEFAULT follows SetViewQuality()
       exactly as before; an object that never calls SetResampling() renders
       as it always did. BICUBIC is Catmull-Rom (Keys, a = -0.5) over 4 x 4
       pixels; VIEW_SINGLE_RECTANGLE's forced bilinear becomes bicubic when
       BICUBIC is chosen. antialias: where an output pixel covers more than
       one input pixel, the view samples a box-filtered pyramid of the input
       built each frame (area-correct minification); with it VIEW_360 scaled
       to another size goes through a table of its own. antialias does
       nothing under nearest sampling. Rebuild. Values outside the enum:
       RESULT_INVALID_PARAMETER_TYPE, nothing changed. */
    enum eResampling : int {
        RESAMPLING_DEFAULT = 0,
        RESAMPLING_NEAREST = 1,
        RESAMPLING_BILINEAR = 2,
        RESAMPLING_BICUBIC = 3
    };
    DewarpResult SetResampling(eResampling filter, bool antialias) noexcept; /* rebuild */
    DewarpResult GetResampling(eResampling& filter, bool& antialias) const noexcept;
    /* ---- end Resampling ---- */

    /* A calibrated lens. Once set, every view but VIEW_360 (the frame as
       it is) projects through it (and the mount correction) instead of the
       built-in model, and the maximum-resolution stretch no longer applies
       (pixelFactor says it). The lens
       stays through every SetInputParams/SetInputFrame, whatever the size:
       it is in the host's input pixels, and the host owns it. (The circle
       SetFishEyeCameraParameters places does not: every accepted
       SetInputParams replaces it with the one computed from the frame size.)
       Without a lens every view, table and byte is the built-in model's. */
    DewarpResult SetLens(const tagLens* lens) noexcept;   /* rebuild; RESULT_INVALID_LENS if refused */
    DewarpResult GetLens(tagLens* lens) const noexcept;   /* RESULT_INVALID_INPUT when none is set */
    DewarpResult ClearLens() noexcept;                    /* rebuild; back to the built-in model */
    /* The camera's axis off its nominal mounting: tilt about the image's x
       axis (positive swings the axis toward the image's bottom edge: a wall
       camera pitched down), then roll about the tilted axis, degrees, finite,
       each within [-90, 90]. Applies to the views of a set lens only. */
    DewarpResult SetMountCorrection(double tiltDegrees, double rollDegrees) noexcept; /* rebuild */
    /* Finds the image circle in a frame of any format (Y plane of NV12/I420,
       RGB channels averaged) and writes its centre and radius into lens,
       leaving every other field; confidence (may be null) gets 0..1. The
       detected radius moves with the light: prefer the datasheet's. Changes
       no setting. RESULT_CIRCLE_NOT_FOUND when there is none;
       RESULT_INVALID_IMAGE_RANGE for a frame under CIRCLE_MIN_SIDE on a side. */
    DewarpResult FindImageCircle(const tagFrame* frame, tagLens* lens,
                                 double* confidence) const noexcept;
    /* The lens an ONVIF tt:LensDescription reports, for frames of width x
       height pixels: offset of the lens centre from the frame centre in
       normalised -1..1 coordinates (across the width and down the height,
       y pointing up), the projection points (angle in degrees, radius in
       normalised y units, the last one the picture's edge) and XFactor
       (normalised x to y units; W / H for square pixels). Gives a table lens
       (docs/lenses.md has the conventions and a worked example). Changes no
       setting; RESULT_INVALID_LENS when the description is no lens. */
    DewarpResult LensFromOnvif(double offsetX, double offsetY, const tagLensPoint* points,
                               int pointCount, double xFactor, int width, int height,
                               tagLens* lens) const noexcept;

    /* Frames of any size and format. Input 16 x 16 to 8192 x 8192; output
       16 x 16 up to 8192 per side and 7680 x 4320 pixels in all; even width
       and height for NV12 and I420. Between YUV and RGB or grey the YUV
       frame's matrix and range apply; YUV to YUV keeps the samples as they
       are. A refused frame changes nothing: the previous frame stays in
       force. Each side (input, output) is whichever call set it last, this
       one or the tagBuffer setter above; those keep their own size lists
       (SetOutputParams() checks its size against the current input however
       that was set). Unlike SetInputParams(), an input frame of the same
       size keeps the circle of SetFishEyeCameraParameters(). An output
       overlapping the input is refused (RESULT_INVALID_INPUT), and Update()
       checks that again. SetOutputFrame() allocates the tables for its size
       (8 bytes per output pixel; RESULT_OUT_OF_MEMORY when that fails). Pass a new frame each time the planes move; the same size
       rebuilds nothing. */
    DewarpResult SetInputFrame(const tagFrame* frame) noexcept;  /* rebuild if the size changed */
    DewarpResult SetOutputFrame(const tagFrame* frame) noexcept; /* rebuild if the size changed */

    /* Per frame: rebuild the tables if stale, then fill the output frame. */
    DewarpResult Update() noexcept;

    /* Texts. Constant, never freed by the host. */
    const char* GetErrorString(DewarpResult code) const noexcept;
    const char* GetVersion() const noexcept;
    const char* GetViewModeList(eLensType lens) const noexcept;
    /* Why the last refused lens call (SetLens(), SetMountCorrection(),
       LensFromOnvif()) refused: the field and the limit, e.g. "pixelFactor:
       outside [1/16, 16]"; "" after one that succeeded, and before any. */
    const char* GetLastErrorDetail() const noexcept;

    /* Virtual cameras of the current view. SetPtzPosition() rebuilds only the
       moved rectangle (the double panorama turns with no rebuild at all).
       Presets are arrays of up to eight records: SetPreset() reads and
       GetPreset() writes one per camera of the view, in sub-view order (eight
       for VIEW_360_8RECT, fewer for the others; GetPreset() of the double
       panorama writes four, its turn in the first pan), so an array of eight
       records always suffices. */
    DewarpResult SetPtzPosition(eView view, int subView, tagPTZ_VALUE* value) noexcept;
    DewarpResult GetPtzPosition(eView view, int subView, tagPTZ_VALUE* value) const noexcept;
    DewarpResult SetZoomLimits(float minZoom, float maxZoom) noexcept;
    DewarpResult GetZoomLimits(float& minZoom, float& maxZoom) const noexcept;
    /* SetPreset() makes the view current but leaves whether a view is set
       as it was: on an object that has had no SetViewType() yet, Update()
       answers RESULT_INVALID_VIEW_TYPE after it. SelectView() below sets
       both. Records whose pan, tilt or zoom is not finite are refused
       (RESULT_INVALID_INPUT) and nothing changes. */
    DewarpResult SetPreset(eView view, const tagPTZ_VALUE* records) noexcept; /* rebuild */
    DewarpResult GetPreset(eView& view, tagPTZ_VALUE* records) const noexcept;
    /* Mounting and view in one step: any view the mounting can show, the
       preset-only VIEW_360_8RECT and VIEW_PANORAMA_3RECT included, with the
       cameras the object holds for it (those of GetDefaultCameras() until
       moved). A pair the mounting cannot show is refused
       (RESULT_INVALID_CAMERA_POSITION or RESULT_INVALID_VIEW_TYPE) and
       nothing changes. A changed mounting resets the cameras, as
       SetCameraPosition() does. */
    DewarpResult SelectView(ePosition position, eView view) noexcept; /* rebuild if changed */

    /* Layout queries; they change nothing, need no frames, and answer the
       same for every object. GetCameraCount(): the cameras of a view for a
       mounting, the subViews 0 ... count - 1 of SetPtzPosition() (the double
       panorama has one, its turn; VIEW_360 and VIEW_SINGLE_PANORAMA none);
       RESULT_INVALID_VIEW_TYPE for a view the mounting cannot show.
       GetDefaultCameras(): the cameras a new object shows in that view,
       count records (at most VIEW_MAX_CAMERAS; records may be null to learn
       the count). */
    DewarpResult GetCameraCount(eView view, ePosition position, int& count) const noexcept;
    DewarpResult GetDefaultCameras(eView view, ePosition position, tagPTZ_VALUE* records,
                                   int& count) const noexcept;
    /* The cells of the current view as laid out in the current output, in
       sub-view order of their kind: up to capacity records written, count
       set to the view's number of cells (at most VIEW_MAX_CELLS). Needs a
       view and an output (RESULT_INVALID_VIEW_TYPE, RESULT_INVALID_INPUT);
       the overview's picture also follows the input. Pixels of the output
       that no cell holds (the columns and rows a size leaves over) show
       black. */
    DewarpResult GetViewCells(tagViewCell* cells, int capacity, int& count) const noexcept;
    /* Ranges of camera `camera` of the current view at `zoom` (positive,
       finite) under the current lens and output. RESULT_INVALID_DISPLAY_INDEX
       for a camera the view does not have. */
    DewarpResult GetCameraRanges(int camera, double zoom, tagCameraRanges* ranges) const noexcept;

    /* Display-space queries; they change nothing. */
    int GetSubViewIndex(int x, int y) const noexcept;
    DewarpResult GetBorderPoints(int subView, int capacity, float* xs, float* ys,
                                 int& count) const noexcept;
    void GetPanTiltByInputXY(int width, int height, int x, int y, ePosition position,
                             double zoom, double& pan, double& tilt) const noexcept;

    /* Stand-alone resize, 1 to 4 bytes per pixel; 0 = nearest, else bilinear. */
    DewarpResult ResizeImage(const tagBuffer* source, tagBuffer* destination,
                             int bilinear) const noexcept;

    /* ---- GPU rendering (see tagGlFrame above and docs/gpu.md) ----
       SetGlLoader(): the function finder of the host's GL; no GL call is made
       here (the first RenderGl() loads and checks everything with the context
       current). RenderGl(): one frame, as Update() would draw it from the
       same frame: the sizes and formats of input and output set the
       engine's sides (as SetInputFrame/SetOutputFrame would, without
       planes), stale tables are rebuilt and uploaded (only the moved cell's
       rectangle after SetPtzPosition(), nothing for the double panorama's
       turn), then the draws: only uniforms and one draw per output plane when
       nothing changed. RESULT_GL_UNAVAILABLE, RESULT_GL_UNSUPPORTED or the
       codes of Update(); never a crash for a missing feature. ReleaseGl():
       deletes the library's GL objects (the context current), or with
       contextLost only forgets them. */
    DewarpResult SetGlLoader(DewarpGlLoader loader) noexcept;
    DewarpResult RenderGl(const tagGlFrame* input, const tagGlTarget* output) noexcept;
    DewarpResult ReleaseGl(bool contextLost = false) noexcept;
    /* ---- end of GPU rendering ---- */

private:
    dewarping::DewarpEngine* engine_;
};

#endif /* DEWARPING_H */
