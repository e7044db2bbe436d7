#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host_device.h"
#include "tq/usb/driver_host.h"
#include "tq/usb/events.h"
#include "tq/win32/module.h"

namespace tq::driverhost {

class host_driver;

// Binds boards to the drivers of their classes and takes them away again:
// driver load and entry, device add, prepare hardware, the interface in
// the registry; on removal D0 exit, the stop callbacks, the interface out.
class pnp_manager final : public tq::usb::function_host {
 public:
  static pnp_manager& instance();

  void start(const tq::usb::interface_class& cls) override;

  std::shared_ptr<host_device> find(std::string_view path);
  void wait_for(std::string_view path, bool bound);
  bool restart(std::string_view path);
  bool unload();

 private:
  struct loaded_driver;
  struct bound_device {
    std::shared_ptr<tq::usb::usb_device> usb;
    std::shared_ptr<host_device> device;
    std::string path;
  };

  void on_device_event(const tq::usb::device_event& event);
  void bind(loaded_driver& driver, const std::shared_ptr<tq::usb::usb_device>& usb);
  void remove(const std::shared_ptr<tq::usb::usb_device>& usb);
  loaded_driver* driver_for(const tq::usb::usb_device& usb);
  std::shared_ptr<host_device> bound_to(const tq::usb::interface_entry& entry) const;  // mutex_ held

  std::recursive_mutex binding_;  // binds and removals one at a time
  std::mutex mutex_;              // the tables
  std::condition_variable changed_;
  std::vector<std::unique_ptr<loaded_driver>> drivers_;
  std::vector<bound_device> devices_;
  std::vector<std::weak_ptr<host_device>> removed_;
  std::unique_ptr<tq::usb::subscription> subscription_;
};

}  // namespace tq::driverhost
