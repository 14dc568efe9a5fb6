/*
 * Gives the GL tests their host side: random frames in memory, the same frames as textures, empty
 * target textures, and a comparison of a drawn target with a CPU frame. LoadHostGl has to fill the
 * function table first, and the calls that take it need the context of their textures to be
 * current. A plane travels as raw bytes from MakeHostFrame through UploadFrame into a texture, and
 * a drawn target comes back through ReadPlane into CompareTarget. The number of bytes a pixel
 * picks the texture format at both ends, so no channel is reordered on the way.
 */
#include "gl/gl_test_support.h"

#include <random>

#include "support/egl_context.h"

namespace dewarping_test {

// Goes on after a missing function, so the table is filled as far as possible and false means that
// at least one entry is null.
bool LoadHostGl(HostGl* gl) {
    bool ok = true;
    auto get = [&](auto& fn, const char* name) {
        // fn binds to the field itself, so decltype gives that field's own pointer type and one
        // lambda serves them all.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(EglContext::Loader(name));
        ok = ok && fn != nullptr;
    };
    get(gl->GenTextures, "glGenTextures");
    get(gl->DeleteTextures, "glDeleteTextures");
    get(gl->BindTexture, "glBindTexture");
    get(gl->ActiveTexture, "glActiveTexture");
    get(gl->TexImage2D, "glTexImage2D");
    get(gl->TexSubImage2D, "glTexSubImage2D");
    get(gl->TexParameteri, "glTexParameteri");
    get(gl->PixelStorei, "glPixelStorei");
    get(gl->GenFramebuffers, "glGenFramebuffers");
    get(gl->DeleteFramebuffers, "glDeleteFramebuffers");
    get(gl->BindFramebuffer, "glBindFramebuffer");
    get(gl->FramebufferTexture2D, "glFramebufferTexture2D");
    get(gl->ReadPixels, "glReadPixels");
    get(gl->GetError, "glGetError");
    get(gl->Finish, "glFinish");
    get(gl->GetString, "glGetString");
    return ok;
}

int PlaneCountOf(ePixelFormat f) {
    return f == PIXEL_FORMAT_NV12 ? 2 : f == PIXEL_FORMAT_I420 ? 3 : 1;
}

// For the chroma plane of NV12 a pixel is one pair of interleaved samples, so it counts 2 bytes
// and becomes a two-channel texture. GRAY8 and the I420 planes fall to the default of 1.
int BytesPerPixelOf(ePixelFormat f, int plane) {
    switch (f) {
        case PIXEL_FORMAT_RGB24:
        case PIXEL_FORMAT_BGR24: return 3;
        case PIXEL_FORMAT_RGBA:
        case PIXEL_FORMAT_BGRA: return 4;
        case PIXEL_FORMAT_NV12: return plane == 0 ? 1 : 2;
        default: return 1;
    }
}

const char* FormatName(ePixelFormat f) {
    switch (f) {
        case PIXEL_FORMAT_RGB24: return "RGB24";
        case PIXEL_FORMAT_BGR24: return "BGR24";
        case PIXEL_FORMAT_RGBA: return "RGBA";
        case PIXEL_FORMAT_BGRA: return "BGRA";
        case PIXEL_FORMAT_GRAY8: return "GRAY8";
        case PIXEL_FORMAT_NV12: return "NV12";
        case PIXEL_FORMAT_I420: return "I420";
    }
    return "?";
}

// The record points into this frame's planes and copies nothing, so it is good only while the
// frame lives and its planes are not resized. Planes the format lacks stay null.
tagFrame HostFrame::Record() {
    tagFrame r{};
    r.width = width;
    r.height = height;
    r.format = format;
    for (int k = 0; k < PlaneCountOf(format); ++k) {
        r.planes[k] = planes[k].data();
        r.strides[k] = strides[k];
    }
    r.matrix = matrix;
    r.range = range;
    return r;
}

// pad is in bytes and is added to the rows of each plane. The same arguments give the same bytes
// on every platform, as the sequence of mt19937 is fixed by the standard.
HostFrame MakeHostFrame(ePixelFormat f, int width, int height, int pad, std::uint32_t seed) {
    HostFrame h;
    h.format = f;
    h.width = width;
    h.height = height;
    std::mt19937 rng(seed);
    for (int k = 0; k < PlaneCountOf(f); ++k) {
        h.strides[k] = h.PlaneWidth(k) * BytesPerPixelOf(f, k) + pad;
        h.planes[k].resize(static_cast<std::size_t>(h.strides[k]) * h.PlaneHeight(k));
        // The padding is filled with noise too, so code that takes it for pixels yields wrong
        // bytes instead of harmless zeros.
        for (auto& b : h.planes[k]) b = static_cast<std::uint8_t>(rng() >> 24);
    }
    return h;
}

namespace {

// Chosen by size alone: BGR24 uses GL_RGB and BGRA uses GL_RGBA, so the red channel holds the blue
// byte and the memory order is kept.
void Formats(int bpp, GLenum* internal, GLenum* format) {
    switch (bpp) {
        case 1: *internal = GL_R8, *format = GL_RED; break;
        case 2: *internal = GL_RG8, *format = GL_RG; break;
        case 3: *internal = GL_RGB8, *format = GL_RGB; break;
        default: *internal = GL_RGBA8, *format = GL_RGBA; break;
    }
}

// Reserves storage without data and leaves the texture bound, which the TexSubImage2D calls in
// UploadFrame rely on.
GLuint NewTexture(const HostGl& gl, int bpp, int w, int h) {
    GLenum internal, format;
    Formats(bpp, &internal, &format);
    GLuint t = 0;
    gl.GenTextures(1, &t);
    gl.BindTexture(GL_TEXTURE_2D, t);
    gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format,
                  GL_UNSIGNED_BYTE, nullptr);
    return t;
}

}  // namespace

GlTextures UploadFrame(const HostGl& gl, const HostFrame& f) {
    GlTextures t;
    t.count = PlaneCountOf(f.format);
    gl.ActiveTexture(GL_TEXTURE0);
    // With the default alignment of 4, GL would take rows of 653 bytes to be 656 bytes apart and
    // skew the picture.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int k = 0; k < t.count; ++k) {
        const int bpp = BytesPerPixelOf(f.format, k), w = f.PlaneWidth(k), h = f.PlaneHeight(k);
        t.names[k] = NewTexture(gl, bpp, w, h);
        GLenum internal, format;
        Formats(bpp, &internal, &format);
        const std::uint8_t* p = f.planes[k].data();
        // GL takes the row length in whole pixels. An RGBA stride of 2584 is 646 pixels, but 2591
        // is no multiple of 4 and has to go row by row.
        if (f.strides[k] % bpp == 0) {
            // The stride as a row length in pixels.
            gl.PixelStorei(GL_UNPACK_ROW_LENGTH, f.strides[k] / bpp);
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, p);
            // Back to the default, or later uploads in this context would step through their data
            // with this stride.
            gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        } else {
            for (int r = 0; r < h; ++r) {
                gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, r, w, 1, format, GL_UNSIGNED_BYTE,
                                 p + static_cast<std::size_t>(r) * f.strides[k]);
            }
        }
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return t;
}

GlTextures MakeTargetTextures(const HostGl& gl, ePixelFormat f, int width, int height) {
    GlTextures t;
    t.count = PlaneCountOf(f);
    gl.ActiveTexture(GL_TEXTURE0);
    for (int k = 0; k < t.count; ++k) {
        // Halves round down, so an odd size would lose its last chroma column or row; callers pass
        // even sizes for YUV.
        const int w = k == 0 ? width : width / 2, h = k == 0 ? height : height / 2;
        const int bpp = f == PIXEL_FORMAT_RGBA || f == PIXEL_FORMAT_BGRA ? 4 : BytesPerPixelOf(f, k);
        t.names[k] = NewTexture(gl, bpp, w, h);
    }
    return t;
}

void DeleteTextures(const HostGl& gl, GlTextures& t) {
    gl.DeleteTextures(t.count, t.names);
    // Forgets the names, so a second call cannot delete textures that have since been given the
    // same numbers.
    t = GlTextures{};
}

tagGlFrame GlFrameOf(const HostFrame& f, const GlTextures& t) {
    tagGlFrame g{};
    g.format = f.format;
    g.width = f.width;
    g.height = f.height;
    g.matrix = f.matrix;
    g.range = f.range;
    for (int k = 0; k < 3; ++k) g.textures[k] = t.names[k];
    return g;
}

// Matrix, range, framebuffer, position and flip stay zero; a caller that needs others sets them on
// the result.
tagGlTarget GlTargetOf(ePixelFormat f, int width, int height, const GlTextures& t) {
    tagGlTarget g{};
    g.format = f;
    g.width = width;
    g.height = height;
    for (int k = 0; k < 3; ++k) g.textures[k] = t.names[k];
    return g;
}

// Returns the plane without padding, w * bpp bytes a row, starting with texture row 0 and not
// flipped.
std::vector<std::uint8_t> ReadPlane(const HostGl& gl, const GlTextures& t, ePixelFormat f,
                                    int width, int height, int k) {
    const int w = k == 0 ? width : width / 2, h = k == 0 ? height : height / 2;
    const int bpp = BytesPerPixelOf(f, k);
    GLuint fbo = 0;
    gl.GenFramebuffers(1, &fbo);
    // Uses the read binding alone, so a framebuffer bound for drawing stays bound; the read
    // binding is left at 0.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.names[k], 0);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // RGBA / UNSIGNED_BYTE reads every colour-renderable unorm format.
    gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &fbo);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * bpp);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        // Channels the texture lacks are read back as 0, or 255 for alpha. A two-channel pixel
        // (90, 160) arrives as 90, 160, 0, 255, and the first bpp bytes are kept.
        for (int c = 0; c < bpp; ++c) out[i * bpp + c] = rgba[i * 4 + c];
    }
    return out;
}

// Size and format come from cpu, so the textures must have been made to match. An empty string
// means equal; otherwise the text gives the count and the first place.
std::string CompareTarget(const HostGl& gl, const GlTextures& t, const HostFrame& cpu) {
    std::string first;
    std::size_t differ = 0;
    for (int k = 0; k < PlaneCountOf(cpu.format); ++k) {
        const std::vector<std::uint8_t> g = ReadPlane(gl, t, cpu.format, cpu.width, cpu.height, k);
        const int w = cpu.PlaneWidth(k), h = cpu.PlaneHeight(k), bpp = BytesPerPixelOf(cpu.format, k);
        for (int r = 0; r < h; ++r) {
            // The two sides step differently: the CPU rows by their stride, the GL rows packed.
            // The inner loop stops at w * bpp, so padding is not compared.
            const std::uint8_t* c = cpu.planes[k].data() + static_cast<std::size_t>(r) * cpu.strides[k];
            const std::uint8_t* q = g.data() + static_cast<std::size_t>(r) * w * bpp;
            for (int i = 0; i < w * bpp; ++i) {
                if (c[i] == q[i]) continue;
                // Counts each differing byte but builds the text for the first alone, so a wholly
                // wrong picture does not flood the log.
                if (differ++ == 0) {
                    first = "plane " + std::to_string(k) + " row " + std::to_string(r) + " byte " +
                            std::to_string(i) + ": CPU " + std::to_string(c[i]) + ", GL " +
                            std::to_string(q[i]);
                }
            }
        }
    }
    return differ == 0 ? std::string() : std::to_string(differ) + " bytes differ, first at " + first;
}

}  // namespace dewarping_test
