// What the GL tests and the timing program share: the host's side of
// RenderGl (frames in host memory, their textures, readback) and the CPU
// Update of the same object to compare with.
#pragma once

#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dewarping.h"

namespace dewarping_test {

// The GL functions a host needs here, through the same loader the library gets.
struct HostGl {
    PFNGLGENTEXTURESPROC GenTextures;
    PFNGLDELETETEXTURESPROC DeleteTextures;
    PFNGLBINDTEXTUREPROC BindTexture;
    PFNGLACTIVETEXTUREPROC ActiveTexture;
    PFNGLTEXIMAGE2DPROC TexImage2D;
    PFNGLTEXSUBIMAGE2DPROC TexSubImage2D;
    PFNGLTEXPARAMETERIPROC TexParameteri;
    PFNGLPIXELSTOREIPROC PixelStorei;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
    PFNGLREADPIXELSPROC ReadPixels;
    PFNGLGETERRORPROC GetError;
    PFNGLFINISHPROC Finish;
    PFNGLGETSTRINGPROC GetString;
};
bool LoadHostGl(HostGl* gl);

int PlaneCountOf(ePixelFormat f);
int BytesPerPixelOf(ePixelFormat f, int plane);
const char* FormatName(ePixelFormat f);

// A frame in host memory: random samples, rows `pad` bytes longer than the
// plane's width (so strides that are no multiple of the pixel size too).
struct HostFrame {
    ePixelFormat format = PIXEL_FORMAT_RGB24;
    int width = 0, height = 0;
    std::vector<std::uint8_t> planes[3];
    int strides[3] = {0, 0, 0};
    eColorMatrix matrix = COLOR_MATRIX_BT601;
    eColorRange range = COLOR_RANGE_LIMITED;

    int PlaneWidth(int k) const { return k == 0 ? width : (width + 1) / 2; }
    int PlaneHeight(int k) const { return k == 0 ? height : (height + 1) / 2; }
    tagFrame Record();
};
HostFrame MakeHostFrame(ePixelFormat f, int width, int height, int pad, std::uint32_t seed);

// The frame's planes as GL textures (R8, RG8, RGB8 or RGBA8), uploaded with
// the frame's strides.
struct GlTextures {
    GLuint names[3] = {0, 0, 0};
    int count = 0;
};
GlTextures UploadFrame(const HostGl& gl, const HostFrame& f);
// Empty textures to draw a frame of this format and size into.
GlTextures MakeTargetTextures(const HostGl& gl, ePixelFormat f, int width, int height);
void DeleteTextures(const HostGl& gl, GlTextures& t);

tagGlFrame GlFrameOf(const HostFrame& f, const GlTextures& t);
tagGlTarget GlTargetOf(ePixelFormat f, int width, int height, const GlTextures& t);

// Plane k of a target read back, rows packed.
std::vector<std::uint8_t> ReadPlane(const HostGl& gl, const GlTextures& t, ePixelFormat f,
                                    int width, int height, int k);

// Compares the GL target with a host frame of the same format, plane by
// plane; "" when equal, else where the first difference is and how many
// bytes differ.
std::string CompareTarget(const HostGl& gl, const GlTextures& t, const HostFrame& cpu);

}  // namespace dewarping_test
