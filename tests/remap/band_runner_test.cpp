// Band split of RunBands: which rows each band gets, on which thread, for
// pretended processor counts, thread caps and a failing thread start.
#include "remap/band_runner.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using dewarping::BandJob;
using dewarping::BandOptions;
using dewarping::RunBands;

struct Seen {
    int first;
    int end;
    bool onCaller;
};

struct Recorder {
    std::thread::id caller;
    std::atomic<int> count{0};
    Seen seen[256];  // more than the most bands of a call (four per thread)
};

std::uint32_t Record(const BandJob* job) {
    auto* r = static_cast<Recorder*>(const_cast<void*>(job->params));
    const int slot = r->count.fetch_add(1);
    r->seen[slot] = {job->firstRow, job->endRow, std::this_thread::get_id() == r->caller};
    return 0;
}

void FailThirdStart(int k) {
    if (k == 2) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
}

struct SplitCase {
    const char* name;
    int processors;
    int rows;
    void (*hook)(int);
    std::vector<Seen> expected;  // in band order; the last runs on the caller
    int maxThreads = 0;          // BandOptions::maxThreads
    int scopeLimit = 0;          // a ThreadLimitScope around the call; 0: none
};

class BandSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(BandSplit, RowsPerBand) {
    const SplitCase& c = GetParam();
    Recorder rec;
    rec.caller = std::this_thread::get_id();
    BandOptions options;
    options.processors = c.processors;
    options.beforeThreadStart = c.hook;
    options.maxThreads = c.maxThreads;
    {
        const dewarping::ThreadLimitScope limit(c.scopeLimit);
        RunBands(c.rows, Record, &rec, options);
    }
    std::vector<Seen> got(rec.seen, rec.seen + rec.count.load());
    // The calling thread runs the last band; it may also run a worker's band
    // that had not begun when the caller was done, so only the rows of the
    // other bands are checked, not their thread.
    auto byRows = [](const Seen& a, const Seen& b) {
        return a.first != b.first ? a.first < b.first : a.end < b.end;
    };
    std::sort(got.begin(), got.end(), byRows);
    std::vector<Seen> want = c.expected;
    std::sort(want.begin(), want.end(), byRows);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << "band " << i;
        EXPECT_EQ(got[i].end, want[i].end) << "band " << i;
    }
    const Seen& last = c.expected.back();
    bool lastOnCaller = false;
    for (const Seen& s : got) {
        lastOnCaller |= s.first == last.first && s.end == last.end && s.onCaller;
    }
    EXPECT_TRUE(lastOnCaller);
}

// Band k of n covers [k * rows / n, (k + 1) * rows / n).
std::vector<Seen> Split(int bands, int rows) {
    std::vector<Seen> v;
    for (int k = 0; k < bands; ++k) v.push_back({k * rows / bands, (k + 1) * rows / bands, false});
    v.back().onCaller = true;
    return v;
}

// Threads: the smallest of the processors, the cap and the rows. Bands: one
// for one thread, else four per thread, or one per row when rows are fewer.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandSplit,
    testing::Values(SplitCase{"OneProcessor", 1, 960, nullptr, {{0, 960, true}}},
                    SplitCase{"ZeroReportedIsOne", 0, 960, nullptr, {{0, 960, true}}},
                    SplitCase{"FortyProcessorsGive32Threads", 40, 960, nullptr, Split(128, 960)},
                    SplitCase{"FewerRowsThanThreadsGivesRowBands", 8, 5, nullptr, Split(5, 5)},
                    SplitCase{"SevenRowsOnFourGiveRowBands", 4, 7, nullptr, Split(7, 7)},
                    SplitCase{"NineteenRowsOnFour",
                              4,
                              19,
                              nullptr,
                              {{0, 1, false},
                               {1, 2, false},
                               {2, 3, false},
                               {3, 4, false},
                               {4, 5, false},
                               {5, 7, false},
                               {7, 8, false},
                               {8, 9, false},
                               {9, 10, false},
                               {10, 11, false},
                               {11, 13, false},
                               {13, 14, false},
                               {14, 15, false},
                               {15, 16, false},
                               {16, 17, false},
                               {17, 19, true}}},
                    SplitCase{"ThirdStartFailsKeepsTheSplit", 8, 100, FailThirdStart,
                              Split(32, 100)},
                    SplitCase{"ZeroRows", 4, 0, nullptr, {{0, 0, true}}},
                    SplitCase{"ZeroRowsOneProcessor", 1, 0, nullptr, {{0, 0, true}}},
                    SplitCase{"CapOfThree", 15, 960, nullptr, Split(12, 960), 3},
                    SplitCase{"CapOfOne", 15, 961, nullptr, {{0, 961, true}}, 1},
                    SplitCase{"CapAboveProcessors", 4, 960, nullptr, Split(16, 960), 9},
                    SplitCase{"ScopeLimit", 15, 960, nullptr, Split(8, 960), 0, 2},
                    SplitCase{"SmallerOfCapAndScope", 15, 960, nullptr, Split(8, 960), 5, 2},
                    SplitCase{"ZeroScopeIsNoLimit", 6, 960, nullptr, Split(24, 960), 0, 0}),
    [](const testing::TestParamInfo<SplitCase>& i) { return i.param.name; });

TEST(BandRunner, SystemCountIsSane) {
    const int n = dewarping::CountProcessors();
    EXPECT_GE(n, 0);
    const int bands = dewarping::BandCountFor(n);
    EXPECT_GE(bands, 1);
    EXPECT_LE(bands, dewarping::kMaxBandThreads);
}

// With the system's own count every row is still processed exactly once.
std::uint32_t MarkRows(const BandJob* job) {
    auto* rows = static_cast<std::vector<int>*>(const_cast<void*>(job->params));
    for (int r = job->firstRow; r < job->endRow; ++r) ++(*rows)[r];
    return 0;
}

TEST(BandRunner, SystemCountCoversEveryRowOnce) {
    std::vector<int> rows(1000, 0);
    RunBands(1000, MarkRows, &rows);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 1), 1000);
}

// Workers are reused across calls: many calls in a row, each band still
// covering exactly its rows.
TEST(BandRunner, RepeatedCallsKeepTheSplit) {
    for (int i = 0; i < 200; ++i) {
        std::vector<int> rows(97, 0);
        BandOptions options;
        options.processors = 1 + i % 9;
        RunBands(97, MarkRows, &rows, options);
        ASSERT_EQ(std::count(rows.begin(), rows.end(), 1), 97) << i;
    }
}

// Host threads calling at the same time share the pool; with 12 callers
// asking for up to 32 bands each there are far more bands than workers.
TEST(BandRunner, ConcurrentCallersStayApart) {
    constexpr int kCallers = 12;
    std::vector<std::vector<int>> rows(kCallers, std::vector<int>(500, 0));
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&rows, c] {
            BandOptions options;
            options.processors = c % 2 == 0 ? 40 : 5;
            for (int i = 0; i < 20; ++i) RunBands(25, MarkRows, &rows[c], options);
        });
    }
    for (auto& t : callers) t.join();
    for (int c = 0; c < kCallers; ++c) {
        for (int r = 0; r < 25; ++r) EXPECT_EQ(rows[c][r], 20) << c << " row " << r;
    }
}

// The threads that ran any band of one call never outnumber its cap, with
// many host threads calling at once so that workers move between calls.
struct Threads {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    std::vector<int> rows = std::vector<int>(300, 0);
};

std::uint32_t NoteThread(const BandJob* job) {
    auto* t = static_cast<Threads*>(const_cast<void*>(job->params));
    std::lock_guard<std::mutex> lock(t->mutex);
    t->ids.insert(std::this_thread::get_id());
    for (int r = job->firstRow; r < job->endRow; ++r) ++t->rows[static_cast<size_t>(r)];
    return 0;
}

TEST(BandRunner, NoCallHasMoreThreadsThanItsCap) {
    constexpr int kCallers = 6;
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&failures, c] {
            for (int i = 0; i < 60; ++i) {
                const int cap = 1 + (c + i) % 4;
                Threads seen;
                BandOptions options;
                options.processors = 32;
                options.maxThreads = cap;
                RunBands(300, NoteThread, &seen, options);
                const bool covered = std::count(seen.rows.begin(), seen.rows.end(), 1) == 300;
                if (static_cast<int>(seen.ids.size()) > cap || !covered) ++failures;
            }
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// Bands long enough for every woken worker to arrive while some are left.
std::uint32_t NoteThreadSlowly(const BandJob* job) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return NoteThread(job);
}

// A call whose thread was idle just before (a paced stream) lets at most
// three workers join, however many bands and processors it has.
TEST(BandRunner, AfterAnIdleSpellAtMostFourThreads) {
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Threads seen;
        BandOptions options;
        options.processors = 16;
        RunBands(300, NoteThreadSlowly, &seen, options);
        EXPECT_EQ(std::count(seen.rows.begin(), seen.rows.end(), 1), 300) << i;
        EXPECT_LE(seen.ids.size(), 4u) << i;
    }
}

#if defined(__linux__)
// Every thread that runs a band but the caller carries the workers' name, so
// that a host can add up their processor time (dewarping.h).
struct Names {
    std::thread::id caller;
    std::mutex mutex;
    std::set<std::string> workers;
};

std::uint32_t NoteName(const BandJob* job) {
    auto* n = static_cast<Names*>(const_cast<void*>(job->params));
    // Long enough for the workers to wake and take bands of their own.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (std::this_thread::get_id() == n->caller) return 0;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> lock(n->mutex);
    n->workers.insert(name);
    return 0;
}

TEST(BandRunner, WorkersCarryTheirName) {
    Names names;
    names.caller = std::this_thread::get_id();
    BandOptions options;
    options.processors = 4;
    for (int i = 0; i < 20 && names.workers.empty(); ++i) RunBands(8, NoteName, &names, options);
    EXPECT_EQ(names.workers, std::set<std::string>{dewarping::kWorkerThreadName});
    EXPECT_LE(std::string(dewarping::kWorkerThreadName).size(), 15u);
}
#endif

// Not under the sanitizers: their allocators keep locks of their own that a
// fork can leave held by a thread that is not in the child (seen with
// AddressSanitizer: the child's first allocation waits for ever). The
// library's own state is replaced in the child either way.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
// A pool that cannot start its third worker still runs every band of a call
// exactly once, split as always (a fresh pool: the one of a forked child).
std::atomic<int> g_startsTried{0};

void CountAndFailThirdStart(int k) {
    g_startsTried.fetch_add(1);
    FailThirdStart(k);
}

TEST(BandRunner, FailedWorkerStartInAFreshPool) {
    std::vector<int> warm(8, 0);
    RunBands(8, MarkRows, &warm);  // the pool exists before the fork
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20);
        bool ok = true;
        for (int i = 0; i < 50 && ok; ++i) {
            Recorder rec;
            rec.caller = std::this_thread::get_id();
            BandOptions options;
            options.processors = 8;
            options.beforeThreadStart = CountAndFailThirdStart;
            RunBands(100, Record, &rec, options);
            std::vector<Seen> got(rec.seen, rec.seen + rec.count.load());
            std::sort(got.begin(), got.end(),
                      [](const Seen& a, const Seen& b) { return a.first < b.first; });
            const std::vector<Seen> want = Split(32, 100);
            ok = got.size() == want.size();
            for (std::size_t k = 0; ok && k < got.size(); ++k) {
                ok = got[k].first == want[k].first && got[k].end == want[k].end;
            }
        }
        // Every call tried to grow the pool again and stopped at the third.
        _exit(ok && g_startsTried.load() >= 3 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif

#if !defined(__SANITIZE_THREAD__)
// A child made by fork() after the pool exists still gets its bands done.
TEST(BandRunner, WorksInAForkedChild) {
    std::vector<int> rows(64, 0);
    BandOptions options;
    options.processors = 4;
    RunBands(64, MarkRows, &rows, options);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20);
        std::vector<int> childRows(64, 0);
        RunBands(64, MarkRows, &childRows, options);
        _exit(std::count(childRows.begin(), childRows.end(), 1) == 64 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A pass run during exit (from a host's atexit handler registered before
// the library's first pass, or a static destructor) still gets every row
// done: the shared pool is never torn down.
void RunBandsDuringExit() {
    std::vector<int> rows(64, 0);
    BandOptions options;
    options.processors = 4;
    RunBands(64, MarkRows, &rows, options);
    _exit(std::count(rows.begin(), rows.end(), 1) == 64 ? 7 : 1);
}

TEST(BandRunnerDeathTest, WorksDuringExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no pool yet
    EXPECT_EXIT(
        {
            std::atexit(RunBandsDuringExit);  // runs after the statics of the first pass
            std::vector<int> rows(64, 0);
            BandOptions options;
            options.processors = 4;
            RunBands(64, MarkRows, &rows, options);  // creates the pool
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}
#endif

}  // namespace
