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

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double WallMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    const bool desktop = argc > 2 && std::strcmp(argv[2], "gl") == 0;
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
            double t0 = ThreadCpuMs();
            DewarpResult r = dw.RenderGl(&gf, &gt);
            gl.Finish();
            const double firstCpu = ThreadCpuMs() - t0;
            if (r != RESULT_SUCCESS) {
                std::printf("RenderGl: %u %s\n", r, dw.GetLastErrorDetail());
                return 1;
            }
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
                if (i % 8 == 7) gl.Finish();
            }
            gl.Finish();
            const auto after = dewarping::GlStatsOf(*EngineOf(dw));
            // Frame time: RenderGl plus glFinish.
            double frame = 0;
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
            dw.SetInputFrame(&ir);
            dw.SetOutputFrame(&orec);
            dw.Update();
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
            dw.ReleaseGl(false);
            DeleteTextures(gl, inTex);
            DeleteTextures(gl, outTex);
        }
    }
    return 0;
}
