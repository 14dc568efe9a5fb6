// RenderGl without what it needs: clear result codes and a detail, never a
// crash, never wrong bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gl/gl_test_support.h"
#include "support/egl_context.h"

namespace dewarping_test {
namespace {

// Both even, as NV12 halves its chroma plane both ways; a test below uses kW + 1 to get a width
// that is refused.
constexpr int kW = 320, kH = 240;

// Hands each test a dw_ with a view and quality set but no GL loader, next to a frame and target
// that are valid. A test then takes away or alters one thing, so the answer points at that thing.
class GlFaults : public ::testing::Test {
protected:
    static EglContext* Context() {
        // Built on the first call and shared by the tests of this program; SetUp makes it current
        // again because a test may have released it.
        static EglContext context(GlFlavour::kGles3);
        return &context;
    }
    void SetUp() override {
        // The skip leaves SetUp before anything is made, yet googletest still runs TearDown, which
        // therefore repeats the check.
        if (!Context()->ok()) GTEST_SKIP() << "no EGL context here: " << Context()->why();
        ASSERT_TRUE(Context()->MakeCurrent());
        ASSERT_TRUE(LoadHostGl(&gl_));
        in_ = MakeHostFrame(PIXEL_FORMAT_NV12, kW, kH, 0, 3);
        inTex_ = UploadFrame(gl_, in_);
        outTex_ = MakeTargetTextures(gl_, PIXEL_FORMAT_RGBA, kW, kH);
        frame_ = GlFrameOf(in_, inTex_);
        target_ = GlTargetOf(PIXEL_FORMAT_RGBA, kW, kH, outTex_);
        dw_.Initialize();
        ASSERT_EQ(dw_.SelectView(POSITION_CEILING, VIEW_QUAD), RESULT_SUCCESS);
        ASSERT_EQ(dw_.SetViewQuality(1), RESULT_SUCCESS);
    }
    void TearDown() override {
        if (!Context()->ok()) return;
        // GL deletes names in the current context, and a test that stopped halfway may have left
        // none current.
        Context()->MakeCurrent();
        dw_.ReleaseGl(false);
        DeleteTextures(gl_, inTex_);
        DeleteTextures(gl_, outTex_);
    }
    DewarpResult Render() { return dw_.RenderGl(&frame_, &target_); }

    HostGl gl_{};
    HostFrame in_;
    GlTextures inTex_, outTex_;
    // frame_ and target_ hold texture names, not pixels; tests copy them and change a field, so
    // the originals stay good for Render().
    tagGlFrame frame_{};
    tagGlTarget target_{};
    CDewarping dw_;
};

// Passes as a loader, since it is a real function, but finds no GL entry point at all.
void* NothingLoader(const char*) { return nullptr; }

// A GL whose shader compiler refuses everything.
PFNGLGETSHADERIVPROC realGetShaderiv = nullptr;
void GL_APIENTRY RefusingGetShaderiv(GLuint shader, GLenum name, GLint* value) {
    // The real call runs first, so other queries keep their true answers and the compile status
    // alone is overwritten. realGetShaderiv must be set by then, which RefusingCompilerLoader does
    // when it hands this function out.
    realGetShaderiv(shader, name, value);
    if (name == GL_COMPILE_STATUS) *value = GL_FALSE;
}
void* RefusingCompilerLoader(const char* name) {
    if (std::strcmp(name, "glGetShaderiv") == 0) {
        realGetShaderiv = reinterpret_cast<PFNGLGETSHADERIVPROC>(EglContext::Loader(name));
        return reinterpret_cast<void*>(&RefusingGetShaderiv);
    }
    return EglContext::Loader(name);
}

// A GL 2 context, as far as the library can tell.
PFNGLGETSTRINGPROC realGetString = nullptr;
const GLubyte* GL_APIENTRY OldGetString(GLenum name) {
    // The version alone is replaced; the other strings come from the real context. A literal lives
    // for the whole program, as a glGetString result must outlast the call.
    if (name == GL_VERSION) return reinterpret_cast<const GLubyte*>("OpenGL ES 2.0 Old");
    return realGetString(name);
}
void* OldContextLoader(const char* name) {
    if (std::strcmp(name, "glGetString") == 0) {
        realGetString = reinterpret_cast<PFNGLGETSTRINGPROC>(EglContext::Loader(name));
        return reinterpret_cast<void*>(&OldGetString);
    }
    return EglContext::Loader(name);
}

// Walks one object through the things it needs: a loader, its functions, a recent enough version,
// a working compiler, a current context. The result code is the same at each stage, so the detail
// text is what tells which check answered.
TEST_F(GlFaults, MissingLoaderFunctionsContextOrCompilerAnswerGlUnavailable) {
    EXPECT_EQ(Render(), RESULT_GL_UNAVAILABLE);
    EXPECT_NE(std::string(dw_.GetLastErrorDetail()).find("SetGlLoader"), std::string::npos);
    EXPECT_STREQ(dw_.GetErrorString(RESULT_GL_UNAVAILABLE), "GL Unavailable");
    EXPECT_STREQ(dw_.GetErrorString(RESULT_GL_UNSUPPORTED), "GL Unsupported");

    ASSERT_EQ(dw_.SetGlLoader(&NothingLoader), RESULT_SUCCESS);
    EXPECT_EQ(Render(), RESULT_GL_UNAVAILABLE);
    EXPECT_NE(std::string(dw_.GetLastErrorDetail()).find("has no gl"), std::string::npos);

    ASSERT_EQ(dw_.SetGlLoader(&OldContextLoader), RESULT_SUCCESS);
    EXPECT_EQ(Render(), RESULT_GL_UNAVAILABLE);
    EXPECT_NE(std::string(dw_.GetLastErrorDetail()).find("OpenGL ES 3.0"), std::string::npos);

    ASSERT_EQ(dw_.SetGlLoader(&RefusingCompilerLoader), RESULT_SUCCESS);
    EXPECT_EQ(Render(), RESULT_GL_UNAVAILABLE);
    EXPECT_NE(std::string(dw_.GetLastErrorDetail()).find("did not compile"), std::string::npos);
    EXPECT_EQ(Render(), RESULT_GL_UNAVAILABLE) << "a failed program is not tried every frame";

    // No context current on the thread.
    ASSERT_EQ(dw_.ReleaseGl(false), RESULT_SUCCESS);
    // The real loader goes back in before the context is dropped, so the missing context is the
    // one cause left for the failure.
    ASSERT_EQ(dw_.SetGlLoader(&EglContext::Loader), RESULT_SUCCESS);
    EglContext::ReleaseCurrent();
    EXPECT_EQ(Render(), RESULT_GL_UNAVAILABLE);
    EXPECT_NE(std::string(dw_.GetLastErrorDetail()).find("no GL context"), std::string::npos);
    ASSERT_TRUE(Context()->MakeCurrent());
    // The same object recovers without a new Initialize, and success clears the detail of the
    // failure before it.
    EXPECT_EQ(Render(), RESULT_SUCCESS) << dw_.GetLastErrorDetail();
    EXPECT_STREQ(dw_.GetLastErrorDetail(), "");
}

TEST_F(GlFaults, WhatTheShadersDoNotDoAnswersUnsupportedAndDrawsNothing) {
    ASSERT_EQ(dw_.SetGlLoader(&EglContext::Loader), RESULT_SUCCESS);
    ASSERT_EQ(Render(), RESULT_SUCCESS) << dw_.GetLastErrorDetail();
    // The reference picture: refused renders below must leave these bytes in outTex_ as they are.
    const std::vector<std::uint8_t> drawn = ReadPlane(gl_, outTex_, PIXEL_FORMAT_RGBA, kW, kH, 0);

    // Sampling rules the shaders do not implement (bicubic), and the
    // prefiltered pyramid.
    ASSERT_EQ(dw_.SetResampling(CDewarping::RESAMPLING_BICUBIC, false), RESULT_SUCCESS);
    EXPECT_EQ(Render(), RESULT_GL_UNSUPPORTED);
    EXPECT_NE(std::string(dw_.GetLastErrorDetail()).find("rule"), std::string::npos);
    ASSERT_EQ(dw_.SetResampling(CDewarping::RESAMPLING_BILINEAR, true), RESULT_SUCCESS);
    EXPECT_EQ(Render(), RESULT_GL_UNSUPPORTED);
    // One read covers both refusals, as both were aimed at outTex_.
    EXPECT_EQ(ReadPlane(gl_, outTex_, PIXEL_FORMAT_RGBA, kW, kH, 0), drawn) << "nothing drawn";
    ASSERT_EQ(dw_.SetResampling(CDewarping::RESAMPLING_DEFAULT, false), RESULT_SUCCESS);
    EXPECT_EQ(Render(), RESULT_SUCCESS) << dw_.GetLastErrorDetail();

    // Targets: 3-byte pixels, YUV into a framebuffer, missing textures.
    tagGlTarget t = target_;
    // The textures stay those of target_, so the declared format alone brings the refusal.
    t.format = PIXEL_FORMAT_RGB24;
    EXPECT_EQ(dw_.RenderGl(&frame_, &t), RESULT_GL_UNSUPPORTED);
    // Clearing t also drops the texture names, which leaves framebuffer 0 as the place for a
    // two-plane format.
    t = tagGlTarget{};
    t.format = PIXEL_FORMAT_NV12;
    t.width = kW;
    t.height = kH;
    EXPECT_EQ(dw_.RenderGl(&frame_, &t), RESULT_GL_UNSUPPORTED);
    tagGlFrame f = frame_;
    // Plane 0 keeps its valid name, so the null answer shows that the chroma plane of NV12 is
    // checked too.
    f.textures[1] = 0;
    EXPECT_EQ(dw_.RenderGl(&f, &target_), RESULT_NULL_POINTER);
    EXPECT_EQ(dw_.RenderGl(nullptr, &target_), RESULT_NULL_POINTER);
    f = frame_;
    f.width = kW + 1;  // odd NV12: refused as SetInputFrame refuses it
    EXPECT_EQ(dw_.RenderGl(&f, &target_), RESULT_INVALID_IMAGE_RANGE);
    // A target texture with no image: nothing can draw into it.
    GLuint empty = 0;
    gl_.GenTextures(1, &empty);
    // Binding turns the generated name into a texture object; with no TexImage2D it has no
    // storage, so a framebuffer holding it is incomplete.
    gl_.BindTexture(GL_TEXTURE_2D, empty);
    t = target_;
    t.textures[0] = empty;
    EXPECT_EQ(dw_.RenderGl(&frame_, &t), RESULT_INVALID_COLOR_FORMAT);
    EXPECT_NE(std::string(dw_.GetLastErrorDetail()).find("cannot be drawn into"), std::string::npos);
    gl_.DeleteTextures(1, &empty);
    // The unchanged frame and target still draw, so none of the refusals above left the object in
    // a bad state.
    EXPECT_EQ(Render(), RESULT_SUCCESS) << dw_.GetLastErrorDetail();
}

TEST_F(GlFaults, AnObjectWithoutEngineAnswersNotInitialized) {
    // Without Initialize() there is no engine; the valid frame and target show that this is
    // noticed whatever the arguments are.
    CDewarping none;
    EXPECT_EQ(none.SetGlLoader(&EglContext::Loader), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(none.RenderGl(&frame_, &target_), RESULT_NOT_INITIALIZED);
    EXPECT_EQ(none.ReleaseGl(false), RESULT_NOT_INITIALIZED);
}

}  // namespace
}  // namespace dewarping_test
