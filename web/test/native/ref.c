/* ref.c - the native side of the package's byte-for-byte test: renders the
   cases web/test/render.test.mjs lists through dewarping_c.h on this
   machine and writes every output, one after another, to one file.

     ref CASES FRAMES_DIR OUT        cases: one line each, see read_case()
     ref --bench W H OW OH N         N renders of a quad on one thread: ms each
     ref --texts CODE...             the library's text for each result code
     ref --queries POS VIEW IW IH OW OH   the display queries of that view, one
                                     per line (see queries()), for api.test.mjs

   Frames are packed as FFmpeg's rawvideo lays them (the package's layout):
   rows without gaps, planes one after another, chroma at half size rounded
   up. The frame records are built here from that layout, not by the
   package's shim, so the test also checks the shim's planes. */
#define _POSIX_C_SOURCE 199309L
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dewarping_c.h"

static const char* const kFormats[] = {"", "rgb24", "bgr24", "rgba", "bgra", "gray", "nv12", "i420"};

static size_t frame_bytes(int w, int h, int format) {
    const size_t pixels = (size_t)w * (size_t)h;
    const size_t chroma = (size_t)((w + 1) / 2) * (size_t)((h + 1) / 2);
    switch (format) {
    case 1: case 2: return 3 * pixels;
    case 3: case 4: return 4 * pixels;
    case 5: return pixels;
    default: return pixels + 2 * chroma;
    }
}

static dewarp_frame packed(unsigned char* data, int w, int h, int format, int color) {
    dewarp_frame f;
    memset(&f, 0, sizeof f);
    f.width = w;
    f.height = h;
    f.format = format;
    f.matrix = color ? DEWARP_COLOR_MATRIX_BT709 : DEWARP_COLOR_MATRIX_BT601;
    f.range = color ? DEWARP_COLOR_RANGE_FULL : DEWARP_COLOR_RANGE_LIMITED;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    f.planes[0] = data;
    switch (format) {
    case 1: case 2: f.strides[0] = 3 * w; break;
    case 3: case 4: f.strides[0] = 4 * w; break;
    case 5: f.strides[0] = w; break;
    case 6:
        f.strides[0] = w;
        f.planes[1] = data + (size_t)w * h;
        f.strides[1] = 2 * cw;
        break;
    default:
        f.strides[0] = w;
        f.planes[1] = data + (size_t)w * h;
        f.strides[1] = cw;
        f.planes[2] = f.planes[1] + (size_t)cw * ch;
        f.strides[2] = cw;
        break;
    }
    return f;
}

static unsigned char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) { perror(path); exit(2); }
    fseek(f, 0, SEEK_END);
    *size = (size_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* data = malloc(*size ? *size : 1);
    if (!data || fread(data, 1, *size, f) != *size) { perror(path); exit(2); }
    fclose(f);
    return data;
}

static void check(dewarp_result r, const char* what, int line) {
    if (r != DEWARP_RESULT_SUCCESS) {
        fprintf(stderr, "case %d: %s answered %u (%s)\n", line, what, (unsigned)r,
                dewarp_get_error_string(NULL, r) ? dewarp_get_error_string(NULL, r) : "?");
        exit(1);
    }
}

/* The test's steered camera and calibrated lens, as render.test.mjs sets them. */
static void setup(dewarp_handle* dw, int position, int view, int quality, int in_w, int in_h,
                  int lens, int ptz, int line) {
    check(dewarp_select_view(dw, position, view), "select_view", line);
    check(dewarp_set_view_quality(dw, quality), "set_view_quality", line);
    if (lens) {
        dewarp_lens_record l;
        memset(&l, 0, sizeof l);
        l.projection = DEWARP_LENS_PROJECTION_EQUISOLID;
        l.center_x = in_w / 2.0 - 3.5;
        l.center_y = in_h / 2.0 + 2.25;
        l.radius = (in_w < in_h ? in_w : in_h) * 0.47;
        l.field_of_view = 190;
        l.pixel_factor = 1;
        check(dewarp_set_lens(dw, &l), "set_lens", line);
    }
    if (ptz) {
        int count = 0;
        check(dewarp_get_camera_count(dw, view, position, &count), "get_camera_count", line);
        if (count > 0) {
            dewarp_ptz p = {0.1, 0.3, 2.0, 0, 0};
            check(dewarp_set_ptz_position(dw, view, 0, &p), "set_ptz_position", line);
        }
    }
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int bench(int w, int h, int ow, int oh, int n) {
    unsigned char* in = malloc((size_t)w * h * 4);
    unsigned char* out = malloc((size_t)ow * oh * 4);
    for (size_t i = 0; i < (size_t)w * h * 4; ++i) in[i] = (unsigned char)(i * 2654435761u >> 24);
    dewarp_handle* dw = dewarp_create();
    check(dewarp_set_thread_limit(dw, 1), "set_thread_limit", 0);
    setup(dw, DEWARP_POSITION_CEILING, DEWARP_VIEW_QUAD, 1, w, h, 0, 0, 0);
    dewarp_frame fi = packed(in, w, h, 3, 0), fo = packed(out, ow, oh, 3, 0);
    check(dewarp_set_input_frame(dw, &fi), "set_input_frame", 0);
    check(dewarp_set_output_frame(dw, &fo), "set_output_frame", 0);
    double t0 = now_ms();
    check(dewarp_update(dw), "update", 0);
    const double first = now_ms() - t0;
    double best = 1e9, sum = 0;
    for (int i = 0; i < n; ++i) {
        t0 = now_ms();
        check(dewarp_update(dw), "update", 0);
        const double t = now_ms() - t0;
        sum += t;
        if (t < best) best = t;
    }
    printf("native one thread: %dx%d rgba -> %dx%d rgba quad: first %.1f ms (tables), then %.2f ms mean, %.2f ms best of %d\n",
           w, h, ow, oh, first, sum / n, best, n);
    dewarp_destroy(dw);
    free(in);
    free(out);
    return 0;
}

/* The answers of the layout and display queries for one view, lens-free,
   after one update: doubles %.17g, floats %.9g (both read back exactly). */
static int queries(int position, int view, int in_w, int in_h, int out_w, int out_h) {
    unsigned char* in = calloc((size_t)in_w * in_h * 4, 1);
    unsigned char* out = calloc((size_t)out_w * out_h * 4, 1);
    dewarp_handle* dw = dewarp_create();
    check(dewarp_set_thread_limit(dw, 1), "set_thread_limit", 0);
    setup(dw, position, view, 1, in_w, in_h, 0, 0, 0);
    dewarp_frame fi = packed(in, in_w, in_h, 3, 0), fo = packed(out, out_w, out_h, 3, 0);
    check(dewarp_set_input_frame(dw, &fi), "set_input_frame", 0);
    check(dewarp_set_output_frame(dw, &fo), "set_output_frame", 0);
    check(dewarp_update(dw), "update", 0);
    dewarp_view_cell cells[DEWARP_VIEW_MAX_CELLS];
    int n = 0;
    check(dewarp_get_view_cells(dw, cells, DEWARP_VIEW_MAX_CELLS, &n), "get_view_cells", 0);
    for (int i = 0; i < n; ++i) {
        const dewarp_view_cell* c = &cells[i];
        printf("cell %d %d %d %d %d %d %d %d %d %d\n", c->x, c->y, c->width, c->height, c->kind,
               c->camera, c->picture_x, c->picture_y, c->picture_width, c->picture_height);
    }
    int cameras = 0;
    check(dewarp_get_camera_count(dw, view, position, &cameras), "get_camera_count", 0);
    for (int i = 0; i < cameras; ++i) {
        /* What the glue starts from: the fields a camera lacks (the double
           panorama's tilt and zoom) are left as they were. */
        dewarp_ptz p = {0, 0, 1, 0, 0};
        check(dewarp_get_ptz_position(dw, view, i, &p), "get_ptz_position", 0);
        printf("ptz %d %.17g %.17g %.17g\n", i, p.pan, p.tilt, p.zoom);
        dewarp_camera_ranges r;
        check(dewarp_get_camera_ranges(dw, i, 1.5, &r), "get_camera_ranges", 0);
        printf("ranges %d %.17g %.17g %.17g %.17g %.17g\n", i, r.pan_radians, r.tilt_radians,
               r.focal_pixels, r.min_zoom, r.max_zoom);
        float xs[512], ys[512];
        int count = 0;
        if (dewarp_get_border_points(dw, i, 512, xs, ys, &count) == DEWARP_RESULT_SUCCESS) {
            printf("border %d %d", i, count);
            for (int k = 0; k < count && k < 512; ++k) printf(" %.9g %.9g", xs[k], ys[k]);
            printf("\n");
        }
    }
    for (int k = 0; k < 7; ++k) {
        const int x = (int)((k * 0.13 + 0.05) * out_w), y = (int)((k * 0.11 + 0.2) * out_h);
        printf("subview %d %d %d\n", x, y, dewarp_get_sub_view_index(dw, x, y));
        const int u = (int)((k * 0.12 + 0.1) * in_w), v = (int)((0.8 - k * 0.09) * in_h);
        double pan = 0, tilt = 0;
        check(dewarp_get_pan_tilt_by_input_xy(dw, in_w, in_h, u, v, position, 1 + k * 0.5, &pan,
                                              &tilt), "get_pan_tilt_by_input_xy", 0);
        printf("pantilt %d %d %.17g %.17g %.17g\n", u, v, 1 + k * 0.5, pan, tilt);
    }
    dewarp_destroy(dw);
    free(in);
    free(out);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 8 && strcmp(argv[1], "--queries") == 0)
        return queries(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]),
                       atoi(argv[7]));
    if (argc >= 2 && strcmp(argv[1], "--texts") == 0) {
        dewarp_handle* dw = dewarp_create();
        for (int i = 2; i < argc; ++i) {
            const dewarp_result code = (dewarp_result)strtoul(argv[i], NULL, 10);
            printf("%u\t%s\n", (unsigned)code, dewarp_get_error_string(dw, code));
        }
        dewarp_destroy(dw);
        return 0;
    }
    if (argc == 7 && strcmp(argv[1], "--bench") == 0)
        return bench(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    if (argc != 4) {
        fprintf(stderr, "usage: ref CASES FRAMES_DIR OUT | ref --bench W H OW OH N\n");
        return 2;
    }
    FILE* cases = fopen(argv[1], "r");
    FILE* out = fopen(argv[3], "wb");
    if (!cases || !out) { perror("ref"); return 2; }
    unsigned char* frames[8] = {0};
    size_t sizes[8] = {0};
    int position, view, quality, in_fmt, out_fmt, in_w, in_h, out_w, out_h, lens, ptz, color;
    int line = 0;
    /* position view quality in_format out_format in_w in_h out_w out_h lens ptz color */
    while (fscanf(cases, "%d %d %d %d %d %d %d %d %d %d %d %d", &position, &view, &quality,
                  &in_fmt, &out_fmt, &in_w, &in_h, &out_w, &out_h, &lens, &ptz, &color) == 12) {
        ++line;
        if (in_fmt < 1 || in_fmt > 7 || out_fmt < 1 || out_fmt > 7) return 2;
        if (!frames[in_fmt]) {
            char path[4096];
            snprintf(path, sizeof path, "%s/in-%s.raw", argv[2], kFormats[in_fmt]);
            frames[in_fmt] = read_file(path, &sizes[in_fmt]);
        }
        if (sizes[in_fmt] != frame_bytes(in_w, in_h, in_fmt)) {
            fprintf(stderr, "case %d: the %s frame has %zu bytes\n", line, kFormats[in_fmt], sizes[in_fmt]);
            return 2;
        }
        const size_t out_bytes = frame_bytes(out_w, out_h, out_fmt);
        unsigned char* o = calloc(out_bytes, 1);
        /* A new handle for each case, as the test's new dewarper for each. */
        dewarp_handle* dw = dewarp_create();
        check(dw ? DEWARP_RESULT_SUCCESS : DEWARP_RESULT_OUT_OF_MEMORY, "create", line);
        check(dewarp_set_thread_limit(dw, 1), "set_thread_limit", line);
        setup(dw, position, view, quality, in_w, in_h, lens, ptz, line);
        dewarp_frame fi = packed(frames[in_fmt], in_w, in_h, in_fmt, color);
        dewarp_frame fo = packed(o, out_w, out_h, out_fmt, color);
        check(dewarp_set_input_frame(dw, &fi), "set_input_frame", line);
        check(dewarp_set_output_frame(dw, &fo), "set_output_frame", line);
        check(dewarp_update(dw), "update", line);
        if (fwrite(o, 1, out_bytes, out) != out_bytes) { perror(argv[3]); return 2; }
        dewarp_destroy(dw);
        free(o);
    }
    fclose(out);
    fclose(cases);
    printf("%d cases\n", line);
    return 0;
}
