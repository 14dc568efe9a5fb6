// dewarp-view: a window onto a fisheye picture, video or stream, dewarped at
// the window's size and steered with the mouse. The SDL loop waits for an
// event or a decoded frame, plays every pointer event queued so far on the
// cameras, then renders once: a mouse move reaches the screen with the next
// frame, and a burst of moves costs one rebuild.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gl_renderer.h"
#include "image_io.h"
#include "options.h"
#include "picture.h"
#include "scene.h"
#include "video_source.h"
#include "viewer.h"

namespace {

using Clock = std::chrono::steady_clock;
using viewer::Options;

// Converts to fractional milliseconds. The double representation keeps parts of a millisecond that
// a cast to std::chrono::milliseconds would cut off, so 1500 µs gives 1.5.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Prints to stderr and returns 1, so main() can leave with return Fail(...). It releases nothing:
// after SDL_Init() the callers run SDL_Quit() themselves first.
int Fail(const std::string& message) {
    std::fprintf(stderr, "dewarp-view: %s\n", message.c_str());
    return 1;
}

// Wraps the picture without copying: planes[0] points into p.pixels, so p must outlive the frame
// and keep its pixel storage for as long as the frame is read. Rows are taken as tightly packed,
// so an RGB picture 1280 wide has a stride of 3840 bytes. Any channel count other than 4 is
// described as RGB24.
tagFrame Describe(dewarp::Picture& p) {
    tagFrame f{};
    f.width = p.width;
    f.height = p.height;
    f.format = p.channels == 4 ? PIXEL_FORMAT_RGBA : PIXEL_FORMAT_RGB24;
    f.planes[0] = p.pixels.data();
    f.strides[0] = p.width * p.channels;
    return f;
}

// Whether the library draws on this context: a small grey frame through
// RenderGl() into the window. The reason in why when it does not.
bool ProbeGl(viewer::GlRenderer& gl, std::string& why) {
    // A throwaway library instance, apart from the viewer's own, so a failed probe leaves no GL
    // state behind in the instance that may go on to render on the CPU.
    CDewarping dw;
    dw.Initialize();
    dw.SetGlLoader(viewer::SdlGlLoader);
    dw.SelectView(POSITION_CEILING, VIEW_QUAD);
    constexpr int kSide = 32;
    // 32 x 32 pixels of four bytes, 4096 bytes in all, each 128. The vector must live until
    // Upload() below has read it.
    std::vector<unsigned char> grey(kSide * kSide * 4, 128);
    tagFrame f{};
    f.width = f.height = kSide;
    f.format = PIXEL_FORMAT_RGBA;
    f.planes[0] = grey.data();
    f.strides[0] = kSide * 4;
    // On this return nothing has been drawn through dw yet; why already holds Upload()'s reason.
    if (!gl.Upload(f, why)) return false;
    const tagGlTarget target = gl.WindowTarget(kSide, kSide);
    const DewarpResult r = dw.RenderGl(&gl.input(), &target);
    if (r != RESULT_SUCCESS)
        why = std::string(dw.GetErrorString(r)) + ": " + dw.GetLastErrorDetail();
    // Runs after a failed draw too, and while the context is still current; dw goes out of scope
    // right after. The error text was built above, before this call.
    dw.ReleaseGl(false);
    return r == RESULT_SUCCESS;
}

// The demo room's frames, as the dewarp command's --demo renders them.
constexpr int kDemoWidth = 1280, kDemoHeight = 960;

// Latencies of one kind, for --stats: a mean over the second and every
// sample for the closing percentiles.
struct Latency {
    // Grows by one entry per sample for the whole run. TakeMean() leaves it alone, since the
    // closing percentiles need the full history.
    std::vector<double> all;
    double sum = 0;
    int count = 0;
    void Add(double ms) {
        all.push_back(ms);
        sum += ms;
        ++count;
    }
    // Returns the mean of the samples since the last call and starts a new interval; 0 when there
    // were none, which avoids dividing by zero.
    double TakeMean() {
        const double m = count ? sum / count : 0;
        sum = 0;
        count = 0;
        return m;
    }
    // Takes p from 0 to 1 and picks an actual sample, with no interpolation. Of 5 samples, p = 0.5
    // gives index 2, the third smallest; of 4 it also gives index 2, the upper of the middle two.
    // The min() keeps p = 1 inside the vector. Works on a copy because nth_element reorders, and
    // costs a pass over all samples, so it is left for the end of the run.
    double Percentile(double p) const {
        if (all.empty()) return 0;
        std::vector<double> v = all;
        const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()));
        std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
        return v[k];
    }
};

// Counters for the running one-second window. The main loop zeroes them after each report, except
// the Latency histories and droppedBefore, which carries the cumulative drop count over so that
// the next report can show a difference.
struct Stats {
    Clock::time_point secondStart = Clock::now();
    int framesShown = 0;   // new input frames presented this second
    int presents = 0;      // renders this second (frames and camera moves)
    double renderMs = 0;   // library and overlays
    double presentMs = 0;  // upload and present
    long long droppedBefore = 0;
    double fps = 0;
    Latency eventToPtz, ptzToPresent, eventToPresent;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!viewer::ParseOptions(argc, argv, o, error)) return Fail(error);
    if (o.help) {
        std::fputs(viewer::HelpText().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        CDewarping dw;
        std::printf("dewarp-view, library %s\n", dw.GetVersion());
        return 0;
    }

    // The input, before any window: a bad name fails at once.
    dewarp::Picture still;
    // Whatever is neither the demo nor a picture name goes to the video source, so files and
    // streams share one path.
    const bool video = !o.demo && !viewer::IsPictureName(o.input);
    viewer::SetVideoLog(o.verbose);
    viewer::VideoSource source;
    if (video && !source.Open(o.input, o.timeout, o.loop, error)) return Fail(error);
    if (o.demo) {
        // The room is rendered for the chosen mounting, so the picture matches the position the
        // view is set to.
        still = dewarp::RenderRoom(o.position, kDemoWidth, kDemoHeight);
    } else if (!video && !dewarp::ReadPicture(o.input, still, error)) {
        return Fail(error);
    }

    viewer::Viewer view;
    if (!view.Start(o, error)) return Fail(error);

    // Without a display SDL falls back to its offscreen driver and would run
    // unseen: that only when asked, by --offscreen or SDL_VIDEODRIVER.
    const char* driverAsked = std::getenv("SDL_VIDEODRIVER");
    // Settled before the setenv() below, which would otherwise make the variable look as if the
    // user had set it. An empty SDL_VIDEODRIVER counts as not set.
    const bool asked = o.offscreen || (driverAsked && *driverAsked);
    // Must come before SDL_Init(), which reads the variable when it picks the driver. The last
    // argument overwrites a value already there, so --offscreen wins.
    if (o.offscreen) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Fail(std::string("SDL: ") + SDL_GetError());
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!asked && driver && std::strcmp(driver, "offscreen") == 0) {
        SDL_Quit();
        return Fail(
            "no display to open a window on (DISPLAY or WAYLAND_DISPLAY unset or unreachable); "
            "--offscreen runs without a window");
    }
    // A click into a window without focus still counts as a click.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // GL where it works (--renderer gl insists on it), else SDL's renderer
    // showing the CPU's picture.
    viewer::GlRenderer gl;
    // Chooses between the two output paths for the rest of the run: with GL, renderer and texture
    // stay null; without it, gl is not used again.
    bool useGl = false;
    SDL_Window* window = nullptr;
    if (o.renderer != viewer::Renderer::kCpu) {
        std::string why;
        // The OpenGL flag has to be given at creation, so a failed GL attempt ends with this
        // window destroyed and a plain one made further down.
        window = SDL_CreateWindow("dewarp-view", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  o.width, o.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL);
        if (!window)
            why = SDL_GetError();
        else
            useGl = gl.Start(window, why) && ProbeGl(gl, why);
        if (useGl) {
            view.SetGlLoader(viewer::SdlGlLoader);
        } else {
            // Reached when the window, the context or the probe failed, so Stop() has to cope with
            // a renderer that never started. It goes before SDL_DestroyWindow() because the
            // context belongs to that window.
            gl.Stop();
            if (window) SDL_DestroyWindow(window);
            window = nullptr;
            if (o.renderer == viewer::Renderer::kGl) {
                SDL_Quit();
                return Fail("--renderer gl: " + why);
            }
            std::fprintf(stderr, "dewarp-view: OpenGL unavailable (%s); rendering on the CPU\n",
                         why.c_str());
        }
    }
    // Covers both --renderer cpu and the fallback from GL, where window was reset to null above.
    if (!useGl)
        window = SDL_CreateWindow("dewarp-view", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  o.width, o.height, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window && !useGl ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!window || (!useGl && !renderer)) {
        // Copied before SDL_Quit(), since later SDL calls may replace the message.
        const std::string e = SDL_GetError();
        SDL_Quit();
        return Fail("cannot open a window: " + e);
    }
    SDL_SetWindowMinimumSize(window, 64, 64);
    if (o.stats && useGl) {
        std::fprintf(stderr, "stats: OpenGL renderer, %s on %s\n", gl.description().c_str(),
                     SDL_GetCurrentVideoDriver());
    } else if (o.stats) {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer, &info);
        std::fprintf(stderr, "stats: SDL %s renderer on %s\n", info.name ? info.name : "?",
                     SDL_GetCurrentVideoDriver());
    }
    SDL_Texture* texture = nullptr;
    // A private event type by which the decoder wakes the loop. It carries no data; the frame
    // itself is fetched with TakeNewest().
    const Uint32 frameEvent = SDL_RegisterEvents(1);

    // Brings the view, and on the CPU path the SDL texture, to a new window size. The view goes
    // first because the texture takes its size from view.Shown(). Returns false with the reason in
    // error, which its callers treat as the end of the run.
    auto resize = [&](int w, int h) {
        if (!view.Resize(w, h, error)) return false;
        if (useGl) return true;  // RenderGl draws at the output's size
        const dewarp::Picture& p = view.Shown();
        int tw = 0, th = 0;
        if (texture) SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
        // A streaming texture has a fixed size, so it is replaced only when the picture's size
        // really changed; a repeated size event keeps the old one.
        if (!texture || tw != p.width || th != p.height) {
            if (texture) SDL_DestroyTexture(texture);
            // Bytes R, G, B, A in memory whatever the machine's byte order.
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32,
                                        SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
            if (!texture) {
                error = std::string("SDL texture: ") + SDL_GetError();
                return false;
            }
        }
        return true;
    };
    // The frame the GL textures must show next (uploaded once per frame).
    tagFrame current{};
    bool uploadDue = false;
    // Hands a frame to the view and marks it for upload. The upload waits for the render pass, so
    // two frames set before one render cost one upload. If the view refuses the frame, current and
    // uploadDue keep their values.
    auto setInput = [&](const tagFrame& f, std::string& message) {
        if (!view.SetInput(f, message)) return false;
        current = f;
        uploadDue = true;
        return true;
    };
    int winW = 0, winH = 0;
    // Asks for the actual size, since the window manager may have given something other than the
    // requested one.
    SDL_GetWindowSize(window, &winW, &winH);
    bool ok = resize(winW, winH);
    if (ok && !video) {
        tagFrame f = Describe(still);
        ok = setInput(f, error);
    }
    if (!ok) {
        SDL_Quit();
        return Fail(error);
    }
    // Started only now that the window and the event type exist. The callback captures the event
    // number by value and does nothing but push an event, which SDL allows from any thread.
    if (video) {
        source.Start([frameEvent] {
            SDL_Event e{};
            e.type = frameEvent;
            SDL_PushEvent(&e);
        });
    }

    Stats stats;
    int exitCode = 0;
    dewarp::Picture windowPicture;  // GL: the window read back for a screenshot
    std::vector<viewer::OutlineSegment> outlines;  // GL: drawn over each frame
    std::vector<float> lineVertices;
    // A still picture is due at once, while a video waits for its first frame. first stays true
    // until something has been presented, and ended makes the end of the video be reported once.
    bool running = true, dirty = !video, paused = false, first = true, ended = false;
    bool screenshot = false;
    std::string titleNote;
    // The oldest pointer event not yet on screen, and when the cameras took it.
    bool eventPending = false;
    Clock::time_point eventTime{}, ptzTime{};
    const Clock::time_point started = Clock::now();

    // The title is built when a key changed something and once a second,
    // not per frame.
    std::string shownTitle;
    bool titleStale = true;
    // Builds the whole title anew but calls SDL only when the text differs from what is shown, so
    // the refresh every second costs little while nothing changes.
    auto refreshTitle = [&]() {
        titleStale = false;
        std::string title = view.Title();
        if (video) {
            char fps[32];
            std::snprintf(fps, sizeof fps, " - %.1f fps", stats.fps);
            title += fps;
        }
        if (paused) title += " - paused";
        if (!titleNote.empty()) title += " - " + titleNote;
        if (title != shownTitle) SDL_SetWindowTitle(window, title.c_str());
        shownTitle = title;
    };
    auto note = [&](const std::string& m) {
        if (!m.empty()) std::fprintf(stderr, "dewarp-view: %s\n", m.c_str());
    };
    // Notes when the oldest pointer event not yet shown happened; later ones in the same burst are
    // ignored, so the latency is that of the longest wait. With SDL's clock at 5030 and a stamp of
    // 5000, eventTime becomes 30 ms ago. An age of 1000 ms or more counts as 0, which also catches
    // a stamp ahead of the clock, whose unsigned difference wraps to a huge number.
    auto pointerEvent = [&](Uint32 timestamp) {
        if (eventPending) return;
        // SDL stamps each event when it takes it from the system, in ms.
        const Uint32 age = SDL_GetTicks() - timestamp;
        eventTime = Clock::now() - std::chrono::milliseconds(age < 1000 ? age : 0);
        eventPending = true;
    };
    // Applies one event to the view and the loop's flags but draws nothing. That is what lets the
    // loop drain the whole queue and then render once.
    auto handle = [&](const SDL_Event& e) {
        std::string message;
        switch (e.type) {
            case SDL_QUIT:
                running = false;
                break;
            case SDL_WINDOWEVENT:
                // SIZE_CHANGED comes for every change of size, whether by the user or by the
                // program, with the new width and height in data1 and data2.
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    if (!resize(e.window.data1, e.window.data2)) {
                        note(error);
                        running = false;
                    }
                    dirty = true;
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    dirty = true;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    pointerEvent(e.button.timestamp);
                    view.PointerDown(e.button.x, e.button.y);
                }
                break;
            case SDL_MOUSEMOTION:
                // Only drags count: motion without the left button held neither reaches the view
                // nor causes a redraw.
                if (e.motion.state & SDL_BUTTON_LMASK) {
                    pointerEvent(e.motion.timestamp);
                    view.PointerMove(e.motion.x, e.motion.y);
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    pointerEvent(e.button.timestamp);
                    view.PointerUp(e.button.x, e.button.y);
                }
                break;
            case SDL_MOUSEWHEEL: {
                double notches = e.wheel.y;
                // With flipped ("natural") scrolling SDL reports the opposite sign; turning it
                // back makes a wheel movement zoom the same way on either setting.
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
                // A purely horizontal scroll has y = 0 and is dropped before it can start a
                // latency measurement.
                if (notches == 0) break;
#if SDL_VERSION_ATLEAST(2, 26, 0)
                // The position stored in the event is where the pointer was when the wheel turned.
                // Older SDL lacks it, so the other branch asks for the current position, which may
                // have moved on.
                const int x = e.wheel.mouseX, y = e.wheel.mouseY;
#else
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
#endif
                pointerEvent(e.wheel.timestamp);
                view.Wheel(x, y, notches);
                break;
            }
            case SDL_KEYDOWN: {
                const SDL_Keycode k = e.key.keysym.sym;
                // Set for any key. The title itself changes with the next render or at the
                // one-second refresh, so a pause, which asks for no redraw, still shows up.
                titleStale = true;
                if (k == SDLK_ESCAPE || k == SDLK_q) {  // ffplay's and mpv's keys
                    running = false;
                } else if (k == SDLK_s) {
                    // Only a request; the file is written at the end of a pass. The CPU path can
                    // save the picture it already has, while GL must draw again.
                    screenshot = true;
                    if (useGl) dirty = true;  // read back as the frame is drawn
                } else if (k == SDLK_c) {
                    view.ToggleCalibration(message);
                    note(message);
                    dirty = true;
                } else if (k == SDLK_SPACE) {
                    paused = !paused;
                    if (video) source.SetPaused(paused);
                } else if (view.calibrating()) {
                    if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_w) {
                        if (view.WriteLens(message)) {
                            // A success goes to stdout for scripts to read, flushed because stdout
                            // is buffered when piped; a failure goes to stderr.
                            std::printf("%s\n", message.c_str());
                            std::fflush(stdout);
                        } else {
                            note(message);
                        }
                    } else if (k == SDLK_n || k == SDLK_TAB) {
                        view.CalibrationKey('n');
                    } else if (k == SDLK_UP) {
                        view.CalibrationKey('u');
                    } else if (k == SDLK_DOWN) {
                        view.CalibrationKey('d');
                    } else if (k == SDLK_PAGEUP) {
                        view.CalibrationKey('U');
                    } else if (k == SDLK_PAGEDOWN) {
                        view.CalibrationKey('D');
                    }
                } else if ((k >= SDLK_1 && k <= SDLK_9) || (k >= SDLK_KP_1 && k <= SDLK_KP_9)) {
                    // Both key ranges run without gaps from 1 to 9, and the keypad codes lie above
                    // the digit codes, so one comparison tells them apart. Key 4 gives n = 3,
                    // VIEW_QUAD.
                    const int n = k >= SDLK_KP_1 ? k - SDLK_KP_1 : k - SDLK_1;
                    static const eView kKeys[9] = {VIEW_360,
                                                   VIEW_SINGLE_PANORAMA,
                                                   VIEW_DOUBLE_PANORAMA,
                                                   VIEW_QUAD,
                                                   VIEW_SINGLE_RECTANGLE,
                                                   VIEW_360_3RECT,
                                                   VIEW_PANORAMA_2RECT,
                                                   VIEW_360_8RECT,
                                                   VIEW_PANORAMA_3RECT};
                    if (!view.SelectView(kKeys[n], message)) note(message);
                    dirty = true;
                } else if (k == SDLK_p) {
                    if (!view.NextPosition(message)) note(message);
                    if (o.demo) {
                        // The room as a camera on the new mounting sees it.
                        still = dewarp::RenderRoom(view.position(), kDemoWidth, kDemoHeight);
                        // Replacing still may move its pixels, so the frame is described afresh
                        // and passed on before anything draws from the old pointers.
                        tagFrame f = Describe(still);
                        if (!setInput(f, message)) note(message);
                    }
                    dirty = true;
                } else if (k == SDLK_b) {  // bilinear or nearest
                    view.ToggleQuality();
                    dirty = true;
                } else if (k == SDLK_f) {  // the filter beside the quality
                    view.NextFilter();
                    dirty = true;
                } else if (k == SDLK_a) {  // area-correct minification
                    view.ToggleAntialias();
                    dirty = true;
                } else if (k == SDLK_r) {
                    view.ResetCameras();
                    dirty = true;
                }
                break;
            }
            default:
                if (e.type == frameEvent) {
                    // Handled below: the newest frame is taken once per pass.
                }
                break;
        }
    };

    while (running) {
        SDL_Event e;
        // Waits for an event (a decoded frame is one too) unless a render is
        // due; with nothing to wait for the title still refreshes twice a
        // second.
        if (dirty || screenshot ? SDL_PollEvent(&e) : SDL_WaitEventTimeout(&e, 500)) {
            handle(e);
            while (running && SDL_PollEvent(&e)) handle(e);
        }
        if (!running) break;
        if (video && !paused) {
            tagFrame f{};
            // Several frame events may have arrived in one pass; a single call here answers them
            // all with the newest frame.
            if (source.TakeNewest(f)) {
                if (setInput(f, error)) {
                    dirty = true;
                    ++stats.framesShown;
                } else {
                    note(error);
                }
            }
            std::string message;
            // ended is tested first, so the closing message is taken once. An ordinary end shows
            // only in the title, while any other message also goes to stderr.
            if (!ended && source.Finished(message)) {
                ended = true;
                titleNote = message;
                titleStale = true;
                if (message != "end of video") note(message);
                // A video that never showed a frame has nothing to look at.
                if (first && !view.hasInput()) {
                    exitCode = 1;
                    running = false;
                }
            }
        }
        // Runs after the queue is drained, so all pointer moves of this pass reach the cameras
        // together, and before the render, so that same pass shows them.
        if (view.ApplyGestures()) {
            dirty = true;
            if (view.calibrating()) titleStale = true;
            ptzTime = Clock::now();
        } else if (eventPending && !dirty) {
            eventPending = false;  // the events moved nothing
        }
        bool readBack = false;  // GL: `window` holds the frame just drawn
        if (dirty && view.hasInput()) {
            const Clock::time_point t0 = Clock::now();
            Clock::time_point t1;
            const dewarp::Picture& p = view.Shown();
            if (useGl) {
                // The frame's textures once per frame, then the library draws
                // into the window; calibration mode's picture is the CPU's.
                bool drawn = true;
                if (view.calibrating()) {
                    // Leaves uploadDue alone, so a frame that arrived during calibration is
                    // uploaded on the first render after leaving it.
                    drawn = view.Render(error) && gl.DrawPicture(p, error);
                } else {
                    // A camera move without a new frame skips this and redraws from the textures
                    // already on the GPU.
                    if (uploadDue) drawn = gl.Upload(current, error);
                    uploadDue = uploadDue && !drawn;
                    drawn = drawn && view.RenderGl(gl.input(),
                                                   gl.WindowTarget(view.outputWidth(),
                                                                   view.outputHeight()),
                                                   error);
                    // The rectangles' outlines over the overview, as GL lines.
                    view.Outlines(outlines);
                    lineVertices.clear();
                    // Flattens each segment into two vertices of x, y, r, g, b, the colour scaled
                    // from 0–255 to 0–1. The inner loop walks the two ends by address and picks
                    // the y that goes with the x: a red line from (10, 20) to (30, 40) becomes 10,
                    // 20, 1, 0, 0, 30, 40, 1, 0, 0.
                    for (const viewer::OutlineSegment& s : outlines) {
                        for (const double* xy : {&s.x0, &s.x1}) {
                            const double y = xy == &s.x0 ? s.y0 : s.y1;
                            lineVertices.insert(lineVertices.end(),
                                                {static_cast<float>(*xy), static_cast<float>(y),
                                                 s.r / 255.0f, s.g / 255.0f, s.b / 255.0f});
                        }
                    }
                    // Has to follow RenderGl(), which would otherwise draw over the lines.
                    drawn = drawn && gl.DrawLines(lineVertices, view.outputWidth(),
                                                  view.outputHeight(), error);
                }
                if (!drawn) {
                    note(error);
                    // Outside the switch, so this leaves the main loop and goes on to the closing
                    // statistics and cleanup.
                    break;
                }
                t1 = Clock::now();
                // Read back only for a screenshot or the snapshot, before the
                // back buffer is presented.
                if (screenshot || (first && !o.snapshot.empty())) {
                    if (!gl.ReadBack(view.outputWidth(), view.outputHeight(), windowPicture,
                                     error)) {
                        note(error);
                        break;
                    }
                    readBack = true;
                }
                gl.Present();
            } else {
                if (!view.Render(error)) {
                    note(error);
                    break;
                }
                t1 = Clock::now();
                // The pitch assumes four bytes a pixel without row padding, matching the RGBA32
                // texture that resize() made at this picture's size.
                SDL_UpdateTexture(texture, nullptr, p.pixels.data(), p.width * 4);
                SDL_RenderClear(renderer);
                SDL_RenderCopy(renderer, texture, nullptr, nullptr);
                SDL_RenderPresent(renderer);
            }
            const Clock::time_point t2 = Clock::now();
            stats.renderMs += Ms(t1 - t0);
            stats.presentMs += Ms(t2 - t1);
            ++stats.presents;
            if (eventPending) {
                // Fails when a new frame, not the gesture, caused this render: ptzTime is then
                // left over from an earlier gesture and would give a negative time. The total
                // below is still recorded.
                if (ptzTime >= eventTime) {
                    stats.eventToPtz.Add(Ms(ptzTime - eventTime));
                    stats.ptzToPresent.Add(Ms(t2 - ptzTime));
                }
                stats.eventToPresent.Add(Ms(t2 - eventTime));
                eventPending = false;
            }
            // Cleared only once the picture has been presented.
            dirty = false;
            if (titleStale) refreshTitle();
            if (first) {
                first = false;
                if (!o.snapshot.empty()) {
                    // The GL path saves the window as read back above, outlines included; the CPU
                    // path saves the picture it rendered.
                    if (!dewarp::WritePicture(o.snapshot, useGl ? windowPicture : p, error)) {
                        note(error);
                        exitCode = 1;
                    }
                    running = false;
                }
                if (!o.readyFile.empty()) {
                    // Written after the first present, so whoever waits for the file finds a
                    // picture already on the window. If it cannot be opened the viewer carries on,
                    // and the same line still goes to stdout.
                    if (std::FILE* f = std::fopen(o.readyFile.c_str(), "w")) {
                        std::fprintf(f, "ready %dx%d\n", p.width, p.height);
                        std::fclose(f);
                    }
                }
                std::printf("ready %dx%d\n", p.width, p.height);
                std::fflush(stdout);
            }
        }
        // Waits until something has been shown and, with GL, for a pass that read the window back;
        // until then the request stays set.
        if (screenshot && !first && (!useGl || readBack)) {
            screenshot = false;
            std::string path;
            if (view.Screenshot(o.screenshotDir, path, error, useGl ? &windowPicture : nullptr)) {
                std::printf("%s\n", path.c_str());
                std::fflush(stdout);
            } else {
                note(error);
            }
        }

        const Clock::time_point now = Clock::now();
        const double second = std::chrono::duration<double>(now - stats.secondStart).count();
        // The interval may run past a second, so the rate is divided by its real length: 30 frames
        // in 1.25 s give 24 fps.
        if (second >= 1.0) {
            stats.fps = stats.framesShown / second;
            long long dropped = 0;
            if (video) dropped = source.counters().dropped;
            if (o.stats) {
                // Keeps the averages below from dividing by zero in a second without renders, as
                // with a still picture nobody touches.
                const int n = std::max(1, stats.presents);
                std::fprintf(stderr,
                             "stats: %.1f fps, %lld dropped, %d renders, render %.2f ms, "
                             "upload+present %.2f ms, event->ptz %.2f ms, ptz->present %.2f ms, "
                             "event->present %.2f ms\n",
                             stats.fps, dropped - stats.droppedBefore, stats.presents,
                             stats.renderMs / n, stats.presentMs / n, stats.eventToPtz.TakeMean(),
                             stats.ptzToPresent.TakeMean(), stats.eventToPresent.TakeMean());
            }
            stats.droppedBefore = dropped;
            stats.framesShown = stats.presents = 0;
            stats.renderMs = stats.presentMs = 0;
            stats.secondStart = now;
            refreshTitle();
        }
    }

    if (o.stats && !stats.eventToPresent.all.empty()) {
        std::fprintf(stderr,
                     "stats: %zu pointer updates in %.1f s; event->present median %.2f ms, "
                     "95%% %.2f ms; ptz->present median %.2f ms\n",
                     stats.eventToPresent.all.size(),
                     std::chrono::duration<double>(Clock::now() - started).count(),
                     stats.eventToPresent.Percentile(0.5), stats.eventToPresent.Percentile(0.95),
                     stats.ptzToPresent.Percentile(0.5));
    }
    // Comes before any teardown, because the source's callback pushes SDL events and its frames
    // are what current points to.
    source.Stop();
    if (useGl) {
        // The library's GL objects can be deleted only while their context exists, and gl.Stop()
        // destroys it.
        view.ReleaseGl();  // the context still current
        gl.Stop();
    }
    // The texture belongs to the renderer and the renderer to the window, so they go in that
    // order. With GL both are null and only the window is left.
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return exitCode;
}
