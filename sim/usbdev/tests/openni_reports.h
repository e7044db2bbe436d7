#pragma once

#include <strings.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include <OniCAPI.h>

// OpenNI2's reports of one board coming and going, counted from when this
// is made (after OpenNI2 started) until it is destroyed.
namespace sim::testing {

class openni_reports {
 public:
  explicit openni_reports(std::string uri) : uri_(std::move(uri)) {
    static OniDeviceCallbacks callbacks{&on_connected, &on_disconnected, nullptr};
    oniRegisterDeviceCallbacks(&callbacks, this, &registered_);
  }
  ~openni_reports() { oniUnregisterDeviceCallbacks(registered_); }
  openni_reports(const openni_reports&) = delete;
  openni_reports& operator=(const openni_reports&) = delete;

  // Waits until OpenNI2 reported the board gone `departures` times and back
  // `arrivals` times.
  void wait_for(int departures, int arrivals) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return departures_ >= departures && arrivals_ >= arrivals; });
  }

 private:
  static void ONI_CALLBACK_TYPE on_connected(const OniDeviceInfo* info, void* self) {
    static_cast<openni_reports*>(self)->note(info, true);
  }
  static void ONI_CALLBACK_TYPE on_disconnected(const OniDeviceInfo* info, void* self) {
    static_cast<openni_reports*>(self)->note(info, false);
  }
  void note(const OniDeviceInfo* info, bool arrived) {
    if (::strcasecmp(info->uri, uri_.c_str()) != 0) return;
    std::lock_guard lock(mutex_);
    ++(arrived ? arrivals_ : departures_);
    changed_.notify_all();
  }

  std::string uri_;
  OniCallbackHandle registered_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrivals_ = 0;
  int departures_ = 0;
};

}  // namespace sim::testing
