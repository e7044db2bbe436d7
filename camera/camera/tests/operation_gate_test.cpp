#include "camera/operation_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace tessera {
namespace {

using namespace std::chrono_literals;
using entry = operation_gate::entry;

// Long enough that only a lost wake ever reaches it.
constexpr auto never = std::chrono::duration_cast<tq::clock::duration>(1h);

TEST(operation_gate, lets_one_operation_in_at_a_time) {
  operation_gate gate;
  int shared = 0;  // unguarded: two operations inside at once would race on it
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  auto operations = [&](entry kind) {
    for (int n = 0; n < 20000; ++n) {
      const auto held = gate.enter(kind);
      if (inside.fetch_add(1) != 0) ++overlaps;
      ++shared;
      inside.fetch_sub(1);
    }
  };
  std::thread first(operations, entry::waking);
  std::thread second(operations, entry::not_waking);
  first.join();
  second.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(shared, 40000);
}

TEST(operation_gate, lets_a_waiting_operation_in_before_the_holder_enters_again) {
  // A frame call that leaves and calls again at once must not keep an
  // operation that was already waiting out.
  for (const auto kind : {entry::waking, entry::not_waking}) {
    operation_gate gate;
    std::atomic<bool> operation_done{false};
    std::thread operation;
    {
      const auto frame_call = gate.enter(entry::not_waking);
      operation = std::thread([&] {
        const auto held = gate.enter(kind);
        operation_done.store(true);
      });
      while (gate.entries_in_line() != 2) std::this_thread::yield();
    }
    {
      const auto next_frame_call = gate.enter(entry::not_waking);
      EXPECT_TRUE(operation_done.load());
    }
    operation.join();
  }
}

TEST(operation_gate, lets_the_next_operation_in_after_one_throws) {
  operation_gate gate;
  EXPECT_THROW(
      {
        const auto held = gate.enter(entry::waking);
        throw std::runtime_error("operation failed");
      },
      std::runtime_error);
  std::thread next([&] { const auto held = gate.enter(entry::not_waking); });
  next.join();
}

TEST(operation_gate, a_stand_by_wait_is_ended_by_a_waking_entry_only) {
  const tq::clock::scoped_scale fast(0.01);
  for (const auto kind : {entry::not_waking, entry::waking}) {
    SCOPED_TRACE(kind == entry::waking ? "waking" : "not waking");
    operation_gate gate;
    gate.set_stand_by(true);
    bool woken = false;
    std::thread operation;
    {
      const auto frame_call = gate.enter(entry::not_waking);
      operation = std::thread([&] { const auto held = gate.enter(kind); });
      woken = gate.wait_in_stand_by(kind == entry::waking ? never : tq::clock::duration(5s));
    }
    operation.join();
    EXPECT_EQ(woken, kind == entry::waking);
  }
}

TEST(operation_gate, wakes_a_frame_call_that_cleared_an_earlier_wake) {
  // A frame call that takes the camera just after an operation woke it
  // clears that wake and stands by again; the operation, still spinning,
  // must wake it once more. Repeated so that the entries interleave in
  // every order.
  operation_gate gate;
  gate.set_stand_by(true);
  std::atomic<bool> done{false};
  std::atomic<bool> finished{false};
  std::atomic<int> timed_out{0};
  std::thread frame_calls([&] {
    while (!done.load()) {
      const auto held = gate.enter(entry::not_waking);
      if (!gate.wait_in_stand_by(never)) ++timed_out;
    }
    finished.store(true);
  });
  std::thread operations([&] {
    for (int n = 0; n < 5000; ++n) const auto held = gate.enter(entry::waking);
  });
  operations.join();
  done.store(true);
  // Wakes the frame call that may have started before `done`.
  while (!finished.load()) const auto held = gate.enter(entry::waking);
  frame_calls.join();
  EXPECT_EQ(timed_out.load(), 0);
}

}  // namespace
}  // namespace tessera
