#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "host_device.h"
#include "timer_service.h"
#include "work_pool.h"

namespace tq::driverhost {
namespace {

class host_work_item final : public work_item {
 public:
  host_work_item(host_device& parent, void (*routine)(work_item&), std::string kind)
      : parent_(parent.shared_from_this()), routine_(routine), kind_(std::move(kind)) {}

  void enqueue() override {
    parent_->work_started(kind_);
    // Before the post: the routine may run, and remove the item, at once.
    enqueued_ = true;
    work_pool::instance().post([this] {
      const auto parent = parent_;
      const std::string kind = kind_;
      tq::clock::sleep_for(parent->work_item_delay());
      routine_(*this);
      // The routine deleted the item; the device learns it ran out only now,
      // so nothing of the item is touched after the device may go.
      if (removed_) delete this;
      parent->work_finished(kind);
    });
  }

  void remove() override {
    // From its own routine the pool deletes it once the routine returns.
    if (enqueued_) {
      removed_ = true;
    } else {
      delete this;
    }
  }

 private:
  std::shared_ptr<host_device> parent_;
  void (*routine_)(work_item&);
  std::string kind_;
  std::atomic<bool> enqueued_{false};
  std::atomic<bool> removed_{false};
};

class host_timer final : public timer {
 public:
  host_timer(host_device& parent, void (*routine)(timer&)) : parent_(parent), routine_(routine) {}
  ~host_timer() override { stop(); }

  void start(std::uint32_t due_ms) override {
    stop();
    std::lock_guard lock(mutex_);
    parent_.timer_armed();
    armed_ = true;
    // The device stays while its timer is due or running.
    auto keep = parent_.shared_from_this();
    ticket_ = timer_service::instance().schedule(tq::clock::now() + std::chrono::milliseconds(due_ms), [this, keep] {
      {
        std::lock_guard fired(mutex_);
        armed_ = false;
      }
      routine_(*this);
      parent_.timer_done();
    });
  }

  void stop() override {
    std::lock_guard lock(mutex_);
    if (armed_ && timer_service::instance().cancel(ticket_)) {
      armed_ = false;
      parent_.timer_done();
    }
  }

  device& parent() override { return parent_; }

 private:
  host_device& parent_;
  void (*routine_)(timer&);
  std::mutex mutex_;
  bool armed_ = false;
  timer_service::ticket ticket_ = 0;
};

}  // namespace

NTSTATUS work_item::create(device& parent, void (*routine)(work_item&), const char* kind, work_item** created) {
  if (routine == nullptr || created == nullptr) return tq::win32::STATUS_INVALID_DEVICE_REQUEST;
  if (!host_of(parent).pool_allowed()) return tq::win32::STATUS_INSUFFICIENT_RESOURCES;
  *created = new host_work_item(host_of(parent), routine, kind != nullptr ? kind : "");
  return tq::win32::STATUS_SUCCESS;
}

NTSTATUS timer::create(device& parent, void (*routine)(timer&), timer** created) {
  if (routine == nullptr || created == nullptr) return tq::win32::STATUS_INVALID_DEVICE_REQUEST;
  auto made = std::make_unique<host_timer>(host_of(parent), routine);
  *created = made.get();
  host_of(parent).adopt(std::move(made));
  return tq::win32::STATUS_SUCCESS;
}

}  // namespace tq::driverhost
