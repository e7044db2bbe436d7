#pragma once

// The entry every camera operation passes: one operation at a time on a
// camera, and a frame call standing by (its camera busy) until another
// operation wakes it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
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

  operation_gate() = default;
  operation_gate(const operation_gate&) = delete;
  operation_gate& operator=(const operation_gate&) = delete;

  // Registers the thread with the performance registry, spins until the
  // entries that came before it have left (waking a stand-by wait on every
  // spin for a waking entry, since the holder may have cleared an earlier
  // wake) and clears the wake flag for the next stand-by wait. Entries go
  // in the order they came: a frame call that leaves and calls again at
  // once goes in after the operation that was waiting, which a plain spin
  // lock may keep out for as long as the frame calls go on.
  hold enter(entry kind);

  // Ends a frame call's stand-by wait when stand-by is set.
  void wake_stand_by();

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
};

}  // namespace tessera
