/*
 * Takes each reading afresh from the kernel and keeps no state, so callers subtract two CPU
 * readings to time a stretch.
 */
#include "bench_clock.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <fstream>

namespace dewarping_bench {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

double Percentile(std::vector<double> v, double p) {
    // Also keeps size() - 1 below from wrapping around.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // No interpolation: for 4 values, p = 0.5 picks index 2, and p = 1 gives 4, clamped to 3.
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace dewarping_bench
