// The one door to concurrency: split a number of rows into bands, run every
// band but the last on a worker thread and the last on the calling thread,
// and return when all are done.
//
// One band per processor this process may run on, counted anew at each call
// (at most kMaxBandThreads). Bands are contiguous: with n bands of
// band = rows / n rows, band k covers [k * band, (k + 1) * band) and the last
// band also takes the remainder. A worker thread that cannot be started makes
// the calling thread run every row from that band on, so the rows processed
// never depend on how many threads started. The "threads" are parked workers
// of a process-wide pool, handed one band each and waited for before the call
// returns; a band whose worker has not begun it when another thread of the
// call runs out of work is run by that thread instead. Calls from separate
// host threads run side by side on separate workers.
#pragma once

#include <cstdint>

namespace dewarping {

constexpr int kMaxBandThreads = 32;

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
    // Called just before worker thread k (0-based) is started; throwing
    // std::system_error from it acts as a failed thread start.
    void (*beforeThreadStart)(int k) = nullptr;
};

// Logical processors this process may run on: the size of its CPU affinity
// mask where the system has one (so taskset and container limits count),
// else what the standard library reports. May be 0 when unknown.
int CountProcessors();

// Bands for a reported processor count: 0 becomes 1, more than 32 become 32.
int BandCountFor(int processors);

// Splits rows 0 .. rows-1 into one band per available processor (at most 32).
void RunBands(int rows, BandWorker worker, const void* params);
void RunBands(int rows, BandWorker worker, const void* params, const BandOptions& options);

}  // namespace dewarping
