// Band split and the workers behind it.
//
// One process-wide pool of workers, one per processor but the caller's, and
// a first-in-first-out queue of the calls that want help. A call is a record
// on its caller's stack: the rows, the band count and an atomic counter of
// the next band to claim. The caller queues the call, wakes a few sleeping
// workers, runs the last band and then claims bands from the counter like
// any worker that joined; each worker that joins wakes a couple more while
// the call has bands for them (the wake-ups spread as a tree rather than
// all costing the caller), and a worker that finds the counter used up
// leaves. So no call owns a thread, a worker slow to wake
// costs nothing (the others, or the caller, have run its band), and a busy
// machine (many streams, each calling back to back) turns into calls of one
// band each, run by their own callers, with the workers asleep.
//
// Lifetime: a worker joins a call only under the pool's lock while the call
// is queued, and counts itself out with its last touch of the record; the
// caller takes the call off the queue and returns only once every worker
// that joined has counted itself out. No worker outlives the records it
// reads. The pool is never destroyed: at process exit other threads of the
// host may still be inside a call, waiting on the pool's lock and condition
// variables, so it stays, with its workers parked (their threads detached),
// until the process ends and takes them all. It stays reachable from a
// global, so leak checkers do not count it. A child created by fork() starts
// a fresh pool (the parent's threads do not exist there).
//
// A call whose thread was idle before it lets only a few workers join (see
// kIdleCallThreads): waking more costs more processor time than the frame,
// which has its whole interval, gains from them.
//
// Spinning. A worker that leaves a call looks for the next one for a while
// before it sleeps only when the call's own thread calls back to back (its
// previous call ended just before this one began: a host converting a file,
// or one thread serving several streams), and only when fewer threads are
// running than there are processors. Streams that idle between frames never
// make a worker spin, however many of them there are; their calls pay a
// wake-up instead. The caller spins for the stragglers of its own call for a
// moment, under the same processor rule, then sleeps.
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

// Handwavey values. A call that begins within kBackToBackGap of the end of
// its thread's previous call counts as back to back; the workers it had then
// look for the thread's next call for up to kWorkerSpin before they sleep (a
// wake-up costs from tens of microseconds to a millisecond on virtual
// machines). The caller waits kCallerSpin for the last bands of others
// before it sleeps: about the spread of band end times.
constexpr std::int64_t kBackToBackGapNs = 50'000;
constexpr std::int64_t kWorkerSpinNs = 200'000;
constexpr std::int64_t kCallerSpinNs = 50'000;

// Sleepers the caller wakes itself, and each worker that joins a call after
// it. Handwavey: a few at once, doubling from there.
constexpr int kFirstWakes = 3;
constexpr int kFanOut = 2;

// Threads, the caller included, that a call whose thread was idle before it
// (a stream paced by its frame rate) gets at most, though its bands stay as
// many. Each woken worker costs a wake-up and its sleep again, tens of
// microseconds of processor time; four threads already cut the latency of
// such a frame to about a third, and the frame has its whole interval to be
// done in. Back-to-back calls, whose workers are still awake, get them all.
// Measured on a 15-processor virtual machine: waking up to 14 cost a paced
// frame 10 to 25 % more processor time than 3, for a median latency about a
// fifth lower.
constexpr int kIdleCallThreads = 4;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until done() or the deadline. Between rounds of pauses it offers the
// processor to any other thread that waits for it there.
template <typename Done>
bool SpinUntil(std::int64_t deadlineNs, Done done) {
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            CpuRelax();
        }
        if (NowNs() >= deadlineNs) return done();
        std::this_thread::yield();
    }
}

// RunBands calls inside the process at the moment (the callers' threads).
std::atomic<int> g_callsInFlight{0};
std::atomic<BandObserver> g_observer{nullptr};
std::atomic<std::uint64_t> g_callNumber{0};

thread_local int t_threadLimit = 0;        // ThreadLimitScope's; 0: none
thread_local std::int64_t t_lastEndNs = 0;  // end of this thread's previous RunBands

struct InFlight {
    InFlight() : count(g_callsInFlight.fetch_add(1, std::memory_order_relaxed) + 1) {}
    ~InFlight() { g_callsInFlight.fetch_sub(1, std::memory_order_relaxed); }
    int count;  // this call included
};

// One call that wants help; on the caller's stack. Fields marked "lock" are
// read and written under the pool's mutex only.
struct Call {
    BandWorker worker;
    const void* params;
    int rows;
    int bands;                   // >= 2; the caller's band is bands - 1
    int helpers;                 // workers that may join, 1 .. bands - 1
    int processors;              // as the call counted them
    std::int64_t workerSpinNs;   // how long a worker leaving it may spin; 0: none
    std::uint64_t number;        // for the observer
    std::atomic<int> next{0};    // next band to claim, 0 .. bands - 2
    std::atomic<int> active{0};  // joined and not counted out; changed under lock
    int joined = 0;              // lock: workers that ever joined, at most `helpers`
    int woken = 0;               // lock: sleepers woken for it (some may join others)
    bool queued = false;         // lock
    bool callerWaits = false;    // lock: the caller sleeps on `left`
    Call* nextQueued = nullptr;  // lock
    std::condition_variable left;

    void Run(int k) const {
        const BandObserver observer = g_observer.load(std::memory_order_relaxed);
        if (observer != nullptr) observer(number);
        const std::int64_t r = rows;
        const BandJob job{params, static_cast<int>(k * r / bands),
                          static_cast<int>((k + 1) * r / bands)};
        worker(&job);
    }

    // Claims and runs bands until none is left.
    void RunClaimed() {
        for (;;) {
            const int k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= bands - 1) return;
            Run(k);
        }
    }
};

class Pool {
public:
    // A pool made in a child after fork() keeps the parent's, which it never
    // touches (its lock may be held for ever), so that it stays reachable.
    explicit Pool(Pool* parent = nullptr) : parent_(parent) {
        workers_.reserve(kMaxBandThreads);
        sleepers_.reserve(kMaxBandThreads);  // pushing never allocates
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() = delete;  // lives until the process ends (see Lifetime above)

    // Queues the call, wakes or starts workers for its other bands, runs the
    // caller's share and returns once no worker can touch the call any more.
    void Run(Call& call, void (*beforeThreadStart)(int)) {
        Worker* wake[kFirstWakes];
        int toWake = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Link(call);
            generation_.fetch_add(1, std::memory_order_release);
            const int wanted = call.helpers - spinning_;
            toWake = WakeFor(call, wanted < kFirstWakes ? wanted : kFirstWakes, wake);
            if (toWake < wanted && sleepers_.empty()) {
                Grow(wanted - toWake, call.processors - 1, beforeThreadStart);
            }
        }
        for (int i = 0; i < toWake; ++i) wake[i]->wake.notify_one();

        call.Run(call.bands - 1);
        call.RunClaimed();

        std::unique_lock<std::mutex> lock(mutex_);
        if (call.queued) Unlink(call);
        if (call.active.load(std::memory_order_acquire) == 0) return;
        if (Runnable() < call.processors) {
            lock.unlock();
            const auto gone = [&call] { return call.active.load(std::memory_order_acquire) == 0; };
            if (SpinUntil(NowNs() + kCallerSpinNs, gone)) return;
            lock.lock();
        }
        call.callerWaits = true;
        call.left.wait(lock, [&call] { return call.active.load(std::memory_order_acquire) == 0; });
    }

private:
    struct Worker {
        std::condition_variable wake;
        bool woken = false;  // lock
    };

    // Threads that may be running: the callers inside RunBands, the workers
    // inside a call and the spinning ones. Under the lock.
    int Runnable() const {
        return g_callsInFlight.load(std::memory_order_relaxed) + busy_ + spinning_;
    }

    void Link(Call& call) {
        call.queued = true;
        call.nextQueued = nullptr;
        if (tail_ != nullptr) {
            tail_->nextQueued = &call;
        } else {
            head_ = &call;
        }
        tail_ = &call;
    }

    void Unlink(Call& call) {
        Call* before = nullptr;
        for (Call* c = head_; c != &call; c = c->nextQueued) before = c;
        (before != nullptr ? before->nextQueued : head_) = call.nextQueued;
        if (tail_ == &call) tail_ = before;
        call.queued = false;
    }

    // The first queued call with a band left and a place for one more
    // worker, joined; calls without either leave the queue.
    Call* Join() {
        while (head_ != nullptr) {
            Call* c = head_;
            if (c->next.load(std::memory_order_relaxed) >= c->bands - 1 ||
                c->joined >= c->helpers) {
                Unlink(*c);
                continue;
            }
            ++c->joined;
            c->active.fetch_add(1, std::memory_order_relaxed);
            if (c->joined >= c->helpers) Unlink(*c);
            return c;
        }
        return nullptr;
    }

    // Takes up to `count` sleepers off the list for the call, to be
    // notified once the lock is released.
    int WakeFor(Call& call, int count, Worker** wake) {
        int n = 0;
        for (; n < count && !sleepers_.empty(); ++n) {
            Worker* w = sleepers_.back();
            sleepers_.pop_back();
            w->woken = true;
            wake[n] = w;
        }
        call.woken += n;
        return n;
    }

    // A worker that joined wakes more for the call while it still has a band
    // for every thread on its way, so wake-ups spread in a tree instead of
    // all costing the caller, and stop once the bands are nearly claimed
    // (a late worker would find none).
    int WakeMore(Call& call, Worker** wake) {
        const int unclaimed = call.bands - 1 - call.next.load(std::memory_order_relaxed);
        const int coming = 1 + call.woken;  // the caller, and every worker woken or joined
        int count = unclaimed - coming;
        if (count > call.helpers - call.woken) count = call.helpers - call.woken;
        if (count > kFanOut) count = kFanOut;
        return count > 0 ? WakeFor(call, count, wake) : 0;
    }

    // The worker's last touch of the call.
    static void Leave(Call* c) {
        const bool notify = c->callerWaits;
        std::condition_variable* left = &c->left;
        if (c->active.fetch_sub(1, std::memory_order_acq_rel) == 1 && notify) left->notify_one();
    }

    // Starts up to `count` more workers, never more than `limit` in all. A
    // thread that cannot be started stops the growth for this call; the
    // call's bands are run by the threads it has.
    void Grow(int count, int limit, void (*beforeThreadStart)(int)) {
        if (limit > kMaxBandThreads - 1) limit = kMaxBandThreads - 1;
        for (; count > 0 && static_cast<int>(workers_.size()) < limit; --count) {
            try {
                if (beforeThreadStart != nullptr) {
                    beforeThreadStart(static_cast<int>(workers_.size()));
                }
                auto w = std::make_unique<Worker>();
                Worker* raw = w.get();
                std::thread([this, raw] { Loop(raw); }).detach();
                workers_.push_back(std::move(w));  // reserved: does not throw
            } catch (const std::system_error&) {
                return;
            } catch (const std::bad_alloc&) {
                return;
            }
        }
    }

    void Loop(Worker* self) {
#if defined(__linux__)
        // Seen in top -H and /proc/PID/task/*/comm: a host can tell the
        // library's processor time from its own (dewarping.h says so).
        pthread_setname_np(pthread_self(), kWorkerThreadName);
#endif
        std::unique_lock<std::mutex> lock(mutex_);
        std::int64_t spinNs = 0;
        int processors = 0;
        for (;;) {
            if (Call* c = Join()) {
                ++busy_;
                spinNs = c->workerSpinNs;
                processors = c->processors;
                Worker* wake[kFanOut];
                const int toWake = WakeMore(*c, wake);
                lock.unlock();
                for (int i = 0; i < toWake; ++i) wake[i]->wake.notify_one();
                c->RunClaimed();
                lock.lock();
                --busy_;
                Leave(c);
                continue;
            }
            if (spinNs > 0 && Runnable() < processors) {
                const std::uint64_t seen = generation_.load(std::memory_order_relaxed);
                ++spinning_;
                lock.unlock();
                SpinUntil(NowNs() + spinNs, [this, seen] {
                    return generation_.load(std::memory_order_acquire) != seen;
                });
                lock.lock();
                --spinning_;
                spinNs = 0;
                continue;
            }
            spinNs = 0;
            self->woken = false;
            sleepers_.push_back(self);
            self->wake.wait(lock, [self] { return self->woken; });
        }
    }

    std::mutex mutex_;
    Call* head_ = nullptr;  // the queue, oldest first
    Call* tail_ = nullptr;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<Worker*> sleepers_;  // asleep and not yet woken, latest last
    int busy_ = 0;                   // workers inside a call
    int spinning_ = 0;               // workers looking for a call without the lock
    std::atomic<std::uint64_t> generation_{0};  // bumped for every queued call
    [[maybe_unused]] Pool* const parent_;
};

// The shared pool: made by the first call that wants help, never destroyed
// (calls made during or after the process's exit find it as before);
// replaced by a fresh one in a child after fork().
std::atomic<Pool*> g_pool{nullptr};
std::once_flag g_poolOnce;

void ReplacePoolInChild() {
    g_pool.store(new Pool(g_pool.load(std::memory_order_relaxed)), std::memory_order_release);
    g_callsInFlight.store(0, std::memory_order_relaxed);  // the parent's callers are not here
}

Pool* SharedPool() {
    std::call_once(g_poolOnce, [] {
        g_pool.store(new Pool);
#if defined(__linux__)
        pthread_atfork(nullptr, nullptr, ReplacePoolInChild);
#endif
    });
    return g_pool.load(std::memory_order_acquire);
}

int ThreadsFor(int rows, int processors, int callsInFlight, int cap) {
    if (callsInFlight < 1) callsInFlight = 1;
    int n = (processors + callsInFlight - 1) / callsInFlight;
    if (cap > 0 && cap < n) n = cap;
    if (rows < n) n = rows;
    return n < 1 ? 1 : n;
}

}  // namespace

ThreadLimitScope::ThreadLimitScope(int threads) noexcept : saved_(t_threadLimit) {
    t_threadLimit = threads > 0 ? threads : 0;
}

ThreadLimitScope::~ThreadLimitScope() { t_threadLimit = saved_; }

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

void SetBandObserver(BandObserver observer) {
    g_observer.store(observer, std::memory_order_relaxed);
}

void RunBands(int rows, BandWorker worker, const void* params) {
    RunBands(rows, worker, params, BandOptions{});
}

void RunBands(int rows, BandWorker worker, const void* params, const BandOptions& options) {
    assert(rows >= 0);
    if (rows < 0) rows = 0;
    const std::int64_t startNs = NowNs();
    const std::int64_t gapNs = startNs - t_lastEndNs;
    const InFlight inFlight;
    const int processors =
        BandCountFor(options.processors < 0 ? CountProcessors() : options.processors);
    int cap = options.maxThreads > 0 ? options.maxThreads : 0;
    if (t_threadLimit > 0 && (cap == 0 || t_threadLimit < cap)) cap = t_threadLimit;
    const int bands = ThreadsFor(rows, processors, inFlight.count, cap);
    const BandObserver observer = g_observer.load(std::memory_order_relaxed);
    const std::uint64_t number =
        observer != nullptr ? g_callNumber.fetch_add(1, std::memory_order_relaxed) : 0;

    if (bands == 1) {
        if (observer != nullptr) observer(number);
        const BandJob all{params, 0, rows};
        worker(&all);
    } else {
        Call call;
        call.worker = worker;
        call.params = params;
        call.rows = rows;
        call.bands = bands;
        call.processors = processors;
        const bool backToBack = gapNs >= 0 && gapNs < kBackToBackGapNs;
        call.helpers = backToBack || bands <= kIdleCallThreads ? bands - 1 : kIdleCallThreads - 1;
        call.workerSpinNs = backToBack ? kWorkerSpinNs : 0;
        call.number = number;
        SharedPool()->Run(call, options.beforeThreadStart);
    }
    t_lastEndNs = NowNs();
}

}  // namespace dewarping
