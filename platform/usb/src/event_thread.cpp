#include "event_thread.h"

namespace tq::usb {

event_thread& event_thread::instance() {
  // Never destroyed: devices may still come and go while statics of other
  // libraries are destroyed at exit, and their events must find the thread.
  static auto* thread = new event_thread;
  return *thread;
}

void event_thread::post(device_event event) {
  enqueue([event = std::move(event)](const subscriber& s) {
    if (s.on_device) s.on_device(event);
  });
}

void event_thread::post(interface_event event) {
  enqueue([event = std::move(event)](const subscriber& s) {
    if (s.on_interface && s.filter.matches(event.entry)) s.on_interface(event);
  });
}

void event_thread::enqueue(std::function<void(const subscriber&)> deliver) {
  std::lock_guard lock(mutex_);
  queue_.push_back({next_event_++, std::move(deliver)});
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  changed_.notify_all();
}

std::uint64_t event_thread::next_number() const {
  std::lock_guard lock(mutex_);
  return next_event_;
}

std::uint64_t event_thread::add(std::function<void(const device_event&)> callback, std::uint64_t first_event) {
  return add_subscriber({first_event, std::move(callback), {}, {}});
}

std::uint64_t event_thread::add(interface_filter filter, std::function<void(const interface_event&)> callback,
                                std::uint64_t first_event) {
  return add_subscriber({first_event, {}, std::move(filter), std::move(callback)});
}

std::uint64_t event_thread::add_subscriber(subscriber s) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_subscriber_++;
  subscribers_.emplace(id, std::move(s));
  return id;
}

void event_thread::remove(std::uint64_t id) {
  std::unique_lock lock(mutex_);
  subscribers_.erase(id);
  if (std::this_thread::get_id() == thread_.get_id()) return;
  changed_.wait(lock, [&] { return running_ != id; });
}

void event_thread::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return !queue_.empty(); });
    const queued event = std::move(queue_.front());
    queue_.pop_front();
    // Subscribers are looked up one at a time, so one that a callback removes
    // is skipped and none is called after its removal returned.
    std::uint64_t after = 0;
    while (true) {
      auto next = subscribers_.upper_bound(after);
      if (next == subscribers_.end()) break;
      after = next->first;
      if (next->second.first_event > event.number) continue;
      const subscriber target = next->second;
      running_ = after;
      lock.unlock();
      event.deliver(target);
      lock.lock();
      running_ = 0;
      changed_.notify_all();
    }
  }
}

}  // namespace tq::usb
