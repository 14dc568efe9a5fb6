// The GL functions the executor calls, found at run time through the host's
// loader (CDewarping::SetGlLoader): the library links no GL library. The
// GLES 3 header gives the types and constants only; desktop GL 3.3 core and
// later has every one of these functions under the same name with the same
// constants.
#pragma once

#ifndef GL_GLES_PROTOTYPES
// This must come before the first include of gl3.h, because the header reads it while it is being
// parsed. With 0 the header declares no function prototypes, so a direct glXxx() call in this code
// does not compile instead of asking the linker for a GL library. The guard around it keeps a
// value the build has already set.
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl3.h>

#include "dewarping.h"

namespace dewarping {

// One list drives both the members of GlApi and the loop of lookups in LoadGlApi, so the two
// cannot drift apart. X takes the pointer type and the name without its "gl" prefix, which the
// loading macro puts back: GetError is looked up as "glGetError". An entry added here becomes
// required, since a loader that returns null for it makes the whole load fail.
#define DEWARPING_GL_FUNCTIONS(X)                                     \
    X(PFNGLGETSTRINGPROC, GetString)                                  \
    X(PFNGLGETERRORPROC, GetError)                                    \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                              \
    X(PFNGLENABLEPROC, Enable)                                        \
    X(PFNGLDISABLEPROC, Disable)                                      \
    X(PFNGLCOLORMASKPROC, ColorMask)                                  \
    X(PFNGLVIEWPORTPROC, Viewport)                                    \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                              \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                \
    X(PFNGLCREATESHADERPROC, CreateShader)                            \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                            \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                          \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                              \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                    \
    X(PFNGLDELETESHADERPROC, DeleteShader)                            \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                          \
    X(PFNGLATTACHSHADERPROC, AttachShader)                            \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                              \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                            \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                  \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                          \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                  \
    X(PFNGLUNIFORM2IPROC, Uniform2i)                                  \
    X(PFNGLUNIFORM3IPROC, Uniform3i)                                  \
    X(PFNGLUNIFORM1IVPROC, Uniform1iv)                                \
    X(PFNGLGENTEXTURESPROC, GenTextures)                              \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                        \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                              \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                          \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                          \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                          \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                              \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                        \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                              \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                  \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                      \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                      \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)            \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)        \
    X(PFNGLDRAWBUFFERSPROC, DrawBuffers)                              \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                      \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                      \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)

// A plain table of pointers, each null until LoadGlApi fills it. A load that fails leaves it
// partly filled, so EnsureLoaded loads into a local copy and keeps it only when the whole check
// has passed.
struct GlApi {
// X(PFNGLGETERRORPROC, GetError) becomes "PFNGLGETERRORPROC GetError = nullptr;". The semicolon
// belongs to the macro because the list has no separators.
#define DEWARPING_GL_MEMBER(type, name) type name = nullptr;
    DEWARPING_GL_FUNCTIONS(DEWARPING_GL_MEMBER)
#undef DEWARPING_GL_MEMBER
};

// Finds every function; on failure names the first missing one.
bool LoadGlApi(DewarpGlLoader loader, GlApi* api, const char** missing);

}  // namespace dewarping
