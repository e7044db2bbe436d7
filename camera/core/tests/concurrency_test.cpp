/*
 * Runs the registry, the log manager and the delay countdown from four threads at once and checks
 * that nothing is lost. The tests start workers through thread_group, whose destructor joins them,
 * so what the workers refer to has to be declared before the group. Results are checked after a
 * join or through counts that hold for any interleaving. The logging tests share the process-wide
 * log manager.
 */
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_registry.h"
#include "tessera/performance_scope.h"
#include "tessera/testing/log_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace {

constexpr int thread_count = 4;
constexpr int rounds = 200;

// Joins on destruction, so a failed assertion never leaves threads running.
class thread_group {
public:
    // Every thread gets its own copy of the body and its index, but whatever the body captures by
    // reference is shared.
    template <typename Body>
    void run(int count, Body body)
    {
        for (int index = 0; index < count; ++index) {
            threads_.emplace_back(body, index);
        }
    }
    ~thread_group() { join(); }
    void join()
    {
        for (auto& thread : threads_) {
            // An explicit join() is followed by the one in the destructor; the check makes the
            // second pass do nothing.
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    std::vector<std::thread> threads_;
};

TEST(core_concurrency, scopes_from_several_threads_while_reports_are_built)
{
    tessera::performance_registry registry;
    // Sized up front so that each worker writes only its own element; no lock is needed, as the
    // ids are read after the join.
    std::vector<std::uint32_t> ids(thread_count);
    std::atomic<int> finished{0};
    thread_group workers;
    workers.run(thread_count, [&](int index) {
        ids[static_cast<std::size_t>(index)] = static_cast<std::uint32_t>(::gettid());
        registry.register_thread();
        for (int round = 0; round < rounds; ++round) {
            tessera::performance_scope frame("[tq720::get_last_frame][uid: " + std::to_string(index) + "]", registry);
            tessera::performance_scope process("[tq720::process]", registry);
            tessera::performance_scope step(round % 2 == 0 ? "even" : "odd", registry);
        }
        ++finished;
    });
    // Reports are built for as long as a worker still opens and closes scopes, which is the
    // overlap under test.
    while (finished.load() < thread_count) {
        registry.print_performance_report([](const std::string&) {});
    }
    workers.join();

    const auto rows = registry.build_report_rows();
    for (int index = 0; index < thread_count; ++index) {
        const auto& thread_rows = rows.at(ids[static_cast<std::size_t>(index)]);
        ASSERT_EQ(thread_rows.size(), 4u);
        EXPECT_EQ(thread_rows[0].label, "[tq720::get_last_frame][uid: " + std::to_string(index) + "]");
        EXPECT_EQ(thread_rows[0].count, rounds);
        EXPECT_EQ(thread_rows[1].depth, 1);
        EXPECT_EQ(thread_rows[1].count, rounds);
        // The even and odd steps get 100 samples each; adding them keeps the check independent of
        // the order of the two siblings.
        EXPECT_EQ(thread_rows[2].count + thread_rows[3].count, rounds);
    }
}

TEST(core_concurrency, logging_while_the_level_and_the_logger_change)
{
    auto& manager = tessera::log_manager::instance();
    tessera::testing::log_capture capture;
    std::atomic<bool> stop{false};
    {
        thread_group loggers;
        loggers.run(thread_count, [&](int index) {
            for (int round = 0; round < rounds; ++round) {
                tessera::log_debug("debug {} {}", index, round);
                tessera::log_warning("[BLK] {} {}", index, round);
            }
        });
        std::thread switcher([&] {
            for (int round = 0; !stop.load(); ++round) {
                manager.select_logger(round % 2 == 0);
                // The property values 1 and 0 select debug and warn, so how many debug lines pass
                // depends on timing, but all 4 * 200 = 800 warnings must arrive.
                manager.set_level_from_property(round % 3 == 0 ? 1 : 0);
            }
        });
        // The loggers are joined before stop is set, so the switcher keeps changing the level
        // until the last line is logged.
        loggers.join();
        stop = true;
        switcher.join();
    }
    // The manager outlives the test, so the defaults are put back for whatever runs next.
    manager.select_logger(true);
    manager.set_level(spdlog::level::info);

    int warnings = 0;
    for (const auto& message : capture.messages()) {
        warnings += message.level == spdlog::level::warn ? 1 : 0;
    }
    EXPECT_EQ(warnings, thread_count * rounds) << "warnings pass at every level the switcher sets";
}

// A test's capture comes and goes while the library's threads log (a stream
// still running when the test body ends): a capture never misses a line
// logged while it lives, and nothing calls it once it is gone.
TEST(core_concurrency, captures_come_and_go_while_threads_log)
{
    std::atomic<bool> stop{false};
    thread_group loggers;
    loggers.run(thread_count, [&](int index) {
        for (int round = 0; !stop.load(); ++round) {
            tessera::log_warning("[BLK] {} {}", index, round);
        }
    });
    for (int round = 0; round < rounds; ++round) {
        tessera::testing::log_capture capture;
        tessera::log_warning("mark {}", round);
        // Only a non-fatal check fits here: leaving the test before stop is set would make the
        // destructor of loggers wait forever.
        EXPECT_TRUE(capture.contains(spdlog::level::warn, "mark " + std::to_string(round)));
    }
    stop = true;
}

TEST(core_concurrency, the_delay_runs_out_exactly_once_under_concurrent_frames)
{
    tessera::performance_monitoring monitoring;
    // The delay equals the number of frames counted by all threads, 800, so a single lost
    // decrement would leave a remainder.
    monitoring.configure(tessera::performance_bits::operations, thread_count * rounds);
    // Holds the threads until all have arrived, so that their countdowns overlap.
    std::barrier start(thread_count);
    {
        thread_group frames;
        frames.run(thread_count, [&](int) {
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round) {
                monitoring.count_frame();
            }
        });
    }
    EXPECT_EQ(monitoring.remaining_delay(), 0u);
    EXPECT_TRUE(monitoring.is_active(tessera::performance_bits::operations));
}

}  // namespace
