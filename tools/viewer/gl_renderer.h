// dewarp-view's GL renderer: the decoded frame uploaded once per frame into
// textures of its own format (RGBA, RGB, grey, NV12's Y and UV, I420's three
// planes), then drawn by the library's RenderGl() straight into the window's
// framebuffer. The dewarped picture stays on the GPU; only a screenshot or
// --snapshot reads the window back. The context is the window's (SDL's
// OpenGL ES 3 or OpenGL 3.3 core); every GL function comes from SDL's
// loader, so the viewer links no GL library.
#ifndef DEWARP_VIEW_GL_RENDERER_H
#define DEWARP_VIEW_GL_RENDERER_H

#include <string>
#include <vector>

#include "dewarping.h"
#include "picture.h"

struct SDL_Window;

namespace viewer {

class GlRenderer {
public:
    GlRenderer() = default;
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Makes an OpenGL ES 3.0 context on `window` (created with
    // SDL_WINDOW_OPENGL), else OpenGL 3.3 core, and loads what the uploads
    // need. False with the reason in error; the window is then left as it was.
    bool Start(SDL_Window* window, std::string& error);
    // What the context is, e.g. "OpenGL ES 3.2 Mesa 22.3.6 (llvmpipe ...)".
    const std::string& description() const { return description_; }

    // The frame into the input textures (once per new frame).
    bool Upload(const tagFrame& frame, std::string& error);
    // The last upload as the library reads it.
    const tagGlFrame& input() const { return input_; }
    // The window's framebuffer, w x h, row 0 at the top.
    tagGlTarget WindowTarget(int width, int height) const;

    // Lines over what is drawn, in window pixels of a w x h picture: each
    // vertex x, y, r, g, b (0 to 1), two vertices a line (the overview's
    // outlines; one pixel wide, GL's lines).
    bool DrawLines(const std::vector<float>& vertices, int width, int height, std::string& error);

    // A picture drawn on the CPU (calibration mode) into the window, as it is.
    bool DrawPicture(const dewarp::Picture& picture, std::string& error);
    // The window's w x h picture as it is now (before Present()).
    bool ReadBack(int width, int height, dewarp::Picture& picture, std::string& error);
    void Present();

    // Deletes the textures (the context current) and the context; the
    // library's own objects go first through its ReleaseGl().
    void Stop();

private:
    struct Functions;
    bool Texture(int index, int internalFormat, int format, int width, int height,
                 const unsigned char* data, int stride, int bytesPerPixel);

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    Functions* gl_ = nullptr;
    std::string description_;
    unsigned int textures_[3] = {0, 0, 0};
    int sizes_[3][3] = {};  // each texture's internal format, width, height
    bool es_ = false;  // an OpenGL ES context (else desktop core)
    unsigned int lineProgram_ = 0, lineArray_ = 0, lineBuffer_ = 0;
    int lineSize_ = -1;  // the program's "size" uniform
    unsigned int pictureTexture_ = 0, pictureFramebuffer_ = 0;
    int pictureWidth_ = 0, pictureHeight_ = 0;
    tagGlFrame input_{};
};

// SDL's GL function finder, as the library's loader.
void* SdlGlLoader(const char* name);

}  // namespace viewer

#endif
