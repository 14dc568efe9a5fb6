/* shim.c - the few calls the JavaScript glue (web/index.js) needs beyond
   dewarping_c.h, written with that header alone: a handle that keeps every
   call on the calling thread, frames whose planes lie one after another in
   one block (as a decoder's raw frames and ImageData do), and the lens record
   as flat numbers, so the glue never depends on a C record's layout. Every
   other call the glue makes goes straight to the dewarp_* functions. */
#include <stddef.h>
#include <string.h>

#include "dewarping_c.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#define DWJS_API EMSCRIPTEN_KEEPALIVE
#else
#define DWJS_API
#endif

/* A handle whose calls all run on the calling thread (the module has no
   threads); NULL when memory ran out. */
DWJS_API dewarp_handle* dwjs_create(void) {
    dewarp_handle* handle = dewarp_create();
    if (handle != NULL) dewarp_set_thread_limit(handle, 1);
    return handle;
}

/* Bytes of a packed frame: rows without gaps, the planes one after another
   (NV12: Y then UV; I420: Y, U, V, chroma at half width and height rounded
   up). 0 for an unknown format or a size past 2^31 bytes. */
DWJS_API int dwjs_frame_bytes(int width, int height, int format) {
    if (width <= 0 || height <= 0) return 0;
    const long long pixels = (long long)width * height;
    const long long chroma = (long long)((width + 1) / 2) * ((height + 1) / 2);
    long long bytes = 0;
    switch (format) {
    case DEWARP_PIXEL_FORMAT_RGB24:
    case DEWARP_PIXEL_FORMAT_BGR24: bytes = 3 * pixels; break;
    case DEWARP_PIXEL_FORMAT_RGBA:
    case DEWARP_PIXEL_FORMAT_BGRA: bytes = 4 * pixels; break;
    case DEWARP_PIXEL_FORMAT_GRAY8: bytes = pixels; break;
    case DEWARP_PIXEL_FORMAT_NV12:
    case DEWARP_PIXEL_FORMAT_I420: bytes = pixels + 2 * chroma; break;
    default: return 0;
    }
    return bytes > 0x7fffffffLL ? 0 : (int)bytes;
}

static void packed_frame(dewarp_frame* f, unsigned char* data, int width, int height, int format,
                         int matrix, int range) {
    memset(f, 0, sizeof *f);
    f->width = width;
    f->height = height;
    f->format = format;
    f->matrix = matrix;
    f->range = range;
    f->planes[0] = data;
    const int half_w = (width + 1) / 2;
    const size_t luma = (size_t)width * (size_t)(height > 0 ? height : 0);
    const size_t chroma = (size_t)half_w * (size_t)((height + 1) / 2);
    switch (format) {
    case DEWARP_PIXEL_FORMAT_RGB24:
    case DEWARP_PIXEL_FORMAT_BGR24: f->strides[0] = 3 * width; break;
    case DEWARP_PIXEL_FORMAT_RGBA:
    case DEWARP_PIXEL_FORMAT_BGRA: f->strides[0] = 4 * width; break;
    case DEWARP_PIXEL_FORMAT_NV12:
        f->strides[0] = width;
        f->planes[1] = data + luma;
        f->strides[1] = 2 * half_w;
        break;
    case DEWARP_PIXEL_FORMAT_I420:
        f->strides[0] = width;
        f->planes[1] = data + luma;
        f->strides[1] = half_w;
        f->planes[2] = data + luma + chroma;
        f->strides[2] = half_w;
        break;
    default: f->strides[0] = width; break;
    }
}

DWJS_API dewarp_result dwjs_set_input(dewarp_handle* handle, unsigned char* data, int width,
                                      int height, int format, int matrix, int range) {
    dewarp_frame f;
    packed_frame(&f, data, width, height, format, matrix, range);
    return dewarp_set_input_frame(handle, &f);
}

DWJS_API dewarp_result dwjs_set_output(dewarp_handle* handle, unsigned char* data, int width,
                                       int height, int format, int matrix, int range) {
    dewarp_frame f;
    packed_frame(&f, data, width, height, format, matrix, range);
    return dewarp_set_output_frame(handle, &f);
}

/* The lens as numbers: values[0..8] = centre x, centre y, radius, field of
   view, pixel factor, k1..k4; ints[0] = projection, ints[1] = table points;
   table = angle, radius pairs (DEWARP_LENS_TABLE_MAX_POINTS of them). */
static void lens_to_record(dewarp_lens_record* lens, const double* values, const int* ints,
                           const double* table) {
    memset(lens, 0, sizeof *lens);
    lens->projection = ints[0];
    lens->center_x = values[0];
    lens->center_y = values[1];
    lens->radius = values[2];
    lens->field_of_view = values[3];
    lens->pixel_factor = values[4];
    for (int i = 0; i < 4; ++i) lens->k[i] = values[5 + i];
    lens->table_points = ints[1];
    for (int i = 0; i < DEWARP_LENS_TABLE_MAX_POINTS; ++i) {
        lens->table[i].angle = table[2 * i];
        lens->table[i].radius = table[2 * i + 1];
    }
}

static void record_to_lens(const dewarp_lens_record* lens, double* values, int* ints,
                           double* table) {
    ints[0] = lens->projection;
    values[0] = lens->center_x;
    values[1] = lens->center_y;
    values[2] = lens->radius;
    values[3] = lens->field_of_view;
    values[4] = lens->pixel_factor;
    for (int i = 0; i < 4; ++i) values[5 + i] = lens->k[i];
    ints[1] = lens->table_points;
    for (int i = 0; i < DEWARP_LENS_TABLE_MAX_POINTS; ++i) {
        table[2 * i] = lens->table[i].angle;
        table[2 * i + 1] = lens->table[i].radius;
    }
}

DWJS_API dewarp_result dwjs_set_lens(dewarp_handle* handle, const double* values,
                                     const int* ints, const double* table) {
    dewarp_lens_record lens;
    lens_to_record(&lens, values, ints, table);
    return dewarp_set_lens(handle, &lens);
}

DWJS_API dewarp_result dwjs_get_lens(const dewarp_handle* handle, double* values, int* ints,
                                     double* table) {
    dewarp_lens_record lens;
    memset(&lens, 0, sizeof lens);
    const dewarp_result result = dewarp_get_lens(handle, &lens);
    if (result == DEWARP_RESULT_SUCCESS) record_to_lens(&lens, values, ints, table);
    return result;
}

/* The image circle of a packed frame: values[0..2] = centre x, centre y,
   radius; values[3] = confidence. */
DWJS_API dewarp_result dwjs_find_circle(const dewarp_handle* handle, unsigned char* data,
                                        int width, int height, int format, double* values) {
    dewarp_frame f;
    packed_frame(&f, data, width, height, format, DEWARP_COLOR_MATRIX_BT601,
                 DEWARP_COLOR_RANGE_LIMITED);
    dewarp_lens_record lens;
    memset(&lens, 0, sizeof lens);
    double confidence = 0;
    const dewarp_result result = dewarp_find_image_circle(handle, &f, &lens, &confidence);
    if (result == DEWARP_RESULT_SUCCESS) {
        values[0] = lens.center_x;
        values[1] = lens.center_y;
        values[2] = lens.radius;
        values[3] = confidence;
    }
    return result;
}

/* LensFromOnvif with the points as angle, radius pairs; the lens comes back
   as dwjs_get_lens() writes it. */
DWJS_API dewarp_result dwjs_lens_from_onvif(const dewarp_handle* handle, double offset_x,
                                            double offset_y, const double* points,
                                            int point_count, double x_factor, int width,
                                            int height, double* values, int* ints,
                                            double* table) {
    dewarp_lens_point pts[DEWARP_LENS_TABLE_MAX_POINTS];
    if (point_count < 0) point_count = 0;
    const int used = point_count < DEWARP_LENS_TABLE_MAX_POINTS ? point_count
                                                                : DEWARP_LENS_TABLE_MAX_POINTS;
    for (int i = 0; i < used; ++i) {
        pts[i].angle = points[2 * i];
        pts[i].radius = points[2 * i + 1];
    }
    dewarp_lens_record lens;
    memset(&lens, 0, sizeof lens);
    const dewarp_result result = dewarp_lens_from_onvif(handle, offset_x, offset_y, pts,
                                                        point_count, x_factor, width, height,
                                                        &lens);
    if (result == DEWARP_RESULT_SUCCESS) record_to_lens(&lens, values, ints, table);
    return result;
}

#ifdef __EMSCRIPTEN__
#include <emscripten/html5_webgl.h>

/* The GL renderer over WebGL 2: the library's GL executor finds every GL
   function through emscripten's table (the context current when it draws is
   the one the glue made current for this dewarper). */
DWJS_API dewarp_result dwjs_gl_attach(dewarp_handle* handle) {
    return dewarp_set_gl_loader(handle, (dewarp_gl_loader)emscripten_webgl_get_proc_address);
}

/* One RGBA8 texture of width x height into the default framebuffer, the
   picture upright on a canvas (flipY), the output out_width x out_height. */
DWJS_API dewarp_result dwjs_gl_draw(dewarp_handle* handle, unsigned int texture, int width,
                                    int height, int out_width, int out_height) {
    dewarp_gl_frame in;
    memset(&in, 0, sizeof in);
    in.format = DEWARP_PIXEL_FORMAT_RGBA;
    in.width = width;
    in.height = height;
    in.textures[0] = texture;
    dewarp_gl_target out;
    memset(&out, 0, sizeof out);
    out.format = DEWARP_PIXEL_FORMAT_RGBA;
    out.width = out_width;
    out.height = out_height;
    out.framebuffer = 0;
    out.flip_y = 1;
    return dewarp_render_gl(handle, &in, &out);
}
#endif
