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

namespace dewarping_test {

// A plane whose every row lies alone between inaccessible pages, for frames
// that pass a stride: with kAfter each row's last byte touches an
// inaccessible page, with kBefore each row's first byte follows one. The
// stride is a whole number of pages (one more than a row needs), so the rest
// of a row's own pages is padding that stays accessible in either layout,
// while a read or write even one byte over the row's guarded edge faults.
// Test-only; POSIX mmap/mprotect.
class RowGuardedPlane {
public:
    enum Edge { kAfter, kBefore };

    RowGuardedPlane(std::size_t rowBytes, int rows, Edge edge)
        : rowBytes_(rowBytes), rows_(rows) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        dataPages_ = (rowBytes + page_ - 1) / page_;
        if (dataPages_ == 0) dataPages_ = 1;
        stride_ = (dataPages_ + 1) * page_;
        // One guard page per row, and one more at the far end: before row
        // 0 (kAfter) or after the last row (kBefore).
        mappedBytes_ = static_cast<std::size_t>(rows) * stride_ + page_;
        void* m = mmap(nullptr, mappedBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        mapped_ = static_cast<std::uint8_t*>(m);
        // kAfter: [guard] then per row [data pages][guard], the row at the
        // end of its data pages. kBefore: per row [guard][data pages], then
        // [guard], the row at the start of its data pages.
        firstPage_ = mapped_ + page_;
        rowOffset_ = edge == kAfter ? dataPages_ * page_ - rowBytes : 0;
        Protect(PROT_READ | PROT_WRITE);
    }
    ~RowGuardedPlane() { munmap(mapped_, mappedBytes_); }
    RowGuardedPlane(const RowGuardedPlane&) = delete;
    RowGuardedPlane& operator=(const RowGuardedPlane&) = delete;

    // Sets the access of every row's own pages (PROT_READ for an input once
    // it is filled); the guard pages stay inaccessible.
    void Protect(int prot) {
        for (int r = 0; r < rows_; ++r) {
            if (mprotect(firstPage_ + static_cast<std::size_t>(r) * stride_, dataPages_ * page_,
                         prot) != 0) {
                std::abort();
            }
        }
    }

    std::uint8_t* row(int r) {
        return firstPage_ + static_cast<std::size_t>(r) * stride_ + rowOffset_;
    }
    std::size_t rowBytes() const { return rowBytes_; }
    int rows() const { return rows_; }
    std::size_t stride() const { return stride_; }

private:
    std::size_t rowBytes_;
    int rows_;
    std::size_t page_ = 0;
    std::size_t dataPages_ = 0;
    std::size_t stride_ = 0;
    std::size_t mappedBytes_ = 0;
    std::uint8_t* mapped_ = nullptr;
    std::uint8_t* firstPage_ = nullptr;
    std::size_t rowOffset_ = 0;
};

}  // namespace dewarping_test
