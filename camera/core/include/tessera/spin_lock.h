#pragma once

#include <atomic>
#include <thread>

namespace tessera {

// A lock for critical sections of a few map look-ups: cheaper than a mutex
// while uncontended, yields while another thread holds it.
class spin_lock {
public:
    void lock() noexcept
    {
        while (flag_.test_and_set(std::memory_order_acquire)) {
            while (flag_.test(std::memory_order_relaxed)) {
                std::this_thread::yield();
            }
        }
    }

    bool try_lock() noexcept { return !flag_.test_and_set(std::memory_order_acquire); }

    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_;
};

}  // namespace tessera
