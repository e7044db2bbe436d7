#pragma once

// The entry every camera operation passes: one operation at a time on a
// camera, and a frame call standing by (its camera busy) until another
// operation wakes it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "tq/clock.h"

namespace tessera {

class operation_gate {
 public:
  // Whether an entry ends a frame call's stand-by wait. Most operations do;
  // a few read-only ones (the SPI read among them) do not.
  enum class entry : std::uint8_t { waking, not_waking };

  // Holds the camera for one operation; leaving its scope on any path lets
  // the next operation in.
  class [[nodiscard]] hold {
   public:
    hold(const hold&) = delete;
    hold& operator=(const hold&) = delete;
    ~hold() { serving_.fetch_add(1, std::memory_order_release); }

   private:
    friend class operation_gate;
    explicit hold(std::atomic<std::uint32_t>& serving) : serving_(serving) {}
    std::atomic<std::uint32_t>& serving_;
  };

  // While the holder waits for frames: an entry that comes meanwhile ends
  // that wait once it has lasted its patience, so that no operation waits
  // for ever behind frames that do not come. Leaving its scope ends the
  // registration.
  class [[nodiscard]] frame_wait {
   public:
    frame_wait(const frame_wait&) = delete;
    frame_wait& operator=(const frame_wait&) = delete;
    ~frame_wait() { gate_.register_frame_wait({}, {}); }

   private:
    friend class operation_gate;
    explicit frame_wait(operation_gate& gate) : gate_(gate) {}
    operation_gate& gate_;
  };

  operation_gate() = default;
  operation_gate(const operation_gate&) = delete;
  operation_gate& operator=(const operation_gate&) = delete;

  // Registers the thread with the performance registry, spins until the
  // entries that came before it have left (waking a stand-by wait on every
  // spin for a waking entry, since the holder may have cleared an earlier
  // wake; ending the holder's frame wait once its patience is spent, for
  // either kind) and clears the wake flag for the next stand-by wait.
  // Entries go in the order they came: a frame call that leaves and calls
  // again at once goes in after the operation that was waiting, which a
  // plain spin lock may keep out for as long as the frame calls go on.
  hold enter(entry kind);

  // Ends a frame call's stand-by wait when stand-by is set.
  void wake_stand_by();

  // Called by the holder before it waits for frames; `end_wait` ends the
  // wait, from another thread, once it has lasted `patience` of project time.
  frame_wait waiting_for_frame(tq::clock::duration patience, std::function<void()> end_wait);

  // The entries that hold the camera or wait for it.
  std::uint32_t entries_in_line() const {
    return next_ticket_.load(std::memory_order_acquire) - serving_.load(std::memory_order_acquire);
  }
  // Whether an operation holds the camera now (or is about to: its turn
  // has come).
  bool held() const { return entries_in_line() != 0; }

  void set_stand_by(bool on) { stand_by_.store(on ? 1 : 0, std::memory_order_release); }
  bool standing_by() const { return stand_by_.load(std::memory_order_acquire) != 0; }

  // The frame call's wait while it holds the camera in stand-by: true when
  // a waking entry (or the disconnection notice) ended it, false after
  // `timeout` of project time.
  bool wait_in_stand_by(tq::clock::duration timeout);

 private:
  // A ticket lock: each entry draws the next ticket and goes in when it is
  // served; leaving serves the next one.
  std::atomic<std::uint32_t> next_ticket_{0};
  std::atomic<std::uint32_t> serving_{0};
  std::atomic<std::uint8_t> stand_by_{0};
  std::condition_variable woken_;
  std::mutex wait_mutex_;
  std::atomic<std::uint8_t> wake_{0};

  void register_frame_wait(tq::clock::time_point patience_ends, std::function<void()> end_wait);
  // Called by the entries in line.
  void end_frame_wait();
  std::mutex frame_wait_mutex_;
  tq::clock::time_point frame_wait_patience_ends_;
  std::function<void()> end_frame_wait_;
};

}  // namespace tessera
