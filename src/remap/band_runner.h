// The one door to concurrency: split a number of rows into bands, run them on
// the calling thread and on workers of one process-wide pool, and return when
// all are done.
//
// Threads per call: the smallest of the thread cap (BandOptions::maxThreads,
// else the calling thread's ThreadLimitScope, else none), the processors this
// process may run on divided by the RunBands calls in flight in the process
// (rounded up), the rows, and kMaxBandThreads. Bands per call: one for one
// thread; else four per thread, or one per row where the rows are fewer
// (so that a worker that wakes late holds the call up by a quarter of its
// share at most). With n bands, band k covers rows [k * rows / n,
// (k + 1) * rows / n): bands differ by at most one row and none is empty.
// The calling thread runs the last band; it and up to threads - 1 workers
// that join the call claim the others one at a time, so a band is run by
// whichever thread gets to it first, exactly once, and a call that finds no
// idle worker runs every band on the calling thread. A call whose thread
// was idle just before (a stream paced by its frame rate) lets at most three
// workers join; one that follows its thread's previous call back to back
// lets in threads - 1. Which rows each band covers never depends on how many
// threads took part.
#pragma once

#include <cstdint>

namespace dewarping {

constexpr int kMaxBandThreads = 32;

// The name every worker of the pool carries where the system names threads
// (Linux), at most 15 characters.
constexpr const char* kWorkerThreadName = "dewarp-band";

struct BandJob {
    const void* params;  // the pass's shared, read-only record
    int firstRow;        // inclusive
    int endRow;          // exclusive
};

// Processes the rows [job->firstRow, job->endRow) of one band. Writes only
// what belongs to those rows. The status is always 0 and never read.
using BandWorker = std::uint32_t (*)(const BandJob* job);

// Internal knobs, so that tests can pretend any machine. The defaults are
// what the library uses.
struct BandOptions {
    // Processor count to use as if the system had reported it; negative asks
    // the system (the default). 0 is treated as 1, above 32 as 32.
    int processors = -1;
    // Called just before the pool starts its worker thread k (0-based, counted
    // over the life of the pool); throwing std::system_error from it acts as a
    // failed thread start. Workers are started when a call first wants them.
    void (*beforeThreadStart)(int k) = nullptr;
    // Threads, the caller included, that may run bands of this call: 0 for no
    // cap of its own (the calling thread's ThreadLimitScope still applies).
    int maxThreads = 0;
};

// Caps the threads of every RunBands call the constructing thread makes while
// the scope lives: 0 for no cap, n for at most n threads, the caller included.
// Scopes nest; the innermost wins. How an engine's own limit reaches the
// passes and table builders it calls without passing it through each.
class ThreadLimitScope {
public:
    explicit ThreadLimitScope(int threads) noexcept;
    ~ThreadLimitScope();
    ThreadLimitScope(const ThreadLimitScope&) = delete;
    ThreadLimitScope& operator=(const ThreadLimitScope&) = delete;

private:
    int saved_;
};

// Logical processors this process may run on: the size of its CPU affinity
// mask where the system has one (so taskset and container limits count),
// else what the standard library reports. May be 0 when unknown.
int CountProcessors();

// Bands for a reported processor count: 0 becomes 1, more than 32 become 32.
int BandCountFor(int processors);

void RunBands(int rows, BandWorker worker, const void* params);
void RunBands(int rows, BandWorker worker, const void* params, const BandOptions& options);

// For tests: called on the running thread just before each band with the
// number of its RunBands call (distinct for every call of the process), or
// nothing when null (the default). Set it only while no call runs.
using BandObserver = void (*)(std::uint64_t call);
void SetBandObserver(BandObserver observer);

}  // namespace dewarping
