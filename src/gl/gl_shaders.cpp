// The shader text (gl_shaders.h). Each function below mirrors a piece of the
// CPU path, named beside it; the rules, sources and colour steps are
// uniforms, the input family and the pass are compiled in.
#include "gl/gl_shaders.h"

namespace dewarping {
namespace {

// GLSL accepts the version directive only ahead of everything else, so both builders below start
// their text with this line and append the rest after it. The two dialects then share one body of
// source.
const char* VersionLine(bool es) { return es ? "#version 300 es\n" : "#version 330 core\n"; }

// The corners come from gl_VertexID alone, so the shader reads no vertex attributes and a draw
// must supply exactly the ids 0, 1 and 2. Id 0 gives (-1, -1), id 1 gives (4 - 1, -1) = (3, -1),
// id 2 gives (-1, 4 - 1) = (-1, 3). That triangle contains the whole clip square from -1 to 1, and
// clipping cuts off the rest, so each pixel of the viewport gets one fragment and no diagonal edge
// runs through the picture.
const char kVertex[] = R"(
void main() {
    // One triangle over the whole viewport.
    vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// GLSL ES gives fragment shaders no default precision for float or for integer samplers, and int
// defaults to mediump, which may hold only 16 bits. The arithmetic needs more: a bilinear sum
// reaches 1024 * 255 = 261120, and a packed table word uses all 32 bits. A desktop context does
// not define GL_ES, so there the block disappears.
const char kPrecision[] = R"(
#ifdef GL_ES
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp isampler2D;
precision highp usampler2D;
#endif
)";

// Bilinear entries carry 5 fraction bits: 70 means pixel 2 plus 6/32, giving weights 26 and 6. The
// four products of weights sum to 1024, hence + 512 and >> 10. BlockChroma averages four luma
// entries, halves them and subtracts 8, a quarter chroma pixel: 100, 102, 100, 102 sum to 406 with
// the rounding 2, then 101, 50, 42. The turned strip joins two half-height strips into one ring 2
// * w wide and wraps once, so uTurn must stay within 2 * w either way. With w 100, uHalfRows 50
// and uTurn 30, output (10, 10) gives -20, wraps to 180 and reads entry (80, 60).
const char kCommon[] = R"(
uniform highp sampler2D uPlane0;
uniform highp sampler2D uPlane1;
uniform highp sampler2D uPlane2;
uniform highp isampler2D uTable;   // RG32I: column, row
uniform highp usampler2D uWords;   // R32UI: column | row << 16
uniform int uPacked;               // the table as packed words
uniform ivec2 uInSize;             // the input's luma size
uniform ivec2 uChromaSize;         // its chroma planes' size
uniform ivec2 uOutSize;            // the output's luma size
uniform int uRegionEnd[3];
uniform int uRegionSource[3];
uniform int uRegionRule[3];
uniform int uTurn;
uniform int uHalfRows;
uniform ivec2 uStep;               // kScale, 15 fraction bits
uniform ivec3 uBlack;              // each input plane's black
uniform int uInRed;                // byte of red in a packed input (0 or 2)
uniform int uOutRed;
uniform int uKeepAlpha;            // the whole frame copied: byte 3 as it is
uniform ivec2 uOrigin;             // the drawn rectangle's lower left corner
uniform int uFlipHeight;           // > 0: row 0 at the top of so many rows
uniform int uC[19];                // ColorCoeffs, in declaration order

// Output sample of this fragment, in the plane being drawn.
ivec2 Here() {
    ivec2 p = ivec2(gl_FragCoord.xy) - uOrigin;
    if (uFlipHeight > 0) p.y = uFlipHeight - 1 - p.y;
    return p;
}

int RegionOf(int r) { return r < uRegionEnd[0] ? 0 : (r < uRegionEnd[1] ? 1 : 2); }

ivec2 TableEntry(int c, int r) {
    if (uPacked != 0) {
        uint w = texelFetch(uWords, ivec2(c, r), 0).r;
        return ivec2(int(w & 0xFFFFu), int(w >> 16u));
    }
    return texelFetch(uTable, ivec2(c, r), 0).rg;
}

// Fetch() of plan_runner.cpp for one pixel of region k.
ivec2 EntryAt(int k, int c, int r) {
    int source = uRegionSource[k];
    int w = uOutSize.x;
    if (source == 0) return TableEntry(c, r);
    if (source == 1) {
        bool lower = r >= uHalfRows;
        int upper = lower ? r - uHalfRows : r;
        int pos = c + (lower ? w : 0) - uTurn;
        if (pos < 0) pos += 2 * w;
        if (pos >= 2 * w) pos -= 2 * w;
        bool second = pos >= w;
        return TableEntry(second ? pos - w : pos, upper + (second ? uHalfRows : 0));
    }
    if (source == 2) {
        return ivec2(min(((c + 1) * uStep.x) >> 15, uInSize.x - 1),
                     min((r * uStep.y) >> 15, uInSize.y - 1));
    }
    return ivec2(c, r);
}

ivec4 Texel(highp sampler2D s, ivec2 p) { return ivec4(texelFetch(s, p, 0) * 255.0 + 0.5); }

bool Inside(ivec2 e, ivec2 size) { return e.x >= 0 && e.y >= 0 && e.x < size.x && e.y < size.y; }

// InsetBilinearSamples of fixed_point.h.
bool Inset(int v, int size) { return v >= 32 && (v >> 5) < size - 2; }

// SamplePlane of plane_kernels.h (and the packed-pixel kernels of
// remap_kernels.h, which give the same bytes) for one entry.
ivec4 Sample(highp sampler2D s, ivec2 size, int black, int rule, ivec2 e) {
    ivec4 b = ivec4(black);
    if (rule <= 1) {
        bool take = Inside(e, size) && (rule == 1 || (e.x | e.y) != 0);
        return take ? Texel(s, e) : b;
    }
    if (rule == 3 && !(Inset(e.x, size.x) && Inset(e.y, size.y))) return b;
    if (rule == 4 && (e.x < 0 || e.y < 0)) return b;
    ivec2 i = e >> 5;
    ivec2 f = e & 31;
    ivec2 lo = clamp(i, ivec2(0), size - 1);
    ivec2 hi = clamp(i + 1, ivec2(0), size - 1);
    bool corner = rule == 2;  // input pixel (0, 0) reads as black
    ivec4 p00 = corner && (lo.x | lo.y) == 0 ? b : Texel(s, lo);
    ivec4 p10 = corner && (hi.x | lo.y) == 0 ? b : Texel(s, ivec2(hi.x, lo.y));
    ivec4 p01 = corner && (lo.x | hi.y) == 0 ? b : Texel(s, ivec2(lo.x, hi.y));
    ivec4 p11 = corner && (hi.x | hi.y) == 0 ? b : Texel(s, hi);
    ivec2 g = 32 - f;
    return (g.x * g.y * p00 + f.x * g.y * p10 + g.x * f.y * p01 + f.x * f.y * p11 + 512) >> 10;
}

// Plane 0 (packed pixels, grey or Y) at output pixel (c, r) under its row's rule.
ivec4 SampleAt(int c, int r) {
    int k = RegionOf(r);
    return Sample(uPlane0, uInSize, uBlack.x, uRegionRule[k], EntryAt(k, c, r));
}

// LumaTakes of plane_kernels.h.
bool LumaTakes(int rule, ivec2 e) {
    if (rule == 0) return Inside(e, uInSize) && (e.x | e.y) != 0;
    if (rule == 1) return Inside(e, uInSize);
    if (rule == 3) return Inset(e.x, uInSize.x) && Inset(e.y, uInSize.y);
    return true;
}

// DeriveBlockChroma of plane_kernels.h for one block: e0, e1 the upper row's
// entries, e2, e3 the lower row's.
ivec2 BlockChroma(int rule, ivec2 e0, ivec2 e1, ivec2 e2, ivec2 e3) {
    if (rule <= 1) return LumaTakes(rule, e0) ? e0 >> 1 : ivec2(-1);
    ivec2 end = (uInSize - 1) * 32;
    bool black = false;
    ivec2 sum = ivec2(2);
    for (int k = 0; k < 4; ++k) {
        ivec2 e = k == 0 ? e0 : (k == 1 ? e1 : (k == 2 ? e2 : e3));
        if (rule == 2) {
            e = clamp(e, ivec2(0), end);
            black = black || (e.x | e.y) == 0;
        } else {
            black = black || !LumaTakes(rule, e);
        }
        sum += black ? ivec2(0) : e;
    }
    if (black) return rule == 2 ? ivec2(0) : ivec2(-1);
    return ((sum >> 2) >> 1) - 8;
}

// ChromaRuleOf of sampling.h.
int ChromaRule(int rule) { return rule == 2 ? 2 : (rule == 3 ? 4 : 1); }

// A YUV input's U and V for the block of output columns ca, cb and rows ra,
// rb (cb = ca, rb = ra where the frame's edge cuts the block), under the
// upper row's rule.
ivec2 BlockUv(int ca, int cb, int ra, int rb) {
    int ka = RegionOf(ra), kb = RegionOf(rb);
    int rule = uRegionRule[ka];
    ivec2 e = BlockChroma(rule, EntryAt(ka, ca, ra), EntryAt(ka, cb, ra), EntryAt(kb, ca, rb),
                          EntryAt(kb, cb, rb));
    int chroma = ChromaRule(rule);
#if defined(IN_NV12)
    return Sample(uPlane1, uChromaSize, uBlack.y, chroma, e).xy;
#else
    return ivec2(Sample(uPlane1, uChromaSize, uBlack.y, chroma, e).x,
                 Sample(uPlane2, uChromaSize, uBlack.z, chroma, e).x);
#endif
}

// color/yuv_rgb.h; the casts to a byte of the C code are the "& 255".
ivec3 YuvToRgb(int y, int u, int v) {
    int ly = uC[1] * (y - uC[0]) + 4096;
    u -= 128;
    v -= 128;
    return clamp(ivec3((ly + uC[2] * v) >> 13, (ly + uC[3] * u + uC[4] * v) >> 13,
                       (ly + uC[5] * u) >> 13), 0, 255);
}
int RgbToY(ivec3 p) { return (((uC[6] * p.r + uC[7] * p.g + uC[8] * p.b + 4096) >> 13) + uC[0]) & 255; }
ivec2 RgbToUv(ivec3 p) {
    return clamp(ivec2(((uC[10] * p.r + uC[11] * p.g + uC[12] * p.b + 4096) >> 13) + 128,
                       ((uC[13] * p.r + uC[14] * p.g + uC[15] * p.b + 4096) >> 13) + 128), 0, 255);
}
int GreyToY(int g) { return (((uC[9] * g + 4096) >> 13) + uC[0]) & 255; }
int YToGrey(int y) { return clamp((uC[1] * (y - uC[0]) + 4096) >> 13, 0, 255); }
int RgbToGrey(ivec3 p) { return ((uC[16] * p.r + uC[17] * p.g + uC[18] * p.b + 4096) >> 13) & 255; }

// A packed texel's channels as red, green, blue.
ivec3 Rgb(ivec4 p) { return uInRed == 0 ? p.rgb : p.bgr; }

vec4 Bytes(ivec4 v) { return vec4(v) / 255.0; }
)";

// main() of each pass.
const char kPassPacked[] = R"(
layout(location = 0) out vec4 oColor;
void main() {
    ivec2 p = Here();
    int alpha = 255;
#if defined(IN_PACKED)
    ivec3 rgb = Rgb(SampleAt(p.x, p.y));
    if (uKeepAlpha != 0) alpha = Texel(uPlane0, p).a;
#elif defined(IN_GREY)
    ivec3 rgb = ivec3(SampleAt(p.x, p.y).x);
#else
    // YuvPairToPacked: the block's chroma, this pixel's Y.
    int ca = p.x & ~1, ra = p.y & ~1;
    int cb = min(ca + 1, uOutSize.x - 1), rb = min(ra + 1, uOutSize.y - 1);
    ivec2 uv = BlockUv(ca, cb, ra, rb);
    ivec3 rgb = YuvToRgb(SampleAt(p.x, p.y).x, uv.x, uv.y);
#endif
    oColor = Bytes(ivec4(uOutRed == 0 ? rgb : rgb.bgr, alpha));
}
)";

// Sampling comes first and conversion second, so packed colours are interpolated as colours and
// weighted to grey once per pixel. The weights have 13 fraction bits and 4096 is the rounding
// half: a sum of 12288, which is 1.5, becomes 2. A YUV input needs its Y plane alone here; YToGrey
// removes the offset uC[0], applies the gain uC[1] and clamps, since Y values outside the nominal
// range would otherwise leave 0 to 255.
const char kPassGrey[] = R"(
layout(location = 0) out vec4 oColor;
void main() {
    ivec2 p = Here();
#if defined(IN_PACKED)
    int g = RgbToGrey(Rgb(SampleAt(p.x, p.y)));
#elif defined(IN_GREY)
    int g = SampleAt(p.x, p.y).x;
#else
    int g = YToGrey(SampleAt(p.x, p.y).x);
#endif
    oColor = Bytes(ivec4(g, g, g, 255));
}
)";

// A YUV input's Y passes through unconverted, so its range stays that of the source, while packed
// and grey input are scaled and offset by uC[0]. The value goes out in red, the one channel a
// single-channel target stores. Dividing by 255 in Bytes lets an 8-bit normalized target store the
// same integer again.
const char kPassLuma[] = R"(
layout(location = 0) out vec4 oColor;
void main() {
    ivec2 p = Here();
#if defined(IN_PACKED)
    int y = RgbToY(Rgb(SampleAt(p.x, p.y)));
#elif defined(IN_GREY)
    int y = GreyToY(SampleAt(p.x, p.y).x);
#else
    int y = SampleAt(p.x, p.y).x;
#endif
    oColor = Bytes(ivec4(y, 0, 0, 255));
}
)";

// ConvertPairChunk's chroma: this fragment is chroma sample (j, pr).
const char kPassChroma[] = R"(
layout(location = 0) out vec4 oColor;
#if defined(CHROMA_PLANES)
layout(location = 1) out vec4 oColor1;
#endif
void main() {
    ivec2 q = Here();
    int ca = 2 * q.x, ra = 2 * q.y;
#if defined(IN_PACKED)
    // The rounded mean of the block's four sampled pixels.
    ivec4 s = SampleAt(ca, ra) + SampleAt(ca + 1, ra) + SampleAt(ca, ra + 1) +
              SampleAt(ca + 1, ra + 1);
    ivec2 uv = RgbToUv(Rgb((s + 2) >> 2));
#elif defined(IN_GREY)
    ivec2 uv = ivec2(128);
#else
    ivec2 uv = BlockUv(ca, ca + 1, ra, ra + 1);
#endif
#if defined(CHROMA_PLANES)
    oColor = Bytes(ivec4(uv.x, 0, 0, 255));
    oColor1 = Bytes(ivec4(uv.y, 0, 0, 255));
#else
    oColor = Bytes(ivec4(uv.x, uv.y, 0, 255));
#endif
}
)";

}  // namespace

// The text depends on neither input nor pass, so one vertex shader text serves all fragment
// variants of a dialect. Pass the same es for both stages, because a program cannot mix ES and
// desktop shaders. No precision block is needed, as ES vertex shaders default to highp for float
// and int.
std::string GlVertexShader(bool es) { return std::string(VersionLine(es)) + kVertex; }

// Assembles version, macros, precision, shared functions and one main(), in that order. The macros
// must precede kCommon because BlockUv already tests IN_NV12, and the precision block must precede
// the uniforms it applies to.
std::string GlFragmentShader(bool es, GlInput input, GlPass pass) {
    std::string s = VersionLine(es);
    // Exactly one input macro is set for each enum value, and the #if chains test them in turn.
    switch (input) {
        case GlInput::kPacked: s += "#define IN_PACKED 1\n"; break;
        case GlInput::kGrey: s += "#define IN_GREY 1\n"; break;
        case GlInput::kNv12: s += "#define IN_NV12 1\n"; break;
        // No #if tests this name: I420 is what the #else branches handle, with U read from uPlane1
        // and V from uPlane2. A new input kind without tests of its own would therefore be sampled
        // as I420.
        case GlInput::kI420: s += "#define IN_I420 1\n"; break;
    }
    if (pass == GlPass::kChromaPlanes) s += "#define CHROMA_PLANES 1\n";
    s += kPrecision;
    // The uniforms are declared for every variant, but the linker may drop those a variant does
    // not use, such as uPlane2 for packed input. Their locations are then -1.
    s += kCommon;
    switch (pass) {
        case GlPass::kPacked: s += kPassPacked; break;
        case GlPass::kGrey: s += kPassGrey; break;
        case GlPass::kLuma: s += kPassLuma; break;
        // Both chroma passes share one main(). CHROMA_PLANES decides whether U and V leave as red
        // and green of one output or as red of two. The viewport is in chroma samples, so fragment
        // (3, 5) covers output columns 6 and 7 of rows 10 and 11.
        case GlPass::kChromaPair:
        case GlPass::kChromaPlanes: s += kPassChroma; break;
    }
    return s;
}

}  // namespace dewarping
