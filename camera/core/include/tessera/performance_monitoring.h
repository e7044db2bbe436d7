#pragma once

#include <atomic>
#include <cstdint>

namespace tessera {

// Bits of the monitoring flags.
namespace performance_bits {
inline constexpr std::uint32_t fine_filter_steps = 4;
inline constexpr std::uint32_t operations = 8;
inline constexpr std::uint32_t fine_processing_steps = 16;
}  // namespace performance_bits

// The library-wide switch of the performance timers: the requested flags
// become active at once or after a number of delivered frames. Read from
// any thread.
class performance_monitoring {
public:
    static performance_monitoring& instance();

    // The application's setting; the delay counts frames from now.
    void configure(std::uint32_t flags, std::uint32_t delay_frames) noexcept;
    // A frame was delivered: counts the delay down, activating the requested
    // flags when it runs out.
    void count_frame() noexcept;
    // Starts the delay over, as at configure().
    void restart_countdown() noexcept;

    std::uint32_t requested_flags() const noexcept { return requested_.load(std::memory_order_acquire); }
    std::uint32_t active_flags() const noexcept { return active_.load(std::memory_order_acquire); }
    std::uint32_t pending_delay() const noexcept { return pending_delay_.load(std::memory_order_acquire); }
    std::uint32_t remaining_delay() const noexcept { return remaining_delay_.load(std::memory_order_acquire); }
    bool is_active(std::uint32_t bits) const noexcept { return (active_flags() & bits) != 0; }

private:
    std::atomic<std::uint32_t> requested_{0};
    std::atomic<std::uint32_t> pending_delay_{0};
    std::atomic<std::uint32_t> remaining_delay_{0};
    std::atomic<std::uint32_t> active_{0};
};

// Called at the start of every camera operation: the first call on a thread
// registers the thread with the performance registry and restarts the
// monitoring delay; later calls on that thread do nothing.
void enter_operation_thread();

}  // namespace tessera
