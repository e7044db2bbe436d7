#pragma once

// The process-wide device enumerator: it initialises OpenNI2, owns the
// library's configuration handler, keeps one device record per accepted
// module in arrival order, reports arrivals and removals to the
// application's callbacks, and keeps the registry of camera handles.
//
// Its OpenNI2 calls run on library threads (device/library_threads.h). An
// arrival or removal comes on a driver's event thread, which ends with the
// driver: it is handled (the module opened and read) on a library thread
// while the event thread waits, so the event still returns handled and the
// event thread never enters libOpenNI2 from here.
//
// OpenNI2 is initialised once and never shut down (openni_initialize.h): a
// board that arrives or leaves while libOpenNI2 shuts down deadlocks it, and
// no program chooses when a cable is plugged. The enumerator only stops
// listening; the subclass does so first in its own destructor, since an
// arrival being handled then still calls its `load_device_data`.
//
// Locks: the device mutex guards the device map (never held while a module
// is read, nor while an application callback runs); the instantiation mutex
// guards the path registry and is held by a whole camera creation; the
// handle mutex guards the set of live handles and is held only briefly.

#include <OniCAPI.h>
#include <OpenNI.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/records/calibration_data.h"
#include "config/records/production_data.h"
#include "device/device_record.h"
#include "device/library_threads.h"
#include "device/openni_initialize.h"
#include "tessera/log_manager.h"
#include "tq/clock.h"
#include "tq720.h"

namespace tessera {

inline constexpr std::uint16_t module_vendor_id = 0x7E2B;
inline constexpr std::uint16_t module_product_id = 0x0C57;
inline constexpr int enumerator_oni_api_version = 1012;
inline constexpr std::uint32_t address_not_specified = 0xFFFFFFFF;

struct loaded_device_data {
  bool loaded = false;
  production_data_t production;
  calibration_data_t calibration;
};

// What `tq720_initialize_with_device_property` hands the enumerator: the
// EEPROM slaves to search and the record addresses (not specified: all
// bits set).
struct device_property {
  std::vector<std::uint8_t> eeprom_slave_addresses;
  std::uint32_t production_data_address = address_not_specified;
  std::uint32_t calibration_data_address = address_not_specified;
};

// True when the id names a supported module; otherwise lists at error level
// what is supported.
bool is_software_id_supported(std::uint32_t software_id);

// What a log line shows of a caught exception: its text, or "Unknown
// exception" when it carries none.
const char* exception_text(const char* what) noexcept;

// Logs "Exception occurred - <text>" at error level for an exception that
// must not travel further (out of an OpenNI2 callback or an export).
void log_caught_exception(const char* what) noexcept;

template <typename Handler, typename Connected, typename Disconnected, typename Device, typename Handle>
class enumerator_t : public openni::OpenNI::DeviceConnectedListener,
                     public openni::OpenNI::DeviceDisconnectedListener {
 public:
  struct device_entry {
    calibration_data_t calibration;
    production_data_t production;
    Device* record = nullptr;
  };
  struct found_device {
    bool found = false;
    std::string control_path = "invalid";
    std::string stream_path = "invalid";
  };

  enumerator_t(Connected connected, Disconnected disconnected, void* user_data, std::string bundle_path,
               tessera::device_property property = {})
      : connected_(connected),
        disconnected_(disconnected),
        user_data_(user_data),
        bundle_path_(std::move(bundle_path)),
        handler_(std::make_unique<Handler>(bundle_path_)),
        property_(std::move(property)) {
    library_call([] { keep_openni_initialized(enumerator_oni_api_version); });
  }

  ~enumerator_t() override {
    stop_listening();
    std::lock_guard lock(device_mutex_);
    for (auto& [uri, entry] : device_map_) release_device(entry.record);
    device_map_.clear();
    arrival_order_.clear();
  }

  enumerator_t(const enumerator_t&) = delete;
  enumerator_t& operator=(const enumerator_t&) = delete;

  // Removes both OpenNI2 listeners. OpenNI2 waits for an arrival or removal
  // it is reporting, so once this returns none is handled, nor will be.
  void stop_listening() {
    if (!connected_registered_ && !disconnected_registered_) return;
    if (stop_listening_hook) stop_listening_hook();
    library_call([this] {
      if (connected_registered_) openni::OpenNI::removeDeviceConnectedListener(this);
      if (disconnected_registered_) openni::OpenNI::removeDeviceDisconnectedListener(this);
      connected_registered_ = false;
      disconnected_registered_ = false;
    });
  }
  // Test hook: runs as stop_listening begins, on its thread.
  std::function<void()> stop_listening_hook;

  void onDeviceConnected(const openni::DeviceInfo* info) override {
    guarded([&] { library_call([&] { device_connected(oni_info(info)); }); });
  }
  void onDeviceDisconnected(const openni::DeviceInfo* info) override {
    guarded([&] { library_call([&] { device_disconnected(oni_info(info)); }); });
  }

  virtual bool start_with_device_index(std::uint32_t index, tq720_error_details_t* error) {
    const auto devices = listed_devices();
    if (index >= devices.size()) {
      const auto highest = static_cast<std::uint32_t>(devices.size() - 1);
      log_warning("the specified device_index is out of range, settable range is up to {}", highest);
      std::lock_guard lock(device_mutex_);
      out_of_range_message_ = "the specified device_index is out of range, settable range is up to " +
                              std::to_string(highest);
      set_error(error, -1, out_of_range_message_.c_str());
      return false;
    }
    device_connected(devices[index]);
    if (register_disconnected()) {
      set_error(error, 0, "success");
      return true;
    }
    set_error(error, -1, "failed to start rangescope component");
    return false;
  }

  virtual bool start(tq720_error_details_t* error) {
    for (const auto& info : listed_devices()) device_connected(info);
    if (register_connected() && register_disconnected()) {
      set_error(error, 0, "success");
      return true;
    }
    set_error(error, -1, "failed to start rangescope component");
    return false;
  }

  // The earliest arrived device, waiting up to `timeout_ms` in 500 ms steps.
  virtual found_device wait_for_device(std::int32_t timeout_ms) {
    if (timeout_ms < 1) return {};
    const auto start = tq::clock::now();
    for (;;) {
      {
        std::lock_guard lock(device_mutex_);
        if (!arrival_order_.empty()) {
          const auto* record = device_map_.at(arrival_order_.front()).record;
          return {true, record->control_path, record->stream_path};
        }
      }
      tq::clock::sleep_for(std::chrono::milliseconds(500));
      if (tq::clock::now() - start >= std::chrono::milliseconds(timeout_ms)) return {};
    }
  }

  // Copies of every record in arrival order; with no device the list
  // output is left alone.
  virtual bool get_device_list(Device*** list, std::size_t* count, tq720_error_details_t* error) {
    std::lock_guard lock(device_mutex_);
    *count = arrival_order_.size();
    if (!arrival_order_.empty()) {
      auto** copies = static_cast<Device**>(std::calloc(arrival_order_.size(), sizeof(Device*)));
      if (copies == nullptr) throw std::bad_alloc();
      try {
        for (std::size_t i = 0; i < arrival_order_.size(); ++i) {
          copies[i] = clone_device(*device_map_.at(arrival_order_[i]).record);
        }
      } catch (...) {
        for (std::size_t i = 0; i < arrival_order_.size(); ++i) release_device(copies[i]);
        std::free(copies);
        throw;
      }
      *list = copies;
    }
    set_error(error, 0, "success");
    return true;
  }

  static void release_device(Device* record) noexcept { release_device_record(record); }
  static void release_device_list(Device** list) noexcept { std::free(list); }

  virtual std::string get_data_bundle_path() const { return bundle_path_; }

  // The path registry; the caller holds the instantiation lock.
  virtual bool is_device_instantiated(const std::string& control_path) const {
    return handle_registry_.contains(control_path);
  }
  virtual void register_instance(Handle* handle, const std::string& control_path) {
    handle_registry_[control_path] = handle;
    std::lock_guard lock(handle_mutex_);
    live_handles_.insert(handle);
  }
  // Takes a live handle out: its path entry goes only while it still names
  // this handle (a module that left and returned may have a newer camera).
  // False when the handle was not live. The caller holds the instantiation
  // lock, so no one frees the handle meanwhile.
  virtual bool unregister_instance(Handle* handle) {
    {
      std::lock_guard lock(handle_mutex_);
      if (live_handles_.erase(handle) == 0) return false;
    }
    const auto found = handle_registry_.find(handle->camera->control_path());
    if (found != handle_registry_.end() && found->second == handle) handle_registry_.erase(found);
    return true;
  }
  virtual bool is_valid_handle(const Handle* handle) const {
    std::lock_guard lock(handle_mutex_);
    return live_handles_.contains(const_cast<Handle*>(handle));
  }
  std::vector<Handle*> live_handles() const {
    std::lock_guard lock(handle_mutex_);
    return {live_handles_.begin(), live_handles_.end()};
  }

  virtual void lock_instantiation() { instantiation_mutex_.lock(); }
  virtual void unlock_instantiation() { instantiation_mutex_.unlock(); }

  // Copies of the stored records, or default records for an unknown path;
  // the device map is never changed by a lookup.
  virtual production_data_t get_production_data(const std::string& control_path) const {
    std::lock_guard lock(device_mutex_);
    const auto found = device_map_.find(control_path);
    return found == device_map_.end() ? production_data_t{} : found->second.production;
  }
  virtual calibration_data_t get_calibration_data(const std::string& control_path) const {
    std::lock_guard lock(device_mutex_);
    const auto found = device_map_.find(control_path);
    return found == device_map_.end() ? calibration_data_t{} : found->second.calibration;
  }
  // Both records of one stored device in one look, or nothing.
  std::optional<std::pair<production_data_t, calibration_data_t>> device_data(const std::string& control_path) const {
    std::lock_guard lock(device_mutex_);
    const auto found = device_map_.find(control_path);
    if (found == device_map_.end()) return std::nullopt;
    return std::make_pair(found->second.production, found->second.calibration);
  }

  virtual std::tuple<calibration_data_t, production_data_t, Device*> handle_device(const OniDeviceInfo& info) {
    {
      std::lock_guard lock(device_mutex_);
      if (device_map_.contains(info.uri)) {
        log_info("Device {} has already been handled", info.uri);
        return {};
      }
    }
    auto loaded = load_device_data(info);
    if (loaded.loaded) {
      if (is_software_id_supported(loaded.production.software_id)) {
        auto* record = make_device_record(info.usbVendorId, info.usbProductId, loaded.production.prv_number,
                                          loaded.production.serial_number, info.uri, info.uri);
        return {std::move(loaded.calibration), std::move(loaded.production), record};
      }
      log_info("Unsupported software id 0x{:08X}", loaded.production.software_id);
    }
    log_info("Failed to read eeprom data from {}", info.uri);
    return {};
  }

  virtual loaded_device_data load_device_data(const OniDeviceInfo& info) = 0;

  Handler& handler() { return *handler_; }
  const tessera::device_property& property() const { return property_; }

 protected:
  static void set_error(tq720_error_details_t* error, std::int32_t code, const char* message) {
    if (error != nullptr) *error = {code, message};
  }

 private:
  // OpenNI2 hands its C record as the C++ wrapper, which adds nothing to it.
  static const OniDeviceInfo& oni_info(const openni::DeviceInfo* info) {
    return *reinterpret_cast<const OniDeviceInfo*>(info);
  }

  template <typename Body>
  static void guarded(Body&& body) noexcept {
    try {
      body();
    } catch (const std::exception& e) {
      log_caught_exception(e.what());
    } catch (...) {
      log_caught_exception(nullptr);
    }
  }

  // OpenNI2 refuses a listener whose registration handle is still set, so
  // each registration happens at most once.
  bool register_connected() {
    if (library_call([this] { return openni::OpenNI::addDeviceConnectedListener(this); }) != openni::STATUS_OK) {
      return false;
    }
    connected_registered_ = true;
    return true;
  }
  bool register_disconnected() {
    if (library_call([this] { return openni::OpenNI::addDeviceDisconnectedListener(this); }) != openni::STATUS_OK) {
      return false;
    }
    disconnected_registered_ = true;
    return true;
  }

  std::vector<OniDeviceInfo> listed_devices() {
    log_debug("Configuring openni");
    const auto devices = library_call([] {
      OniDeviceInfo* list = nullptr;
      int count = 0;
      std::vector<OniDeviceInfo> listed;
      if (oniGetDeviceList(&list, &count) == ONI_STATUS_OK && list != nullptr) {
        listed.assign(list, list + count);
        oniReleaseDeviceList(list);
      }
      return listed;
    });
    if (devices.empty()) {
      log_warning("No devices are on the device List, please check the connection of the device.");
    } else {
      log_info("{} device(s) found in the device list", devices.size());
    }
    return devices;
  }

  void device_connected(const OniDeviceInfo& info) {
    log_info("Device connected");
    if (info.usbVendorId != module_vendor_id || info.usbProductId != module_product_id) return;
    log_debug("Getting device info");
    auto [calibration, production, record] = handle_device(info);
    if (record == nullptr) return;
    Device* copy = nullptr;
    {
      std::lock_guard lock(device_mutex_);
      const std::string path = record->control_path;
      if (device_map_.contains(path)) {
        // Another thread handled the same arrival meanwhile: keep the first.
        release_device(record);
        return;
      }
      if (connected_ != nullptr) copy = clone_device(*record);
      device_map_.emplace(path, device_entry{std::move(calibration), std::move(production), record});
      arrival_order_.push_back(path);
    }
    if (copy != nullptr) connected_(copy, user_data_);
  }

  void device_disconnected(const OniDeviceInfo& info) {
    log_error("Device disconnected");
    {
      std::lock_guard lock(instantiation_mutex_);
      const auto found = handle_registry_.find(info.uri);
      if (found != handle_registry_.end()) {
        found->second->camera->notify_disconnected();
        handle_registry_.erase(found);
      }
    }
    Device* copy = nullptr;
    {
      std::lock_guard lock(device_mutex_);
      const auto found = device_map_.find(info.uri);
      if (found == device_map_.end()) return;
      // A failed copy drops only the callback, never the removal.
      try {
        if (disconnected_ != nullptr) copy = clone_device(*found->second.record);
      } catch (const std::bad_alloc&) {
        log_caught_exception("out of memory copying the device record");
      }
      release_device(found->second.record);
      device_map_.erase(found);
      std::erase(arrival_order_, std::string(info.uri));
    }
    if (copy != nullptr) disconnected_(copy, user_data_);
  }

  mutable std::mutex device_mutex_;
  std::unordered_map<std::string, device_entry> device_map_;
  std::vector<std::string> arrival_order_;
  std::string out_of_range_message_;
  Connected connected_;
  Disconnected disconnected_;
  void* user_data_;
  std::string bundle_path_;
  std::mutex instantiation_mutex_;
  std::unordered_map<std::string, Handle*> handle_registry_;
  mutable std::mutex handle_mutex_;
  std::unordered_set<Handle*> live_handles_;
  std::unique_ptr<Handler> handler_;
  tessera::device_property property_;
  bool connected_registered_ = false;
  bool disconnected_registered_ = false;
};

}  // namespace tessera
