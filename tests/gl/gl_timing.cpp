// Host processor time per RenderGl (the calling thread's CPU clock around the
// call, with the GPU's work not waited for), table bytes uploaded per frame,
// and the frame time with a glFinish against the CPU Update, for a 1920 x
// 1080 quad from a 1920 x 1080 NV12 input. Prints figures for docs/gpu.md;
// asserts nothing. Usage: dewarping_gl_timing [frames] [gles|gl]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "gl/gl_executor.h"
#include "gl/gl_test_support.h"
#include "support/egl_context.h"
#include "support/engine_access.h"

using namespace dewarping_test;

namespace {

// CLOCK_THREAD_CPUTIME_ID advances only while this thread runs, so time spent asleep or in other
// threads, a driver's worker threads included, is not counted. Only the difference of two readings
// taken on the same thread means anything.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The steady clock cannot be set back, so a difference of two readings is never negative. Waiting
// counts here, which is what the glFinish timings need.
double WallMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A GL that does nothing, for the library's own share of the host time
// (what RenderGl costs beside the driver): every function a no-op, the
// queries answering what a working GLES 3 context answers.
void NoOp() {}
// The same text answers whatever name is asked for, so vendor, renderer and extension queries get
// the version string too.
const GLubyte* GL_APIENTRY StubString(GLenum) {
    return reinterpret_cast<const GLubyte*>("OpenGL ES 3.0 stub");
}
// Writes one integer whatever is asked; a query that returns several values would find only the
// first one filled.
void GL_APIENTRY StubIntegerv(GLenum, GLint* v) { *v = 16384; }
// Serves both the shader and the program query, which have the same signature. GL_TRUE makes
// compile and link checks pass.
void GL_APIENTRY StubStatus(GLuint, GLenum, GLint* v) { *v = GL_TRUE; }
GLuint GL_APIENTRY StubCreate() { return 1; }
GLuint GL_APIENTRY StubCreateShader(GLenum) { return 1; }
GLenum GL_APIENTRY StubFramebufferStatus(GLenum) { return GL_FRAMEBUFFER_COMPLETE; }
GLenum GL_APIENTRY StubError() { return GL_NO_ERROR; }
// Hands out 1 for every object, because 0 is GL's name for no object. Names are therefore not
// distinct under the stub.
void GL_APIENTRY StubGen(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; i < n; ++i) names[i] = 1;
}
// Looks the name up in the short table and falls back to NoOp, so the result is never null and no
// function appears to be missing. A function whose return value or output argument the library
// reads needs an entry here, since NoOp supplies neither.
void* StubLoader(const char* name) {
    const struct {
        const char* name;
        void* fn;
    } special[] = {
        {"glGetString", reinterpret_cast<void*>(&StubString)},
        {"glGetIntegerv", reinterpret_cast<void*>(&StubIntegerv)},
        {"glGetShaderiv", reinterpret_cast<void*>(&StubStatus)},
        {"glGetProgramiv", reinterpret_cast<void*>(&StubStatus)},
        {"glCreateProgram", reinterpret_cast<void*>(&StubCreate)},
        {"glCreateShader", reinterpret_cast<void*>(&StubCreateShader)},
        {"glCheckFramebufferStatus", reinterpret_cast<void*>(&StubFramebufferStatus)},
        {"glGetError", reinterpret_cast<void*>(&StubError)},
        {"glGenTextures", reinterpret_cast<void*>(&StubGen)},
        {"glGenSamplers", reinterpret_cast<void*>(&StubGen)},
        {"glGenFramebuffers", reinterpret_cast<void*>(&StubGen)},
        {"glGenVertexArrays", reinterpret_cast<void*>(&StubGen)},
    };
    for (const auto& s : special) {
        if (std::strcmp(s.name, name) == 0) return s.fn;
    }
    return reinterpret_cast<void*>(&NoOp);
}

// Times RenderGl against the stub loader, once for each target format. It needs no GL context, so
// main can call it before creating one. A failure in the first call ends the measurement, while
// failures inside the timed loop are counted and reported.
void LibraryShare(int frames) {
    for (ePixelFormat target : {PIXEL_FORMAT_RGBA, PIXEL_FORMAT_NV12}) {
        CDewarping dw;
        dw.Initialize();
        dw.SetGlLoader(&StubLoader);
        dw.SelectView(POSITION_CEILING, VIEW_QUAD);
        dw.SetViewQuality(1);
        tagGlFrame gf{};
        gf.format = PIXEL_FORMAT_NV12;
        gf.width = 1920;
        gf.height = 1080;
        // Any non-zero name will do, as the stub never looks at it. NV12 has two planes, hence two
        // input textures.
        gf.textures[0] = gf.textures[1] = 1;
        tagGlTarget gt{};
        gt.format = target;
        gt.width = 1920;
        gt.height = 1080;
        gt.textures[0] = gt.textures[1] = gt.textures[2] = 1;
        // This call stays outside the timed interval so that work done only on the first call does
        // not raise the mean.
        if (dw.RenderGl(&gf, &gt) != RESULT_SUCCESS) {
            std::printf("stub RenderGl: %s\n", dw.GetLastErrorDetail());
            return;
        }
        const double t0 = ThreadCpuMs();
        int failed = 0;
        for (int i = 0; i < frames; ++i) failed += dw.RenderGl(&gf, &gt) != RESULT_SUCCESS;
        if (failed != 0) std::printf("%d calls failed: %s\n", failed, dw.GetLastErrorDetail());
        std::printf("the library's own host CPU per RenderGl (a GL that does nothing), quad "
                    "1920x1080 NV12 -> %s: %.4f ms\n",
                    FormatName(target), (ThreadCpuMs() - t0) / frames);
    }
}

}  // namespace

// Returns 0 when no EGL context can be had, so a machine without one does not count as a failure.
// It returns 1 when RenderGl or the CPU pass fails.
int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    const bool desktop = argc > 2 && std::strcmp(argv[2], "gl") == 0;
    // Ten times the frame count, 2000 calls by default, because one call without a driver behind
    // it is short compared with the clock's resolution and noise.
    LibraryShare(frames * 10);
    EglContext context(desktop ? GlFlavour::kGl45Core : GlFlavour::kGles3);
    if (!context.ok()) {
        std::printf("no EGL context: %s\n", context.why().c_str());
        return 0;
    }
    HostGl gl{};
    LoadHostGl(&gl);
    std::printf("GL: %s, %s\n", reinterpret_cast<const char*>(gl.GetString(GL_VERSION)),
                reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)));
    const int w = 1920, h = 1080;
    for (int quality : {0, 1}) {
        for (ePixelFormat target : {PIXEL_FORMAT_RGBA, PIXEL_FORMAT_NV12}) {
            HostFrame in = MakeHostFrame(PIXEL_FORMAT_NV12, w, h, 0, 1);
            GlTextures inTex = UploadFrame(gl, in);
            GlTextures outTex = MakeTargetTextures(gl, target, w, h);
            CDewarping dw;
            dw.Initialize();
            dw.SetGlLoader(&EglContext::Loader);
            dw.SelectView(POSITION_CEILING, VIEW_QUAD);
            dw.SetViewQuality(quality);
            const tagGlFrame gf = GlFrameOf(in, inTex);
            const tagGlTarget gt = GlTargetOf(target, w, h, outTex);
            // The first call is measured apart from the rest, since it carries the table upload
            // and program builds printed beside it. The figure is thread CPU time and includes
            // what this thread spends in Finish.
            double t0 = ThreadCpuMs();
            DewarpResult r = dw.RenderGl(&gf, &gt);
            gl.Finish();
            const double firstCpu = ThreadCpuMs() - t0;
            if (r != RESULT_SUCCESS) {
                std::printf("RenderGl: %u %s\n", r, dw.GetLastErrorDetail());
                return 1;
            }
            // Snapshot of the counters after the first call. The later difference from it leaves
            // out the initial upload and shows what repeated calls with an unchanged view still
            // upload.
            const auto after1 = dewarping::GlStatsOf(*EngineOf(dw));
            // Host CPU per call: RenderGl only, the GPU left to run (a
            // glFinish every 8 frames keeps the queue short).
            double cpu = 0, best = 1e9;
            for (int i = 0; i < frames; ++i) {
                t0 = ThreadCpuMs();
                dw.RenderGl(&gf, &gt);
                const double d = ThreadCpuMs() - t0;
                cpu += d;
                best = d < best ? d : best;
                // Runs at i = 7, 15, 23 and so on, after d has been taken, so the wait never
                // enters the CPU figure.
                if (i % 8 == 7) gl.Finish();
            }
            // Drains what is still queued before frame times are taken. With 30 frames the last
            // Finish in the loop is at i = 23, and six calls would otherwise be charged to the
            // first timed frame.
            gl.Finish();
            // Read before the frame-time loop, so the byte difference covers exactly `frames`
            // calls and can be divided by that number.
            const auto after = dewarping::GlStatsOf(*EngineOf(dw));
            // Frame time: RenderGl plus glFinish.
            double frame = 0;
            // At most 30 rounds, because each one waits for the GPU or runs a full CPU pass. Both
            // means below are divided by this count.
            const int timed = frames < 30 ? frames : 30;
            for (int i = 0; i < timed; ++i) {
                const double s = WallMs();
                dw.RenderGl(&gf, &gt);
                gl.Finish();
                frame += WallMs() - s;
            }
            // The CPU pass of the same configuration.
            HostFrame out = MakeHostFrame(target, w, h, 0, 2);
            const tagFrame ir = in.Record(), orec = out.Record();
            // The output is set only if the input was accepted; otherwise the error value stands
            // in, so one check below covers both calls.
            const DewarpResult cpuSet = dw.SetInputFrame(&ir) == RESULT_SUCCESS
                                            ? dw.SetOutputFrame(&orec)
                                            : RESULT_INVALID_INPUT;
            // This first Update checks that the CPU path works and is not timed, which keeps any
            // first-call work out of the mean.
            if (cpuSet != RESULT_SUCCESS || dw.Update() != RESULT_SUCCESS) {
                std::printf("the CPU pass failed\n");
                return 1;
            }
            double update = 0;
            for (int i = 0; i < timed; ++i) {
                const double s = WallMs();
                dw.Update();
                update += WallMs() - s;
            }
            std::printf(
                "quad 1920x1080 NV12 -> %s q%d: first RenderGl %.1f ms (table %llu bytes, %llu "
                "programs); then host CPU per RenderGl mean %.4f ms, best %.4f ms, table bytes "
                "per frame %.1f; RenderGl+glFinish %.2f ms; CPU Update %.2f ms\n",
                FormatName(target), quality, firstCpu,
                static_cast<unsigned long long>(after1.tableBytes),
                static_cast<unsigned long long>(after1.programsBuilt), cpu / frames, best,
                static_cast<double>(after.tableBytes - after1.tableBytes) / frames, frame / timed,
                update / timed);
            // Done while the context still exists: dw is local to this pass of the loop, and the
            // context outlives the loop. The host's own textures are deleted separately.
            dw.ReleaseGl(false);
            DeleteTextures(gl, inTex);
            DeleteTextures(gl, outTex);
        }
    }
    return 0;
}
