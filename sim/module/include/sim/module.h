#pragma once

// One simulated camera module as its USB bridge presents it: a little-endian
// bridge register file with power and slave-select registers, two I2C
// windows onto the EEPROMs, the sensor and further devices, power gating,
// injected faults and a journal of every transfer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/eeprom.h"
#include "sim/faults.h"
#include "sim/families.h"
#include "sim/frames.h"
#include "sim/images.h"
#include "sim/journal.h"
#include "sim/plain_device.h"
#include "sim/scene/scene.h"
#include "sim/sensor.h"
#include "sim/sensor_map.h"

namespace sim {

class frame_generator;

namespace bridge {
inline constexpr std::uint32_t power_register = 0x83060000;
inline constexpr std::uint32_t power_register_2 = 0x83001124;
inline constexpr std::uint32_t select_bus0 = 0x00040108;
inline constexpr std::uint32_t select_bus1 = 0x00040118;
inline constexpr std::uint32_t window_bus0 = 0x21000000;
inline constexpr std::uint32_t window_bus1 = 0x22000000;
inline constexpr std::uint32_t window_size = 0x01000000;
// The slaveAddr and channel every host command carries.
inline constexpr std::uint32_t host_slave_address = 0x1E;
}  // namespace bridge

// What the driver-version property answers (major, minor, maintenance, build).
struct driver_version {
  int major = 2, minor = 3, maintenance = 2, build = 0;
};

struct plug_options {
  std::uint16_t usb_vendor_id = 0x7E2B;
  std::uint16_t usb_product_id = 0x0C57;
};

class module {
 public:
  module(std::string uri, const family_info& family, eeprom_image image, plug_options options = {},
         sensor_description sensor_file = {});
  ~module();
  module(const module&) = delete;
  module& operator=(const module&) = delete;

  // The two host commands. `slave_address` and `channel` are the command's
  // own fields; anything but 0x1E and 0 is journaled. `out` / `data` hold the
  // byte count; the answer is a status (0, 1 or 102).
  std::uint32_t read(std::uint32_t slave_address, std::uint32_t apb_address, std::uint32_t channel,
                     std::span<std::uint8_t> out);
  std::uint32_t write(std::uint32_t slave_address, std::uint32_t apb_address, std::uint32_t channel,
                      std::span<const std::uint8_t> data);

  const std::string& uri() const { return uri_; }
  const family_info& family() const { return family_; }
  const std::string& image_name() const { return image_name_; }
  std::uint32_t software_id() const { return software_id_; }
  const plug_options& options() const { return options_; }
  std::uint8_t sensor_slave() const { return sensor_slave_; }

  // Test API.
  sim::journal& journal() { return journal_; }
  void set_power_gating(bool on);
  void add_fault(transfer_fault fault);
  // Both cleared with the transfer faults.
  void hold_spi_busy(spi_busy_fault fault);
  void set_stream_faults(sim::stream_faults faults);
  void clear_faults();
  void set_latency(std::chrono::microseconds per_transfer);
  std::uint32_t bridge_register(std::uint32_t address) const;
  std::uint32_t sensor_register(std::uint32_t address) const;
  std::uint32_t sensor_field(std::uint32_t address, unsigned lsb, unsigned msb) const;
  bool sensor_enabled() const;
  void script_sensor_register(std::uint32_t address, scripted_register script);
  // A register of the device behind the sensor's SPI master (0..127).
  std::uint8_t spi_register(std::uint8_t address) const;
  // Adds a further I2C device at `slave` (replacing what answered there).
  void attach_device(std::uint8_t slave);
  std::vector<device_write> device_writes(std::uint8_t slave) const;
  driver_version version() const;
  void set_version(driver_version version);
  // While set, the driver-version property answers with an error status.
  void set_version_failure(bool failing);
  bool version_failure() const;

  // Frames (sim/frames.h). The generator delivers the parts of the running
  // mode while the sensor is enabled, its streaming field is set and its
  // tagid names a mode of the family.
  std::uint64_t add_frame_listener(frame_listener listener);
  // Returns once no call to that listener is in progress.
  void remove_frame_listener(std::uint64_t id);
  bool streaming() const;
  // The scene (default: a flat wall at 1000 mm) and the temperatures
  // (default 25 degrees) of the frames to come.
  void set_scene(scene::scene s);
  void set_temperatures(double sensor_celsius, double laser_celsius);
  void set_frame_faults(frame_faults faults);

  // The OpenNI2 plug-in's side: the stream faults it obeys, and its driver
  // devices of this module as they open and close.
  sim::stream_faults stream_faults() const;
  // The status a refused stream start answers, counting the refusal; empty
  // when the start goes ahead.
  std::optional<int> take_start_refusal();
  void note_driver_device_opened();
  void note_driver_device_closed();
  // Test API: the driver devices open now.
  int open_driver_devices() const;
  // Test API: runs on the closing thread each time a driver device of this
  // module has closed, so that something can happen at that moment (empty:
  // nothing).
  void set_device_closed_hook(std::function<void()> hook);

  // After unplugging, every transfer answers 1 and nothing streams.
  void mark_unplugged();
  bool unplugged() const;

 private:
  struct window_target {
    int bus;
    std::uint32_t address;
  };
  std::optional<window_target> window_of(std::uint32_t apb_address) const;
  std::uint32_t bridge_word(std::uint32_t address) const;
  std::optional<std::uint32_t> injected_answer(std::uint32_t apb_address, std::optional<std::uint8_t> slave);
  std::uint32_t window_access(command cmd, const window_target& target, std::span<std::uint8_t> bytes,
                              transfer_record& record);
  void update_power();
  void note_host_fields(std::uint32_t slave_address, std::uint32_t apb_address, std::uint32_t channel);
  void note_sensor_write(std::uint32_t address, std::size_t count);
  std::uint32_t sensor_field_named(const register_field* field) const;
  void publish_stream_state();
  std::uint32_t transfer(command cmd, std::uint32_t slave_address, std::uint32_t apb_address, std::uint32_t channel,
                         std::span<std::uint8_t> bytes);

  const std::string uri_;
  const family_info& family_;
  const std::string image_name_;
  const std::uint32_t software_id_;
  const plug_options options_;
  const std::uint8_t sensor_slave_;

  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::uint8_t> bridge_bytes_;
  std::map<std::uint8_t, std::unique_ptr<i2c_device>> devices_;
  sensor* sensor_ = nullptr;  // owned by devices_
  bool power_gating_ = true;
  bool unplugged_ = false;
  std::vector<transfer_fault> faults_;
  std::uint64_t transfer_count_ = 0;
  sim::stream_faults stream_faults_;
  int open_driver_devices_ = 0;
  std::function<void()> device_closed_hook_;
  // The sensor fields that drive frame generation (null when the sensor
  // file has no such field).
  struct stream_fields {
    const register_field* streaming = nullptr;
    const register_field* tag = nullptr;  // tagid32 where present, else tagid
    const register_field* integ_clk = nullptr;
    const register_field* frame_length_line = nullptr;
    const register_field* frame_su_line = nullptr;
  } fields_;
  // Whether the timing fields were written since the sensor's last reset.
  bool frame_length_line_written_ = false;
  bool frame_su_line_written_ = false;
  std::chrono::microseconds latency_{0};
  driver_version version_;
  bool version_failure_ = false;
  sim::journal journal_;
  // Last: it stops (and stops calling back into this module) first.
  std::unique_ptr<frame_generator> generator_;
};

}  // namespace sim
