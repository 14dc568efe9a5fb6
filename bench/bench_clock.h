// Clocks and summaries the comparison benchmarks share: the process's and
// the calling thread's processor time, the machine's load average (printed
// beside every run, since these machines are shared) and a percentile.
#pragma once

#include <string>
#include <vector>

namespace dewarping_bench {

double CpuSeconds();        // the process's, user + system
double ThreadCpuSeconds();  // the calling thread's
std::string LoadAverage();  // the 1, 5 and 15 minute figures
double Percentile(std::vector<double> v, double p);  // p in [0, 1]

}  // namespace dewarping_bench
