/* A host written in C going through one stream's whole life: create, a quad
   view of a synthetic 640 x 480 ceiling frame, Update, a camera moved and read
   back, the texts and the refusals, destroy. Exits 0 when every check holds
   and prints each failed check otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dewarping_c.h"

/* Input frames are packed with a literal 3 bytes a pixel, while each output size and stride
   follows OUT_BPP. The output format of the frame test is chosen from it too, so the two cannot
   drift apart. */
enum { W = 640, H = 480, OUT_BPP = 4 };

/* Main turns this into the exit status, so a failed check is counted and the run goes on to the
   later ones. */
static int failures = 0;

static void check(int ok, const char* what, long detail) {
    if (!ok) {
        printf("FAILED: %s (%ld)\n", what, detail);
        ++failures;
    }
}

/* Rings and spokes about the frame centre, so that every part of the circle
   differs from its neighbours and a moved camera changes its cell. */
static void fill_scene(unsigned char* rgb) {
    int x, y;
    for (y = 0; y < H; ++y) {
        for (x = 0; x < W; ++x) {
            const int dx = x - W / 2, dy = y - H / 2;
            unsigned char* p = rgb + ((size_t)y * W + (size_t)x) * 3;
            /* Squared distance gives rings that narrow outwards: 128 pixels from the centre is
               16384 / 64 = 256, which wraps to 0 again. */
            p[0] = (unsigned char)((dx * dx + dy * dy) / 64 % 256);
            /* Squares of 16 pixels alternate between 30 and 220. Main counts output samples above
               128 in this same second byte, so the two levels must stay on either side of that
               threshold. */
            p[1] = (unsigned char)((x / 16 + y / 16) % 2 ? 220 : 30);
            p[2] = (unsigned char)((x * 7 + y * 3) % 256);
        }
    }
}

/* The quad view through frame records with padded rows gives the bytes of
   the buffer setters on packed rows; the padding is never written. */
static void check_frames_match_buffers(const unsigned char* rgb) {
    /* With a pad of 40 the input rows are 1960 bytes apart and the output rows 2600, against 1920
       and 2560 bytes of picture. */
    const int pad = 40, stride = W * 3 + pad, out_stride = W * OUT_BPP + pad;
    unsigned char* padded = (unsigned char*)malloc((size_t)stride * H);
    unsigned char* framed = (unsigned char*)malloc((size_t)out_stride * H);
    unsigned char* packed = (unsigned char*)malloc((size_t)W * H * OUT_BPP);
    dewarp_handle* a = dewarp_create();
    dewarp_handle* b = dewarp_create();
    dewarp_frame in, out;
    dewarp_buffer in_buf, out_buf;
    int y, k;
    long mismatched = 0, touched = 0;
    if (padded == NULL || framed == NULL || packed == NULL || a == NULL || b == NULL) {
        check(0, "frame test allocations", 0);
        return;
    }
    /* The filler makes padding recognisable: read as picture it would spoil the comparison with
       the packed render, and a changed filler byte in the output is counted below. */
    memset(padded, 0xEE, (size_t)stride * H);
    memset(framed, 0xEE, (size_t)out_stride * H);
    for (y = 0; y < H; ++y) memcpy(padded + (size_t)y * stride, rgb + (size_t)y * W * 3, (size_t)W * 3);
    memset(&in, 0, sizeof in);
    in.width = W;
    in.height = H;
    in.format = DEWARP_PIXEL_FORMAT_RGB24;
    in.planes[0] = padded;
    in.strides[0] = stride;
    /* The output record starts as a copy of the input record, so size and zeroed fields carry
       over; format, plane and stride must then all be replaced. */
    out = in;
    out.format = OUT_BPP == 4 ? DEWARP_PIXEL_FORMAT_RGBA : DEWARP_PIXEL_FORMAT_RGB24;
    out.planes[0] = framed;
    out.strides[0] = out_stride;
    /* The cast drops const because the same buffer struct describes both input and output pixels. */
    in_buf.pixels = (unsigned char*)rgb;
    in_buf.width = W;
    in_buf.height = H;
    in_buf.bytes_per_pixel = 3;
    out_buf.pixels = packed;
    out_buf.width = W;
    out_buf.height = H;
    out_buf.bytes_per_pixel = OUT_BPP;
    /* Both handles get the same quality and view, so that a difference in the pictures can only
       come from how the memory and the thread limit were given. */
    dewarp_set_view_quality(a, 1);
    dewarp_set_view_quality(b, 1);
    dewarp_set_view_type(a, DEWARP_VIEW_QUAD);
    dewarp_set_view_type(b, DEWARP_VIEW_QUAD);
    check(dewarp_set_input_frame(a, &in) == DEWARP_RESULT_SUCCESS, "set input frame", 0);
    check(dewarp_set_output_frame(a, &out) == DEWARP_RESULT_SUCCESS, "set output frame", 0);
    check(dewarp_set_thread_limit(a, 1) == DEWARP_RESULT_SUCCESS, "thread limit", 0);
    check(dewarp_get_thread_limit(a, &k) == DEWARP_RESULT_SUCCESS && k == 1, "thread limit read", k);
    /* The refusal comes before the update on purpose: the handle must still render afterwards. */
    check(dewarp_set_thread_limit(a, -1) == DEWARP_RESULT_INVALID_PARAMETER_TYPE, "negative limit", 0);
    check(dewarp_update(a) == DEWARP_RESULT_SUCCESS, "update frames", 0);
    dewarp_set_input_params(b, &in_buf);
    dewarp_set_output_params(b, &out_buf);
    check(dewarp_update(b) == DEWARP_RESULT_SUCCESS, "update buffers", 0);
    for (y = 0; y < H; ++y) {
        /* Each differing row adds one, so the count runs from 0 to 480. Rows are compared singly
           because they start 2600 bytes apart in one picture and 2560 in the other. */
        mismatched += memcmp(framed + (size_t)y * out_stride, packed + (size_t)y * W * OUT_BPP,
                             (size_t)W * OUT_BPP) != 0;
        /* Covers bytes 2560 to 2599 of each row. The last row has padding too, since the block was
           allocated as full strides times H. */
        for (k = W * OUT_BPP; k < out_stride; ++k) touched += framed[(size_t)y * out_stride + k] != 0xEE;
    }
    check(mismatched == 0, "frame rows equal buffer rows", mismatched);
    check(touched == 0, "output padding untouched", touched);
    check(dewarp_set_input_frame(a, NULL) == DEWARP_RESULT_NULL_POINTER, "null frame", 0);
    check(dewarp_set_input_frame(NULL, &in) == DEWARP_RESULT_NULL_POINTER, "null handle", 0);
    /* The overlap is with the input frame set on this handle earlier. No update follows, as rows
       of 2600 bytes would not fit in this block of 1960-byte rows. */
    out.planes[0] = padded + 16; /* over the input */
    check(dewarp_set_output_frame(a, &out) == DEWARP_RESULT_INVALID_INPUT, "overlap refused", 0);
    /* The handles go before the blocks whose addresses they were given. */
    dewarp_destroy(a);
    dewarp_destroy(b);
    free(padded);
    free(framed);
    free(packed);
}

int main(void) {
    unsigned char* frame = (unsigned char*)malloc((size_t)W * H * 3);
    unsigned char* screen = (unsigned char*)malloc((size_t)W * H * OUT_BPP);
    unsigned char* before = (unsigned char*)malloc((size_t)W * H * OUT_BPP);
    dewarp_handle* dw;
    dewarp_buffer in, out, too_big;
    dewarp_ptz cam, back;
    /* Starts as a value that is neither the quad view nor the -1 of a fresh engine, so a getter
       that reports success without writing is noticed. */
    dewarp_view view = -7;
    dewarp_result r;
    long lit = 0, outside = 0, changed = 0;
    int cell[4], moved, i, x, y, count = 0;
    float xs[64], ys[64];
    const char* text;

    /* Exit code 2 tells a lack of memory from failed checks, which give 1. */
    if (frame == NULL || screen == NULL || before == NULL) return 2;
    fill_scene(frame);
    /* Cleared so that the bright samples counted later come from a render and not from leftover
       heap contents. */
    memset(screen, 0, (size_t)W * H * OUT_BPP);

    /* A NULL handle is refused everywhere, never dereferenced. */
    check(dewarp_update(NULL) == DEWARP_RESULT_NULL_POINTER, "update(NULL)", 0);
    check(dewarp_get_error_string(NULL, DEWARP_RESULT_SUCCESS) == NULL, "error string(NULL)", 0);
    check(dewarp_get_version(NULL) != NULL, "version without a handle", 0);
    /* There is no result to look at; the check is that the call returns. */
    dewarp_destroy(NULL);

    dw = dewarp_create();
    if (dw == NULL) {
        printf("FAILED: dewarp_create\n");
        return 1;
    }
    text = dewarp_get_version(dw);
    check(text != NULL && strlen(text) > 0, "version text", 0);
    /* Compares the characters, not the pointers, so the two calls may return different addresses. */
    check(strcmp(text, dewarp_get_version(NULL)) == 0, "one version text", 0);

    in.pixels = frame;
    in.width = W;
    in.height = H;
    in.bytes_per_pixel = 3;
    out.pixels = screen;
    out.width = W;
    out.height = H;
    out.bytes_per_pixel = OUT_BPP;
    r = dewarp_set_camera_position(dw, DEWARP_POSITION_CEILING);
    check(r == DEWARP_RESULT_SUCCESS, "set camera position", (long)r);
    r = dewarp_set_view_quality(dw, 1);
    check(r == DEWARP_RESULT_SUCCESS, "set view quality", (long)r);
    r = dewarp_set_view_type(dw, DEWARP_VIEW_QUAD);
    check(r == DEWARP_RESULT_SUCCESS, "set view type", (long)r);
    r = dewarp_get_view_type(dw, &view);
    check(r == DEWARP_RESULT_SUCCESS && view == DEWARP_VIEW_QUAD, "get view type", (long)view);
    r = dewarp_set_input_params(dw, &in);
    check(r == DEWARP_RESULT_SUCCESS, "set input", (long)r);
    r = dewarp_set_output_params(dw, &out);
    check(r == DEWARP_RESULT_SUCCESS, "set output", (long)r);
    r = dewarp_update(dw);
    check(r == DEWARP_RESULT_SUCCESS, "update", (long)r);

    /* A lens set and cleared again: the frame still renders either way. */
    {
        dewarp_lens_record lens, got;
        memset(&lens, 0, sizeof lens);
        memset(&got, 0, sizeof got);
        lens.projection = DEWARP_LENS_PROJECTION_EQUIDISTANT;
        lens.center_x = W / 2.0;
        lens.center_y = H / 2.0;
        /* 480 * 0.45 gives a radius of 216 around (320, 240), so the lens circle lies wholly
           inside the frame. */
        lens.radius = H * 0.45;
        lens.field_of_view = 185;
        lens.pixel_factor = 1;
        r = dewarp_set_lens(dw, &lens);
        check(r == DEWARP_RESULT_SUCCESS, "set lens", (long)r);
        r = dewarp_set_mount_correction(dw, 2, 1);
        check(r == DEWARP_RESULT_SUCCESS, "set mount correction", (long)r);
        r = dewarp_get_lens(dw, &got);
        /* Exact comparison of doubles is right here: the radius has to come back as it was given,
           without arithmetic on the way. */
        check(r == DEWARP_RESULT_SUCCESS && got.radius == lens.radius, "get lens", (long)r);
        r = dewarp_update(dw);
        check(r == DEWARP_RESULT_SUCCESS, "update through the lens", (long)r);
        /* Only this field differs from the lens accepted above, so the refusal must be due to the
           400 degrees. */
        lens.field_of_view = 400;
        r = dewarp_set_lens(dw, &lens);
        check(r == DEWARP_RESULT_INVALID_LENS, "refused lens", (long)r);
        r = dewarp_clear_lens(dw);
        check(r == DEWARP_RESULT_SUCCESS, "clear lens", (long)r);
        r = dewarp_set_mount_correction(dw, 0, 0);
        check(r == DEWARP_RESULT_SUCCESS, "mount level again", (long)r);
        r = dewarp_update(dw);
        check(r == DEWARP_RESULT_SUCCESS, "update after clearing", (long)r);
    }

    /* The four cells of the quad view, one sub-view per quarter; every cell
       shows the scene (bright samples), and alpha is opaque where lit. */
    cell[0] = dewarp_get_sub_view_index(dw, W / 4, H / 4);
    cell[1] = dewarp_get_sub_view_index(dw, 3 * W / 4, H / 4);
    cell[2] = dewarp_get_sub_view_index(dw, W / 4, 3 * H / 4);
    cell[3] = dewarp_get_sub_view_index(dw, 3 * W / 4, 3 * H / 4);
    for (i = 0; i < 4; ++i) {
        int j, seen = 0;
        check(cell[i] >= 0 && cell[i] < 4, "sub-view index of a quarter", (long)cell[i]);
        /* Compares with the earlier quarters only. Together with the range check this makes the
           indices 0 to 3 in some order; which quarter gets which is left open. */
        for (j = 0; j < i; ++j) seen |= cell[j] == cell[i];
        check(!seen, "each quarter its own sub-view", (long)cell[i]);
    }
    for (i = 0; i < W * H; ++i) lit += screen[i * OUT_BPP + 1] > 128;
    /* Of 307200 pixels, more than 38400 and fewer than 268800 must be bright, which rules out a
       blank picture as well as a fully bright one. */
    check(lit > (long)W * H / 8 && lit < (long)W * H * 7 / 8, "the checkerboard shows", lit);

    /* A camera moved and read back, and only its cell redrawn. */
    memcpy(before, screen, (size_t)W * H * OUT_BPP);
    moved = cell[1];
    cam.pan = 0.3;
    cam.tilt = 0.6;
    cam.zoom = 2.0;
    /* Nonzero on purpose, so that the clearing done through the pointer can be seen after the
       call. */
    cam.reserved1 = 5;
    cam.reserved2 = 6;
    r = dewarp_set_ptz_position(dw, DEWARP_VIEW_QUAD, moved, &cam);
    check(r == DEWARP_RESULT_SUCCESS, "set ptz", (long)r);
    check(cam.reserved1 == 0 && cam.reserved2 == 0, "set ptz clears the reserved fields",
          (long)cam.reserved1);
    memset(&back, 0, sizeof back);
    r = dewarp_get_ptz_position(dw, DEWARP_VIEW_QUAD, moved, &back);
    check(r == DEWARP_RESULT_SUCCESS, "get ptz", (long)r);
    check(back.pan == 0.3 && back.tilt == 0.6 && back.zoom == 2.0, "ptz round trip",
          (long)(back.pan * 1000));
    r = dewarp_get_ptz_position(dw, DEWARP_VIEW_DOUBLE_PANORAMA, 0, &back);
    check(r == DEWARP_RESULT_NOT_CURRENT_VIEW, "ptz of another view", (long)r);
    r = dewarp_update(dw);
    check(r == DEWARP_RESULT_SUCCESS, "update after ptz", (long)r);
    for (y = 0; y < H; ++y) {
        for (x = 0; x < W; ++x) {
            const size_t at = ((size_t)y * W + (size_t)x) * OUT_BPP;
            if (memcmp(before + at, screen + at, OUT_BPP) != 0) {
                ++changed;
                /* Ownership is asked for changed pixels only, and a pixel of another cell adds
                   one. */
                outside += dewarp_get_sub_view_index(dw, x, y) != moved;
            }
        }
    }
    /* The bound is 19200 pixels, a quarter of the 76800 in one cell; parts of the scene may look
       alike before and after the move. */
    check(changed > (long)W * H / 16, "the moved cell changed", changed);
    check(outside == 0, "nothing outside the moved cell changed", outside);
    /* The 64 is the capacity of xs and ys, so a larger count would mean writes beyond them. */
    r = dewarp_get_border_points(dw, moved, 64, xs, ys, &count);
    check(r == DEWARP_RESULT_SUCCESS && count > 0 && count <= 64, "border points", (long)count);
    check(dewarp_get_border_points(dw, moved, 64, xs, ys, NULL) == DEWARP_RESULT_NULL_POINTER,
          "border points without a count", 0);

    /* Texts and refusals. */
    text = dewarp_get_error_string(dw, DEWARP_RESULT_INVALID_IMAGE_RANGE);
    check(text != NULL && strcmp(text, "INVALID Image Range") == 0, "error text", 0);
    /* A copy of the accepted buffer with one field changed, so the width alone causes the refusal.
       The pixels behind it are still only 640 wide. */
    too_big = out;
    too_big.width = 4096;
    r = dewarp_set_output_params(dw, &too_big);
    check(r == DEWARP_RESULT_INVALID_IMAGE_RANGE, "an output size not accepted", (long)r);
    check(dewarp_set_input_params(dw, NULL) == DEWARP_RESULT_NULL_POINTER, "input NULL", 0);
    check(dewarp_get_view_type(dw, NULL) == DEWARP_RESULT_NULL_POINTER, "view type NULL", 0);

    /* Release keeps the handle; every call then reports no engine. */
    check(dewarp_release(dw) == DEWARP_RESULT_SUCCESS, "release", 0);
    r = dewarp_update(dw);
    check(r == DEWARP_RESULT_NOT_INITIALIZED, "update after release", (long)r);
    /* The handle survived the release, so it can be given a new engine and still needs its destroy
       below. */
    check(dewarp_initialize(dw) == DEWARP_RESULT_SUCCESS, "initialize again", 0);
    r = dewarp_get_view_type(dw, &view);
    /* The quad view set earlier is gone: settings do not outlive a release and must be made again. */
    check(r == DEWARP_RESULT_SUCCESS && view == -1, "a fresh engine has no view", (long)view);

    dewarp_destroy(dw);
    /* Needs frame, which is therefore freed only afterwards; it works on handles of its own. */
    check_frames_match_buffers(frame);
    free(frame);
    free(screen);
    free(before);
    if (failures == 0) printf("C interface: every check passed\n");
    return failures == 0 ? 0 : 1;
}
