// Band split and the workers behind it.
//
// Starting and joining fresh threads for every frame costs as much as a whole
// remap pass on many cores, so a "thread start" hands the band to a parked
// worker instead and "wait" waits for that band to be done. The workers live
// in one process-wide pool: RunBands takes idle workers out for the duration
// of one call and puts them back after each has reported its band done, so
// concurrent calls (separate engines on separate host threads) never share a
// worker. A worker touches the caller's job only between being handed it and
// reporting it done, and RunBands returns only after every report: no worker
// outlives the records it reads. Workers spin briefly before they sleep, so
// back-to-back frames do not pay a wake-up. They end at process exit; a child
// created by fork() starts a fresh pool (the parent's threads do not exist
// there).
//
// When the pool is at its size limit a band gets a fresh thread for the call,
// and when no thread can be had at all the calling thread takes every row
// from that band on: the rows each band covers never change.
#include "remap/band_runner.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace dewarping {
namespace {

// How long a worker keeps looking for its next band, and the caller for the
// workers' reports, before going to sleep. Handwavey: long enough to bridge
// the gap between two passes of one frame or two frames in a tight loop,
// short enough not to matter when a 30 fps stream idles between frames.
constexpr auto kSpinTime = std::chrono::microseconds(50);

// Parked workers kept at most; beyond that a band gets a thread of its own.
// Handwavey: four engines running passes at the same moment at full width.
constexpr std::size_t kMaxPooledWorkers = 4 * kMaxBandThreads;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

template <typename Ready>
bool SpinUntil(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= deadline) return ready();
    }
}

class ParkedWorker {
public:
    ParkedWorker() : thread_([this] { Loop(); }) {}
    ParkedWorker(const ParkedWorker&) = delete;
    ParkedWorker& operator=(const ParkedWorker&) = delete;

    ~ParkedWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void Start(BandWorker worker, const BandJob* job) {
        worker_ = worker;
        job_ = job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            phase_.store(kWork, std::memory_order_release);
        }
        wake_.notify_one();
    }

    void Wait() {
        if (SpinUntil([this] { return phase_.load(std::memory_order_acquire) == kDone; })) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return phase_.load(std::memory_order_acquire) == kDone; });
    }

private:
    enum Phase { kIdle, kWork, kDone };

    void Loop() {
        for (;;) {
            if (!SpinUntil([this] { return phase_.load(std::memory_order_acquire) == kWork; })) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] {
                    return quit_ || phase_.load(std::memory_order_acquire) == kWork;
                });
                if (phase_.load(std::memory_order_relaxed) != kWork) return;  // quit
            }
            worker_(job_);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                phase_.store(kDone, std::memory_order_release);
            }
            done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // kWork or quit_
    std::condition_variable done_;  // kDone
    std::atomic<int> phase_{kIdle};
    bool quit_ = false;            // under mutex_
    BandWorker worker_ = nullptr;  // published by the release store of kWork
    const BandJob* job_ = nullptr;
    std::thread thread_;  // last: starts once the rest is built
};

class WorkerPool {
public:
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // An idle worker, a new one, or nullptr when the pool is full. Throws
    // std::system_error or std::bad_alloc when a worker cannot be made.
    ParkedWorker* Acquire() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            ParkedWorker* w = idle_.back();
            idle_.pop_back();
            return w;
        }
        if (all_.size() >= kMaxPooledWorkers) return nullptr;
        idle_.reserve(all_.size() + 1);  // Release must not allocate
        all_.reserve(all_.size() + 1);
        all_.push_back(std::make_unique<ParkedWorker>());
        return all_.back().get();
    }

    void Release(ParkedWorker* w) {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(w);
    }

    // In a forked child the workers' threads do not exist and their mutexes
    // may be held by them for ever: the workers are leaked, never touched.
    void AbandonAfterFork() {
        for (auto& w : all_) static_cast<void>(w.release());
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<ParkedWorker>> all_;
    std::vector<ParkedWorker*> idle_;
};

// The shared pool. Deleted (its workers joined) at process exit; replaced by
// a fresh one in a child after fork().
std::atomic<WorkerPool*> g_pool{nullptr};
std::once_flag g_poolOnce;

struct PoolOwner {
    ~PoolOwner() { delete g_pool.exchange(nullptr); }
};

void ReplacePoolInChild() {
    WorkerPool* old = g_pool.exchange(new WorkerPool);
    if (old != nullptr) old->AbandonAfterFork();
}

WorkerPool& SharedPool() {
    static PoolOwner owner;
    std::call_once(g_poolOnce, [] {
        g_pool.store(new WorkerPool);
#if defined(__linux__)
        pthread_atfork(nullptr, nullptr, ReplacePoolInChild);
#endif
    });
    return *g_pool.load(std::memory_order_acquire);
}

// One started band: a parked worker, or a thread of its own.
struct BandHandle {
    ParkedWorker* parked = nullptr;
    std::thread thread;
};

}  // namespace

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
    BandHandle handles[kMaxBandThreads];
    WorkerPool* pool = bands > 1 ? &SharedPool() : nullptr;
    int k = 0;
    for (; k < bands - 1; ++k) {
        jobs[k] = BandJob{params, k * band, (k + 1) * band};
        try {
            if (options.beforeThreadStart != nullptr) options.beforeThreadStart(k);
            handles[k].parked = pool->Acquire();
            if (handles[k].parked != nullptr) {
                handles[k].parked->Start(worker, &jobs[k]);
            } else {
                handles[k].thread = std::thread(worker, &jobs[k]);
            }
        } catch (const std::system_error&) {
            break;  // the calling thread takes every row from band k on
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    jobs[k] = BandJob{params, k * band, rows};
    worker(&jobs[k]);
    for (int i = 0; i < k; ++i) {
        if (handles[i].parked != nullptr) {
            handles[i].parked->Wait();
            pool->Release(handles[i].parked);
        } else {
            handles[i].thread.join();
        }
    }
}

}  // namespace dewarping
