// The GL executor (gl_executor.h).
#include "gl/gl_executor.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/plan.h"
#include "gl/gl_api.h"
#include "gl/gl_shaders.h"

namespace dewarping {

// Stops at the first name the loader cannot give, with *missing pointing at a string literal that
// stays valid. The loader itself is called unchecked, so the caller must rule out null first, as
// EnsureLoaded does.
bool LoadGlApi(DewarpGlLoader loader, GlApi* api, const char** missing) {
// The "return false" inside the macro leaves LoadGlApi itself, so entries after a missing one are
// not looked up.
#define DEWARPING_GL_LOAD(type, name)                                  \
    api->name = reinterpret_cast<type>(loader("gl" #name));            \
    if (api->name == nullptr) {                                        \
        *missing = "gl" #name;                                         \
        return false;                                                  \
    }
    DEWARPING_GL_FUNCTIONS(DEWARPING_GL_LOAD)
#undef DEWARPING_GL_LOAD
    return true;
}

namespace {

// Desktop GL only; the GLES 3 header does not name it.
constexpr GLenum kFramebufferSrgb = 0x8DB9;

// Texture units: the input planes, then the table in either form.
constexpr int kUnitTable = 3;
// The words form has its own unit because signed and unsigned integer textures need different
// sampler types, and GL rejects a draw in which two sampler types share one unit.
constexpr int kUnitWords = 4;
// Counts the three plane units, 0 to 2, and the two table units; GlRender binds every one of them
// before drawing.
constexpr int kUnitCount = 5;

// Indexes both GlProgram::loc and kUniformNames, so an entry added here needs its name at the same
// position there.
enum Uniform {
    kPlane0, kPlane1, kPlane2, kTable, kWords, kPacked, kInSize, kChromaSize, kOutSize,
    kRegionEnd, kRegionSource, kRegionRule, kTurn, kHalfRows, kStep, kBlack, kInRed, kOutRed,
    kKeepAlpha, kOrigin, kFlipHeight, kCoeffs, kUniformCount
};
// In the order of enum Uniform. A name too few would leave a null pointer for
// glGetUniformLocation.
const char* const kUniformNames[kUniformCount] = {
    "uPlane0", "uPlane1", "uPlane2", "uTable", "uWords", "uPacked", "uInSize", "uChromaSize",
    "uOutSize", "uRegionEnd", "uRegionSource", "uRegionRule", "uTurn", "uHalfRows", "uStep",
    "uBlack", "uInRed", "uOutRed", "uKeepAlpha", "uOrigin", "uFlipHeight", "uC"};

// One cached shader program. An id of 0 with failed unset means it has not been built yet; failed
// stops EnsureProgram from compiling the same broken shaders again on every frame.
struct GlProgram {
    GLuint id = 0;
    bool failed = false;
    GLint loc[kUniformCount] = {};
};

// How the one table texture is laid out now: kSplit holds x and y as two signed 32-bit channels,
// kWords holds one packed unsigned 32-bit word per entry.
enum class TableKind { kNone, kSplit, kWords };

}  // namespace

// What the executor keeps between frames for one engine. The GL names in it belong to the context
// that was current when they were made, so they must be dropped through GlRelease before another
// context is used.
struct GlExecutor {
    DewarpGlLoader loader = nullptr;
    bool loaded = false;
    GlApi gl;
    bool es = true;
    GLint maxTextureSize = 0;
    std::string detail;
    // Built on first use for each pair of input kind and output pass.
    GlProgram programs[kGlInputCount][kGlPassCount];
    GLuint vao = 0;
    GLuint sampler = 0;
    // Slot 0 is for the packed, grey or luma pass and slot 1 for chroma, so a two-pass target does
    // not swap the attachments of one framebuffer in every frame.
    GLuint fbo[2] = {0, 0};
    // The texture names last accepted for each slot, with 0 for none. BindTextures compares
    // against them to decide whether the framebuffer has to be checked again.
    GLuint attached[2][2] = {{0, 0}, {0, 0}};
    GLuint table = 0;
    TableKind kind = TableKind::kNone;
    int tableWidth = 0;
    int tableHeight = 0;
    // Scratch space in which the split form interleaves x and y before an upload.
    std::vector<std::int32_t> staging;
    GlStats stats;
};

// Frees host memory only: GlExecutor has no destructor that deletes GL objects. Those need
// GlRelease beforehand, while their context is current.
void DestroyGlExecutor(GlExecutor* gl) noexcept { delete gl; }

namespace {

// Every failure with a message goes through here. The text is stored in the executor first, so its
// characters outlive this call. Taking text by value also lets EnsureProgram pass x.detail itself,
// which is copied before the move.
DewarpResult Fail(DewarpEngine& e, GlExecutor& x, DewarpResult code, std::string text) {
    x.detail = std::move(text);
    e.detail = x.detail.c_str();
    return code;
}

std::string Hex(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Forgets every GL object (after deleting them when the context is there).
void DropObjects(GlExecutor& x, bool deleteThem) {
    const GlApi& gl = x.gl;
    // Without loaded functions there is nothing to call, so the names are only forgotten.
    const bool del = deleteThem && x.loaded;
    for (auto& row : x.programs) {
        for (GlProgram& p : row) {
            if (del && p.id != 0) gl.DeleteProgram(p.id);
            // Also clears the failed flag, so a new context gets a fresh try at compiling.
            p = GlProgram{};
        }
    }
    if (del) {
        if (x.vao != 0) gl.DeleteVertexArrays(1, &x.vao);
        if (x.sampler != 0) gl.DeleteSamplers(1, &x.sampler);
        for (GLuint& f : x.fbo) {
            if (f != 0) gl.DeleteFramebuffers(1, &f);
        }
        if (x.table != 0) gl.DeleteTextures(1, &x.table);
    }
    x.vao = x.sampler = x.table = 0;
    x.fbo[0] = x.fbo[1] = 0;
    // Zeroed names make the next BindTextures see a change and check its new framebuffer in full.
    std::memset(x.attached, 0, sizeof x.attached);
    x.kind = TableKind::kNone;
    x.tableWidth = x.tableHeight = 0;
    // Assigning an empty vector gives the memory back, which clear() would not do.
    x.staging = std::vector<std::int32_t>();
}

// Loads the functions and checks the context, once per context.
DewarpResult EnsureLoaded(DewarpEngine& e, GlExecutor& x) {
    // A loaded executor trusts its pointers until GlSetLoader changes the loader or GlRelease
    // resets the flag.
    if (x.loaded) return RESULT_SUCCESS;
    if (x.loader == nullptr) {
        return Fail(e, x, RESULT_GL_UNAVAILABLE, "no GL loader: call SetGlLoader() first");
    }
    // Filled locally, so a failed load or a context that is too old leaves x.gl as it was.
    GlApi api;
    const char* missing = "";
    if (!LoadGlApi(x.loader, &api, &missing)) {
        return Fail(e, x, RESULT_GL_UNAVAILABLE,
                    std::string("the GL loader has no ") + missing);
    }
    const char* version = reinterpret_cast<const char*>(api.GetString(GL_VERSION));
    // glGetString returns null when no context is current, which makes it a cheap test before any
    // other call.
    if (version == nullptr) {
        return Fail(e, x, RESULT_GL_UNAVAILABLE, "no GL context is current on this thread");
    }
    // ES version strings start with the nine characters "OpenGL ES", which are skipped below;
    // desktop strings start with the number itself.
    const bool es = std::strncmp(version, "OpenGL ES", 9) == 0;
    int major = 0, minor = 0;
    // For "OpenGL ES 3.2" the rest is " 3.2": the skipped set takes the space, then 3 and 2 are
    // read. Desktop "4.6.0" starts with a digit, so the set matches nothing, major stays 0 and the
    // second scan reads 4 and 6.
    std::sscanf(es ? version + 9 : version, "%*[^0-9]%d.%d", &major, &minor);
    if (major == 0) std::sscanf(es ? version + 9 : version, "%d.%d", &major, &minor);
    // Any ES 3.x passes, while desktop GL needs its minor number too: 3.2 is refused and 3.3
    // accepted.
    const bool enough = es ? major >= 3 : (major > 3 || (major == 3 && minor >= 3));
    if (!enough) {
        return Fail(e, x, RESULT_GL_UNAVAILABLE,
                    std::string("the context is \"") + version +
                        "\": RenderGl needs OpenGL ES 3.0 or OpenGL 3.3 core");
    }
    x.gl = api;
    x.es = es;
    // Read once per load; UploadTable holds both table sides against it.
    x.gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &x.maxTextureSize);
    x.loaded = true;
    return RESULT_SUCCESS;
}

// Returns 0 on failure with the reason in *log, after deleting the shader, so the caller has
// nothing to clean up for that stage.
GLuint CompileShader(const GlApi& gl, GLenum type, const std::string& text, std::string* log) {
    const GLuint s = gl.CreateShader(type);
    if (s == 0) {
        *log = "glCreateShader failed";
        return 0;
    }
    const char* src = text.c_str();
    gl.ShaderSource(s, 1, &src, nullptr);
    gl.CompileShader(s);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char buf[2048] = {0};
        GLsizei n = 0;
        // One byte less than the buffer is offered, so the text always ends in a zero; a longer
        // log is cut.
        gl.GetShaderInfoLog(s, sizeof buf - 1, &n, buf);
        *log = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
               " shader did not compile: " + buf;
        gl.DeleteShader(s);
        return 0;
    }
    return s;
}

// Returns the cached program for this input and pass, building it the first time. A build leaves
// the new program in use and raises programsBuilt, which GlRender compares to learn that something
// was made.
DewarpResult EnsureProgram(DewarpEngine& e, GlExecutor& x, GlInput input, GlPass pass,
                           const GlProgram** out) {
    GlProgram& p = x.programs[static_cast<int>(input)][static_cast<int>(pass)];
    *out = &p;
    if (p.id != 0) return RESULT_SUCCESS;
    if (p.failed) return Fail(e, x, RESULT_GL_UNAVAILABLE, x.detail);
    const GlApi& gl = x.gl;
    std::string log;
    const GLuint vs = CompileShader(gl, GL_VERTEX_SHADER, GlVertexShader(x.es), &log);
    // When the vertex shader fails, the fragment shader is not compiled, so the log still holds
    // the vertex error.
    const GLuint fs =
        vs == 0 ? 0 : CompileShader(gl, GL_FRAGMENT_SHADER, GlFragmentShader(x.es, input, pass), &log);
    if (fs == 0) {
        if (vs != 0) gl.DeleteShader(vs);
        p.failed = true;
        return Fail(e, x, RESULT_GL_UNAVAILABLE, log);
    }
    const GLuint id = gl.CreateProgram();
    gl.AttachShader(id, vs);
    gl.AttachShader(id, fs);
    gl.LinkProgram(id);
    // GL only marks an attached shader for deletion, so both live on until the program is deleted,
    // and no later code has to track them.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = GL_FALSE;
    gl.GetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char buf[2048] = {0};
        GLsizei n = 0;
        gl.GetProgramInfoLog(id, sizeof buf - 1, &n, buf);
        gl.DeleteProgram(id);
        p.failed = true;
        return Fail(e, x, RESULT_GL_UNAVAILABLE, std::string("the shaders did not link: ") + buf);
    }
    p.id = id;
    // A uniform this variant does not use gets location -1, which the glUniform calls ignore.
    // SetUniforms can therefore set the full list for every program.
    for (int k = 0; k < kUniformCount; ++k) p.loc[k] = gl.GetUniformLocation(id, kUniformNames[k]);
    // glUniform writes to the program in use. The sampler units are stored in the program and do
    // not change, so they are set here once and not per draw.
    gl.UseProgram(id);
    gl.Uniform1i(p.loc[kPlane0], 0);
    gl.Uniform1i(p.loc[kPlane1], 1);
    gl.Uniform1i(p.loc[kPlane2], 2);
    gl.Uniform1i(p.loc[kTable], kUnitTable);
    gl.Uniform1i(p.loc[kWords], kUnitWords);
    ++x.stats.programsBuilt;
    return RESULT_SUCCESS;
}

// The shaders' numbers of the plan's rules and sources; -1 for one they
// do not implement.
int RuleNumber(SampleRule r) {
    switch (r) {
        case SampleRule::kNearestMarked: return kGlRuleNearestMarked;
        case SampleRule::kNearestRaw: return kGlRuleNearestRaw;
        case SampleRule::kBilinearClamped: return kGlRuleBilinearClamped;
        case SampleRule::kBilinearInset: return kGlRuleBilinearInset;
        case SampleRule::kBilinearEdge: return kGlRuleBilinearEdge;
        default: return -1;
    }
}

// A source without a shader number gives -1, which GlRender turns into RESULT_GL_UNSUPPORTED
// before anything is drawn.
int SourceNumber(EntrySource s) {
    switch (s) {
        case EntrySource::kTable: return kGlSourceTable;
        case EntrySource::kTurnedStrip: return kGlSourceTurnedStrip;
        case EntrySource::kScale: return kGlSourceScale;
        case EntrySource::kIdentity: return kGlSourceIdentity;
        default: return -1;
    }
}

// Turned strips read the table as well. Plans made only of scaled or identity regions skip the
// upload, and the recorded changes then wait for the next plan that needs them.
bool ReadsTable(const RenderPlan& p) {
    for (int k = 0; k < p.regionCount; ++k) {
        const EntrySource s = p.regions[k].source;
        if (s == EntrySource::kTable || s == EntrySource::kTurnedStrip) return true;
    }
    return false;
}

// Uploads what changed of the table in the form the draws read.
DewarpResult UploadTable(DewarpEngine& e, GlExecutor& x, TableKind kind) {
    const GlApi& gl = x.gl;
    const RemapTable& t = e.remap;
    const int w = t.width, h = t.height;
    const std::size_t entries = static_cast<std::size_t>(w) * h;
    // The tables are tested before any GL call, so these early returns have no host state to put
    // back.
    if (w <= 0 || h <= 0 || t.xTable.size() < entries || t.yTable.size() < entries ||
        (kind == TableKind::kWords && t.packed.words.size() < entries)) {
        return Fail(e, x, RESULT_INVALID_IMAGE_RANGE, "the table does not cover the output");
    }
    if (w > x.maxTextureSize || h > x.maxTextureSize) {
        return Fail(e, x, RESULT_GL_UNSUPPORTED,
                    "the output is larger than GL_MAX_TEXTURE_SIZE (" +
                        std::to_string(x.maxTextureSize) + ")");
    }
    // New storage is needed when there is no texture yet, the size differs or the form changes.
    // The one texture holds one form at a time, so going from split to words uploads everything
    // again.
    const bool fresh = x.table == 0 || kind != x.kind || w != x.tableWidth || h != x.tableHeight;
    const TableChanges& c = e.tableChanges;
    int x0 = 0, y0 = 0, x1 = w, y1 = h;
    // The changed rectangle is half open and clipped to the table: with w = 1920, columns -4 to
    // 2000 become 0 to 1920. If nothing is left, the texture is already up to date and no upload
    // is counted.
    if (!fresh && !c.all) {
        x0 = c.x0 < 0 ? 0 : c.x0;
        y0 = c.y0 < 0 ? 0 : c.y0;
        x1 = c.x1 > w ? w : c.x1;
        y1 = c.y1 > h ? h : c.y1;
        if (x1 <= x0 || y1 <= y0) {
            e.tableChanges.Clear();
            return RESULT_SUCCESS;
        }
    }
    const int rw = x1 - x0, rh = y1 - y0;

    // The host's unpack state is put back afterwards.
    GLint alignment = 4, rowLength = 0, skipPixels = 0, skipRows = 0, buffer = 0;
    gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl.GetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    gl.GetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
    gl.GetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
    gl.GetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer);
    // With an unpack buffer bound, GL would take the data pointer as an offset into that buffer.
    if (buffer != 0) gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Texels are 4 or 8 bytes wide, so an alignment of 4 never adds padding between rows.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The upload uses this unit for either form; GlRender later binds the texture to the unit its
    // form is read from.
    gl.ActiveTexture(GL_TEXTURE0 + kUnitTable);
    if (x.table == 0) gl.GenTextures(1, &x.table);
    gl.BindTexture(GL_TEXTURE_2D, x.table);

    const void* data = nullptr;
    std::size_t bytes = 0;
    if (kind == TableKind::kSplit) {
        // Only the changed rectangle is interleaved, tightly packed: 200 x 100 entries take 40000
        // integers, or 160000 bytes.
        x.staging.resize(static_cast<std::size_t>(rw) * rh * 2);
        std::int32_t* d = x.staging.data();
        for (int r = y0; r < y1; ++r) {
            const std::size_t i = static_cast<std::size_t>(r) * w;
            for (int col = x0; col < x1; ++col) {
                *d++ = t.xTable[i + col];
                *d++ = t.yTable[i + col];
            }
        }
        data = x.staging.data();
        bytes = static_cast<std::size_t>(rw) * rh * 8;
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    } else {
        data = t.packed.words.data();
        bytes = static_cast<std::size_t>(rw) * rh * 4;
        // Packed words need no copy. The row length and skips make GL read the rectangle straight
        // out of the full table: with w = 1920, x0 = 100 and y0 = 10 it starts at word 10 * 1920 +
        // 100 = 19300.
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, w);
        gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, x0);
        gl.PixelStorei(GL_UNPACK_SKIP_ROWS, y0);
    }
    const GLenum format = kind == TableKind::kSplit ? GL_RG_INTEGER : GL_RED_INTEGER;
    const GLenum type = kind == TableKind::kSplit ? GL_INT : GL_UNSIGNED_INT;
    if (fresh) {
        // Integer textures can only be sampled with nearest filtering, and the default minifying
        // filter would also expect mipmaps.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.TexImage2D(GL_TEXTURE_2D, 0, kind == TableKind::kSplit ? GL_RG32I : GL_R32UI, w, h, 0,
                      format, type, data);
    } else {
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, rw, rh, format, type, data);
    }
    ++x.stats.tableUploads;
    x.stats.tableBytes += bytes;

    gl.PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    gl.PixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
    if (buffer != 0) gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer));
    // A large staging buffer is given back after use: a whole 1920 x 1080 table takes about 16 MB.
    // Rectangles of up to 65536 entries keep it for the next small change.
    if (kind == TableKind::kSplit && rw * rh > 1 << 16) x.staging = std::vector<std::int32_t>();
    x.kind = kind;
    x.tableWidth = w;
    x.tableHeight = h;
    // Cleared only once the upload has been issued, so a call that failed earlier keeps its
    // changes for the next try.
    e.tableChanges.Clear();
    return RESULT_SUCCESS;
}

// Binds framebuffer slot `slot` with the target's textures as its colour
// attachments.
DewarpResult BindTextures(DewarpEngine& e, GlExecutor& x, int slot, GLuint a, GLuint b,
                          bool* checked) {
    const GlApi& gl = x.gl;
    if (x.fbo[slot] == 0) gl.GenFramebuffers(1, &x.fbo[slot]);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, x.fbo[slot]);
    // A fresh framebuffer has zeros recorded, so its first textures always count as a change.
    const bool changed = x.attached[slot][0] != a || x.attached[slot][1] != b;
    if (changed) {
        // Empties the error queue, so what is read later does not stem from calls made before this
        // point.
        while (gl.GetError() != GL_NO_ERROR) {
        }
    }
    // Attached every time: a texture deleted and made again under the same
    // name must not leave the old one attached.
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, a, 0);
    // A b of 0 detaches whatever a former I420 target left on the second attachment.
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, b, 0);
    if (changed) {
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        // The draw buffers are part of the framebuffer object, so they are set again only when the
        // attachments change.
        gl.DrawBuffers(b != 0 ? 2 : 1, buffers);
        const GLenum status = gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
        *checked = true;
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            // Forgetting the names makes the next call check again, even with the same textures.
            x.attached[slot][0] = x.attached[slot][1] = 0;
            while (gl.GetError() != GL_NO_ERROR) {
            }
            return Fail(e, x, RESULT_INVALID_COLOR_FORMAT,
                        "the target textures cannot be drawn into (framebuffer status " +
                            Hex(status) + "): RGBA8, R8 or RG8 textures of the target's size");
        }
        x.attached[slot][0] = a;
        x.attached[slot][1] = b;
    }
    return RESULT_SUCCESS;
}

// On false *out is left unset, so the caller must return without reading it, as GlRender does.
bool FormatOf(int f, FrameFormat* out) {
    switch (f) {
        case PIXEL_FORMAT_RGB24: *out = FrameFormat::kRgb24; return true;
        case PIXEL_FORMAT_BGR24: *out = FrameFormat::kBgr24; return true;
        case PIXEL_FORMAT_RGBA: *out = FrameFormat::kRgba; return true;
        case PIXEL_FORMAT_BGRA: *out = FrameFormat::kBgra; return true;
        case PIXEL_FORMAT_GRAY8: *out = FrameFormat::kGray8; return true;
        case PIXEL_FORMAT_NV12: *out = FrameFormat::kNv12; return true;
        case PIXEL_FORMAT_I420: *out = FrameFormat::kI420; return true;
        default: return false;
    }
}

GlInput InputOf(FrameFormat f) {
    return IsPacked(f) ? GlInput::kPacked
           : f == FrameFormat::kGray8 ? GlInput::kGrey
           : f == FrameFormat::kNv12  ? GlInput::kNv12
                                      : GlInput::kI420;
}

// The uniforms of one draw.
struct DrawState {
    int packed = 0;
    int regionEnd[3] = {0, 0, 0};
    int regionSource[3] = {0, 0, 0};
    int regionRule[3] = {0, 0, 0};
    int inRed = 0, outRed = 0, keepAlpha = 0;
    int coeffs[kGlCoeffCount] = {};
};

void SetUniforms(const GlApi& gl, const GlProgram& p, const RenderPlan& plan, const DrawState& d,
                 int originX, int originY, int flipHeight) {
    const GLint* l = p.loc;
    gl.Uniform1i(l[kPacked], d.packed);
    gl.Uniform2i(l[kInSize], plan.input.width, plan.input.height);
    // The input's chroma size rounds up, so an input 5 pixels wide has 3 chroma columns.
    gl.Uniform2i(l[kChromaSize], (plan.input.width + 1) / 2, (plan.input.height + 1) / 2);
    gl.Uniform2i(l[kOutSize], plan.output.width, plan.output.height);
    gl.Uniform1iv(l[kRegionEnd], 3, d.regionEnd);
    gl.Uniform1iv(l[kRegionSource], 3, d.regionSource);
    gl.Uniform1iv(l[kRegionRule], 3, d.regionRule);
    gl.Uniform1i(l[kTurn], plan.turn);
    gl.Uniform1i(l[kHalfRows], plan.halfRows);
    gl.Uniform2i(l[kStep], static_cast<GLint>(plan.stepX), static_cast<GLint>(plan.stepY));
    gl.Uniform3i(l[kBlack], plan.input.black[0], plan.input.black[1], plan.input.black[2]);
    gl.Uniform1i(l[kInRed], d.inRed);
    gl.Uniform1i(l[kOutRed], d.outRed);
    gl.Uniform1i(l[kKeepAlpha], d.keepAlpha);
    gl.Uniform2i(l[kOrigin], originX, originY);
    gl.Uniform1i(l[kFlipHeight], flipHeight);
    gl.Uniform1iv(l[kCoeffs], kGlCoeffCount, d.coeffs);
}

// Flattens the coefficients into the array the shader reads as uC. The order is a contract with
// the shader text: moving an entry here changes the colours without any error.
void CoeffsOf(const ColorCoeffs& c, int* out) {
    const std::int32_t v[kGlCoeffCount] = {
        c.yOffset, c.yGain, c.vToR,  c.uToG,  c.vToG,  c.uToB,    c.rToY,   c.gToY,   c.bToY,  c.lumaSum,
        c.rToU,    c.gToU,  c.bToU,  c.rToV,  c.gToV,  c.bToV,    c.rToGrey, c.gToGrey, c.bToGrey};
    for (int k = 0; k < kGlCoeffCount; ++k) out[k] = v[k];
}

GlExecutor* ExecutorOf(DewarpEngine& e) {
    // Made on first use, so an engine that never touches GL has no executor.
    if (e.gl == nullptr) e.gl = new GlExecutor;  // bad_alloc: the member maps it
    return e.gl;
}

}  // namespace

// Makes no GL call, so no context is needed here. A null loader is stored too and reported; the
// next render then fails with the "no GL loader" message.
DewarpResult GlSetLoader(DewarpEngine& e, DewarpGlLoader loader) {
    GlExecutor& x = *ExecutorOf(e);
    if (loader != x.loader) {
        x.loader = loader;
        x.loaded = false;  // found again, with the context current, at the next RenderGl
    }
    e.detail = "";
    return loader != nullptr ? RESULT_SUCCESS : RESULT_NULL_POINTER;
}

// With contextLost the names are only forgotten, since the same numbers could belong to other
// objects in a new context. Otherwise the old context must be current. The loader and the counters
// are kept, so rendering can go on without another SetGlLoader().
DewarpResult GlRelease(DewarpEngine& e, bool contextLost) {
    if (e.gl == nullptr) return RESULT_SUCCESS;
    GlExecutor& x = *e.gl;
    DropObjects(x, !contextLost);
    x.loaded = false;
    // The new context's table is uploaded whole.
    e.tableChanges.MarkAll();
    return RESULT_SUCCESS;
}

// An engine without an executor reports zeros, and asking does not create one.
GlStats GlStatsOf(const DewarpEngine& e) { return e.gl != nullptr ? e.gl->stats : GlStats{}; }

// Checks the arguments, then loads GL, sets the engine's shapes, prepares the plan, uploads the
// table, builds the programs and draws one or two passes. Refusals that need no GL come first, and
// the engine's shapes stay untouched until a usable context is confirmed.
DewarpResult GlRender(DewarpEngine& e, const tagGlFrame* input, const tagGlTarget* output) {
    if (!e.initialized) return RESULT_INVALID_INPUT;
    GlExecutor& x = *ExecutorOf(e);
    if (input == nullptr || output == nullptr) {
        return Fail(e, x, RESULT_NULL_POINTER, "no input frame or no target");
    }
    FrameFormat inFormat, outFormat;
    if (!FormatOf(input->format, &inFormat) || !FormatOf(output->format, &outFormat)) {
        return Fail(e, x, RESULT_INVALID_COLOR_FORMAT, "unknown pixel format");
    }
    if (outFormat == FrameFormat::kRgb24 || outFormat == FrameFormat::kBgr24) {
        return Fail(e, x, RESULT_GL_UNSUPPORTED,
                    "3-byte targets are not drawn: draw RGBA or BGRA (RGB8 is not "
                    "colour-renderable everywhere)");
    }
    for (int k = 0; k < PlaneCount(inFormat); ++k) {
        if (input->textures[k] == 0) {
            return Fail(e, x, RESULT_NULL_POINTER, "an input plane has no texture");
        }
    }
    // The first texture decides the kind of target. When it is 0 the host's framebuffer is used,
    // where 0 means the default one.
    const bool toTextures = output->textures[0] != 0;
    if (toTextures) {
        for (int k = 0; k < PlaneCount(outFormat); ++k) {
            if (output->textures[k] == 0) {
                return Fail(e, x, RESULT_NULL_POINTER, "a target plane has no texture");
            }
        }
    } else if (IsYuv(outFormat)) {
        return Fail(e, x, RESULT_GL_UNSUPPORTED, "NV12 and I420 targets are textures, not a framebuffer");
    }

    const DewarpResult loaded = EnsureLoaded(e, x);
    if (loaded != RESULT_SUCCESS) return loaded;

    // The engine's sides take the GL frames' sizes and formats.
    tagFrame shape{};
    // Only sizes, format and colour description are passed on; the other members of shape stay
    // zero.
    shape.width = input->width;
    shape.height = input->height;
    shape.format = input->format;
    shape.matrix = input->matrix;
    shape.range = input->range;
    DewarpResult r = SetInputShape(e, shape);
    if (r != RESULT_SUCCESS) return r;
    shape = tagFrame{};
    shape.width = output->width;
    shape.height = output->height;
    shape.format = output->format;
    shape.matrix = output->matrix;
    shape.range = output->range;
    r = SetOutputShape(e, shape);
    if (r != RESULT_SUCCESS) return r;
    const RenderPlan* planPtr = nullptr;
    // Must follow both shape calls, since the plan is made for the sizes and formats they set.
    r = PreparePlan(e, &planPtr);
    if (r != RESULT_SUCCESS) return r;
    const RenderPlan& plan = *planPtr;

    // Minified views that read a prefiltered pyramid of the input are the
    // CPU's alone for now.
    if (e.antialias || plan.pyramid != nullptr) {
        return Fail(e, x, RESULT_GL_UNSUPPORTED,
                    "antialiased resampling (SetResampling) is not drawn by the GL shaders");
    }
    DrawState d;
    if (plan.regionCount < 1 || plan.regionCount > kMaxPlanRegions) {
        return Fail(e, x, RESULT_GL_UNSUPPORTED, "a plan of no or too many regions");
    }
    for (int k = 0; k < 3; ++k) {
        if (k >= plan.regionCount) {
            // Unused slots end at the output's height, and their source and rule stay 0.
            d.regionEnd[k] = plan.output.height;
            continue;
        }
        const PlanRegion& region = plan.regions[k];
        d.regionEnd[k] = region.endRow;
        d.regionSource[k] = SourceNumber(region.source);
        d.regionRule[k] = RuleNumber(region.rule);
        // The edge rule has a shader number but is refused here together with the unknown ones.
        if (d.regionSource[k] < 0 || d.regionRule[k] < 0 ||
            d.regionRule[k] == kGlRuleBilinearEdge) {
            return Fail(e, x, RESULT_GL_UNSUPPORTED,
                        "the view samples with a rule the GL shaders do not implement (rule " +
                            std::to_string(static_cast<int>(region.rule)) + ")");
        }
    }
    const GlInput in = InputOf(inFormat);
    const bool yuvOut = IsYuv(outFormat);
    // The plan runner reads packed words only with packed pixels on both
    // sides (or grey out); the same bytes either way, half the table reads.
    const bool words = plan.form == EntryForm::kPacked && in == GlInput::kPacked && !yuvOut;
    // Must agree with the form given to UploadTable below; both follow from the same flag.
    d.packed = words ? 1 : 0;
    d.inRed = RedIndex(inFormat);
    d.outRed = IsPacked(outFormat) ? RedIndex(outFormat) : 0;
    const bool copy = plan.regionCount == 1 && plan.regions[0].source == EntrySource::kIdentity &&
                      (inFormat == outFormat ||
                       (IsPacked(inFormat) && IsPacked(outFormat) &&
                        RedIndex(inFormat) == RedIndex(outFormat)));
    // The fourth byte survives only a plain copy from a 4-byte input. RGBA to RGBA can keep it;
    // RGBA to BGRA reorders the channels, and RGB24 to RGBA has no fourth byte to keep.
    d.keepAlpha = copy && plan.keepFourthByte && PlaneBytesPerPixel(inFormat, 0) == 4 ? 1 : 0;
    CoeffsOf(plan.coeffs, d.coeffs);

    const GlApi& gl = x.gl;
    bool check = false;  // something was made this call: look for GL errors after it
    if (ReadsTable(plan)) {
        const std::uint64_t before = x.stats.tableUploads;
        r = UploadTable(e, x, words ? TableKind::kWords : TableKind::kSplit);
        if (r != RESULT_SUCCESS) return r;
        check = check || x.stats.tableUploads != before;
    }

    GlPass passes[2];
    int passCount = 1;
    switch (outFormat) {
        case FrameFormat::kGray8: passes[0] = GlPass::kGrey; break;
        case FrameFormat::kNv12:
            passes[0] = GlPass::kLuma;
            passes[1] = GlPass::kChromaPair;
            passCount = 2;
            break;
        case FrameFormat::kI420:
            passes[0] = GlPass::kLuma;
            passes[1] = GlPass::kChromaPlanes;
            passCount = 2;
            break;
        default: passes[0] = GlPass::kPacked; break;
    }
    const GlProgram* programs[2] = {nullptr, nullptr};
    // All programs are ready before the first draw, so a shader failure cannot leave only the luma
    // plane written.
    for (int k = 0; k < passCount; ++k) {
        const std::uint64_t before = x.stats.programsBuilt;
        r = EnsureProgram(e, x, in, passes[k], &programs[k]);
        if (r != RESULT_SUCCESS) return r;
        check = check || x.stats.programsBuilt != before;
    }
    if (check) {
        while (gl.GetError() != GL_NO_ERROR) {
        }
    }

    // Fixed state every draw needs; nothing of the host's blending, tests
    // or masks may touch the bytes.
    if (x.vao == 0) gl.GenVertexArrays(1, &x.vao);
    // A sampler object overrides the filter and wrap settings of the host's textures without
    // changing the textures themselves. Nearest filtering hands the shader unblended texels.
    if (x.sampler == 0) {
        gl.GenSamplers(1, &x.sampler);
        gl.SamplerParameteri(x.sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.SamplerParameteri(x.sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.SamplerParameteri(x.sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.SamplerParameteri(x.sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gl.Disable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_DITHER);
    gl.Disable(GL_RASTERIZER_DISCARD);
    gl.Disable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    gl.Disable(GL_SAMPLE_COVERAGE);
    // ES 3.0 does not know this switch and would raise an error, while on desktop GL it could
    // re-encode the bytes being written.
    if (!x.es) gl.Disable(kFramebufferSrgb);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Core profiles refuse to draw without a vertex array bound, even when it is empty as here.
    gl.BindVertexArray(x.vao);
    for (int u = 0; u < kUnitCount; ++u) {
        gl.ActiveTexture(GL_TEXTURE0 + u);
        gl.BindSampler(u, x.sampler);
        GLuint tex = 0;
        if (u < 3) tex = u < PlaneCount(inFormat) ? input->textures[u] : 0;
        // The unit of the form not in use gets texture 0, so nothing the host left there stays
        // bound.
        if (u == kUnitTable) tex = x.kind == TableKind::kSplit ? x.table : 0;
        if (u == kUnitWords) tex = x.kind == TableKind::kWords ? x.table : 0;
        gl.BindTexture(GL_TEXTURE_2D, tex);
    }

    const int w = plan.output.width, h = plan.output.height;
    for (int k = 0; k < passCount; ++k) {
        const bool chroma = k == 1;
        // Chroma passes draw at half size in both directions: a 1920 x 1080 target has a 960 x 540
        // chroma pass.
        const int pw = chroma ? w / 2 : w, ph = chroma ? h / 2 : h;
        int ox = 0, oy = 0;
        if (toTextures) {
            const GLuint a = output->textures[chroma ? 1 : 0];
            // NV12 writes both chroma components to one texture; I420 writes U and V to two
            // attachments in a single pass.
            const GLuint b = chroma && outFormat == FrameFormat::kI420 ? output->textures[2] : 0;
            r = BindTextures(e, x, chroma ? 1 : 0, a, b, &check);
            if (r != RESULT_SUCCESS) return r;
        } else {
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, output->framebuffer);
            ox = output->x;
            oy = output->y;
        }
        gl.UseProgram(programs[k]->id);
        // The flip uses the height of this pass, not of the whole picture, so chroma is mirrored
        // about its own middle.
        SetUniforms(gl, *programs[k], plan, d, ox, oy, output->flipY != 0 ? ph : 0);
        gl.Viewport(ox, oy, pw, ph);
        // Three vertices with no attribute arrays, so the vertex shader has to produce the
        // positions itself.
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
        ++x.stats.draws;
    }
    // Read only when a table, program or framebuffer check was new in this call; a repeated frame
    // skips the query.
    if (check) {
        const GLenum error = gl.GetError();
        if (error != GL_NO_ERROR) {
            return Fail(e, x, RESULT_GL_UNAVAILABLE, "GL error " + Hex(error) + " while drawing");
        }
    }
    // Clears the message of an earlier failure once a frame has succeeded.
    e.detail = "";
    return RESULT_SUCCESS;
}

}  // namespace dewarping
