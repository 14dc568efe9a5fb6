// Which FFmpeg pixel formats the library reads and writes as they are, and as
// which of its own formats: the one table the dewarp command and the viewer
// both hand decoder frames through (planes and strides untouched).
#ifndef DEWARP_LIBRARY_FORMAT_H
#define DEWARP_LIBRARY_FORMAT_H

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "dewarping.h"

// False for a format the library does not take; fullRange is true for
// FFmpeg's JPEG-range 4:2:0 (yuvj420p).
inline bool LibraryFormat(int avFormat, ePixelFormat& out, bool& fullRange) {
    fullRange = false;
    switch (static_cast<AVPixelFormat>(avFormat)) {
        case AV_PIX_FMT_NV12:
            out = PIXEL_FORMAT_NV12;
            return true;
        case AV_PIX_FMT_YUVJ420P:
            fullRange = true;
            out = PIXEL_FORMAT_I420;
            return true;
        case AV_PIX_FMT_YUV420P:
            out = PIXEL_FORMAT_I420;
            return true;
        case AV_PIX_FMT_GRAY8:
            out = PIXEL_FORMAT_GRAY8;
            return true;
        case AV_PIX_FMT_RGB24:
            out = PIXEL_FORMAT_RGB24;
            return true;
        case AV_PIX_FMT_BGR24:
            out = PIXEL_FORMAT_BGR24;
            return true;
        case AV_PIX_FMT_RGBA:
        case AV_PIX_FMT_RGB0:
            out = PIXEL_FORMAT_RGBA;
            return true;
        case AV_PIX_FMT_BGRA:
        case AV_PIX_FMT_BGR0:
            out = PIXEL_FORMAT_BGRA;
            return true;
        default:
            return false;
    }
}

#endif
