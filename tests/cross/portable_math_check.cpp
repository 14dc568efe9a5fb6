// dewarping_portable_math_check: runs the library's single-precision arc
// cosine and tangent (src/lens/portable_math.h) over every one of the 2^32
// float bit patterns, on all cores.
//
// It prints, for each function, a hash of its results in input order (NaN
// results counted as one value, their payload left out). Built for two
// machines, the hashes must be the same: scripts/test-arm64 compares this
// machine's with the aarch64 build's under qemu.
//
// With --compare it also compares each result with the C library's acosf
// and tanf, which the functions reproduce bit for bit where the C library is
// x86-64 glibc's (anywhere else the C library is no reference), counts the
// inputs whose results differ (NaN against NaN is the same) and prints the
// first few; the exit status is 1 if any differ.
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
    std::uint32_t input, portable, system;
};

struct Result {
    std::vector<std::uint64_t> chunkHash = std::vector<std::uint64_t>(kChunks);
    std::atomic<std::uint64_t> mismatches{0};
    std::mutex mutex;
    std::vector<Mismatch> first;  // the first few found (any order)
};

void RunChunk(const Function& f, bool compare, std::uint64_t chunk, Result& result) {
    std::uint64_t h = 14695981039346656037ull;
    std::uint64_t bad = 0;
    const std::uint32_t begin = static_cast<std::uint32_t>(chunk << kChunkBits);
    for (std::uint32_t k = 0; k < (1u << kChunkBits); ++k) {
        const std::uint32_t input = begin + k;
        const float x = FromBits(input);
        const std::uint32_t got = Canonical(f.portable(x));
        for (int b = 0; b < 4; ++b) {
            h ^= (got >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
        if (compare) {
            const std::uint32_t want = Canonical(f.system(x));
            if (got != want) {
                ++bad;
                std::lock_guard<std::mutex> lock(result.mutex);
                if (result.first.size() < 8) result.first.push_back({input, got, want});
            }
        }
    }
    result.chunkHash[chunk] = h;
    result.mismatches += bad;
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
        Result result;
        std::atomic<std::uint64_t> next{0};
        auto work = [&] {
            for (std::uint64_t c; (c = next++) < kChunks;) RunChunk(f, compare, c, result);
        };
        // Where no thread can be started (WebAssembly without threads) the
        // calling thread does all the work.
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
        for (std::thread& t : pool) t.join();

        std::uint64_t h = 14695981039346656037ull;
        for (const std::uint64_t c : result.chunkHash) {
            for (int b = 0; b < 8; ++b) {
                h ^= (c >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
        std::printf("%s: all 4294967296 float inputs, hash %016" PRIx64 "\n", f.name, h);
        if (compare) {
            const std::uint64_t bad = result.mismatches;
            std::printf("%s: %" PRIu64 " of 4294967296 differ from the C library's\n", f.name, bad);
            for (const Mismatch& m : result.first) {
                std::printf("    %08" PRIx32 " (%.9g): %08" PRIx32 " here, %08" PRIx32 " C library\n",
                            m.input, static_cast<double>(FromBits(m.input)), m.portable, m.system);
            }
            if (bad != 0) status = 1;
        }
    }
    return status;
}
