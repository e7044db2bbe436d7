/*
 * Switches the performance flags on after a countdown of frames, using atomics alone. configure()
 * stores the request and starts the countdown, and count_frame() takes one step per delivered
 * frame.
 */
#include "tessera/performance_monitoring.h"

#include "tessera/performance_registry.h"

namespace tessera {

performance_monitoring& performance_monitoring::instance()
{
    static performance_monitoring monitoring;
    return monitoring;
}

void performance_monitoring::configure(std::uint32_t flags, std::uint32_t delay_frames) noexcept
{
    requested_.store(flags, std::memory_order_release);
    pending_delay_.store(delay_frames, std::memory_order_release);
    // Comes last because the restart reads both values stored above.
    restart_countdown();
}

void performance_monitoring::count_frame() noexcept
{
    auto remaining = remaining_delay_.load(std::memory_order_acquire);
    // A concurrent restart may change the count under us: only the thread
    // whose decrement reaches zero switches the flags on.
    while (remaining != 0) {
        // A failed exchange reloads the count, and the loop tests it for zero again. With a delay
        // of 3, the third frame takes it from 1 to 0 and activates the flags.
        if (remaining_delay_.compare_exchange_weak(remaining, remaining - 1, std::memory_order_acq_rel)) {
            if (remaining == 1) {
                active_.store(requested_flags(), std::memory_order_release);
            }
            return;
        }
    }
}

void performance_monitoring::restart_countdown() noexcept
{
    const auto delay = pending_delay();
    remaining_delay_.store(delay, std::memory_order_release);
    active_.store(delay == 0 ? requested_flags() : 0, std::memory_order_release);
}

void enter_operation_thread()
{
    // The initialiser runs once per thread, yet the restart is library-wide: with a delay set, a
    // new thread's first operation turns active flags off until the countdown ends again.
    thread_local const bool entered = [] {
        performance_registry::instance().register_thread();
        performance_monitoring::instance().restart_countdown();
        return true;
    }();
    static_cast<void>(entered);
}

}  // namespace tessera
