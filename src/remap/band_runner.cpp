#include "remap/band_runner.h"

#include <thread>

namespace dewarping {

void RunBands(int rows, BandWorker worker, const void* params) {
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    if (n > static_cast<unsigned>(kMaxBandThreads)) n = kMaxBandThreads;
    const int bands = static_cast<int>(n);
    const int band = rows / bands;
    BandJob jobs[kMaxBandThreads];
    std::thread threads[kMaxBandThreads];
    int k = 0;
    for (; k < bands - 1; ++k) {
        jobs[k] = {params, k * band, (k + 1) * band};
        try {
            threads[k] = std::thread(worker, &jobs[k]);
        } catch (...) {
            break;
        }
    }
    jobs[k] = {params, k * band, rows};
    worker(&jobs[k]);
    for (int i = 0; i < k; ++i) threads[i].join();
}

}  // namespace dewarping
