// The instruction sets, their own kernel tables, and the table of the
// fastest kernels: each set this processor runs laid over the scalar one.
#include "remap/kernel_table.h"

#include <cstddef>

#include "remap/bicubic_kernels.h"

namespace dewarping {
namespace {

bool Always() { return true; }

// Each set with its bicubic entries: its own kernels for them where it has
// them, else none (its loops over the rules may have filled them).
void FillScalarSet(KernelTable& t) {
    FillScalarKernels(t);
    FillScalarBicubicKernels(t);
}
void FillAvx2Set(KernelTable& t) {
    FillAvx2Kernels(t);
    ClearBicubicEntries(t);
    FillAvx2BicubicKernels(t);
}
void FillNeonSet(KernelTable& t) {
    FillNeonKernels(t);
    ClearBicubicEntries(t);
}

bool DetectAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // Checks the CPUID bit and that the operating system saves the YMM state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

struct InstructionSet {
    KernelIsa isa;
    const char* name;
    bool (*runsHere)();
    void (*fill)(KernelTable&);
};

// Scalar first; the others are laid over it in this order, a later set's
// entries over an earlier one's.
constexpr InstructionSet kInstructionSets[] = {
    {KernelIsa::kScalar, "scalar", Always, FillScalarSet},
    {KernelIsa::kAvx2, "AVX2", CpuHasAvx2, FillAvx2Set},
    {KernelIsa::kNeon, "NEON", CpuHasNeon, FillNeonSet},
};
constexpr std::size_t kSetCount = sizeof kInstructionSets / sizeof kInstructionSets[0];
static_assert(kSetCount == static_cast<std::size_t>(KernelIsa::kCount),
              "every instruction set has its row");

// Calls f(a's entry, b's entry) for every entry of two tables.
template <class A, class B, class F>
void EachEntry(A& a, const B& b, F& f) {
    f(a, b);
}
template <class A, class B, std::size_t N, class F>
void EachEntry(A (&a)[N], const B (&b)[N], F& f) {
    for (std::size_t i = 0; i < N; ++i) EachEntry(a[i], b[i], f);
}
template <class Table, class F>
void EachTableEntry(Table& a, const KernelTable& b, F f) {
    static_assert(sizeof(KernelTable) == sizeof a.span + sizeof a.packedSpan + sizeof a.plane +
                                             sizeof a.yuvToPacked + sizeof a.yuvToPackedStreaming +
                                             sizeof a.blockChroma,
                  "a new entry: visit it here");
    EachEntry(a.span, b.span, f);
    EachEntry(a.packedSpan, b.packedSpan, f);
    EachEntry(a.plane, b.plane, f);
    EachEntry(a.yuvToPacked, b.yuvToPacked, f);
    EachEntry(a.yuvToPackedStreaming, b.yuvToPackedStreaming, f);
    EachEntry(a.blockChroma, b.blockChroma, f);
}

// The non-null entries of top replace base's.
void LayOver(const KernelTable& top, KernelTable& base) {
    EachTableEntry(base, top, [](auto& to, const auto& from) {
        if (from != nullptr) to = from;
    });
}

bool Empty(const KernelTable& t) {
    bool empty = true;
    EachTableEntry(t, t, [&](const auto&, const auto& e) { empty = empty && e == nullptr; });
    return empty;
}

// Each set's own table, filled once; null where it is not built in or this
// processor cannot run it.
struct OwnTables {
    KernelTable table[kSetCount];
    bool usable[kSetCount] = {};

    OwnTables() {
        for (std::size_t i = 0; i < kSetCount; ++i) {
            if (!kInstructionSets[i].runsHere()) continue;
            kInstructionSets[i].fill(table[i]);
            usable[i] = !Empty(table[i]);
        }
    }
};

const OwnTables& Own() {
    static const OwnTables own;
    return own;
}

KernelTable Fastest() {
    KernelTable best;
    for (const InstructionSet& set : kInstructionSets) {
        if (const KernelTable* own = KernelsOf(set.isa)) LayOver(*own, best);
    }
    return best;
}

}  // namespace

bool CpuHasAvx2() {
    static const bool has = DetectAvx2();
    return has;
}

bool CpuHasNeon() {
#if defined(__aarch64__)
    return true;
#else
    return false;
#endif
}

const char* KernelIsaName(KernelIsa isa) {
    for (const InstructionSet& set : kInstructionSets) {
        if (set.isa == isa) return set.name;
    }
    return "?";
}

const KernelTable* KernelsOf(KernelIsa isa) {
    const OwnTables& own = Own();
    for (std::size_t i = 0; i < kSetCount; ++i) {
        if (kInstructionSets[i].isa == isa) return own.usable[i] ? &own.table[i] : nullptr;
    }
    return nullptr;
}

const KernelTable& Kernels() {
    static const KernelTable best = Fastest();
    return best;
}

}  // namespace dewarping
