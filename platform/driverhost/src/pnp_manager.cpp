/*
 * Loads a driver library for each started class, binds matching boards to it and opens files on
 * the resulting devices. Boards come from the list of those present or from arrival events, and
 * both paths end in bind, which starts the device and then publishes its interface; remove undoes
 * this. binding_ keeps whole binds, removals and restarts apart, while mutex_ covers the tables
 * for short stretches and is not held while a device starts or stops. Where both are needed,
 * binding_ is taken first. Removed devices are remembered weakly, so that unload can tell when the
 * drivers are no longer in use.
 */
#include "pnp_manager.h"

#include <algorithm>
#include <cstdio>

#include "backend_port.h"
#include "device_file.h"
#include "driver_objects.h"
#include "host_file.h"
#include "tq/usb/registry.h"
#include "tq/win32/module_folder.h"

namespace tq::driverhost {

// Members are destroyed in reverse order, so object goes while the module holding the driver's
// code is still there. Keep module declared before it.
struct pnp_manager::loaded_driver {
  const tq::usb::interface_class* cls = nullptr;
  std::unique_ptr<tq::win32::Module> module;
  host_driver object;
};

namespace {

// Opens host files on the devices the host has started.
class host_opener final : public tq::usb::file_opener {
 public:
  std::shared_ptr<tq::usb::file_object> open(const tq::usb::interface_entry& entry, tq::win32::DWORD, tq::win32::DWORD,
                                             tq::win32::DWORD& error) override {
    auto device = pnp_manager::instance().find(entry.path);
    if (!device) {
      error = tq::win32::ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    auto file = std::make_shared<host_file>(device);
    const NTSTATUS status = device->file_created(*file);
    if (!NT_SUCCESS(status)) {
      // A device that is gone reads as a missing file, the same answer as for a path that was
      // never bound.
      error = status == tq::win32::STATUS_NO_SUCH_DEVICE ? tq::win32::ERROR_FILE_NOT_FOUND : win32_error_of(status);
      return nullptr;
    }
    return std::make_shared<device_file>(std::move(file));
  }
};

const std::shared_ptr<host_opener>& opener() {
  // Never destroyed: boards may arrive while statics are destroyed at exit.
  static const auto* shared = new std::shared_ptr<host_opener>(std::make_shared<host_opener>());
  return *shared;
}

bool serves(const tq::usb::interface_class& cls, const tq::usb::usb_device& usb) {
  const auto& descriptors = usb.descriptors();
  for (const auto& board : cls.boards) {
    if (board.vendor_id == descriptors.vendor_id && board.product_id == descriptors.product_id) return true;
  }
  return false;
}

}  // namespace

pnp_manager& pnp_manager::instance() {
  // Never destroyed: at exit the USB layer's event thread may be gone
  // before us, and the process's boards go with the process.
  static pnp_manager* manager = new pnp_manager;
  return *manager;
}

void pnp_manager::start(const tq::usb::interface_class& cls) {
  // Held to the end, so an event on another thread waits until the boards already present are
  // bound.
  std::lock_guard binding(binding_);
  loaded_driver* driver = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (const auto& loaded : drivers_) {
      // Classes are compared by address: starting the same object twice does nothing.
      if (loaded->cls == &cls) return;
    }
    auto loaded = std::make_unique<loaded_driver>();
    loaded->cls = &cls;
    // Drivers lie beside the module that contains this function: from folder /opt/x, a class whose
    // driver is "abc" loads /opt/x/libabc.so.
    const std::string folder = tq::win32::module_folder_of(reinterpret_cast<const void*>(&pnp_manager::instance));
    const std::string path = folder + "/lib" + std::string(cls.driver) + ".so";
    std::string error;
    loaded->module = tq::win32::Module::load(path, &error);
    if (!loaded->module) {
      std::fprintf(stderr, "driver host: %s\n", error.c_str());
      return;
    }
    auto entry = reinterpret_cast<driver_entry>(loaded->module->symbol("DriverEntry"));
    // A library without the entry symbol counts as a failed start. A failed driver is not added to
    // drivers_, so a later start of its class tries again.
    const NTSTATUS status = entry != nullptr ? entry(&loaded->object, path.c_str()) : tq::win32::STATUS_DLL_INIT_FAILED;
    if (!NT_SUCCESS(status) || !loaded->object.created()) {
      std::fprintf(stderr, "driver host: DriverEntry of %s failed with 0x%08X\n", path.c_str(),
                   static_cast<unsigned>(status));
      return;
    }
    // Stays valid after the move, since the table owns the driver through a unique_ptr and growing
    // it does not move the object.
    driver = loaded.get();
    drivers_.push_back(std::move(loaded));
  }
  std::vector<std::shared_ptr<tq::usb::usb_device>> present;
  // The first start subscribes and receives the present boards in the same call; later ones share
  // that subscription and just list the boards.
  if (!subscription_) {
    subscription_ =
        tq::usb::subscribe_devices([this](const tq::usb::device_event& event) { on_device_event(event); }, &present);
  } else {
    present = tq::usb::present_devices();
  }
  for (const auto& usb : present) {
    if (serves(cls, *usb)) bind(*driver, usb);
  }
}

pnp_manager::loaded_driver* pnp_manager::driver_for(const tq::usb::usb_device& usb) {
  std::lock_guard lock(mutex_);
  for (const auto& loaded : drivers_) {
    if (serves(*loaded->cls, usb)) return loaded.get();
  }
  return nullptr;
}

void pnp_manager::on_device_event(const tq::usb::device_event& event) {
  std::lock_guard binding(binding_);
  if (event.kind == tq::usb::event_kind::left) {
    remove(event.device);
  } else if (loaded_driver* driver = driver_for(*event.device)) {
    bind(*driver, event.device);
  }
}

void pnp_manager::bind(loaded_driver& driver, const std::shared_ptr<tq::usb::usb_device>& usb) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& bound : devices_) {
      // A board can be both listed as present and announced by an event; the second bind stops
      // here.
      if (bound.usb == usb) return;
    }
  }
  if (!usb->present()) return;
  host_device_init init(std::make_shared<backend_port>(usb));
  NTSTATUS status = driver.object.config().device_add(driver.object, init);
  const auto& device = init.created_device();
  // A driver that reports success without creating a device is treated as failed, so start is not
  // called on null.
  if (NT_SUCCESS(status) && !device) status = tq::win32::STATUS_INVALID_DEVICE_STATE;
  if (NT_SUCCESS(status)) status = device->start();
  // A board that fails to start (one another process has claimed, say)
  // never shows an interface.
  if (!NT_SUCCESS(status) || !device->interface_guid()) return;
  auto entry = tq::usb::make_interface_entry(*device->interface_guid(), usb);
  entry.opener = opener();
  {
    std::lock_guard lock(mutex_);
    // Entered before the interface is published, so an open that finds the path in the registry
    // also finds the device.
    devices_.push_back({usb, device, entry.path});
  }
  tq::usb::add_interface(std::move(entry));
  // Waiters need both the table row and the registry entry, so they are woken after the second.
  // Taking mutex_ first keeps the wake-up from falling between a waiter's check and its sleep.
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

void pnp_manager::remove(const std::shared_ptr<tq::usb::usb_device>& usb) {
  bound_device gone;
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(devices_.begin(), devices_.end(), [&](const auto& bound) { return bound.usb == usb; });
    // A board that was never bound, or whose start failed, has nothing to undo.
    if (found == devices_.end()) return;
    gone = *found;
    devices_.erase(found);
    std::erase_if(removed_, [](const auto& device) { return device.expired(); });
    removed_.push_back(gone.device);
  }
  // The local copy keeps the device alive through the stop, although the table has already let it
  // go.
  gone.device->stop(true);
  tq::usb::remove_interface(gone.path);
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

std::shared_ptr<host_device> pnp_manager::find(std::string_view path) {
  const auto entry = tq::usb::find_interface(path);
  std::lock_guard lock(mutex_);
  return entry ? bound_to(*entry) : nullptr;
}

std::shared_ptr<host_device> pnp_manager::bound_to(const tq::usb::interface_entry& entry) const {
  for (const auto& bound : devices_) {
    if (bound.usb == entry.device) return bound.device;
  }
  return nullptr;
}

// Blocks without a time limit until the path is bound or unbound, as asked.
void pnp_manager::wait_for(std::string_view path, bool bound) {
  std::unique_lock lock(mutex_);
  // The registry drops an unplugged board's entry before the host has
  // removed the device: removal waits for the host's own table.
  changed_.wait(lock, [&] {
    const bool held = std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) { return d.path == path; });
    return bound ? held && tq::usb::find_interface(path).has_value() : !held;
  });
}

bool pnp_manager::restart(std::string_view path) {
  std::lock_guard binding(binding_);
  auto device = find(path);
  if (!device) return false;
  // The device keeps its table row and its interface across a restart; false means an unknown path
  // or a failed start.
  device->stop(false);
  return NT_SUCCESS(device->start());
}

bool pnp_manager::unload() {
  // Ending the subscription waits for a running arrival, which binds under
  // binding_: end it first.
  std::unique_ptr<tq::usb::subscription> ending;
  {
    std::lock_guard binding(binding_);
    ending = std::move(subscription_);
  }
  ending.reset();
  std::lock_guard binding(binding_);
  std::vector<bound_device> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(devices_);
  }
  for (auto& bound : all) {
    bound.device->stop(true);
    tq::usb::remove_interface(bound.path);
    bound.device->wait_idle();
    removed_.push_back(bound.device);
  }
  // Drops this function's own references, which would otherwise keep the devices below from
  // expiring.
  all.clear();
  std::lock_guard lock(mutex_);
  for (const auto& device : removed_) {
    // Someone, such as an open file, still holds the device, so the drivers stay loaded. removed_
    // is kept, and a later call checks again.
    if (!device.expired()) return false;
  }
  removed_.clear();
  // Every cleanup routine runs before the modules that contain them are released.
  for (auto& loaded : drivers_) {
    if (loaded->object.config().cleanup != nullptr) loaded->object.config().cleanup(loaded->object);
  }
  drivers_.clear();
  return true;
}

}  // namespace tq::driverhost
