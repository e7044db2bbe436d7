/*
 * Checks how a frame delay holds back the requested performance flags. configure stores flags and
 * delay, each count_frame takes one off the delay, and the flags become active once nothing
 * remains. The last test uses the shared instance, because enter_operation_thread works on that
 * one, and follows the restart that a thread's first operation causes.
 */
#include "tessera/performance_monitoring.h"
#include "tessera/performance_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace {

using tessera::performance_monitoring;
namespace bits = tessera::performance_bits;

TEST(performance_monitoring, a_delay_activates_the_flags_from_the_frame_after_it)
{
    struct row {
        std::uint32_t delay;
        int inactive_frames;
    };
    for (const auto& [delay, inactive_frames] : std::vector<row>{{0, 0}, {1, 1}, {3, 3}}) {
        performance_monitoring monitoring;
        monitoring.configure(bits::operations | bits::fine_filter_steps, delay);
        EXPECT_EQ(monitoring.requested_flags(), bits::operations | bits::fine_filter_steps);
        // With a delay of 3 the flags are off before each of the first three count_frame calls and
        // on after the third; a delay of 0 skips this loop and is active at once.
        for (int frame = 1; frame <= inactive_frames; ++frame) {
            EXPECT_FALSE(monitoring.is_active(bits::operations)) << "delay " << delay << ", frame call " << frame;
            monitoring.count_frame();
        }
        EXPECT_TRUE(monitoring.is_active(bits::operations)) << "delay " << delay;
        EXPECT_TRUE(monitoring.is_active(bits::fine_filter_steps));
        EXPECT_FALSE(monitoring.is_active(bits::fine_processing_steps));
        // Counting on at zero must leave the unsigned remainder at zero instead of wrapping round.
        monitoring.count_frame();
        EXPECT_EQ(monitoring.active_flags(), bits::operations | bits::fine_filter_steps) << "stays on";
        EXPECT_EQ(monitoring.remaining_delay(), 0u);
    }
}

TEST(performance_monitoring, restart_starts_the_delay_over)
{
    performance_monitoring monitoring;
    monitoring.configure(bits::operations, 2);
    monitoring.count_frame();
    monitoring.count_frame();
    ASSERT_TRUE(monitoring.is_active(bits::operations));

    monitoring.restart_countdown();
    EXPECT_EQ(monitoring.remaining_delay(), 2u);
    EXPECT_EQ(monitoring.pending_delay(), 2u);
    EXPECT_EQ(monitoring.active_flags(), 0u);

    // With no flags requested, an expired delay has nothing to activate.
    monitoring.configure(0, 0);
    monitoring.restart_countdown();
    EXPECT_EQ(monitoring.active_flags(), 0u);
}

TEST(performance_monitoring, first_operation_on_a_thread_registers_it_and_restarts_the_delay)
{
    auto& monitoring = performance_monitoring::instance();
    monitoring.configure(bits::operations, 1);
    monitoring.count_frame();
    ASSERT_TRUE(monitoring.is_active(bits::operations));

    std::uint32_t thread_id = 0;
    // Both start as the opposite of what is expected, so an assignment that never happens fails
    // the test.
    bool active_after_first_call = true;
    bool active_after_second_call = false;
    // A new thread is needed because the registration happens once per thread. The immediate join
    // makes the results readable below.
    std::thread([&] {
        thread_id = static_cast<std::uint32_t>(::gettid());
        tessera::enter_operation_thread();
        active_after_first_call = monitoring.is_active(bits::operations);
        // Uses up the restarted delay of one frame.
        monitoring.count_frame();
        tessera::enter_operation_thread();  // not the first any more: no restart
        active_after_second_call = monitoring.is_active(bits::operations);
    }).join();

    EXPECT_FALSE(active_after_first_call);
    EXPECT_TRUE(active_after_second_call);
    EXPECT_EQ(tessera::performance_registry::instance().build_report_rows().count(thread_id), 1u);
    // Clears the flags of the shared instance for the tests that follow.
    monitoring.configure(0, 0);
}

}  // namespace
