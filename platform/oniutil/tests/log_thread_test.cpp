/*
 * Runs logging, mask changes and writer registration against each other on six threads, then
 * checks what a writer registered throughout has received. Every message must still parse, and the
 * entries of the mask that stays open must be complete and in order for each thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "oniutil/log.h"
#include "oniutil_testing/capture_log_writer.h"

namespace {

// Capture threads log while property calls change masks and drivers register
// and unregister writers. Every entry that arrives must be whole.
TEST(LogThreads, logging_while_masks_change_and_writers_come_and_go) {
  xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE);
  oniutil::testing::CaptureLogWriter steady;
  constexpr int kLoggers = 4;
  constexpr int kEntries = 2000;
  std::atomic<int> loggersDone{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kLoggers; ++t) {
    threads.emplace_back([t, &loggersDone] {
      // Threads 0 and 2 log under Mask0, threads 1 and 3 under Mask1, so each mask has two writers
      // at once.
      const std::string mask = "Mask" + std::to_string(t % 2);
      for (int i = 0; i < kEntries; ++i) xnLogWarning(mask.c_str(), "thread %d entry %d", t, i);
      ++loggersDone;
    });
  }
  threads.emplace_back([&loggersDone] {
    for (int i = 0; loggersDone < kLoggers; ++i) {
      // Raising Mask1 to ERROR drops its warnings for a while, so the number of Mask1 entries that
      // arrive is not predictable.
      xnLogSetMaskMinSeverity("Mask1", i % 2 == 0 ? XN_LOG_ERROR : XN_LOG_VERBOSE);
      xnLogIsEnabled("Mask1", XN_LOG_WARNING);
    }
  });
  threads.emplace_back([&loggersDone] {
    while (loggersDone < kLoggers) {
      // Each round registers twice and unregisters twice, counting the constructor and the
      // destructor.
      oniutil::testing::CaptureLogWriter transient;
      transient.Unregister();
      transient.Register();
    }
  });
  for (auto& thread : threads) thread.join();
  xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);

  // Mask0 never closes: every one of its entries arrives, in each thread's order.
  std::vector<int> next(kLoggers, 0);
  for (const auto& entry : steady.Entries()) {
    int thread = -1;
    int index = -1;
    ASSERT_EQ(std::sscanf(entry.message.c_str(), "thread %d entry %d", &thread, &index), 2) << entry.message;
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, kLoggers);
    if (entry.mask == "Mask0") {
      // Entries of different threads may interleave, so the next expected index is kept per
      // thread. A lost, repeated or swapped entry breaks the equality.
      EXPECT_EQ(index, next[thread]);
      next[thread] = index + 1;
    }
  }
  // Steps over threads 1 and 3, whose entries may have been dropped.
  for (int t = 0; t < kLoggers; t += 2) EXPECT_EQ(next[t], kEntries);
}

}  // namespace
