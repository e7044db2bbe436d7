#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "tq/clock.h"

// The bus's side of one plugged simulated device: where transfers wait on
// the project clock for the device, a cancel or the unplug.
namespace tq::usb {

enum class wake_reason : std::uint8_t { woken, deadline, cancelled, gone };

struct sim_port {
  explicit sim_port(std::string path) : path(std::move(path)) {}

  const std::string path;
  // One call into the device at a time; recursive, so a device may unplug
  // itself from inside a call.
  std::recursive_mutex call_mutex;

  // Wakes every waiter; the generation tells a waiter that something moved.
  void notify();
  void unplug();
  bool present() const;
  std::uint64_t generation() const;

  // Waits until the generation moves past `seen`, `until` passes (nullopt:
  // no limit), `*cancelled` is set or the device leaves.
  wake_reason wait(std::uint64_t seen, std::optional<tq::clock::time_point> until, const std::atomic<bool>* cancelled);
  // Waits out `delay` unless cancelled or unplugged first.
  wake_reason sleep(tq::clock::duration delay, const std::atomic<bool>* cancelled);

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // Written under mutex_ (so a waiter cannot miss a change), read without
  // it by present() and generation(), which every transfer asks.
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> present_{true};
};

}  // namespace tq::usb
