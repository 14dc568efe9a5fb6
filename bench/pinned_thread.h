// Keeps the calling thread on the processor it runs on for a scope, so that
// a one-thread measurement does not wander between processors (and restores
// the affinity it had after). Linux only, like the benchmarks that use it.
#pragma once

#include <sched.h>

class PinnedToOne {
public:
    explicit PinnedToOne(bool on) : on_(on) {
        if (!on_) return;
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~PinnedToOne() {
        if (on_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    PinnedToOne(const PinnedToOne&) = delete;
    PinnedToOne& operator=(const PinnedToOne&) = delete;

private:
    bool on_;
    cpu_set_t saved_;
};
