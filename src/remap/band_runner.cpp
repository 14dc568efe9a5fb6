// Band split and the workers behind it.
//
// Starting and joining fresh threads for every frame costs as much as a whole
// remap pass on many cores, so a "thread start" hands the band to a parked
// worker instead and "wait" waits for that band to be done. The workers live
// in one process-wide pool: RunBands takes idle workers out for the duration
// of one call and puts them back only when every band of the call is done,
// so concurrent calls (separate engines on separate host threads) never share
// a worker. A worker touches the caller's records only between being handed
// a band and reporting it done, and RunBands returns only after every band
// it handed out has been reported done or taken back unbegun: no worker
// outlives the records it reads. Workers spin for a while before they sleep,
// longer while calls come back to back, so such frames do not pay a wake-up.
// They end at process exit; a child created by fork() starts a fresh pool
// (the parent's threads do not exist there).
//
// A thread that has finished its band (the caller, or a worker) takes every
// band of the same call that its worker has not begun yet and runs it: a
// worker that is slow to wake or not scheduled on a busy machine does not
// hold the pass up, and the rows of each band are still processed exactly
// once, as one band. When the pool is at its size limit a band gets a fresh
// thread for the call, and when no thread can be had at all the calling
// thread takes every row from that band on. Either way the rows each band
// covers never change.
#include "remap/band_runner.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// How long a worker keeps looking for its next band before it sleeps, and
// the caller for the workers' reports. A sleeping worker costs the next pass
// a wake-up (from tens of microseconds to over a millisecond on virtual
// machines), a spinning one costs processor time. So the spin follows the
// pace of the calls: when passes come back to back, the last two intervals
// between calls both under kMaxWorkerSpin (a host converting a file, or
// serving many streams), a worker spins for up to the longer of the two,
// which reaches the next call; streams that idle between frames (30 ms at 30
// fps), even several whose calls now and then come close together, get the
// short kWorkerSpinTime, which only covers the spread of band end times.
// Spinning workers yield to any other thread that wants their processor.
// Handwavey values; the caller's spin covers the usual spread of band ends.
constexpr auto kWorkerSpinTime = std::chrono::microseconds(20);
constexpr auto kMaxWorkerSpin = std::chrono::microseconds(2000);
constexpr auto kCallerSpinTime = std::chrono::microseconds(50);

// Start of the latest RunBands call that used workers, and the longer of the
// last two intervals between such calls, in steady-clock nanoseconds.
std::atomic<std::int64_t> g_lastCallNs{0};
std::atomic<std::int64_t> g_lastIntervalNs{INT64_MAX};
std::atomic<std::int64_t> g_callIntervalNs{INT64_MAX};

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Concurrent calls may mix their updates; the values only tune the spin.
void NoteCall() {
    const std::int64_t now = NowNs();
    const std::int64_t before = g_lastCallNs.exchange(now, std::memory_order_relaxed);
    const std::int64_t interval = before == 0 ? INT64_MAX : now - before;
    const std::int64_t previous = g_lastIntervalNs.exchange(interval, std::memory_order_relaxed);
    g_callIntervalNs.store(interval > previous ? interval : previous, std::memory_order_relaxed);
}

std::chrono::microseconds WorkerSpinTime() {
    const auto interval = std::chrono::microseconds(
        g_callIntervalNs.load(std::memory_order_relaxed) / 1000);
    if (interval >= kMaxWorkerSpin) return kWorkerSpinTime;
    return interval > kWorkerSpinTime ? interval : kWorkerSpinTime;
}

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

// Spins until ready() or the time is up. Between rounds of pauses it offers
// the processor to any other thread that waits for it there: a spinning
// worker must not hold up one that has a band to run (or the host's threads).
template <typename Ready>
bool SpinUntil(std::chrono::microseconds spin, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + spin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= deadline) return ready();
        std::this_thread::yield();
    }
}

struct BandCall;

// One pooled thread. Its phase moves kIdle -> kAssigned (a band of a call
// handed over) -> kRunning (the worker began it) -> kDone (reported). A band
// still kAssigned may be taken (-> kTaken) by any thread of the same call
// that has run out of work; the worker then never looks at that call.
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

    // Hands over band `index` of `call`, only while idle. A spinning worker
    // takes it at once, a sleeping one needs Wake().
    void Start(BandCall* call, int index) {
        call_ = call;
        index_ = index;
        std::lock_guard<std::mutex> lock(mutex_);
        phase_.store(kAssigned, std::memory_order_release);
    }

    // After Start; cheap when the worker is not asleep.
    void Wake() { wake_.notify_one(); }

    // Takes the band away if the worker has not begun it; true when taken.
    bool Take() {
        int expected = kAssigned;
        return phase_.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel);
    }

    // Waits until the worker has reported, unless its band was taken.
    void WaitIfBegun() {
        if (phase_.load(std::memory_order_acquire) == kTaken) return;
        if (SpinUntil(kCallerSpinTime,
                      [this] { return phase_.load(std::memory_order_acquire) == kDone; })) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return phase_.load(std::memory_order_acquire) == kDone; });
    }

    // Once no thread of the call can take bands any more.
    void MakeIdle() { phase_.store(kIdle, std::memory_order_relaxed); }

private:
    enum Phase { kIdle, kAssigned, kRunning, kDone, kTaken };

    bool Assigned() const { return phase_.load(std::memory_order_acquire) == kAssigned; }

    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;  // kAssigned or quit_
    std::condition_variable done_;  // kDone
    std::atomic<int> phase_{kIdle};
    bool quit_ = false;         // under mutex_
    BandCall* call_ = nullptr;  // both published by the store of kAssigned
    int index_ = 0;
    std::thread thread_;  // last: starts once the rest is built
};

// One started band: a parked worker, or a thread of its own.
struct BandHandle {
    ParkedWorker* parked = nullptr;
    std::thread thread;
};

// What the threads of one RunBands call share; on the caller's stack.
struct BandCall {
    BandWorker worker;
    int started;  // bands 0 .. started-1 went to workers
    BandJob jobs[kMaxBandThreads];
    BandHandle handles[kMaxBandThreads];

    // Runs every band whose worker has not begun it yet, latest first (the
    // likeliest to be late).
    void RunUnbegun() {
        for (int i = started - 1; i >= 0; --i) {
            if (handles[i].parked != nullptr && handles[i].parked->Take()) worker(&jobs[i]);
        }
    }
};

void ParkedWorker::Loop() {
    for (;;) {
        if (!SpinUntil(WorkerSpinTime(), [this] { return Assigned(); })) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || Assigned(); });
            if (!Assigned()) return;  // quit
        }
        int expected = kAssigned;
        if (!phase_.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
            continue;  // taken before we began
        }
        BandCall& call = *call_;
        call.worker(&call.jobs[index_]);
        call.RunUnbegun();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            phase_.store(kDone, std::memory_order_release);
        }
        done_.notify_one();
    }
}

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

// Null once the pool was deleted at exit: a pass run later (from a host's
// atexit handler or static destructor) gives each band a thread of its own.
WorkerPool* SharedPool() {
    static PoolOwner owner;
    std::call_once(g_poolOnce, [] {
        g_pool.store(new WorkerPool);
#if defined(__linux__)
        pthread_atfork(nullptr, nullptr, ReplacePoolInChild);
#endif
    });
    return g_pool.load(std::memory_order_acquire);
}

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

    BandCall call;
    call.worker = worker;
    WorkerPool* pool = bands > 1 ? SharedPool() : nullptr;
    if (pool != nullptr) NoteCall();
    // First take a worker for every band but the last; a band that cannot
    // have one ends the starts there.
    int k = 0;
    for (; k < bands - 1; ++k) {
        call.jobs[k] = BandJob{params, k * band, (k + 1) * band};
        try {
            if (options.beforeThreadStart != nullptr) options.beforeThreadStart(k);
            call.handles[k].parked = pool != nullptr ? pool->Acquire() : nullptr;
            if (call.handles[k].parked == nullptr) {
                call.handles[k].thread = std::thread(worker, &call.jobs[k]);
            }
        } catch (const std::system_error&) {
            break;  // the calling thread takes every row from band k on
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    call.started = k;
    call.jobs[k] = BandJob{params, k * band, rows};
    // Then hand the bands over and wake every worker that sleeps. The caller
    // wakes them all itself: on virtual machines a sleeping thread can take
    // a millisecond and more to get going, so the wake-ups must overlap
    // rather than be passed on from woken thread to woken thread; each costs
    // the caller a few microseconds, and nothing for a worker still spinning.
    for (int i = 0; i < k; ++i) {
        if (call.handles[i].parked != nullptr) call.handles[i].parked->Start(&call, i);
    }
    for (int i = 0; i < k; ++i) {
        if (call.handles[i].parked != nullptr) call.handles[i].parked->Wake();
    }
    worker(&call.jobs[k]);
    call.RunUnbegun();
    // Every band taken was run by the caller or by a worker that began its
    // own, and each of those reports only after all it took. No worker goes
    // back to the pool before all have reported: a worker still looking for
    // bands to take must not find one that a new call handed out.
    for (int i = 0; i < k; ++i) {
        if (call.handles[i].parked != nullptr) {
            call.handles[i].parked->WaitIfBegun();
        } else if (call.handles[i].thread.joinable()) {
            call.handles[i].thread.join();
        }
    }
    for (int i = 0; i < k; ++i) {
        if (call.handles[i].parked != nullptr) {
            call.handles[i].parked->MakeIdle();
            pool->Release(call.handles[i].parked);
        }
    }
}

}  // namespace dewarping
