// A byte buffer with an inaccessible page right after its last byte (or,
// with guardBefore, right before its first byte), so that a stray read or
// write past the edge faults at once instead of corrupting memory silently.
// Test-only; POSIX mmap/mprotect.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace dewarping_test {

class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t bytes, bool guardBefore = false) : size_(bytes) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t dataPages = (bytes + page - 1) / page;
        mappedBytes_ = (dataPages + 1) * page;
        void* m =
            mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        mapped_ = static_cast<std::uint8_t*>(m);
        if (guardBefore) {
            mprotect(mapped_, page, PROT_NONE);
            data_ = mapped_ + page;
        } else {
            mprotect(mapped_ + dataPages * page, page, PROT_NONE);
            data_ = mapped_ + dataPages * page - bytes;
        }
    }
    ~GuardedBuffer() { munmap(mapped_, mappedBytes_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* mapped_ = nullptr;
    std::size_t mappedBytes_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace dewarping_test
