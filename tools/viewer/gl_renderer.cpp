// The GL renderer of dewarp-view (gl_renderer.h). The few GL names it uses
// are defined here, so that it builds on SDL's headers alone; the library
// finds its own functions through the same loader.
#include "gl_renderer.h"

#include <SDL.h>

#include <cstring>
#include <vector>

namespace viewer {

namespace {

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLbitfield = unsigned int;

// These go to the driver as they are, so each must keep the value that the GL headers give it.
// None of them is a setting to tune.
constexpr GLenum kTexture2d = 0x0DE1, kUnsignedByte = 0x1401, kRed = 0x1903, kRg = 0x8227,
                 kRgb = 0x1907, kRgba = 0x1908, kR8 = 0x8229, kRg8 = 0x822B, kRgb8 = 0x8051,
                 kRgba8 = 0x8058, kUnpackAlignment = 0x0CF5, kUnpackRowLength = 0x0CF2,
                 kPackAlignment = 0x0D05, kTextureMinFilter = 0x2801, kTextureMagFilter = 0x2800,
                 kNearest = 0x2600, kColorBufferBit = 0x4000, kReadFramebuffer = 0x8CA8,
                 kDrawFramebuffer = 0x8CA9, kFramebuffer = 0x8D40, kColorAttachment0 = 0x8CE0,
                 kVersion = 0x1F02, kRenderer = 0x1F01, kPixelUnpackBuffer = 0x88EC,
                 kPixelPackBuffer = 0x88EB, kArrayBuffer = 0x8892, kStreamDraw = 0x88E0,
                 kFloat = 0x1406, kLines = 0x0001, kVertexShader = 0x8B31,
                 kFragmentShader = 0x8B30, kLinkStatus = 0x8B82;

// The outlines' program; the version line is chosen by the context.
constexpr const char* kLineVertex = R"(
in vec2 position;
in vec3 colour;
uniform vec2 size;
out vec3 shade;
void main() {
    shade = colour;
    gl_Position = vec4((position.x + 0.5) / size.x * 2.0 - 1.0,
                       1.0 - (position.y + 0.5) / size.y * 2.0, 0.0, 1.0);
}
)";
// The name shade must match the vertex shader's output. ES gives floats in a fragment shader no
// default precision, so without the precision line this would not compile there.
constexpr const char* kLineFragment = R"(
precision mediump float;
in vec3 shade;
out vec4 colourOut;
void main() { colourOut = vec4(shade, 1.0); }
)";

}  // namespace

// The table of GL entry points for the context that Start made. A new entry needs a member here
// and a load line in Start: a member without one stays null, and the check for missing functions
// does not notice it.
struct GlRenderer::Functions {
    const unsigned char* (*GetString)(GLenum);
    GLenum (*GetError)();
    void (*GenTextures)(GLsizei, GLuint*);
    void (*DeleteTextures)(GLsizei, const GLuint*);
    void (*BindTexture)(GLenum, GLuint);
    void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                       const void*);
    void (*TexSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                          const void*);
    void (*TexParameteri)(GLenum, GLenum, GLint);
    void (*PixelStorei)(GLenum, GLint);
    void (*BindBuffer)(GLenum, GLuint);
    void (*GenFramebuffers)(GLsizei, GLuint*);
    void (*DeleteFramebuffers)(GLsizei, const GLuint*);
    void (*BindFramebuffer)(GLenum, GLuint);
    void (*FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
    void (*BlitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                            GLenum);
    void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
    void (*ClearColor)(float, float, float, float);
    void (*Clear)(GLbitfield);
    GLuint (*CreateShader)(GLenum);
    void (*ShaderSource)(GLuint, GLsizei, const char* const*, const GLint*);
    void (*CompileShader)(GLuint);
    void (*DeleteShader)(GLuint);
    GLuint (*CreateProgram)();
    void (*AttachShader)(GLuint, GLuint);
    void (*BindAttribLocation)(GLuint, GLuint, const char*);
    void (*LinkProgram)(GLuint);
    void (*GetProgramiv)(GLuint, GLenum, GLint*);
    void (*DeleteProgram)(GLuint);
    void (*UseProgram)(GLuint);
    GLint (*GetUniformLocation)(GLuint, const char*);
    void (*Uniform2f)(GLint, float, float);
    void (*GenVertexArrays)(GLsizei, GLuint*);
    void (*DeleteVertexArrays)(GLsizei, const GLuint*);
    void (*BindVertexArray)(GLuint);
    void (*GenBuffers)(GLsizei, GLuint*);
    void (*DeleteBuffers)(GLsizei, const GLuint*);
    void (*BufferData)(GLenum, long, const void*, GLenum);
    void (*VertexAttribPointer)(GLuint, GLint, GLenum, unsigned char, GLsizei, const void*);
    void (*EnableVertexAttribArray)(GLuint);
    void (*DrawArrays)(GLenum, GLint, GLsizei);
};

// A plain function, so that its address can be handed over as a loader callback. SDL needs a
// current GL context for the lookup on some platforms, so call it after Start has succeeded.
void* SdlGlLoader(const char* name) { return SDL_GL_GetProcAddress(name); }

// Stop makes window_ current again when a context is left, so the SDL window must outlive the
// renderer or Stop must be called before the window goes.
GlRenderer::~GlRenderer() { Stop(); }

// Tries the context kinds in order, fills the function table from the first that SDL can create,
// and reads the version string that later picks the shader dialect. SDL leaves the new context
// current on the calling thread, which the lookups and every later GL call depend on. On false, no
// context or table is left behind.
bool GlRenderer::Start(SDL_Window* window, std::string& error) {
    // ES 3.0 first (what the library's shaders are written for), then 3.3 core.
    const struct {
        int profile, major, minor;
    } kinds[] = {{SDL_GL_CONTEXT_PROFILE_ES, 3, 0}, {SDL_GL_CONTEXT_PROFILE_CORE, 3, 3}};
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    for (const auto& k : kinds) {
        // Each round overwrites all three attributes, so nothing of a failed ES request leaks into
        // the core profile request.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, k.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, k.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, k.minor);
        context_ = SDL_GL_CreateContext(window);
        if (context_) break;
        // Text stays in error when ES fails and the core profile then succeeds, so callers must go
        // by the return value. When both fail, the later attempt's message is the one reported.
        error = SDL_GetError();
    }
    if (!context_) {
        error = "no OpenGL ES 3.0 or OpenGL 3.3 context: " + error;
        return false;
    }
    window_ = window;
    // The braces set every pointer to null.
    gl_ = new Functions{};
    bool all = true;
    // Takes the pointer type from the member itself, so a signature is written once, in Functions.
    // A missing function only clears the flag, and the remaining lookups still run.
    auto load = [&all](auto& f, const char* name) {
        f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(SDL_GL_GetProcAddress(name));
        all = all && f != nullptr;
    };
    load(gl_->GetString, "glGetString");
    load(gl_->GetError, "glGetError");
    load(gl_->GenTextures, "glGenTextures");
    load(gl_->DeleteTextures, "glDeleteTextures");
    load(gl_->BindTexture, "glBindTexture");
    load(gl_->TexImage2D, "glTexImage2D");
    load(gl_->TexSubImage2D, "glTexSubImage2D");
    load(gl_->TexParameteri, "glTexParameteri");
    load(gl_->PixelStorei, "glPixelStorei");
    load(gl_->BindBuffer, "glBindBuffer");
    load(gl_->GenFramebuffers, "glGenFramebuffers");
    load(gl_->DeleteFramebuffers, "glDeleteFramebuffers");
    load(gl_->BindFramebuffer, "glBindFramebuffer");
    load(gl_->FramebufferTexture2D, "glFramebufferTexture2D");
    load(gl_->BlitFramebuffer, "glBlitFramebuffer");
    load(gl_->ReadPixels, "glReadPixels");
    load(gl_->Viewport, "glViewport");
    load(gl_->ClearColor, "glClearColor");
    load(gl_->Clear, "glClear");
    load(gl_->CreateShader, "glCreateShader");
    load(gl_->ShaderSource, "glShaderSource");
    load(gl_->CompileShader, "glCompileShader");
    load(gl_->DeleteShader, "glDeleteShader");
    load(gl_->CreateProgram, "glCreateProgram");
    load(gl_->AttachShader, "glAttachShader");
    load(gl_->BindAttribLocation, "glBindAttribLocation");
    load(gl_->LinkProgram, "glLinkProgram");
    load(gl_->GetProgramiv, "glGetProgramiv");
    load(gl_->DeleteProgram, "glDeleteProgram");
    load(gl_->UseProgram, "glUseProgram");
    load(gl_->GetUniformLocation, "glGetUniformLocation");
    load(gl_->Uniform2f, "glUniform2f");
    load(gl_->GenVertexArrays, "glGenVertexArrays");
    load(gl_->DeleteVertexArrays, "glDeleteVertexArrays");
    load(gl_->BindVertexArray, "glBindVertexArray");
    load(gl_->GenBuffers, "glGenBuffers");
    load(gl_->DeleteBuffers, "glDeleteBuffers");
    load(gl_->BufferData, "glBufferData");
    load(gl_->VertexAttribPointer, "glVertexAttribPointer");
    load(gl_->EnableVertexAttribArray, "glEnableVertexAttribArray");
    load(gl_->DrawArrays, "glDrawArrays");
    if (!all) {
        error = "the GL context lacks a function the viewer uploads with";
        // Deletes the context as well as the table, so later calls find no context and report that
        // instead of calling through a null pointer.
        Stop();
        return false;
    }
    // Presents at the display's pace where it has one.
    SDL_GL_SetSwapInterval(1);
    // GetString may answer null, hence the question marks below.
    const char* version = reinterpret_cast<const char*>(gl_->GetString(kVersion));
    const char* renderer = reinterpret_cast<const char*>(gl_->GetString(kRenderer));
    description_ = std::string(version ? version : "?") + " (" + (renderer ? renderer : "?") + ")";
    // ES contexts start their version string with these nine characters, while desktop ones start
    // with the version number. DrawLines picks its shader version line by this flag.
    es_ = version && std::strncmp(version, "OpenGL ES", 9) == 0;
    return true;
}

// Releases in dependency order: GL objects first, while their context is current and the table
// still exists, then the context, then the table. A second call does nothing harmful, since the
// context and the table are null by then.
void GlRenderer::Stop() {
    if (context_) {
        // Deletions act on whichever context is current, and another may have become current since
        // Start.
        SDL_GL_MakeCurrent(window_, context_);
        // A zero id skips its call here and below, which also keeps the null entries of a partly
        // loaded table from being called.
        for (GLuint& t : textures_)
            if (t) gl_->DeleteTextures(1, &t), t = 0;
        if (pictureTexture_) gl_->DeleteTextures(1, &pictureTexture_);
        if (pictureFramebuffer_) gl_->DeleteFramebuffers(1, &pictureFramebuffer_);
        pictureTexture_ = pictureFramebuffer_ = 0;
        if (lineProgram_) gl_->DeleteProgram(lineProgram_);
        if (lineArray_) gl_->DeleteVertexArrays(1, &lineArray_);
        if (lineBuffer_) gl_->DeleteBuffers(1, &lineBuffer_);
        lineProgram_ = lineArray_ = lineBuffer_ = 0;
        // Uniform location 0 is a valid one, so -1 marks none.
        lineSize_ = -1;
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }
    delete gl_;
    gl_ = nullptr;
    // A later Start has new textures without storage. Sizes remembered from the old context would
    // make Texture skip the allocation and update texels that do not exist.
    std::memset(sizes_, 0, sizeof sizes_);
}

// One plane into texture `index`: (re)allocated when its size or format
// changed, else only its texels replaced.
bool GlRenderer::Texture(int index, int internalFormat, int format, int width, int height,
                         const unsigned char* data, int stride, int bytesPerPixel) {
    // The id and the remembered {internal format, width, height} share the index, one slot for
    // each plane of the frame.
    GLuint& t = textures_[index];
    if (!t) gl_->GenTextures(1, &t);
    gl_->BindTexture(kTexture2d, t);
    int* size = sizes_[index];
    const bool fresh = size[0] != internalFormat || size[1] != width || size[2] != height;
    if (fresh) {
        // GL's default minifying filter expects mipmaps. Only level 0 is ever filled, so without
        // this the texture would be incomplete when sampled.
        gl_->TexParameteri(kTexture2d, kTextureMinFilter, kNearest);
        gl_->TexParameteri(kTexture2d, kTextureMagFilter, kNearest);
        // Null data only reserves storage, and the texels follow below. This holds only while no
        // pixel unpack buffer is bound, which Upload sees to.
        gl_->TexImage2D(kTexture2d, 0, internalFormat, width, height, 0, format, kUnsignedByte,
                        nullptr);
        size[0] = internalFormat;
        size[1] = width;
        size[2] = height;
    }
    // The default alignment of 4 would misread tight rows: five RGB24 pixels take 15 bytes, but GL
    // would step 16.
    gl_->PixelStorei(kUnpackAlignment, 1);
    // GL counts the row length in pixels, not bytes. An RGB24 stride of 12 gives 4 and the plane
    // goes up in one call; a stride of 16 is no multiple of 3, so the rows go up singly.
    if (stride % bytesPerPixel == 0) {
        gl_->PixelStorei(kUnpackRowLength, stride / bytesPerPixel);
        gl_->TexSubImage2D(kTexture2d, 0, 0, 0, width, height, format, kUnsignedByte, data);
    } else {  // rows that are no whole number of pixels apart: one at a time
        gl_->PixelStorei(kUnpackRowLength, 0);
        for (int y = 0; y < height; ++y)
            gl_->TexSubImage2D(kTexture2d, 0, 0, y, width, 1, format, kUnsignedByte,
                               data + static_cast<std::size_t>(y) * stride);
    }
    // Unpack state belongs to the context, not the texture, so a row length left set would skew
    // later uploads by other code.
    gl_->PixelStorei(kUnpackRowLength, 0);
    return true;
}

// Copies the frame's planes into textures and describes them in input_. On failure input_ has
// already been overwritten, so the description of the previous frame is gone.
bool GlRenderer::Upload(const tagFrame& f, std::string& error) {
    if (!context_) {
        error = "no GL context";
        return false;
    }
    // With a buffer bound here, GL would take the plane pointers for offsets into that buffer.
    gl_->BindBuffer(kPixelUnpackBuffer, 0);
    // Chroma planes round up, so that an odd last column or row keeps its sample: a width of 5
    // gives 3, where plain halving would give 2.
    const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
    input_ = tagGlFrame{};
    input_.format = f.format;
    input_.width = f.width;
    input_.height = f.height;
    input_.matrix = f.matrix;
    input_.range = f.range;
    switch (f.format) {
        // Both byte orders go up unswapped as RGBA. Only the format recorded in input_ tells them
        // apart, and the same holds for the RGB24 pair.
        case PIXEL_FORMAT_RGBA:
        case PIXEL_FORMAT_BGRA:
            Texture(0, kRgba8, kRgba, f.width, f.height, f.planes[0], f.strides[0], 4);
            break;
        case PIXEL_FORMAT_RGB24:
        case PIXEL_FORMAT_BGR24:
            Texture(0, kRgb8, kRgb, f.width, f.height, f.planes[0], f.strides[0], 3);
            break;
        case PIXEL_FORMAT_GRAY8:
            Texture(0, kR8, kRed, f.width, f.height, f.planes[0], f.strides[0], 1);
            break;
        case PIXEL_FORMAT_NV12:
            Texture(0, kR8, kRed, f.width, f.height, f.planes[0], f.strides[0], 1);
            Texture(1, kRg8, kRg, cw, ch, f.planes[1], f.strides[1], 2);
            break;
        case PIXEL_FORMAT_I420:
            Texture(0, kR8, kRed, f.width, f.height, f.planes[0], f.strides[0], 1);
            Texture(1, kR8, kRed, cw, ch, f.planes[1], f.strides[1], 1);
            Texture(2, kR8, kRed, cw, ch, f.planes[2], f.strides[2], 1);
            break;
        default:
            error = "a frame format the GL renderer does not upload";
            return false;
    }
    // Copies all three ids whatever the format. A plane this format lacks may still carry a
    // texture from an earlier frame, so go by the format, not by a nonzero id.
    for (int i = 0; i < 3; ++i) input_.textures[i] = textures_[i];
    // GL holds an error until it is read, so one check here covers all the calls above.
    if (const GLenum e = gl_->GetError()) {
        error = "the frame's upload failed (GL error " + std::to_string(e) + ")";
        return false;
    }
    return true;
}

// Draws separate line segments over what the window already shows, without clearing. Each vertex
// is five floats: x and y in window pixels from the top left, then red, green and blue. Two
// vertices make a segment, so ten floats draw one line.
bool GlRenderer::DrawLines(const std::vector<float>& vertices, int width, int height,
                           std::string& error) {
    // Tested before the context, so having nothing to draw counts as success even without one.
    if (vertices.empty()) return true;
    if (!context_) {
        error = "no GL context";
        return false;
    }
    // The program, vertex array and buffer are built on first use and kept until Stop.
    if (!lineProgram_) {
        // GLSL wants the version line ahead of everything else, so it is put in front of the
        // shared shader text.
        const std::string version = es_ ? "#version 300 es\n" : "#version 330 core\n";
        const std::string vertex = version + kLineVertex;
        const std::string fragment = version + kLineFragment;  // precision: no-op on desktop
        const GLuint program = gl_->CreateProgram();
        for (const auto& [kind, text] : {std::pair<GLenum, const std::string*>{kVertexShader, &vertex},
                                         {kFragmentShader, &fragment}}) {
            const GLuint shader = gl_->CreateShader(kind);
            const char* source = text->c_str();
            gl_->ShaderSource(shader, 1, &source, nullptr);
            gl_->CompileShader(shader);
            gl_->AttachShader(program, shader);
            // An attached shader is only marked here; GL frees it together with the program.
            gl_->DeleteShader(shader);
        }
        // Attribute locations take effect at link time, so both must be bound before LinkProgram.
        // They match indices 0 and 1 in the vertex layout below.
        gl_->BindAttribLocation(program, 0, "position");
        gl_->BindAttribLocation(program, 1, "colour");
        gl_->LinkProgram(program);
        // Compile results are not queried: a shader that fails to compile also makes the link
        // fail, and is caught here.
        GLint linked = 0;
        gl_->GetProgramiv(program, kLinkStatus, &linked);
        if (!linked) {
            // lineProgram_ is still 0 at this point, so the next call tries again from the start.
            gl_->DeleteProgram(program);
            error = "the outlines' shaders do not link";
            return false;
        }
        lineProgram_ = program;
        lineSize_ = gl_->GetUniformLocation(program, "size");
        gl_->GenVertexArrays(1, &lineArray_);
        gl_->GenBuffers(1, &lineBuffer_);
        // The vertex array records the layout and the buffer bound when each pointer is set, so
        // both binds must come before the pointers. Later calls then need only bind the array.
        gl_->BindVertexArray(lineArray_);
        gl_->BindBuffer(kArrayBuffer, lineBuffer_);
        gl_->VertexAttribPointer(0, 2, kFloat, 0, 5 * sizeof(float), nullptr);
        gl_->VertexAttribPointer(1, 3, kFloat, 0, 5 * sizeof(float),
                                 reinterpret_cast<const void*>(2 * sizeof(float)));
        gl_->EnableVertexAttribArray(0);
        gl_->EnableVertexAttribArray(1);
    }
    gl_->BindFramebuffer(kFramebuffer, 0);
    gl_->Viewport(0, 0, width, height);
    gl_->UseProgram(lineProgram_);
    // The shader maps pixel centres to clip space with this size: at width 100, x = 0 gives -0.99
    // and x = 99 gives 0.99. It turns y over, so row 0 is at the top.
    gl_->Uniform2f(lineSize_, static_cast<float>(width), static_cast<float>(height));
    gl_->BindVertexArray(lineArray_);
    // The array buffer binding is not part of the vertex array's state, so BufferData needs it
    // bound again.
    gl_->BindBuffer(kArrayBuffer, lineBuffer_);
    gl_->BufferData(kArrayBuffer, static_cast<long>(vertices.size() * sizeof(float)),
                    vertices.data(), kStreamDraw);
    gl_->DrawArrays(kLines, 0, static_cast<GLsizei>(vertices.size() / 5));
    // Unbound so that later GL code cannot change the recorded layout by accident.
    gl_->BindVertexArray(0);
    gl_->UseProgram(0);
    if (const GLenum e = gl_->GetError()) {
        error = "drawing the outlines failed (GL error " + std::to_string(e) + ")";
        return false;
    }
    return true;
}

// Framebuffer 0 is the window's own. GL counts its rows from the bottom while pictures start at
// the top, hence flipY.
tagGlTarget GlRenderer::WindowTarget(int width, int height) const {
    tagGlTarget t{};
    t.format = PIXEL_FORMAT_RGBA;
    t.width = width;
    t.height = height;
    t.framebuffer = 0;
    t.flipY = 1;
    return t;
}

// Shows a four-channel picture without any shader: it goes into a texture, which is attached to a
// framebuffer and blitted to the window pixel for pixel. Nothing is scaled, so the picture should
// have the window's size in pixels.
bool GlRenderer::DrawPicture(const dewarp::Picture& p, std::string& error) {
    if (!context_ || p.channels != 4) {
        error = "no GL context for the picture";
        return false;
    }
    if (!pictureTexture_) gl_->GenTextures(1, &pictureTexture_);
    gl_->BindBuffer(kPixelUnpackBuffer, 0);
    gl_->BindTexture(kTexture2d, pictureTexture_);
    gl_->PixelStorei(kUnpackAlignment, 1);
    gl_->PixelStorei(kUnpackRowLength, 0);
    if (p.width != pictureWidth_ || p.height != pictureHeight_) {
        gl_->TexImage2D(kTexture2d, 0, kRgba8, p.width, p.height, 0, kRgba, kUnsignedByte,
                        p.pixels.data());
        pictureWidth_ = p.width;
        pictureHeight_ = p.height;
    } else {
        gl_->TexSubImage2D(kTexture2d, 0, 0, 0, p.width, p.height, kRgba, kUnsignedByte,
                           p.pixels.data());
    }
    if (!pictureFramebuffer_) gl_->GenFramebuffers(1, &pictureFramebuffer_);
    // The blit reads from one binding and writes to the other, so the texture's framebuffer is
    // bound for reading and the window for drawing.
    gl_->BindFramebuffer(kReadFramebuffer, pictureFramebuffer_);
    gl_->FramebufferTexture2D(kReadFramebuffer, kColorAttachment0, kTexture2d, pictureTexture_, 0);
    gl_->BindFramebuffer(kDrawFramebuffer, 0);
    // Row 0 of the picture at the top of the window.
    gl_->BlitFramebuffer(0, 0, p.width, p.height, 0, p.height, p.width, 0, kColorBufferBit,
                         kNearest);
    // Sets both bindings back to the window, so that later drawing or reading does not meet the
    // picture's framebuffer.
    gl_->BindFramebuffer(kFramebuffer, 0);
    if (const GLenum e = gl_->GetError()) {
        error = "drawing the picture failed (GL error " + std::to_string(e) + ")";
        return false;
    }
    return true;
}

// Copies the window's pixels into a top-down RGBA picture, which is replaced only on success. Call
// it before Present: the read comes from the back buffer, whose contents are undefined after a
// swap.
bool GlRenderer::ReadBack(int width, int height, dewarp::Picture& picture, std::string& error) {
    if (!context_) {
        error = "no GL context";
        return false;
    }
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * 4);
    // With a buffer bound here, ReadPixels would write into it and take the pointer for an offset.
    gl_->BindBuffer(kPixelPackBuffer, 0);
    gl_->BindFramebuffer(kReadFramebuffer, 0);
    gl_->PixelStorei(kPackAlignment, 1);
    gl_->ReadPixels(0, 0, width, height, kRgba, kUnsignedByte, rows.data());
    if (const GLenum e = gl_->GetError()) {
        error = "reading the window back failed (GL error " + std::to_string(e) + ")";
        return false;
    }
    picture = dewarp::Picture(width, height, 4);
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // With a height of 3, picture row 0 comes from GL row 2 and row 2 from GL row 0.
    for (int y = 0; y < height; ++y)  // GL's row 0 is the bottom one
        std::memcpy(picture.At(0, y), rows.data() + (height - 1 - y) * row, row);
    return true;
}

// Swaps the buffers and may wait for the display, as Start asks for a swap interval of 1. Without
// a context it does nothing.
void GlRenderer::Present() {
    if (context_) SDL_GL_SwapWindow(window_);
}

}  // namespace viewer
