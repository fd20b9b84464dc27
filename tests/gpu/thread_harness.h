// thread_harness.h — small helpers for the render- and present-thread tests: a gate a callback can
// block on, a bounded wait for a condition another thread makes true, and the sanitizer check that
// scales the stress cases down.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define GPU_THREADS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define GPU_THREADS_SANITIZED 1
#endif
#endif
#ifndef GPU_THREADS_SANITIZED
#define GPU_THREADS_SANITIZED 0
#endif

// A callback blocks in pass() until the test opens the gate; entered() tells the test it got there.
class Gate {
public:
    void pass() {
        std::unique_lock<std::mutex> lock(mu_);
        ++entered_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mu_);
        open_ = true;
        cv_.notify_all();
    }
    bool is_open() {
        std::lock_guard<std::mutex> lock(mu_);
        return open_;
    }
    // Waits (bounded, so a broken build fails instead of hanging) until n callers have arrived.
    bool wait_entered(int n) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return entered_ >= n; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
    int entered_ = 0;
};

// Polls pred until it holds; gives up after 20 s so that a fault fails the test rather than hanging
// it. Never used to measure time.
template <typename Pred>
bool eventually(Pred pred) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
