// What joins the stages of a video conversion, each on its own thread: a
// bounded first-in-first-out queue, so that a fast stage waits for a slow
// one instead of piling up frames, and items leave in the order they came.
#ifndef DEWARP_PIPELINE_H
#define DEWARP_PIPELINE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace dewarp {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Waits while the queue is full. False, with the item left with the
    // caller, once the queue is closed or cancelled. `waited` gains the time
    // spent waiting for room.
    bool Push(T& item, std::chrono::steady_clock::duration* waited = nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (items_.size() >= capacity_ && !closed_) {
            const auto start = std::chrono::steady_clock::now();
            room_.wait(lock, [this] { return items_.size() < capacity_ || closed_; });
            if (waited) *waited += std::chrono::steady_clock::now() - start;
        }
        if (closed_) return false;
        items_.push_back(std::move(item));
        lock.unlock();
        ready_.notify_one();
        return true;
    }

    // Waits while the queue is empty and open. False once it is empty and
    // closed, or cancelled. `waited` gains the time spent waiting for an item.
    bool Pop(T& item, std::chrono::steady_clock::duration* waited = nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (items_.empty() && !closed_) {
            const auto start = std::chrono::steady_clock::now();
            ready_.wait(lock, [this] { return !items_.empty() || closed_; });
            if (waited) *waited += std::chrono::steady_clock::now() - start;
        }
        if (items_.empty()) return false;
        item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        room_.notify_one();
        return true;
    }

    // No more pushes; what is queued can still be popped.
    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        room_.notify_all();
        ready_.notify_all();
    }

    // Closes and drops what is queued: the stages on both sides stop.
    void Cancel() {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            dropped.swap(items_);
        }
        room_.notify_all();
        ready_.notify_all();
    }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable room_, ready_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace dewarp

#endif
