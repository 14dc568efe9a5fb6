// dewarping_portable_math_check: runs the library's own math functions
// (src/lens/portable_math.h) over their inputs, on all cores: the
// single-precision arc cosine and tangent over every one of the 2^32 float
// bit patterns, the double-precision sine, cosine and hypot over a fixed
// sample (random bit patterns, the ranges the geometry uses, multiples of
// pi / 2 and the algorithms' own branch points, each with neighbours a few
// units in the last place away).
//
// It prints, for each function, a hash of its results in input order (NaN
// results counted as one value, their payload left out): over every float,
// and over the first 2^24 sampled double arguments. Built for two machines,
// the hashes must be the same: scripts/test-arm64 and scripts/test-wasm
// compare this machine's with the aarch64 build's (under qemu) and the
// wasm32 build's (under node).
//
// With --compare it also compares each result with the C library's (acosf,
// tanf, sin, cos, hypot), which the functions reproduce bit for bit where
// the C library is x86-64 glibc's on a processor with fused multiply-adds
// (anywhere else the C library is no reference), over every float and over
// 2^28 sampled double arguments, counts the inputs whose results differ
// (NaN against NaN is the same) and prints the first few; the exit status is
// 1 if any differ.
//
//   dewarping_portable_math_check [--compare] [--threads N]
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lens/portable_math.h"

namespace {

constexpr int kChunkBits = 22;  // 2^10 chunks of 2^22 inputs
constexpr std::uint64_t kChunks = std::uint64_t{1} << (32 - kChunkBits);

std::uint32_t Bits(float x) {
    std::uint32_t i;
    std::memcpy(&i, &x, sizeof i);
    return i;
}

float FromBits(std::uint32_t i) {
    float x;
    std::memcpy(&x, &i, sizeof x);
    return x;
}

// One canonical pattern for every NaN.
std::uint32_t Canonical(float x) { return std::isnan(x) ? 0x7fc00000u : Bits(x); }

struct Function {
    const char* name;
    float (*portable)(float);
    float (*system)(float);
};

float SystemAcos(float x) { return ::acosf(x); }
float SystemTan(float x) { return ::tanf(x); }

const Function kFunctions[] = {
    {"acos", dewarping::PortableAcosf, SystemAcos},
    {"tan", dewarping::PortableTanf, SystemTan},
};

struct Mismatch {
    std::uint64_t input, input2, portable, system;
};

template <std::size_t Chunks>
struct Result {
    std::vector<std::uint64_t> chunkHash = std::vector<std::uint64_t>(Chunks);
    std::atomic<std::uint64_t> mismatches{0};
    std::mutex mutex;
    std::vector<Mismatch> first;  // the first few found (any order)

    void Note(const Mismatch& m) {
        std::lock_guard<std::mutex> lock(mutex);
        if (first.size() < 8) first.push_back(m);
    }
    std::uint64_t Hash(std::size_t chunks) const {
        std::uint64_t h = 14695981039346656037ull;
        for (std::size_t i = 0; i < chunks; ++i) {
            for (int b = 0; b < 8; ++b) {
                h ^= (chunkHash[i] >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
        return h;
    }
};

void Mix(std::uint64_t& h, std::uint64_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) {
        h ^= (v >> (8 * b)) & 0xffu;
        h *= 1099511628211ull;
    }
}

void RunChunk(const Function& f, bool compare, std::uint64_t chunk, Result<kChunks>& result) {
    std::uint64_t h = 14695981039346656037ull;
    std::uint64_t bad = 0;
    const std::uint32_t begin = static_cast<std::uint32_t>(chunk << kChunkBits);
    for (std::uint32_t k = 0; k < (1u << kChunkBits); ++k) {
        const std::uint32_t input = begin + k;
        const float x = FromBits(input);
        const std::uint32_t got = Canonical(f.portable(x));
        Mix(h, got, 4);
        if (compare) {
            const std::uint32_t want = Canonical(f.system(x));
            if (got != want) {
                ++bad;
                result.Note({input, 0, got, want});
            }
        }
    }
    result.chunkHash[chunk] = h;
    result.mismatches += bad;
}

// ---------------------------------------------------------------- doubles

constexpr int kSampleChunkBits = 18;
constexpr std::size_t kSampleChunks = 1024;  // 2^28 arguments for --compare
constexpr std::size_t kHashChunks = 64;      // the first 2^24 hashed

std::uint64_t Bits64(double x) {
    std::uint64_t i;
    std::memcpy(&i, &x, sizeof i);
    return i;
}

double FromBits64(std::uint64_t i) {
    double x;
    std::memcpy(&x, &i, sizeof x);
    return x;
}

std::uint64_t Canonical64(double x) { return std::isnan(x) ? 0x7ff8000000000000ull : Bits64(x); }

// SplitMix64: the sample's k-th random word, the same on every machine.
std::uint64_t Random(std::uint64_t k) {
    std::uint64_t z = k * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// In [0, 1), from 53 random bits.
double Unit(std::uint64_t r) { return static_cast<double>(r >> 11) * 0x1p-53; }

// x moved by up to `spread` units in the last place either way.
double Nudge(double x, std::uint64_t r, int spread) {
    const std::int64_t steps = static_cast<std::int64_t>(r % (2 * spread + 1)) - spread;
    return FromBits64(Bits64(x) + static_cast<std::uint64_t>(steps));
}

// A magnitude 2^lo ... 2^hi, the exponent uniform, with a random sign.
double LogUniform(std::uint64_t r, int lo, int hi) {
    const int e = lo + static_cast<int>((r >> 53) % static_cast<std::uint64_t>(hi - lo + 1));
    const double m = 1.0 + Unit(r << 11);
    const double v = std::ldexp(m, e);
    return (r & 1) ? -v : v;
}

constexpr double kPi = 3.141592653589793;

// The sine's and cosine's arguments: angles, degrees turned into radians,
// random patterns, multiples of pi / 2 and the branch points of glibc's
// algorithm, with their neighbours.
double AngleArgument(std::uint64_t k) {
    const std::uint64_t r = Random(k), r2 = Random(k ^ 0x5555555555555555ull);
    switch (k % 8) {
        case 0: return (2 * Unit(r) - 1) * 2 * kPi;
        case 1: return (2 * Unit(r) - 1) * kPi / 2;
        case 2: return FromBits64(r);
        case 3: return LogUniform(r, -40, 0);
        case 4: {  // n pi / 2, and neighbours
            const int n = static_cast<int>(r2 % 257) - 128;
            return Nudge(n * (kPi / 2), r, 1 << 12);
        }
        case 5: {
            static const double kPoints[] = {0x1p-26, 0x1p-27, 0.126, 0x1.b6p-1, 0x1.368fdp+1, 105414350.0,
                                             0.855469, 2.426265, 1.0, 0.5};
            const double p = kPoints[r2 % (sizeof kPoints / sizeof kPoints[0])];
            return Nudge((r2 >> 40) & 1 ? -p : p, r, 1 << 16);
        }
        case 6: {  // tenths of a degree, in the library's two ways of writing them
            const double deg = (static_cast<double>(r % 7201) - 3600) / 10;
            return (r2 & 1) ? deg * (kPi / 180) : deg * kPi / 180;
        }
        default: return LogUniform(r, 0, 40);
    }
}

// hypot's arguments: pixel offsets, ray components, integers, random
// patterns, wide and narrow ratios and the scaling thresholds.
void HypotArguments(std::uint64_t k, double& x, double& y) {
    const std::uint64_t r = Random(k), r2 = Random(k ^ 0x5555555555555555ull);
    switch (k % 8) {
        case 0: x = (2 * Unit(r) - 1) * 2000; y = (2 * Unit(r2) - 1) * 2000; break;
        case 1: x = 2 * Unit(r) - 1; y = 2 * Unit(r2) - 1; break;
        case 2: x = FromBits64(r); y = FromBits64(r2); break;
        case 3: x = LogUniform(r, -40, 40); y = LogUniform(r2, -40, 40); break;
        case 4: x = LogUniform(r, -4, 4); y = Nudge(x * (r2 & 1 ? 2 : 1), r2 >> 8, 1 << 20); break;
        case 5: x = LogUniform(r, -4, 4); y = x * LogUniform(r2, -60, -50); break;
        case 6: {
            static const double kPoints[] = {0x1p-459, 0x1p+511, 0x1p-600, 0x1p-1022, 0x1p+1000};
            x = Nudge(kPoints[r2 % 5], r, 1 << 20);
            y = x * LogUniform(r2, -60, 0);
            break;
        }
        default:
            x = static_cast<double>(static_cast<std::int64_t>(r % 8193) - 4096);
            y = static_cast<double>(static_cast<std::int64_t>(r2 % 8193) - 4096);
            break;
    }
}

struct DoubleFunction {
    const char* name;
    int arity;
    double (*portable)(double, double);
    double (*system)(double, double);
};

const DoubleFunction kDoubleFunctions[] = {
    {"sin", 1, [](double x, double) { return dewarping::PortableSin(x); },
     [](double x, double) { return ::sin(x); }},
    {"cos", 1, [](double x, double) { return dewarping::PortableCos(x); },
     [](double x, double) { return ::cos(x); }},
    {"hypot", 2, [](double x, double y) { return dewarping::PortableHypot(x, y); },
     [](double x, double y) { return ::hypot(x, y); }},
};

void RunSampleChunk(const DoubleFunction& f, bool compare, std::uint64_t chunk,
                    Result<kSampleChunks>& result) {
    std::uint64_t h = 14695981039346656037ull;
    std::uint64_t bad = 0;
    const std::uint64_t begin = chunk << kSampleChunkBits;
    for (std::uint64_t k = begin; k < begin + (std::uint64_t{1} << kSampleChunkBits); ++k) {
        double x, y = 0;
        if (f.arity == 1) {
            x = AngleArgument(k);
        } else {
            HypotArguments(k, x, y);
        }
        const std::uint64_t got = Canonical64(f.portable(x, y));
        Mix(h, got, 8);
        if (compare) {
            const std::uint64_t want = Canonical64(f.system(x, y));
            if (got != want) {
                ++bad;
                result.Note({Bits64(x), Bits64(y), got, want});
            }
        }
    }
    result.chunkHash[chunk] = h;
    result.mismatches += bad;
}

// Runs work(chunk) for chunks 0 ... count - 1 on up to `threads` threads;
// where no thread can be started (WebAssembly without threads) the calling
// thread does all the work.
template <typename Work>
void RunChunks(std::size_t count, unsigned threads, Work work) {
    std::atomic<std::uint64_t> next{0};
    auto loop = [&] {
        for (std::uint64_t c; (c = next++) < count;) work(c);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(loop);
        } catch (const std::system_error&) {
            break;
        }
    }
    loop();
    for (std::thread& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    bool compare = false;
    unsigned threads = std::thread::hardware_concurrency();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--compare") {
            compare = true;
        } else if (arg == "--threads" && i + 1 < argc) {
            threads = static_cast<unsigned>(std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--compare] [--threads N]\n", argv[0]);
            return 2;
        }
    }
    if (threads == 0) threads = 1;

    int status = 0;
    for (const Function& f : kFunctions) {
        Result<kChunks> result;
        RunChunks(kChunks, threads, [&](std::uint64_t c) { RunChunk(f, compare, c, result); });
        std::printf("%s: all 4294967296 float inputs, hash %016" PRIx64 "\n", f.name,
                    result.Hash(kChunks));
        if (compare) {
            const std::uint64_t bad = result.mismatches;
            std::printf("%s: %" PRIu64 " of 4294967296 differ from the C library's\n", f.name, bad);
            for (const Mismatch& m : result.first) {
                std::printf("    %08" PRIx64 " (%.9g): %08" PRIx64 " here, %08" PRIx64 " C library\n",
                            m.input, static_cast<double>(FromBits(static_cast<std::uint32_t>(m.input))),
                            m.portable, m.system);
            }
            if (bad != 0) status = 1;
        }
    }
    for (const DoubleFunction& f : kDoubleFunctions) {
        Result<kSampleChunks> result;
        RunChunks(compare ? kSampleChunks : kHashChunks, threads,
                  [&](std::uint64_t c) { RunSampleChunk(f, compare, c, result); });
        std::printf("%s: %zu sampled double inputs, hash %016" PRIx64 "\n", f.name,
                    kHashChunks << kSampleChunkBits, result.Hash(kHashChunks));
        if (compare) {
            const std::uint64_t bad = result.mismatches;
            std::printf("%s: %" PRIu64 " of %zu sampled inputs differ from the C library's\n", f.name,
                        bad, kSampleChunks << kSampleChunkBits);
            for (const Mismatch& m : result.first) {
                if (f.arity == 1) {
                    std::printf("    %a: %a here, %a C library\n", FromBits64(m.input),
                                FromBits64(m.portable), FromBits64(m.system));
                } else {
                    std::printf("    %a, %a: %a here, %a C library\n", FromBits64(m.input),
                                FromBits64(m.input2), FromBits64(m.portable), FromBits64(m.system));
                }
            }
            if (bad != 0) status = 1;
        }
    }
    return status;
}
