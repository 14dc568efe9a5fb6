// Band split and the workers behind it.
//
// One process-wide pool of workers, one per processor but the caller's, and
// a fixed table of call slots. A call that wants help takes a free slot,
// writes its rows, band count and worker into it, opens it and wakes the
// sleeping workers it wants beyond those that spin: two itself, with one
// system call (a futex on Linux), and each worker that joins wakes half of
// those still wanted with one more, so that the caller's own band does not
// wait for every wake-up. It then runs the last band itself and claims the
// others from the slot's counter like any worker that joined, so a worker
// slow to wake costs nothing: whoever is free runs the next band. Once every band is
// claimed the caller closes the slot and waits for the workers still inside.
// A busy machine (many streams, each calling back to back) turns into calls
// of one band each, run by their own callers, with the workers asleep.
//
// No locks on the way. A slot's state is one atomic word: whether it is open,
// how many workers may join and how many have. A worker joins by one
// compare-and-swap on that word and only then reads the call's fields; it
// counts itself out with its last touch of the call (the slot's `left`
// counter), and the caller returns only once every worker that joined has
// counted itself out. The slots are the pool's, never the callers', so a
// late reader touches memory that stays: at worst it finds the slot closed
// or serving the next call. The pool is never destroyed: at process exit
// other threads of the host may still be inside a call, so it stays, with
// its workers parked (their threads detached), until the process ends. It
// stays reachable from a global, so leak checkers do not count it. A child
// created by fork() starts a fresh pool (the parent's threads do not exist
// there).
//
// Spinning. A worker that leaves a call looks for the next one for a while
// before it sleeps only when the call's own thread calls back to back (its
// previous call ended just before this one began: a host converting a file,
// or one thread serving several streams), and only while fewer threads run
// than there are processors. Streams that idle between frames never make a
// worker spin, however many of them there are; their calls pay a wake-up
// instead. The caller spins for the stragglers of its own call for a moment,
// then sleeps.
#include "remap/band_runner.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace dewarping {
namespace {

// Handwavey values. A call that begins within kBackToBackGap of the end of
// its thread's previous call counts as back to back; the workers it had then
// look for the next call for up to kWorkerSpin before they sleep (a wake-up
// costs from tens of microseconds to a millisecond on virtual machines). The
// caller waits kCallerSpin for the last bands of its call before it sleeps:
// about the longest band.
constexpr std::int64_t kBackToBackGapNs = 50'000;
constexpr std::int64_t kWorkerSpinNs = 300'000;
constexpr std::int64_t kCallerSpinNs = 100'000;

// Bands per thread of a call that has help, rows allowing: a worker that
// wakes late, or a band that runs slow, then holds the call up by a fraction
// of its share rather than by all of it, since whoever is free claims the
// next band.
constexpr int kBandsPerThread = 4;

// Threads, the caller included, that a call whose thread was idle before it
// (a stream paced by its frame rate) gets at most; its bands stay as many.
// Each sleeper woken costs the process 15 to 25 microseconds of processor
// time beyond its share of the work (measured on a 15-processor virtual
// machine: a paced call of 1.5 ms took 1.03-1.07 times the one-thread
// processor time with four threads, 1.09 with eight and 1.12-1.18 with
// fifteen); the frame has its whole interval to be done in, and four
// threads already cut its latency to about a third. Back-to-back calls,
// whose workers are still awake, get them all.
constexpr int kIdleCallThreads = 4;

// Sleepers a call wakes itself; each worker that joins it wakes half of the
// rest it still wants.
constexpr int kCallerWakes = 2;

constexpr int kSlots = kMaxBandThreads;  // calls that can have help at once
constexpr std::size_t kLine = 64;        // bytes of a cache line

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

// RunBands calls inside the process at the moment (the callers' threads),
// on a line of its own: every call changes it twice.
alignas(kLine) std::atomic<int> g_callsInFlight{0};
alignas(kLine) std::atomic<BandObserver> g_observer{nullptr};
std::atomic<std::uint64_t> g_callNumber{0};

thread_local int t_threadLimit = 0;         // ThreadLimitScope's; 0: none
thread_local std::int64_t t_lastEndNs = 0;  // end of this thread's previous RunBands
thread_local unsigned t_slotHint = 0;       // where this thread looks for a free slot first

struct InFlight {
    InFlight() : count(g_callsInFlight.fetch_add(1, std::memory_order_relaxed) + 1) {}
    ~InFlight() { g_callsInFlight.fetch_sub(1, std::memory_order_relaxed); }
    int count;  // this call included
};

// A slot's state word: open bit, workers allowed, workers joined.
constexpr std::uint32_t kOpen = 1u << 16;
constexpr std::uint32_t StateOf(int helpers) {
    return kOpen | static_cast<std::uint32_t>(helpers) << 8;
}
constexpr int Joined(std::uint32_t s) { return static_cast<int>(s & 0xff); }
constexpr int Helpers(std::uint32_t s) { return static_cast<int>((s >> 8) & 0xff); }

// One call that wants help. The owner writes the plain fields while the slot
// is closed and no worker is inside; a worker reads them only after joining.
// What every thread of the call writes sits on lines of its own.
struct alignas(kLine) Slot {
    BandWorker worker = nullptr;
    const void* params = nullptr;
    int rows = 0;
    int bands = 0;                  // >= 2; the caller's band is bands - 1
    int processors = 0;             // as the call counted them
    std::int64_t workerSpinNs = 0;  // how long a worker leaving it may spin; 0: none
    std::uint64_t number = 0;       // for the observer

    alignas(kLine) std::atomic<bool> owned{false};  // a caller holds the slot
    std::atomic<std::uint32_t> state{0};            // see StateOf
    alignas(kLine) std::atomic<int> next{0};        // next band to claim, 0 .. bands - 2
    std::atomic<int> toWake{0};                     // sleepers still to wake for the call
    alignas(kLine) std::atomic<int> left{0};        // joined workers that counted themselves out
    std::atomic<bool> callerSleeps{false};
    std::mutex mutex;  // for the caller's sleep only
    std::condition_variable allLeft;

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

    // A joined worker's last touch of the call.
    void Leave() {
        left.fetch_add(1, std::memory_order_seq_cst);
        if (callerSleeps.load(std::memory_order_seq_cst)) {
            { std::lock_guard<std::mutex> lock(mutex); }
            allLeft.notify_one();
        }
    }
};

// The word sleeping workers wait on: bumped by every call that opens a slot.
// A futex on Linux, a condition variable elsewhere.
class WakeWord {
public:
    std::uint32_t Load() const { return word_.load(std::memory_order_seq_cst); }

    // Bumps the word, then wakes up to `wanted` of the threads that count
    // themselves in `sleepers` (a sleeper counts itself before it waits, so
    // either it sees the bump or the bump sees it).
    // Answers how many it woke.
    int Bump(int wanted, const std::atomic<int>& sleepers) {
        word_.fetch_add(1, std::memory_order_seq_cst);
        if (wanted <= 0) return 0;
        const int asleep = sleepers.load(std::memory_order_seq_cst);
        const int count = wanted < asleep ? wanted : asleep;
        Wake(count);
        return count;
    }

    // Wakes up to `count` threads that wait on the word.
    void Wake(int count) {
        if (count <= 0) return;
#if defined(__linux__)
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, count,
                nullptr, nullptr, 0);
#else
        { std::lock_guard<std::mutex> lock(mutex_); }
        if (count > 1) {
            cv_.notify_all();
        } else {
            cv_.notify_one();
        }
#endif
    }

    // Sleeps while the word still holds `seen` (may return early).
    void Wait(std::uint32_t seen) {
#if defined(__linux__)
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, seen,
                nullptr, nullptr, 0);
#else
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return word_.load(std::memory_order_seq_cst) != seen; });
#endif
    }

private:
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "futex word");
    std::atomic<std::uint32_t> word_{0};
#if !defined(__linux__)
    std::mutex mutex_;
    std::condition_variable cv_;
#endif
};

class Pool {
public:
    // A pool made in a child after fork() keeps the parent's, which it never
    // touches, so that it stays reachable.
    explicit Pool(Pool* parent = nullptr) : parent_(parent) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() = delete;  // lives until the process ends (see the top)

    // A free slot, owned, or null when every slot serves a call.
    Slot* Take() {
        const unsigned start = t_slotHint;
        for (unsigned i = 0; i < kSlots; ++i) {
            const unsigned k = (start + i) % kSlots;
            bool expected = false;
            if (!slots_[k].owned.load(std::memory_order_relaxed) &&
                slots_[k].owned.compare_exchange_strong(expected, true,
                                                        std::memory_order_acquire)) {
                t_slotHint = k;
                return &slots_[k];
            }
        }
        return nullptr;
    }

    // Opens the filled slot, wakes or starts workers for its other bands,
    // runs the caller's share and returns once no worker is inside the call.
    void Run(Slot& s, int helpers, void (*beforeThreadStart)(int)) {
        s.next.store(0, std::memory_order_relaxed);
        s.left.store(0, std::memory_order_relaxed);
        s.callerSleeps.store(false, std::memory_order_relaxed);
        // Wake sleepers for the bands that spinning workers will not take:
        // a few at once, and each that joins wakes half of those still
        // wanted, so that the caller's band does not wait for every
        // wake-up (each costs the waker microseconds).
        int wanted = helpers - spinning_.load(std::memory_order_seq_cst);
        if (wanted < 0) wanted = 0;
        const int first = wanted < kCallerWakes ? wanted : kCallerWakes;
        s.toWake.store(wanted - first, std::memory_order_relaxed);
        s.state.store(StateOf(helpers), std::memory_order_release);
        const int index = static_cast<int>(&s - slots_);
        openMask_.fetch_or(1u << index, std::memory_order_seq_cst);

        wake_.Bump(first, sleeping_);
        // Start workers when there are too few.
        if (wanted > 0 && started_.load(std::memory_order_relaxed) < s.processors - 1) {
            const int idle = sleeping_.load(std::memory_order_relaxed);
            if (wanted > idle) Grow(wanted - idle, s.processors - 1, beforeThreadStart);
        }

        s.Run(s.bands - 1);
        s.RunClaimed();

        // Closed: no worker joins any more; wait for those inside.
        const std::uint32_t last = s.state.fetch_and(~kOpen, std::memory_order_acq_rel);
        openMask_.fetch_and(~(1u << index), std::memory_order_relaxed);
        const int joined = Joined(last);
        const auto allLeft = [&s, joined] {
            return s.left.load(std::memory_order_seq_cst) == joined;
        };
        if (!allLeft()) {
            const std::int64_t deadline = NowNs() + kCallerSpinNs;
            bool done = false;
            while (!done) {
                for (int i = 0; i < 32 && !(done = allLeft()); ++i) CpuRelax();
                if (!done && NowNs() >= deadline) break;
            }
            if (!done) {
                s.callerSleeps.store(true, std::memory_order_seq_cst);
                std::unique_lock<std::mutex> lock(s.mutex);
                s.allLeft.wait(lock, allLeft);
            }
        }
        s.owned.store(false, std::memory_order_release);
    }

private:
    // Threads that may be running: the callers inside RunBands, the workers
    // inside a call and the spinning ones.
    int Runnable() const {
        return g_callsInFlight.load(std::memory_order_relaxed) +
               busy_.load(std::memory_order_relaxed) + spinning_.load(std::memory_order_relaxed);
    }

    // Joins an open call with a band left and room for one more worker,
    // looking from slot `from` on; null when there is none.
    Slot* Join(unsigned from) {
        std::uint32_t mask = openMask_.load(std::memory_order_acquire);
        while (mask != 0) {
            // The first open slot at or after `from`, wrapping around.
            const std::uint32_t rotated = from == 0 ? mask : (mask >> from) | (mask << (32 - from));
            const unsigned k = (from + static_cast<unsigned>(__builtin_ctz(rotated))) % 32;
            mask &= ~(1u << k);
            Slot& s = slots_[k];
            std::uint32_t st = s.state.load(std::memory_order_acquire);
            while ((st & kOpen) != 0 && Joined(st) < Helpers(st)) {
                if (s.state.compare_exchange_weak(st, st + 1, std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
                    return &s;
                }
            }
        }
        return nullptr;
    }

    // Wakes half of the sleepers the call still wants (at least one).
    void WakeHalf(Slot& s) {
        int pending = s.toWake.load(std::memory_order_relaxed);
        int share = 0;
        do {
            if (pending <= 0) return;
            share = (pending + 1) / 2;
        } while (
            !s.toWake.compare_exchange_weak(pending, pending - share, std::memory_order_relaxed));
        const int asleep = sleeping_.load(std::memory_order_seq_cst);
        wake_.Wake(share < asleep ? share : asleep);
    }

    // Starts up to `count` more workers, never more than `limit` in all. A
    // thread that cannot be started stops the growth for this call; the
    // call's bands are run by the threads it has.
    void Grow(int count, int limit, void (*beforeThreadStart)(int)) {
        if (limit > kMaxBandThreads - 1) limit = kMaxBandThreads - 1;
        std::lock_guard<std::mutex> lock(growMutex_);
        for (int k = started_.load(std::memory_order_relaxed); count > 0 && k < limit;
             --count, ++k) {
            try {
                if (beforeThreadStart != nullptr) beforeThreadStart(k);
                const unsigned index = static_cast<unsigned>(k);
                std::thread([this, index] { Loop(index); }).detach();
                started_.store(k + 1, std::memory_order_relaxed);
            } catch (const std::system_error&) {
                return;
            } catch (const std::bad_alloc&) {
                return;
            }
        }
    }

    void Loop(unsigned index) {
#if defined(__linux__)
        // Seen in top -H and /proc/PID/task/*/comm: a host can tell the
        // library's processor time from its own (dewarping.h says so).
        pthread_setname_np(pthread_self(), kWorkerThreadName);
#endif
        const unsigned from = index % 32;
        std::int64_t spinUntil = 0;  // 0: sleep when there is nothing to join
        int processors = 0;
        for (;;) {
            const std::uint32_t seen = wake_.Load();
            if (Slot* s = Join(from)) {
                busy_.fetch_add(1, std::memory_order_relaxed);
                const std::int64_t spinNs = s->workerSpinNs;
                processors = s->processors;
                WakeHalf(*s);
                s->RunClaimed();
                busy_.fetch_sub(1, std::memory_order_relaxed);
                s->Leave();
                if (spinNs > 0) spinUntil = NowNs() + spinNs;
                continue;
            }
            if (spinUntil > 0 && Runnable() < processors && NowNs() < spinUntil) {
                // Look for the next call until one opens or time is up;
                // between rounds offer the processor to any thread that
                // waits for it.
                spinning_.fetch_add(1, std::memory_order_seq_cst);
                for (;;) {
                    bool opened = false;
                    for (int i = 0; i < 64 && !(opened = wake_.Load() != seen); ++i) CpuRelax();
                    if (opened || NowNs() >= spinUntil) break;
                    std::this_thread::yield();
                }
                spinning_.fetch_sub(1, std::memory_order_seq_cst);
                continue;
            }
            spinUntil = 0;
            // Asleep until a call opens after `seen` was read (one that opened
            // before it was seen by Join above).
            sleeping_.fetch_add(1, std::memory_order_seq_cst);
            wake_.Wait(seen);
            sleeping_.fetch_sub(1, std::memory_order_seq_cst);
        }
    }

    Slot slots_[kSlots];
    alignas(kLine) std::atomic<std::uint32_t> openMask_{0};  // bit k: slot k is open
    alignas(kLine) WakeWord wake_;
    alignas(kLine) std::atomic<int> sleeping_{0};  // workers asleep or about to be
    std::atomic<int> spinning_{0};                 // workers looking for a call
    std::atomic<int> busy_{0};                     // workers inside a call
    std::mutex growMutex_;
    std::atomic<int> started_{0};  // workers started; changed under growMutex_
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
    const int threads = ThreadsFor(rows, processors, inFlight.count, cap);
    const int bands = threads > 1 && rows > threads * kBandsPerThread ? threads * kBandsPerThread
                      : threads > 1                                   ? rows
                                                                      : threads;
    const BandObserver observer = g_observer.load(std::memory_order_relaxed);
    const std::uint64_t number =
        observer != nullptr ? g_callNumber.fetch_add(1, std::memory_order_relaxed) : 0;

    Slot* slot = threads > 1 ? SharedPool()->Take() : nullptr;
    if (slot == nullptr) {
        // Alone: the same bands, one after the other.
        const std::int64_t r = rows;
        for (int k = 0; k < bands; ++k) {
            if (observer != nullptr) observer(number);
            const BandJob job{params, static_cast<int>(k * r / bands),
                              static_cast<int>((k + 1) * r / bands)};
            worker(&job);
        }
    } else {
        const bool backToBack = gapNs >= 0 && gapNs < kBackToBackGapNs;
        slot->worker = worker;
        slot->params = params;
        slot->rows = rows;
        slot->bands = bands;
        slot->processors = processors;
        slot->workerSpinNs = backToBack ? kWorkerSpinNs : 0;
        slot->number = number;
        const int helpers =
            backToBack || threads <= kIdleCallThreads ? threads - 1 : kIdleCallThreads - 1;
        g_pool.load(std::memory_order_acquire)->Run(*slot, helpers, options.beforeThreadStart);
    }
    t_lastEndNs = NowNs();
}

}  // namespace dewarping
