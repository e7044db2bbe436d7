#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tq/driverhost/framework.h"
#include "tq/driverhost/test_view.h"
#include "tq/driverhost/usb_port.h"

namespace tq::driverhost {

class host_request;
class host_usb_target;
class host_queue;

// One board's device object: the driver's callbacks and context, its queue
// and USB target, its life (started, restarting, removed) and what the test
// view counts.
class host_device final : public device, public std::enable_shared_from_this<host_device> {
 public:
  explicit host_device(std::shared_ptr<usb_port> port);
  ~host_device() override;

  // device
  NTSTATUS create_device_interface(const tq::win32::GUID& interface_guid) override;
  NTSTATUS create_default_queue(const queue_config& config, queue** created) override;
  NTSTATUS create_usb_target(std::uint32_t contract_version, usb_target** created) override;

  // Set while the driver adds the device.
  void set_callbacks(const file_callbacks& files, const pnp_power_callbacks& pnp);

  // PnP: prepare hardware (the claim first); leaving the working state.
  NTSTATUS start();
  void stop(bool removal);
  const std::optional<tq::win32::GUID>& interface_guid() const { return interface_guid_; }

  // I/O manager: a request enters the queue (waiting while the device
  // restarts) or is refused because the device is gone; completion leaves.
  bool enter(host_request& request);
  void leave(host_request& request);
  void dispatch(host_request& request);
  NTSTATUS file_created(file_object& file);
  void file_closed(file_object& file);

  // Bookkeeping of work items, timers, locked ranges, reads, pool memory.
  void work_started(const std::string& kind);
  void work_finished(const std::string& kind);
  void timer_armed();
  void timer_done();
  void range_locked();
  void range_unlocked();
  void reads_changed(long delta);
  void pipe_reset();
  void pended_changed(long delta);
  void double_completion();
  bool pool_allowed();
  bool mdl_allowed();
  bool mapping_allowed();
  std::chrono::nanoseconds work_item_delay();
  // Waits until no work item runs and no timer is due.
  void wait_idle();

  // Timers live as long as their device.
  void adopt(std::unique_ptr<timer> made);

  device_view view();
  void set_hooks(const device_hooks& hooks);
  usb_port& port() { return *port_; }

 private:
  enum class life { created, started, stopped, removed };

  std::shared_ptr<usb_port> port_;
  file_callbacks files_{};
  pnp_power_callbacks pnp_{};
  std::unique_ptr<host_queue> queue_;
  std::unique_ptr<host_usb_target> target_;
  std::optional<tq::win32::GUID> interface_guid_;
  std::vector<std::unique_ptr<timer>> timers_;

  std::mutex files_mutex_;  // file opens and closes, one at a time
  std::mutex mutex_;
  std::condition_variable changed_;
  life life_ = life::created;
  std::set<host_request*> in_flight_;
  device_view view_;
  device_hooks hooks_;
  // Whether hooks_ can fail or delay anything: without, the checks of every
  // pool allocation, MDL, mapping and work item pass without the lock.
  std::atomic<bool> hooks_armed_{false};
  // view_.locked_ranges, kept apart: every chunk of a posted buffer counts.
  std::atomic<std::size_t> locked_ranges_{0};
};

// Every device the host hands a driver is a host_device.
inline host_device& host_of(device& owner) { return static_cast<host_device&>(owner); }

}  // namespace tq::driverhost
