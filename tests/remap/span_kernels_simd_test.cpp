// The vector span kernels (AVX2 on x86-64, NEON on aarch64) against the
// scalar ones, byte for byte: random
// tables in every regime (all inside, edges, outside, the no-source pair,
// any value), all kinds and bpp pairs, span lengths around the block of
// eight, tiny and odd frames behind guard pages, and marker bytes around the
// span that must survive. The packed-word kernels, scalar and vector, must give
// the same bytes from the packed entries as the scalar kernel from the full
// ones.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "remap/packed_table.h"
#include "remap/span_kernel.h"
#include "support/guarded_buffer.h"

namespace {

using dewarping::KernelIsa;
using dewarping::PackedSpanKernel;
using dewarping::RemapParams;
using dewarping::SampleRule;
using dewarping::SpanKernel;
using dewarping_test::GuardedBuffer;

// The machine's vector kernels.
#if defined(__aarch64__)
constexpr KernelIsa kVector = KernelIsa::kNeon;
constexpr const char* kVectorName = "NEON";
bool HasVector() { return dewarping::CpuHasNeon(); }
#else
constexpr KernelIsa kVector = KernelIsa::kAvx2;
constexpr const char* kVectorName = "AVX2";
bool HasVector() { return dewarping::CpuHasAvx2(); }
#endif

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

class VectorSpan : public testing::TestWithParam<Case> {};

TEST_P(VectorSpan, MatchesScalarByteForByte) {
    if (!HasVector()) GTEST_SKIP() << "no " << kVectorName << " on this processor";
    const auto [kind, ib, ob] = GetParam();
    const SpanKernel scalar = dewarping::PickSpanKernel(kind, ib, ob, KernelIsa::kScalar);
    const SpanKernel vector = dewarping::PickSpanKernel(kind, ib, ob, kVector);
    ASSERT_NE(vector, nullptr);
    ASSERT_NE(vector, scalar);
    const PackedSpanKernel packedScalar =
        dewarping::PickPackedSpanKernel(kind, ib, ob, KernelIsa::kScalar);
    const PackedSpanKernel packedVector = dewarping::PickPackedSpanKernel(kind, ib, ob, kVector);
    ASSERT_NE(packedVector, nullptr);
    ASSERT_NE(packedVector, packedScalar);
    const bool bilinear =
        kind == SampleRule::kBilinearClamped || kind == SampleRule::kBilinearInset;
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 7}, {17, 9}, {64, 48}, {333, 5}};
    const int lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 64, 65, 257};
    std::uint32_t seed = static_cast<std::uint32_t>(static_cast<int>(kind) * 100 + ib * 10 + ob);
    for (const auto& size : sizes) {
        for (bool guardBefore : {false, true}) {
            const int w = size[0], h = size[1];
            GuardedBuffer input(static_cast<std::size_t>(w) * h * ib, guardBefore);
            std::mt19937 rng(seed++);
            for (std::size_t i = 0; i < input.size(); ++i) input.data()[i] = rng();
            const std::vector<std::uint8_t> inputCopy(input.data(), input.data() + input.size());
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
                    // The output ends right at a guard page.
                    GuardedBuffer out(bytes + kMargin);
                    std::memset(out.data(), 0xA5, out.size());
                    vector(p, xs.data(), ys.data(), n, out.data() + kMargin);
                    ASSERT_EQ(std::memcmp(out.data(), want.data(), bytes + kMargin), 0)
                        << "frame " << w << "x" << h << " n " << n << " hard " << hard;
                    // And one with marker bytes after the span.
                    std::vector<std::uint8_t> got(bytes + 2 * kMargin, 0xA5);
                    vector(p, xs.data(), ys.data(), n, got.data() + kMargin);
                    ASSERT_TRUE(got == want)
                        << "frame " << w << "x" << h << " n " << n << " hard " << hard;
                    // The packed words of the same entries, both variants.
                    std::vector<std::uint32_t> words(n);
                    for (int i = 0; i < n; ++i) {
                        words[i] = dewarping::PackEntry(kind, xs[i], ys[i], w, h);
                    }
                    for (const PackedSpanKernel packed : {packedScalar, packedVector}) {
                        std::vector<std::uint8_t> fromWords(bytes + 2 * kMargin, 0xA5);
                        packed(p, words.data(), n, fromWords.data() + kMargin);
                        ASSERT_TRUE(fromWords == want)
                            << "packed " << (packed == packedVector ? kVectorName : "scalar") << " frame "
                            << w << "x" << h << " n " << n << " hard " << hard;
                    }
                }
            }
            ASSERT_EQ(std::memcmp(input.data(), inputCopy.data(), input.size()), 0);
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
    const bool bilinear =
        kind == SampleRule::kBilinearClamped || kind == SampleRule::kBilinearInset;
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
            dewarping::PickSpanKernel(kind, ib, ob, KernelIsa::kScalar)(want, xs.data(), ys.data(),
                                                                        n, reference.data());
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(reference[k], black[k]);
                if (kind != SampleRule::kBilinearClamped) {
                    ASSERT_EQ(reference[ob + k], black[k]);
                }
            }
            for (KernelIsa isa : {KernelIsa::kScalar, kVector}) {
                const SpanKernel split = dewarping::PickSpanKernel(kind, ib, ob, isa);
                const PackedSpanKernel fromWords = dewarping::PickPackedSpanKernel(kind, ib, ob, isa);
                if (split == nullptr) continue;  // no vector kernel here
                std::vector<std::uint8_t> out(reference.size(), 0xA5);
                split(got, xs.data(), ys.data(), n, out.data());
                ASSERT_TRUE(out == reference) << w << "x" << h << " pad " << pad;
                std::fill(out.begin(), out.end(), 0xA5);
                fromWords(got, words.data(), n, out.data());
                ASSERT_TRUE(out == reference) << "packed " << w << "x" << h << " pad " << pad;
            }
        }
    }
}

// Rows more than 2^31 bytes apart in all (a stride near 2^31 over three
// rows, mapped but barely touched): the offsets must not wrap in 32 bits.
TEST_P(StridedSpan, RowsBeyondTwoGigabytes) {
    const auto [kind, ib, ob] = GetParam();
    const bool bilinear =
        kind == SampleRule::kBilinearClamped || kind == SampleRule::kBilinearInset;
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
    dewarping::PickSpanKernel(kind, ib, ob, KernelIsa::kScalar)(want, xs.data(), ys.data(), n,
                                                                reference.data());
    for (KernelIsa isa : {KernelIsa::kScalar, kVector}) {
        const SpanKernel split = dewarping::PickSpanKernel(kind, ib, ob, isa);
        if (split == nullptr) continue;
        std::vector<std::uint8_t> out(reference.size(), 0xA5);
        split(got, xs.data(), ys.data(), n, out.data());
        EXPECT_TRUE(out == reference) << (isa == kVector ? kVectorName : "scalar");
        std::fill(out.begin(), out.end(), 0xA5);
        dewarping::PickPackedSpanKernel(kind, ib, ob, isa)(got, words.data(), n, out.data());
        EXPECT_TRUE(out == reference) << "packed " << (isa == kVector ? kVectorName : "scalar");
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
        case SampleRule::kBilinearEdge:
            break;
    }
    return "?";
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, VectorSpan,
    testing::Combine(testing::Values(SampleRule::kNearestMarked, SampleRule::kBilinearClamped,
                                     SampleRule::kNearestRaw, SampleRule::kBilinearInset),
                     testing::Values(3, 4), testing::Values(3, 4)),
    [](const testing::TestParamInfo<Case>& i) {
        return KindName(std::get<0>(i.param)) + std::to_string(std::get<1>(i.param)) + "to" +
               std::to_string(std::get<2>(i.param));
    });

INSTANTIATE_TEST_SUITE_P(
    AllKinds, StridedSpan,
    testing::Combine(testing::Values(SampleRule::kNearestMarked, SampleRule::kBilinearClamped,
                                     SampleRule::kNearestRaw, SampleRule::kBilinearInset),
                     testing::Values(3, 4), testing::Values(3, 4)),
    [](const testing::TestParamInfo<Case>& i) {
        return KindName(std::get<0>(i.param)) + std::to_string(std::get<1>(i.param)) + "to" +
               std::to_string(std::get<2>(i.param));
    });

// The default choice is the AVX2 one where the processor has it.
TEST(SpanKernelChoice, BestIsAvx2WhereAvailable) {
    const SpanKernel best = dewarping::PickSpanKernel(SampleRule::kBilinearClamped, 3, 4);
    const SpanKernel scalar =
        dewarping::PickSpanKernel(SampleRule::kBilinearClamped, 3, 4, KernelIsa::kScalar);
    if (dewarping::CpuHasAvx2()) {
        EXPECT_EQ(best,
                  dewarping::PickSpanKernel(SampleRule::kBilinearClamped, 3, 4, KernelIsa::kAvx2));
    } else if (!dewarping::CpuHasNeon()) {  // aarch64: below
        EXPECT_EQ(best, scalar);
    }
}

// On aarch64 every kind and pair picks its NEON kernel by default, for both
// table layouts; elsewhere no NEON kernel exists.
TEST(SpanKernelChoice, BestIsNeonOnAarch64) {
    for (SampleRule kind : {SampleRule::kNearestMarked, SampleRule::kBilinearClamped,
                            SampleRule::kNearestRaw, SampleRule::kBilinearInset}) {
        for (int ib : {3, 4}) {
            for (int ob : {3, 4}) {
                const SpanKernel neon = dewarping::PickSpanKernel(kind, ib, ob, KernelIsa::kNeon);
                const PackedSpanKernel packedNeon =
                    dewarping::PickPackedSpanKernel(kind, ib, ob, KernelIsa::kNeon);
                if (!dewarping::CpuHasNeon()) {
                    EXPECT_EQ(neon, nullptr);
                    EXPECT_EQ(packedNeon, nullptr);
                    continue;
                }
                EXPECT_EQ(dewarping::PickSpanKernel(kind, ib, ob), neon);
                EXPECT_EQ(dewarping::PickPackedSpanKernel(kind, ib, ob), packedNeon);
                EXPECT_EQ(dewarping::PickSpanKernel(kind, ib, ob, KernelIsa::kAvx2), nullptr);
            }
        }
    }
}

}  // namespace
