// A headless EGL context for the GL tests and tools: EGL's surfaceless
// platform (Mesa), no window, no config; the caller renders into its own
// framebuffer objects. Not part of the library, which never makes a context.
#pragma once

#include <string>

namespace dewarping_test {

enum class GlFlavour { kGles3, kGl45Core };

class EglContext {
public:
    // Makes the context and makes it current on this thread; ok() tells
    // whether that worked, why() why not (no EGL display, no such API...).
    explicit EglContext(GlFlavour flavour);
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    bool ok() const { return context_ != nullptr; }
    const std::string& why() const { return why_; }
    bool MakeCurrent();
    static void ReleaseCurrent();  // no context current on this thread
    // eglGetProcAddress, as a DewarpGlLoader.
    static void* Loader(const char* name);

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::string why_;
};

}  // namespace dewarping_test
