// Band split and thread start/join for every parallel pass. Threads live for
// one call: the job table and the threads are on this call's stack, and every
// started thread is joined before the call returns, so workers never outlive
// the records they point to.
#include "remap/band_runner.h"

#include <cassert>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace dewarping {

int CountProcessors() {
#if defined(__linux__)
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        const int n = CPU_COUNT(&mask);
        if (n > 0) return n;
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > static_cast<unsigned>(kMaxBandThreads) ? kMaxBandThreads : static_cast<int>(n);
}

int BandCountFor(int processors) {
    if (processors < 1) return 1;
    return processors > kMaxBandThreads ? kMaxBandThreads : processors;
}

void RunBands(int rows, BandWorker worker, const void* params) {
    RunBands(rows, worker, params, BandOptions{});
}

void RunBands(int rows, BandWorker worker, const void* params, const BandOptions& options) {
    assert(rows >= 0);
    if (rows < 0) rows = 0;
    const int bands = BandCountFor(options.processors < 0 ? CountProcessors() : options.processors);
    const int band = rows / bands;

    BandJob jobs[kMaxBandThreads];
    std::thread threads[kMaxBandThreads];
    int k = 0;
    for (; k < bands - 1; ++k) {
        jobs[k] = BandJob{params, k * band, (k + 1) * band};
        try {
            if (options.beforeThreadStart != nullptr) options.beforeThreadStart(k);
            threads[k] = std::thread(worker, &jobs[k]);
        } catch (const std::system_error&) {
            break;  // the calling thread takes every row from band k on
        }
    }
    jobs[k] = BandJob{params, k * band, rows};
    worker(&jobs[k]);
    for (int i = 0; i < k; ++i) threads[i].join();
}

}  // namespace dewarping
