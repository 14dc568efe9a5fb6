// Concurrency checks, meant to run under ThreadSanitizer (scripts/tsan runs
// the suites whose names start with "Concurrency"): every remap pass split
// into many bands must give the bytes of a single band, and two engines on two
// threads rendering different views of one input frame at the same time must
// give the bytes each gives alone; and a process may end while its threads
// are still inside the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "maps/perspective/perspective_view.h"
#include "remap/band_runner.h"
#include "support/plan_passes.h"
#include "robustness/guarded_host.h"
#include "support/layout_access.h"

namespace dewarping_test {
namespace {

using dewarping::BandJob;
using dewarping::BandOptions;
using dewarping::Filter;
using dewarping::InputFrame;
using dewarping::OutputFrame;
using dewarping::RemapTable;

// A count per row catches both faults of a split: a row left out stays 0 and a row in two bands
// reaches 2. The row counts include none at all, fewer rows than processors, and counts just
// around 32.
TEST(ConcurrencyBands, EveryRowIsWrittenOnceByItsOwnBand) {
    struct Rows {
        std::vector<std::uint8_t>* hits;
    };
    for (const int processors : {2, 15, 31, 32, 40}) {
        for (const int rows : {0, 5, 31, 32, 33, 1000, 1537}) {
            // Bytes are separate memory locations, so bands may raise different rows without a
            // lock; packed bits would share bytes and race.
            std::vector<std::uint8_t> hits(static_cast<size_t>(rows), 0);
            Rows params{&hits};
            BandOptions options;
            options.processors = processors;
            // The job function captures nothing and reaches its state through params. The counts
            // are read without a lock right after the call, so RunBands must not return before its
            // last band is done.
            dewarping::RunBands(
                rows,
                [](const BandJob* job) -> std::uint32_t {
                    auto* p = static_cast<const Rows*>(job->params);
                    for (int r = job->firstRow; r < job->endRow; ++r)
                        ++(*p->hits)[static_cast<size_t>(r)];
                    return 0;
                },
                &params, options);
            for (int r = 0; r < rows; ++r) {
                ASSERT_EQ(hits[static_cast<size_t>(r)], 1)
                    << "row " << r << " of " << rows << " on " << processors;
            }
        }
    }
}

// A seeded table with entries inside the frame, on its edges, the no-source
// pair and entries far outside it, in both encodings' ranges.
void FillTable(RemapTable& table, int width, int height, int inW, int inH, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // A failed ASSERT leaves only this helper, not the calling test, and the table is then never
    // marked ready.
    ASSERT_TRUE(dewarping::SizeTable(table, width, height));
    std::uniform_int_distribution<int> xs(-64, inW * 32 + 64);
    std::uniform_int_distribution<int> ys(-64, inH * 32 + 64);
    for (int i = 0; i < width * height; ++i) {
        // Eight equally likely kinds: 0 is the no-source pair, 1 and 2 put one coordinate on the
        // last column or row, 3 to 5 are whole pixels, and 6 and 7 keep the random pair.
        // Coordinates in steps of 1/32 pixel put the last column of a 320 wide input at 319 * 32 =
        // 10208, and the random range runs from -64 to 10304.
        const int kind = static_cast<int>(rng() % 8);
        int x = xs(rng), y = ys(rng);
        if (kind == 0) x = y = 0;
        if (kind == 1) x = (inW - 1) * 32;
        if (kind == 2) y = (inH - 1) * 32;
        if (kind >= 3 && kind <= 5) {  // whole-pixel range, for the nearest kernels
            x = static_cast<int>(rng() % static_cast<unsigned>(inW));
            y = static_cast<int>(rng() % static_cast<unsigned>(inH));
        }
        table.xTable[static_cast<size_t>(i)] = x;
        table.yTable[static_cast<size_t>(i)] = y;
    }
    table.ready = true;
}

enum class PassKind { kComposite, kWallComposite, kDoublePanorama, kWallPanorama };

void RunPass(PassKind kind, Filter s, const InputFrame& in, const OutputFrame& out,
             const RemapTable& table, const BandOptions& bands) {
    switch (kind) {
        case PassKind::kComposite:
            dewarping_test::RemapComposite(s, in, out, table, bands);
            break;
        case PassKind::kWallComposite:
            dewarping_test::RemapWallComposite(s, out.height / 2, in, out, table, bands);
            break;
        case PassKind::kDoublePanorama:
            dewarping_test::RemapDoublePanorama(s, 1.234, in, out, table, bands);
            break;
        case PassKind::kWallPanorama:
            dewarping_test::RemapWallPanorama(s, in, out, table, bands);
            break;
    }
}

TEST(ConcurrencyBands, ManyBandsGiveTheBytesOfOneBand) {
    const int inW = 320, inH = 240;
    int checked = 0;
    for (const PassKind kind : {PassKind::kComposite, PassKind::kWallComposite,
                                PassKind::kDoublePanorama, PassKind::kWallPanorama}) {
        for (const Filter s : {Filter::kNearest, Filter::kBilinear}) {
            for (const int inBpp : {3, 4}) {
                for (const int outBpp : {3, 4}) {
                    // Odd heights leave a remainder for the calling thread's band.
                    const int outW = 173, outH = 97;
                    RemapTable table;
                    FillTable(table, outW, outH, inW, inH, 7u + static_cast<unsigned>(checked));
                    GuardedBuffer input(FrameBytes(inW, inH, inBpp));
                    FillPattern(input.data(), input.size(), 11);
                    MakeReadOnly(input);
                    const InputFrame in{input.data(), inW, inH, inBpp};
                    GuardedBuffer serial(FrameBytes(outW, outH, outBpp));
                    BandOptions one;
                    one.processors = 1;
                    RunPass(kind, s, in, {serial.data(), outW, outH, outBpp}, table, one);
                    for (const int processors : {7, 32, 40}) {
                        GuardedBuffer banded(FrameBytes(outW, outH, outBpp));
                        BandOptions many;
                        many.processors = processors;
                        RunPass(kind, s, in, {banded.data(), outW, outH, outBpp}, table, many);
                        ASSERT_EQ(std::memcmp(serial.data(), banded.data(), serial.size()), 0)
                            << "pass " << static_cast<int>(kind) << " sampling "
                            << static_cast<int>(s) << " bpp " << inBpp << "->" << outBpp
                            << " bands " << processors;
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 4 * 2 * 2 * 2 * 3);
}

// The tile fill of a perspective rectangle split over many bands writes the
// entries (and the outline) that one band writes.
TEST(ConcurrencyBands, PerspectiveTileFillMatchesOneBand) {
    struct Case {
        int position;
        unsigned quality;
        int width, height;  // the rectangle, placed at (0, 0) of a table that wide
        tagPTZ_VALUE camera;
    };
    const Case cases[] = {
        {POSITION_CEILING, 1, 1280, 960, {0.3, 0.5, 1.66, 0, 0}},
        {POSITION_FLOOR, 0, 2048, 1536, {0.8, 0.2, 3.0, 0, 0}},
        {POSITION_WALL, 1, 1024, 97, {0.5, 0.5, 1.0, 0, 0}},
        {POSITION_WALL, 0, 33, 1536, {0.1, 0.9, 9.0, 0, 0}},
    };
    for (const Case& c : cases) {
        RemapTable serial, banded;
        for (RemapTable* t : {&serial, &banded}) {
            ASSERT_TRUE(dewarping::SizeTable(*t, c.width, c.height));
        }
        dewarping::PerspectiveMapState one, many;
        const dewarping::ViewRect rect{0, 0, c.width, c.height};
        BandOptions single;
        single.processors = 1;
        dewarping::BuildPerspectiveView(
            one, serial, false, 1.0f, 2560, 2048, c.width, c.height, c.camera, rect, c.position,
            dewarping_test::PerspectiveEncoding(VIEW_SINGLE_RECTANGLE, c.quality), 0, single);
        const size_t n = static_cast<size_t>(c.width) * c.height;
        ASSERT_LT(
            static_cast<size_t>(std::count(serial.xTable.begin(), serial.xTable.begin() + n, 0)), n)
            << "the rectangle was built";
        for (const int processors : {32, 40}) {
            BandOptions bands;
            bands.processors = processors;
            dewarping::BuildPerspectiveView(
                many, banded, false, 1.0f, 2560, 2048, c.width, c.height, c.camera, rect,
                c.position, dewarping_test::PerspectiveEncoding(VIEW_SINGLE_RECTANGLE, c.quality),
                0, bands);
            EXPECT_TRUE(
                std::equal(serial.xTable.begin(), serial.xTable.begin() + n, banded.xTable.begin()))
                << c.width << "x" << c.height << " on " << processors;
            EXPECT_TRUE(
                std::equal(serial.yTable.begin(), serial.yTable.begin() + n, banded.yTable.begin()))
                << c.width << "x" << c.height << " on " << processors;
            EXPECT_EQ(one.outlines[0].x, many.outlines[0].x);
            EXPECT_EQ(one.outlines[0].y, many.outlines[0].y);
        }
    }
}

// One host's view of the shared input frame.
struct Job {
    int position;
    int view;
    int quality;
    FrameSize output;
    int outBpp;
};

// Renders a few frames, with a camera move in between, into the given output.
// The input frame is shared and read-only.
std::vector<std::uint8_t> Render(const Job& job, const tagBuffer& input, int frames,
                                 int threadLimit = 0) {
    CDewarping dw;
    dw.Initialize();
    EXPECT_EQ(dw.SetThreadLimit(threadLimit), RESULT_SUCCESS);
    GuardedBuffer output(FrameBytes(job.output.width, job.output.height, job.outBpp));
    tagBuffer out{output.data(), job.output.width, job.output.height, job.outBpp};
    EXPECT_EQ(dw.SetCameraPosition(static_cast<ePosition>(job.position)), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetViewQuality(job.quality), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetViewType(static_cast<eView>(job.view)), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetInputParams(&input), RESULT_SUCCESS);
    EXPECT_EQ(dw.SetOutputParams(&out), RESULT_SUCCESS);
    std::vector<std::uint8_t> all;
    for (int f = 0; f < frames; ++f) {
        // Frame 0 shows the starting camera, frame 1 follows the move, and a third frame runs with
        // nothing changed since the second. With fewer than two frames the move is never made.
        if (f == 1) {
            tagPTZ_VALUE move{0.37, 0.6, 2.5, 0, 0};
            dw.SetPtzPosition(static_cast<eView>(job.view), 0, &move);
        }
        EXPECT_EQ(dw.Update(), RESULT_SUCCESS);
        // The next Update writes into the same buffer, so the pixels are appended now; the result
        // holds the frames one after another.
        all.insert(all.end(), output.data(), output.data() + output.size());
    }
    return all;
}

TEST(ConcurrencyEngines, TwoObjectsOnTwoThreadsMatchSerialBytes) {
    const int inW = 1280, inH = 960;
    GuardedBuffer frame(FrameBytes(inW, inH, 3));
    FillPattern(frame.data(), frame.size(), 5);
    MakeReadOnly(frame);
    const tagBuffer input{frame.data(), inW, inH, 3};
    // The two jobs of a pair differ in view, output size or pixel size, so state leaking between
    // two engines would be likely to change the bytes of one of them.
    const Job pairs[][2] = {
        {{POSITION_CEILING, VIEW_QUAD, 1, {1280, 960}, 4},
         {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 1, {1024, 768}, 3}},
        {{POSITION_FLOOR, VIEW_360_3RECT, 0, {960, 720}, 3},
         {POSITION_WALL, VIEW_PANORAMA_2RECT, 1, {800, 600}, 4}},
        {{POSITION_WALL, VIEW_SINGLE_PANORAMA, 0, {1280, 960}, 4},
         {POSITION_CEILING, VIEW_SINGLE_RECTANGLE, 1, {640, 480}, 4}},
        {{POSITION_CEILING, VIEW_360, 0, {640, 480}, 3},
         {POSITION_CEILING, VIEW_QUAD, 0, {640, 480}, 3}},
    };
    const int frames = 3;
    for (const auto& pair : pairs) {
        // Both references are rendered one after the other before any second thread exists, so
        // they cannot be affected by overlap.
        const std::vector<std::uint8_t> serial0 = Render(pair[0], input, frames);
        const std::vector<std::uint8_t> serial1 = Render(pair[1], input, frames);
        std::vector<std::uint8_t> parallel0, parallel1;
        // The two threads write to different vectors, and parallel1 is read only after the join,
        // so the test itself adds no race.
        std::thread t([&] { parallel1 = Render(pair[1], input, frames); });
        parallel0 = Render(pair[0], input, frames);
        t.join();
        EXPECT_TRUE(parallel0 == serial0) << "view " << pair[0].view;
        EXPECT_TRUE(parallel1 == serial1) << "view " << pair[1].view;
    }
}

// The tests below pick entries with h % 4, so a change in the number of jobs has to be made there
// too.
const Job kStreamJobs[] = {
    {POSITION_CEILING, VIEW_QUAD, 1, {640, 480}, 4},
    {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 1, {640, 480}, 3},
    {POSITION_FLOOR, VIEW_360_3RECT, 0, {640, 480}, 4},
    {POSITION_WALL, VIEW_PANORAMA_2RECT, 1, {640, 480}, 3},
};

// Many objects on many host threads, all capped alike (0: the library
// decides), give exactly the bytes each gives alone.
TEST(ConcurrencyEngines, ManyObjectsOnManyThreadsMatchOneAlone) {
    const int inW = 1280, inH = 960;
    GuardedBuffer frame(FrameBytes(inW, inH, 3));
    FillPattern(frame.data(), frame.size(), 9);
    MakeReadOnly(frame);
    const tagBuffer input{frame.data(), inW, inH, 3};
    const int frames = 2;
    std::vector<std::vector<std::uint8_t>> alone;
    // The references use no cap, and the runs with caps 1 and 3 are compared with them as well. A
    // cap may therefore change how the work is shared out but not a single byte.
    for (const Job& job : kStreamJobs) alone.push_back(Render(job, input, frames));
    constexpr int kHosts = 8;
    for (const int cap : {0, 1, 3}) {
        // Sized before the threads start, so each thread assigns to its own element and the vector
        // never moves its storage under them.
        std::vector<std::vector<std::uint8_t>> got(kHosts);
        std::vector<std::thread> hosts;
        for (int h = 0; h < kHosts; ++h) {
            // h is captured by value because the loop changes it while earlier threads are still
            // running. The rest is captured by reference and outlives the threads, which are
            // joined within the same scope. With 8 hosts and 4 jobs, each job runs on two threads
            // at once.
            hosts.emplace_back([&, h] { got[h] = Render(kStreamJobs[h % 4], input, frames, cap); });
        }
        for (auto& t : hosts) t.join();
        for (int h = 0; h < kHosts; ++h) {
            EXPECT_TRUE(got[h] == alone[h % 4]) << "host " << h << " cap " << cap;
        }
    }
}

// Which threads ran a band of which band-runner call.
struct ThreadLog {
    std::mutex mutex;
    std::map<std::uint64_t, std::set<std::thread::id>> threads;
};
// The observer is a plain function that receives only the call number, so its log has to be
// reached through a global. It must point to a live log for as long as LogBand is installed, as
// LogBand does not test it for null.
ThreadLog* g_log = nullptr;

void LogBand(std::uint64_t call) {
    // Bands of different calls and of the same call report at the same time, and both the map and
    // the sets inside it change on insertion.
    std::lock_guard<std::mutex> lock(g_log->mutex);
    g_log->threads[call].insert(std::this_thread::get_id());
}

// However busy the pool, no call of a capped object (rebuild, packing or
// pass) has more threads working on it than the object's cap.
TEST(ConcurrencyThreadLimit, CappedObjectsNeverExceedTheirCap) {
    const int inW = 1280, inH = 960;
    GuardedBuffer frame(FrameBytes(inW, inH, 3));
    FillPattern(frame.data(), frame.size(), 3);
    MakeReadOnly(frame);
    const tagBuffer input{frame.data(), inW, inH, 3};
    for (const int cap : {1, 2, 3}) {
        ThreadLog log;
        // The log is set before the observer is installed and cleared after it is removed. The
        // join comes before both removals, so none of the hosts is still rendering when the
        // pointer goes away.
        g_log = &log;
        dewarping::SetBandObserver(LogBand);
        std::vector<std::thread> hosts;
        for (int h = 0; h < 6; ++h) {
            hosts.emplace_back([&, h] { Render(kStreamJobs[h % 4], input, 3, cap); });
        }
        for (auto& t : hosts) t.join();
        dewarping::SetBandObserver(nullptr);
        g_log = nullptr;
        // Six hosts with three frames each make 18 Update calls. This lower bound keeps the cap
        // check below from passing on an empty or nearly empty log.
        EXPECT_GE(log.threads.size(), 6u * 3u) << "every Update ran bands";
        // Finds the largest number of distinct threads seen on one call. Only the upper bound is
        // tested: a call that runs on fewer threads than its cap is fine, and with cap 1 each call
        // must have stayed on one thread.
        std::size_t most = 0;
        for (const auto& call : log.threads) most = std::max(most, call.second.size());
        EXPECT_LE(most, static_cast<std::size_t>(cap)) << "cap " << cap;
    }
}

// Several objects on several threads, each with a frame input of its own
// format on padded planes (shared, read-only, one per format) and a frame
// output: each gives, result codes and bytes, what it gives alone.
struct FrameJob {
    int position;
    int view;
    int quality;
    ePixelFormat inFormat;
    ePixelFormat outFormat;
    FrameSize output;
};

// Result codes are compared along with the pixels, so a call refused in one run and accepted in
// the other counts as a difference even if the bytes agree.
struct FrameRun {
    std::vector<DewarpResult> codes;
    std::vector<std::uint8_t> bytes;
    bool operator==(const FrameRun& o) const { return codes == o.codes && bytes == o.bytes; }
};

// Used for both the inputs and the outputs. The three values differ, so a pad applied to the wrong
// plane gives a different stride.
constexpr int kFramePads[3] = {9, 3, 5};

// Unlike Render, this does not expect success from the calls but records what they return. Three
// frames give nine codes: five from the setup, three from Update and one from the camera move
// before the second frame.
FrameRun RenderFrames(const FrameJob& job, const tagFrame& input, int frames) {
    CDewarping dw;
    dw.Initialize();
    GuardedFrame output(job.outFormat, job.output.width, job.output.height, kFramePads, false, 0);
    FrameRun run;
    run.codes.push_back(dw.SetCameraPosition(static_cast<ePosition>(job.position)));
    run.codes.push_back(dw.SetViewQuality(job.quality));
    run.codes.push_back(dw.SetViewType(static_cast<eView>(job.view)));
    run.codes.push_back(dw.SetInputFrame(&input));
    run.codes.push_back(dw.SetOutputFrame(&output.frame));
    for (int f = 0; f < frames; ++f) {
        if (f == 1) {
            tagPTZ_VALUE move{0.37, 0.6, 2.5, 0, 0};
            run.codes.push_back(dw.SetPtzPosition(static_cast<eView>(job.view), 0, &move));
        }
        run.codes.push_back(dw.Update());
        const std::vector<std::uint8_t> pixels = output.Pixels();
        run.bytes.insert(run.bytes.end(), pixels.begin(), pixels.end());
    }
    // One check after the last frame is enough, because a stray write into the padding made during
    // any frame would still be there.
    EXPECT_TRUE(output.PaddingIntact());
    return run;
}

TEST(ConcurrencyEngines, ObjectsWithFrameInputsOfEveryFormatMatchSerialBytes) {
    const int inW = 320, inH = 240;
    const ePixelFormat formats[] = {PIXEL_FORMAT_RGB24, PIXEL_FORMAT_BGR24, PIXEL_FORMAT_RGBA,
                                    PIXEL_FORMAT_BGRA,  PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_NV12,
                                    PIXEL_FORMAT_I420};
    // Held by pointer, so the frames keep their addresses while the vector grows.
    std::vector<std::unique_ptr<GuardedFrame>> inputs;
    for (const ePixelFormat f : formats) {
        inputs.push_back(std::make_unique<GuardedFrame>(f, inW, inH, kFramePads, true,
                                                        static_cast<std::uint32_t>(f)));
    }
    // Finds the input by the distance of its format from RGB24, so formats above must stay in the
    // order of the enumerators and without gaps. A format inserted out of order would hand jobs an
    // input of the wrong format.
    auto inputOf = [&](ePixelFormat f) -> const tagFrame& {
        return inputs[static_cast<size_t>(f - PIXEL_FORMAT_RGB24)]->frame;
    };
    // NV12 and I420 each feed two jobs, so those inputs are read by two engines at once. The odd
    // output size 161 x 121 goes with GRAY8, which has no chroma planes, and the NV12 and I420
    // outputs have even sizes.
    const FrameJob jobs[] = {
        {POSITION_CEILING, VIEW_QUAD, 1, PIXEL_FORMAT_RGB24, PIXEL_FORMAT_RGBA, {320, 240}},
        {POSITION_CEILING, VIEW_DOUBLE_PANORAMA, 0, PIXEL_FORMAT_BGRA, PIXEL_FORMAT_BGR24,
         {250, 98}},
        {POSITION_FLOOR, VIEW_360_3RECT, 1, PIXEL_FORMAT_NV12, PIXEL_FORMAT_NV12, {240, 180}},
        {POSITION_WALL, VIEW_PANORAMA_2RECT, 1, PIXEL_FORMAT_I420, PIXEL_FORMAT_RGBA, {200, 150}},
        {POSITION_WALL, VIEW_SINGLE_RECTANGLE, 0, PIXEL_FORMAT_GRAY8, PIXEL_FORMAT_GRAY8,
         {161, 121}},
        {POSITION_WALL, VIEW_SINGLE_PANORAMA, 1, PIXEL_FORMAT_NV12, PIXEL_FORMAT_BGRA, {256, 128}},
        {POSITION_CEILING, VIEW_360, 1, PIXEL_FORMAT_I420, PIXEL_FORMAT_I420, {160, 120}},
        {POSITION_CEILING, VIEW_360, 0, PIXEL_FORMAT_RGBA, PIXEL_FORMAT_RGB24, {320, 240}},
    };
    const int frames = 3;
    std::vector<FrameRun> serial;
    for (const FrameJob& job : jobs) serial.push_back(RenderFrames(job, inputOf(job.inFormat), frames));
    // Given its full size before the threads start, so that each one writes to a slot of its own.
    std::vector<FrameRun> parallel(std::size(jobs));
    std::vector<std::thread> threads;
    // Starts at 1 because the main thread renders job 0 itself, alongside the seven others.
    for (size_t i = 1; i < std::size(jobs); ++i) {
        threads.emplace_back([&, i] {
            parallel[i] = RenderFrames(jobs[i], inputOf(jobs[i].inFormat), frames);
        });
    }
    parallel[0] = RenderFrames(jobs[0], inputOf(jobs[0].inFormat), frames);
    // All threads must be joined before the comparison reads their slots and before the inputs
    // they refer to are destroyed.
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < std::size(jobs); ++i) {
        EXPECT_TRUE(parallel[i] == serial[i])
            << "view " << jobs[i].view << " format " << jobs[i].inFormat << " -> "
            << jobs[i].outFormat;
    }
}

// A host may end its process (main returns, or exit()) while other threads
// of it are still inside Update on objects of their own, and band-runner
// calls that went to the shared pool are still waiting for their workers.
// The end of the process must not pull the pool from under them: the child
// ends with the status it asked for, and under ThreadSanitizer with no
// report. Some threads call the band runner directly on a pretended machine
// of 8 processors, so that calls use the pool on a machine of any size.
void SpinUpdatesThenExit(int hosts) {
    // Kept to the very end: the hosts still read it while the process ends.
    static GuardedBuffer* const frame = new GuardedBuffer(FrameBytes(640, 480, 3));
    FillPattern(frame->data(), frame->size(), 21);
    static const tagBuffer input{frame->data(), 640, 480, 3};
    static std::atomic<int> started{0};
    for (int h = 0; h < hosts; ++h) {
        std::thread([h] {
            CDewarping dw;  // lives on this thread's stack, never destroyed
            dw.Initialize();
            const Job& job = kStreamJobs[h % 4];
            GuardedBuffer output(FrameBytes(job.output.width, job.output.height, job.outBpp));
            tagBuffer out{output.data(), job.output.width, job.output.height, job.outBpp};
            dw.SetCameraPosition(static_cast<ePosition>(job.position));
            dw.SetViewType(static_cast<eView>(job.view));
            dw.SetInputParams(&input);
            dw.SetOutputParams(&out);
            for (int f = 0;; ++f) {
                if (dw.Update() != RESULT_SUCCESS) std::_Exit(3);
                if (f == 2) started.fetch_add(1);
            }
        }).detach();
    }
    for (int h = 0; h < hosts; ++h) {
        std::thread([] {
            std::vector<int> rows(64, 0);
            BandOptions options;
            options.processors = 8;
            for (int f = 0;; ++f) {
                dewarping::RunBands(
                    64,
                    [](const BandJob* job) -> std::uint32_t {
                        auto* r = static_cast<std::vector<int>*>(const_cast<void*>(job->params));
                        for (int k = job->firstRow; k < job->endRow; ++k) ++(*r)[k];
                        return 0;
                    },
                    &rows, options);
                if (f == 2) started.fetch_add(1);
            }
        }).detach();
    }
    while (started.load() < 2 * hosts) std::this_thread::yield();
    std::exit(0);
}

TEST(ConcurrencyDeathTest, ProcessEndsWhileOtherThreadsAreInsideTheLibrary) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process for each
    for (const int hosts : {1, 3, 6}) {
        for (int round = 0; round < 3; ++round) {
            EXPECT_EXIT(SpinUpdatesThenExit(hosts), ::testing::ExitedWithCode(0), "")
                << hosts << " hosts, round " << round;
        }
    }
}

}  // namespace
}  // namespace dewarping_test
