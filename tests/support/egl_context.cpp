/*
 * Builds an EGL context that needs neither a window nor a config, and ties its lifetime to an
 * object. The constructor runs display, initialisation, API binding, context creation and
 * make-current in that order, and the first step to fail leaves its reason in why_ and returns.
 * context_ is set only after the last step, so a non-null value means the whole chain worked.
 */
#include "support/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace dewarping_test {
namespace {

// EGL error codes are listed in hexadecimal, so 12289 prints as 0x3001; %X takes an unsigned
// value, hence the cast.
std::string Hex(EGLint v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", static_cast<unsigned>(v));
    return b;
}

EGLDisplay SurfacelessDisplay() {
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // The entry point belongs to an extension, so it is looked up at run time and may be null.
    if (getPlatformDisplay != nullptr) {
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY) return d;
    }
    return EGL_NO_DISPLAY;
}

}  // namespace

EglContext::EglContext(GlFlavour flavour) {
    EGLDisplay d = SurfacelessDisplay();
    if (d == EGL_NO_DISPLAY) {
        why_ = "no EGL display (EGL_MESA_platform_surfaceless)";
        return;
    }
    EGLint major = 0, minor = 0;
    if (eglInitialize(d, &major, &minor) != EGL_TRUE) {
        why_ = "eglInitialize failed: " + Hex(eglGetError());
        return;
    }
    display_ = d;
    const bool es = flavour == GlFlavour::kGles3;
    // The bound API is per-thread state that decides which kind of context eglCreateContext makes,
    // so this must come first.
    if (eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API) != EGL_TRUE) {
        why_ = std::string("eglBindAPI(") + (es ? "GLES" : "GL") + ") failed";
        return;
    }
    const EGLint esAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                   EGL_NONE};
    const EGLint glAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                   4,
                                   EGL_CONTEXT_MINOR_VERSION,
                                   5,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                   EGL_NONE};
    EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                    es ? esAttributes : glAttributes);
    if (c == EGL_NO_CONTEXT) {
        why_ = std::string("eglCreateContext(") + (es ? "GLES 3.0" : "GL 4.5 core") +
               ") failed: " + Hex(eglGetError());
        return;
    }
    if (eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c) != EGL_TRUE) {
        why_ = "eglMakeCurrent failed: " + Hex(eglGetError());
        // context_ is still null here, so the destructor would not free this context.
        eglDestroyContext(d, c);
        return;
    }
    context_ = c;
}

EglContext::~EglContext() {
    if (display_ == nullptr) return;
    if (context_ != nullptr) {
        // EGL defers destroying a context that is still current, so it is released first; another
        // context current on this thread stays untouched.
        if (eglGetCurrentContext() == context_) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display_, context_);
    }
    // The display is left initialised: Mesa shares it between contexts, and
    // terminating it would pull it from under another context of the process.
}

bool EglContext::MakeCurrent() {
    return context_ != nullptr &&
           eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void EglContext::ReleaseCurrent() {
    // Being static, this asks EGL for the display, and does nothing when no context is current.
    EGLDisplay d = eglGetCurrentDisplay();
    if (d != EGL_NO_DISPLAY) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void* EglContext::Loader(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

}  // namespace dewarping_test
