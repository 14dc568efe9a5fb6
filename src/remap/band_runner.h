// The one door to concurrency: split a number of rows into bands, run every
// band but the last on a worker thread and the last on the calling thread,
// and return when all are done.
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

// Splits rows 0 .. rows-1 into one band per available processor (at most 32).
void RunBands(int rows, BandWorker worker, const void* params);

}  // namespace dewarping
