// The kernel table: every span entry of every instruction set this machine
// runs (AVX2 on x86-64, NEON on aarch64) against the scalar entry, byte for
// byte: random tables in every regime (all inside, edges, outside, the
// no-source pair, any value), every rule and bpp pair, every span length
// from 0 to 72 and long runs, tiny and odd frames behind guard pages, and
// marker bytes around the span that must survive. The packed-word kernels,
// scalar and vector, must give the same bytes from the packed entries as the
// scalar kernel from the full ones. And the table itself: the scalar one full, the fastest
// one with no gap but the documented ones, each entry the vector set's where
// it has one.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "remap/kernel_table.h"
#include "remap/packed_table.h"
#include "support/guarded_buffer.h"

namespace {

using dewarping::KernelIsa;
using dewarping::KernelTable;
using dewarping::PackedSpanKernel;
using dewarping::RemapParams;
using dewarping::SampleRule;
using dewarping::SpanKernel;
using dewarping_test::GuardedBuffer;

// An instruction set's own table, with its name.
struct Set {
    const char* name;
    const KernelTable* table;
};

const KernelTable& Scalar() { return *dewarping::KernelsOf(KernelIsa::kScalar); }

// The vector sets this machine runs: every set but scalar that has a table.
std::vector<Set> VectorSets() {
    std::vector<Set> sets;
    for (int i = 1; i < static_cast<int>(KernelIsa::kCount); ++i) {
        const auto isa = static_cast<KernelIsa>(i);
        if (const KernelTable* t = dewarping::KernelsOf(isa)) {
            sets.push_back({dewarping::KernelIsaName(isa), t});
        }
    }
    return sets;
}

// The scalar set followed by the vector ones.
std::vector<Set> AllSets() {
    std::vector<Set> sets{{"scalar", &Scalar()}};
    for (const Set& s : VectorSets()) sets.push_back(s);
    return sets;
}

// Span lengths: every tail of the vector loops (0 .. 72) and long runs.
std::vector<int> SpanLengths() {
    std::vector<int> n;
    for (int i = 0; i <= 72; ++i) n.push_back(i);
    for (int i : {257, 1031}) n.push_back(i);
    return n;
}

constexpr int kMargin = 40;  // marker bytes before and after the span

// Mostly cover entries (the common case), with a share of hard ones.
std::int32_t Entry(std::mt19937& rng, int size, bool bilinear, int hardShare) {
    const int unit = bilinear ? 32 : 1;
    if (static_cast<int>(rng() % 100) >= hardShare) {
        return static_cast<std::int32_t>(rng() % static_cast<unsigned>(size * unit));
    }
    switch (rng() % 7) {
        case 0:
            return 0;
        case 1:
            return (size - 1) * unit + static_cast<int>(rng() % unit);
        case 2:
            return (size - 2) * unit + static_cast<int>(rng() % (2 * unit));
        case 3:
            return static_cast<int>(rng() % (2 * unit));
        case 4:
            return -static_cast<std::int32_t>(rng() % 70);
        case 5:
            return size * unit + static_cast<std::int32_t>(rng() % 70);
        default:
            return static_cast<std::int32_t>(rng());
    }
}

// The record a pass hands its kernels, for an input plane with the given
// row stride; the output is the span's own buffer.
RemapParams Params(const std::uint8_t* input, int w, int h, int ib, int stride, int ob,
                   const std::uint8_t (&black)[3] = {0, 0, 0}) {
    RemapParams p{};
    p.input.pixels = input;
    p.input.width = w;
    p.input.height = h;
    p.input.bytesPerPixel = ib;
    p.input.stride = stride;
    p.output.bytesPerPixel = ob;
    for (int k = 0; k < 3; ++k) p.input.black[k] = p.output.black[k] = black[k];
    return p;
}

using Case = std::tuple<SampleRule, int, int>;  // kind, in bpp, out bpp

// Whether a table read under the rule packs for this input (the packed-word
// kernels are only ever given words of such tables).
bool Packs(SampleRule kind, int w, int h) {
    return dewarping::CanPack(dewarping::RowRules{kind, kind, 0}, w, h);
}

class VectorSpan : public testing::TestWithParam<Case> {};

TEST_P(VectorSpan, MatchesScalarByteForByte) {
    const std::vector<Set> sets = VectorSets();
    if (sets.empty()) GTEST_SKIP() << "no vector kernels on this processor";
    const auto [kind, ib, ob] = GetParam();
    const SpanKernel scalar = Scalar().Span(kind, ib, ob);
    const PackedSpanKernel packedScalar = Scalar().PackedSpan(kind, ib, ob);
    ASSERT_NE(scalar, nullptr);
    ASSERT_NE(packedScalar, nullptr);
    const bool bilinear = kind != SampleRule::kNearestMarked && kind != SampleRule::kNearestRaw;
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 7}, {17, 9}, {64, 48}, {333, 5}};
    const std::vector<int> lengths = SpanLengths();
    for (const Set& set : sets) {
        const SpanKernel vector = set.table->Span(kind, ib, ob);
        const PackedSpanKernel packedVector = set.table->PackedSpan(kind, ib, ob);
        if (vector == nullptr && packedVector == nullptr) continue;  // falls back to scalar
        std::uint32_t seed =
            static_cast<std::uint32_t>(static_cast<int>(kind) * 100 + ib * 10 + ob);
        for (const auto& size : sizes) {
            for (bool guardBefore : {false, true}) {
                const int w = size[0], h = size[1];
                GuardedBuffer input(static_cast<std::size_t>(w) * h * ib, guardBefore);
                std::mt19937 rng(seed++);
                for (std::size_t i = 0; i < input.size(); ++i) input.data()[i] = rng();
                const std::vector<std::uint8_t> inputCopy(input.data(),
                                                          input.data() + input.size());
                const RemapParams p = Params(input.data(), w, h, ib, w * ib, ob);
                for (int n : lengths) {
                    for (int hard : {0, 5, 60}) {
                        std::vector<std::int32_t> xs(n), ys(n);
                        for (int i = 0; i < n; ++i) {
                            xs[i] = Entry(rng, w, bilinear, hard);
                            ys[i] = Entry(rng, h, bilinear, hard);
                        }
                        const std::size_t bytes = static_cast<std::size_t>(n) * ob;
                        std::vector<std::uint8_t> want(bytes + 2 * kMargin, 0xA5);
                        scalar(p, xs.data(), ys.data(), n, want.data() + kMargin);
                        const auto where = [&] {
                            return std::string(set.name) + " frame " + std::to_string(w) + "x" +
                                   std::to_string(h) + " n " + std::to_string(n) + " hard " +
                                   std::to_string(hard);
                        };
                        if (vector != nullptr) {
                            // The output ends right at a guard page.
                            GuardedBuffer out(bytes + kMargin);
                            std::memset(out.data(), 0xA5, out.size());
                            vector(p, xs.data(), ys.data(), n, out.data() + kMargin);
                            ASSERT_EQ(std::memcmp(out.data(), want.data(), bytes + kMargin), 0)
                                << where();
                            // And one with marker bytes after the span.
                            std::vector<std::uint8_t> got(bytes + 2 * kMargin, 0xA5);
                            vector(p, xs.data(), ys.data(), n, got.data() + kMargin);
                            ASSERT_TRUE(got == want) << where();
                        }
                        // The packed words of the same entries, both variants.
                        std::vector<std::uint32_t> words(n);
                        for (int i = 0; i < n; ++i) {
                            words[i] = dewarping::PackEntry(kind, xs[i], ys[i], w, h);
                        }
                        for (const PackedSpanKernel packed : {packedScalar, packedVector}) {
                            if (packed == nullptr || !Packs(kind, w, h)) continue;
                            GuardedBuffer fromWords(bytes + kMargin);
                            std::memset(fromWords.data(), 0xA5, fromWords.size());
                            packed(p, words.data(), n, fromWords.data() + kMargin);
                            ASSERT_EQ(std::memcmp(fromWords.data(), want.data(), bytes + kMargin),
                                      0)
                                << "packed " << (packed == packedVector ? "vector " : "scalar ")
                                << where();
                        }
                    }
                }
                ASSERT_EQ(std::memcmp(input.data(), inputCopy.data(), input.size()), 0);
            }
        }
    }
}

// Rows padded with junk bytes and a black that is not zero (as YUV has):
// every kernel, scalar and vector, full entries and packed words, reads the
// padded frame exactly as the packed one, and paints the given black where
// there is no source.
class StridedSpan : public testing::TestWithParam<Case> {};

TEST_P(StridedSpan, PaddedRowsReadLikePackedRows) {
    const auto [kind, ib, ob] = GetParam();
    const bool bilinear = kind != SampleRule::kNearestMarked && kind != SampleRule::kNearestRaw;
    const std::uint8_t black[3] = {16, 128, 129};
    std::mt19937 rng(static_cast<std::uint32_t>(static_cast<int>(kind) * 10 + ib + 7 * ob));
    const int sizes[][2] = {{3, 3}, {17, 9}, {64, 48}};
    for (const auto& size : sizes) {
        for (int pad : {1, 5, 64}) {
            const int w = size[0], h = size[1], stride = w * ib + pad;
            std::vector<std::uint8_t> packed(static_cast<std::size_t>(w) * h * ib);
            for (auto& b : packed) b = static_cast<std::uint8_t>(rng());
            // The padded frame ends at a guard page, right after its last
            // row's pixels: its padding after the last row is not there.
            GuardedBuffer padded(static_cast<std::size_t>(stride) * (h - 1) + w * ib);
            for (std::size_t i = 0; i < padded.size(); ++i) padded.data()[i] = rng();
            for (int r = 0; r < h; ++r) {
                std::memcpy(padded.data() + r * stride, packed.data() + r * w * ib, w * ib);
            }
            const RemapParams want = Params(packed.data(), w, h, ib, w * ib, ob, black);
            const RemapParams got = Params(padded.data(), w, h, ib, stride, ob, black);
            const int n = 203;
            std::vector<std::int32_t> xs(n), ys(n);
            std::vector<std::uint32_t> words(n);
            for (int i = 0; i < n; ++i) {
                xs[i] = Entry(rng, w, bilinear, 20);
                ys[i] = Entry(rng, h, bilinear, 20);
            }
            // Entries that sample nothing under every rule: no source.
            xs[0] = ys[0] = 0;
            xs[1] = -40;
            ys[1] = 5;
            if (kind == SampleRule::kNearestRaw) xs[0] = w;  // (0, 0) is a real sample there
            for (int i = 0; i < n; ++i) words[i] = dewarping::PackEntry(kind, xs[i], ys[i], w, h);
            std::vector<std::uint8_t> reference(static_cast<std::size_t>(n) * ob);
            Scalar().Span(kind, ib, ob)(want, xs.data(), ys.data(), n, reference.data());
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(reference[k], black[k]);
                if (kind != SampleRule::kBilinearClamped && kind != SampleRule::kBicubicClamped) {
                    ASSERT_EQ(reference[ob + k], black[k]);
                }
            }
            for (const Set& set : AllSets()) {
                const SpanKernel split = set.table->Span(kind, ib, ob);
                const PackedSpanKernel fromWords = set.table->PackedSpan(kind, ib, ob);
                std::vector<std::uint8_t> out(reference.size(), 0xA5);
                if (split != nullptr) {
                    split(got, xs.data(), ys.data(), n, out.data());
                    ASSERT_TRUE(out == reference)
                        << set.name << " " << w << "x" << h << " pad " << pad;
                }
                if (fromWords != nullptr && Packs(kind, w, h)) {
                    std::fill(out.begin(), out.end(), 0xA5);
                    fromWords(got, words.data(), n, out.data());
                    ASSERT_TRUE(out == reference)
                        << "packed " << set.name << " " << w << "x" << h << " pad " << pad;
                }
            }
        }
    }
}

// Rows more than 2^31 bytes apart in all (a stride near 2^31 over three
// rows, mapped but barely touched): the offsets must not wrap in 32 bits.
TEST_P(StridedSpan, RowsBeyondTwoGigabytes) {
    const auto [kind, ib, ob] = GetParam();
    const bool bilinear = kind != SampleRule::kNearestMarked && kind != SampleRule::kNearestRaw;
    const int w = 17, h = 3;
    const std::ptrdiff_t stride = 0x48000000;  // 1.125 GiB
    const std::size_t bytes = static_cast<std::size_t>(stride) * (h - 1) + w * ib;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) GTEST_SKIP() << "cannot reserve " << bytes << " bytes";
    auto* far = static_cast<std::uint8_t*>(mapped);
    std::mt19937 rng(static_cast<std::uint32_t>(static_cast<int>(kind) + 31 * ib + ob));
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(w) * h * ib);
    for (auto& b : packed) b = static_cast<std::uint8_t>(rng());
    for (int r = 0; r < h; ++r) std::memcpy(far + r * stride, &packed[r * w * ib], w * ib);
    RemapParams got = Params(far, w, h, ib, 0, ob);
    got.input.stride = stride;
    const RemapParams want = Params(packed.data(), w, h, ib, w * ib, ob);
    const int n = 64;
    std::vector<std::int32_t> xs(n), ys(n);
    std::vector<std::uint32_t> words(n);
    for (int i = 0; i < n; ++i) {
        xs[i] = Entry(rng, w, bilinear, 10);
        ys[i] = Entry(rng, h, bilinear, 10);
        words[i] = dewarping::PackEntry(kind, xs[i], ys[i], w, h);
    }
    std::vector<std::uint8_t> reference(static_cast<std::size_t>(n) * ob);
    Scalar().Span(kind, ib, ob)(want, xs.data(), ys.data(), n, reference.data());
    for (const Set& set : AllSets()) {
        const SpanKernel split = set.table->Span(kind, ib, ob);
        const PackedSpanKernel fromWords = set.table->PackedSpan(kind, ib, ob);
        std::vector<std::uint8_t> out(reference.size(), 0xA5);
        if (split != nullptr) {
            split(got, xs.data(), ys.data(), n, out.data());
            EXPECT_TRUE(out == reference) << set.name;
        }
        if (fromWords != nullptr && Packs(kind, w, h)) {
            std::fill(out.begin(), out.end(), 0xA5);
            fromWords(got, words.data(), n, out.data());
            EXPECT_TRUE(out == reference) << "packed " << set.name;
        }
    }
    munmap(mapped, bytes);
}

std::string KindName(SampleRule k) {
    switch (k) {
        case SampleRule::kNearestMarked:
            return "NearestMarked";
        case SampleRule::kBilinearClamped:
            return "BilinearClamped";
        case SampleRule::kNearestRaw:
            return "NearestRaw";
        case SampleRule::kBilinearInset:
            return "BilinearInset";
        case SampleRule::kBicubicClamped:
            return "BicubicClamped";
        case SampleRule::kBicubicInset:
            return "BicubicInset";
        case SampleRule::kBilinearEdge:
        case SampleRule::kBicubicEdge:
            break;
    }
    return "?";
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, VectorSpan,
    testing::Combine(testing::Values(SampleRule::kNearestMarked, SampleRule::kBilinearClamped,
                                     SampleRule::kNearestRaw, SampleRule::kBilinearInset,
                                     SampleRule::kBicubicClamped, SampleRule::kBicubicInset),
                     testing::Values(3, 4), testing::Values(3, 4)),
    [](const testing::TestParamInfo<Case>& i) {
        return KindName(std::get<0>(i.param)) + std::to_string(std::get<1>(i.param)) + "to" +
               std::to_string(std::get<2>(i.param));
    });

INSTANTIATE_TEST_SUITE_P(
    AllKinds, StridedSpan,
    testing::Combine(testing::Values(SampleRule::kNearestMarked, SampleRule::kBilinearClamped,
                                     SampleRule::kNearestRaw, SampleRule::kBilinearInset,
                                     SampleRule::kBicubicClamped, SampleRule::kBicubicInset),
                     testing::Values(3, 4), testing::Values(3, 4)),
    [](const testing::TestParamInfo<Case>& i) {
        return KindName(std::get<0>(i.param)) + std::to_string(std::get<1>(i.param)) + "to" +
               std::to_string(std::get<2>(i.param));
    });

// Every entry of a table, by name, as a plain pointer, and whether it is
// null by design: the span kernels under the chroma-only rule, and the
// streaming rows (null in the scalar table, and for 3-byte rows in every
// table).
struct TableEntry {
    std::string name;
    const void* kernel;
    bool mayBeNull;
    bool bicubic = false;  // a vector set may leave it to scalar
};

std::vector<TableEntry> Entries(const KernelTable& t) {
    static_assert(sizeof(KernelTable) == sizeof t.span + sizeof t.packedSpan + sizeof t.plane +
                                             sizeof t.yuvToPacked + sizeof t.yuvToPackedStreaming +
                                             sizeof t.blockChroma,
                  "a new entry: list it here");
    std::vector<TableEntry> all;
    bool bicubic = false;
    const auto add = [&](std::string name, auto kernel, bool mayBeNull) {
        all.push_back({std::move(name), reinterpret_cast<const void*>(kernel), mayBeNull, bicubic});
    };
    for (int r = 0; r < dewarping::kSampleRuleCount; ++r) {
        const auto rule = static_cast<SampleRule>(r);
        // The chroma-only rules have no span kernels.
        const bool edge = rule == SampleRule::kBilinearEdge || rule == SampleRule::kBicubicEdge;
        bicubic = dewarping::IsBicubic(rule);
        for (int i = 0; i < 2; ++i) {
            for (int o = 0; o < 2; ++o) {
                const std::string at = "[" + std::to_string(r) + "][" + std::to_string(i + 3) +
                                       "][" + std::to_string(o + 3) + "]";
                add("span" + at, t.span[r][i][o], edge);
                add("packedSpan" + at, t.packedSpan[r][i][o], edge);
            }
        }
        for (int b = 0; b < 2; ++b) {
            add("plane[" + std::to_string(r) + "][" + std::to_string(b + 1) + "]", t.plane[r][b],
                false);
        }
    }
    bicubic = false;
    for (int b = 0; b < 2; ++b) {
        for (int red = 0; red < 2; ++red) {
            for (int step = 0; step < 2; ++step) {
                const std::string at = "[" + std::to_string(b + 3) + "][" +
                                       std::to_string(2 * red) + "][" + std::to_string(step + 1) +
                                       "]";
                add("yuvToPacked" + at, t.yuvToPacked[b][red][step], false);
                add("yuvToPackedStreaming" + at, t.yuvToPackedStreaming[b][red][step], true);
            }
        }
    }
    add("blockChroma", t.blockChroma, false);
    return all;
}

// The scalar table has every entry but the null ones by design, and those
// it leaves null.
TEST(KernelTable, ScalarIsFull) {
    for (const TableEntry& e : Entries(Scalar())) {
        EXPECT_EQ(e.kernel == nullptr, e.mayBeNull) << e.name;
    }
}

// The fastest table: no gap but the documented ones; each entry the last
// vector set's where it has one, else the scalar one (so streaming rows for
// 4-byte pixels exactly where a vector set has them).
TEST(KernelTable, FastestIsEachSetsOwnOverScalar) {
    const KernelTable& best = dewarping::Kernels();
    EXPECT_EQ(&best, &dewarping::Kernels());  // filled once
    std::vector<TableEntry> want = Entries(Scalar());
    for (const Set& set : VectorSets()) {
        const std::vector<TableEntry> own = Entries(*set.table);
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (own[i].kernel != nullptr) want[i].kernel = own[i].kernel;
        }
    }
    const std::vector<TableEntry> got = Entries(best);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kernel, want[i].kernel) << got[i].name;
        if (!got[i].mayBeNull) {
            EXPECT_NE(got[i].kernel, nullptr) << got[i].name;
        }
    }
    for (int red : {0, 2}) {
        for (int step : {1, 2}) {
            EXPECT_EQ(best.YuvToPackedStreaming(3, red, step), nullptr);
        }
    }
    EXPECT_EQ(best.Span(SampleRule::kBilinearEdge, 3, 4), nullptr);
    EXPECT_EQ(best.PackedSpan(SampleRule::kBilinearEdge, 4, 4), nullptr);
    EXPECT_EQ(best.Span(SampleRule::kBicubicEdge, 4, 3), nullptr);
}

// Each vector set covers every kernel (a missing one would fall back to
// scalar without a word): AVX2 where the processor has it, its streaming
// rows included, NEON on aarch64 with none; a set not built here or not
// run by this processor has no table.
TEST(KernelTable, VectorSetsCoverEveryKernel) {
#if defined(__aarch64__)
    EXPECT_NE(dewarping::KernelsOf(KernelIsa::kNeon), nullptr);
    EXPECT_EQ(dewarping::KernelsOf(KernelIsa::kAvx2), nullptr);
#else
    EXPECT_EQ(dewarping::KernelsOf(KernelIsa::kNeon), nullptr);
    EXPECT_EQ(dewarping::KernelsOf(KernelIsa::kAvx2) != nullptr, dewarping::CpuHasAvx2());
#endif
    const std::vector<TableEntry> scalar = Entries(Scalar());
    // The bicubic kernels: AVX2 has them all, other sets may leave them to
    // scalar.
    const auto streamsSet = [](const Set& set) {
        return set.table == dewarping::KernelsOf(KernelIsa::kAvx2);
    };
    for (const Set& set : VectorSets()) {
        const std::vector<TableEntry> own = Entries(*set.table);
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (own[i].kernel == nullptr) {
                EXPECT_TRUE(own[i].mayBeNull || (own[i].bicubic && !streamsSet(set)))
                    << set.name << " " << own[i].name;
            } else {
                EXPECT_NE(own[i].kernel, scalar[i].kernel) << set.name << " " << own[i].name;
            }
        }
        const bool streams = set.table == dewarping::KernelsOf(KernelIsa::kAvx2);
        for (int red : {0, 2}) {
            for (int step : {1, 2}) {
                EXPECT_EQ(set.table->YuvToPackedStreaming(4, red, step) != nullptr, streams)
                    << set.name;
                EXPECT_EQ(set.table->YuvToPackedStreaming(3, red, step), nullptr) << set.name;
            }
        }
        EXPECT_EQ(set.table->Span(SampleRule::kBilinearEdge, 3, 3), nullptr) << set.name;
    }
}

}  // namespace
