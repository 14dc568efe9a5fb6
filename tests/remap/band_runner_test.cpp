// Band split of RunBands: which rows each band gets, on which thread, for
// pretended processor counts and a failing thread start.
#include "remap/band_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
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
    Seen seen[dewarping::kMaxBandThreads + 1];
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
};

class BandSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(BandSplit, RowsPerBand) {
    const SplitCase& c = GetParam();
    Recorder rec;
    rec.caller = std::this_thread::get_id();
    BandOptions options;
    options.processors = c.processors;
    options.beforeThreadStart = c.hook;
    RunBands(c.rows, Record, &rec, options);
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

std::vector<Seen> Even(int bands, int band, int rows) {
    std::vector<Seen> v;
    for (int k = 0; k < bands - 1; ++k) v.push_back({k * band, (k + 1) * band, false});
    v.push_back({(bands - 1) * band, rows, true});
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BandSplit,
    testing::Values(SplitCase{"OneProcessor", 1, 960, nullptr, {{0, 960, true}}},
                    SplitCase{"ZeroReportedIsOne", 0, 960, nullptr, {{0, 960, true}}},
                    SplitCase{"FortyProcessorsGive32Bands", 40, 960, nullptr, Even(32, 30, 960)},
                    SplitCase{"FewerRowsThanBands", 8, 5, nullptr, Even(8, 0, 5)},
                    SplitCase{"SevenRowsOnFour",
                              4,
                              7,
                              nullptr,
                              {{0, 1, false}, {1, 2, false}, {2, 3, false}, {3, 7, true}}},
                    SplitCase{"ThirdStartFails",
                              8,
                              100,
                              FailThirdStart,
                              {{0, 12, false}, {12, 24, false}, {24, 100, true}}},
                    SplitCase{"ZeroRows", 4, 0, nullptr, Even(4, 0, 0)},
                    SplitCase{"ZeroRowsOneProcessor", 1, 0, nullptr, {{0, 0, true}}}),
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

// Host threads calling at the same time get separate workers; with 12 calls
// of 32 bands each the pool's size limit is passed and some bands run on
// threads of their own.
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

// A pass run after the shared pool was torn down at exit (from a host's
// atexit handler registered before the library's first pass, or a static
// destructor) still gets every row done, on threads of its own.
void RunBandsAfterTeardown() {
    std::vector<int> rows(64, 0);
    BandOptions options;
    options.processors = 4;
    RunBands(64, MarkRows, &rows, options);
    _exit(std::count(rows.begin(), rows.end(), 1) == 64 ? 7 : 1);
}

TEST(BandRunnerDeathTest, WorksAfterThePoolIsGoneAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no pool yet
    EXPECT_EXIT(
        {
            std::atexit(RunBandsAfterTeardown);  // runs after the pool's owner is destroyed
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
