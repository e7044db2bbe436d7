#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "tq/usb/events.h"

// The layer's one event thread: device and interface events in the order
// they were posted, each delivered to the subscribers that were there before
// it happened.
namespace tq::usb {

class event_thread {
 public:
  static event_thread& instance();

  // Numbers the event and queues it.
  void post(device_event event);
  void post(interface_event event);
  // The number the next event will get; a subscriber made now sees the
  // events numbered from it.
  std::uint64_t next_number() const;

  std::uint64_t add(std::function<void(const device_event&)> callback, std::uint64_t first_event);
  std::uint64_t add(interface_filter filter, std::function<void(const interface_event&)> callback,
                    std::uint64_t first_event);
  // Waits for a running callback of the subscriber unless called from the
  // event thread.
  void remove(std::uint64_t id);

 private:
  event_thread() = default;
  struct subscriber {
    std::uint64_t first_event;
    std::function<void(const device_event&)> on_device;
    interface_filter filter;
    std::function<void(const interface_event&)> on_interface;
  };
  struct queued {
    std::uint64_t number;
    std::function<void(const subscriber&)> deliver;
  };
  void enqueue(std::function<void(const subscriber&)> deliver);
  std::uint64_t add_subscriber(subscriber s);
  void run();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<queued> queue_;
  std::map<std::uint64_t, subscriber> subscribers_;
  std::uint64_t next_event_ = 1;
  std::uint64_t next_subscriber_ = 1;
  std::uint64_t running_ = 0;  // the subscriber whose callback runs now
  std::thread thread_;
};

}  // namespace tq::usb
