#pragma once

// Run-time changes to the sensor registers of the streaming mode: exposure
// (integration clock), frame rate (frame length), the streaming switch and
// the uid stamped into the frames (tag). The registers come from the mode's
// register map, matched by exact name; the values from its timing. The
// patcher also keeps the settings applied per mode and hands them to the
// collector's reading thread, and the first part of a newly started mode
// tells it the device is ready.
//
// Results: 0 success; -1 value outside what the mode allows; -2 the device
// did not become ready in time; -3 an exposure or frame-length write failed;
// -4 a tag or streaming write failed, a register or the master clock is
// missing, or the setting is not supported; -5 the device is not ready.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "acquisition/frame_meta_data.h"
#include "acquisition/triple_buffer.h"
#include "config/records/configuration_data.h"
#include "device/callable_set.h"
#include "device/tq720_usb_control.h"

namespace tessera {

// The patcher's result as the camera reports it: 0 stays, -2 (no ready
// device) becomes -4, -1 becomes -6, anything else -1.
int patcher_error_code(int result) noexcept;

// The mode's integration time in whole microseconds, halves away from zero.
std::int32_t exposure_time_us(const configuration_data_t& configuration);
// Whether the mode estimates a tap offset (feature 3).
bool has_tap_offset_feature(const configuration_data_t& configuration);

struct frame_rate_range {
  float maximum = 0.0f;
  float minimum = 0.0f;
  bool valid = false;
};

struct trigger_range {
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;
  bool valid = false;
};

struct exposure_time_list {
  std::uint32_t count = 0;
  const std::int32_t* data = nullptr;  // owned by the patcher
  bool valid = false;
};

// The configuration of a uid; throws "unknown uid" for one it does not know.
using configuration_lookup = std::function<const configuration_data_t&(std::uint32_t uid)>;

class configuration_patcher {
 public:
  static constexpr std::uint32_t no_uid = 0xFFFFFFFF;

  configuration_patcher(tq720_usb_control& control, configuration_lookup lookup);
  virtual ~configuration_patcher() = default;
  configuration_patcher(const configuration_patcher&) = delete;
  configuration_patcher& operator=(const configuration_patcher&) = delete;

  // The named actions "patch_configuration" and "update_uid".
  custom_function make_patch_configuration_action(std::uint32_t uid);
  custom_function make_update_uid_action(std::uint32_t uid, bool update_enabled);

  // For the collector's reading thread: the settings to stamp into a part of
  // `uid`. The patcher must outlive the callable.
  meta_data_extension_callback make_meta_data_extension_callback();

  // Before a start or a move to `uid`: prepares its settings and, when a
  // mode streams (`mode_running`), waits for it; the device is then not
  // ready until a part of `uid`. Without a running mode no part can come,
  // so nothing is awaited and the answer is 0.
  int reset_for_mode(std::uint32_t uid, bool mode_running);
  // A take-as-stored mode sends no parts the patcher sees: once it streams
  // it is the current mode and the device is ready, so a setting is answered
  // at once for that mode.
  void take_stored_mode(std::uint32_t uid);
  int wait_device_ready();

  int set_exposure_time(std::int32_t exposure_us, bool wait_for_device);
  int set_frame_rate(float frames_per_second);
  int set_streaming(std::uint32_t uid, std::uint32_t value);

  // Prints the mode's meta data to standard output first.
  frame_rate_range get_frame_rate_range(std::uint32_t uid);
  float get_frame_rate_limit(std::uint32_t uid);
  std::uint32_t get_frame_timeout_ms(std::uint32_t uid) const;
  std::int32_t get_exposure_time_us(std::uint32_t uid);
  exposure_time_list get_exposure_time_list(std::uint32_t uid);
  trigger_range get_trigger_delay_range(std::uint32_t uid) const;
  trigger_range get_trigger_factor_range(std::uint32_t uid) const;

  int update_default_frame_rate(std::uint32_t uid, float frames_per_second);
  int update_default_exposure_time(std::uint32_t uid, std::int32_t exposure_us);
  int update_default_trigger_setting(std::uint32_t uid, std::uint32_t value);

  bool has_tap_offset_feature(std::uint32_t uid);

 private:
  meta_data_extension extension_for(std::uint32_t uid);
  int write_exposure_registers(std::uint32_t uid, std::int32_t exposure_us);
  int write_toggle_bit(const std::vector<register_definition_t>& registers);
  int write_frame_rate_registers(std::uint32_t uid, float frames_per_second);
  bool write_uid_registers(std::uint32_t uid);
  bool patch_configuration(std::uint32_t uid);

  tq720_usb_control& control_;
  configuration_lookup lookup_;

  // Control thread only.
  std::uint32_t toggle_value_ = 1;
  std::map<std::uint32_t, meta_data_extension> pending_;
  std::map<std::uint32_t, std::vector<std::int32_t>> exposure_lists_;

  // The current uid, write slot, publishing, the ready flag and the uid
  // awaited after a reset change under the mutex; the uid and the flag are
  // read, and the applied settings taken, without it.
  std::atomic<std::uint32_t> current_uid_{no_uid};
  triple_buffer<meta_data_extension> applied_;
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  std::atomic<bool> device_ready_{true};
  std::uint32_t awaited_uid_ = no_uid;
};

}  // namespace tessera
