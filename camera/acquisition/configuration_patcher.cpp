/*
 * Turns exposure, frame rate, streaming and uid requests into sensor register writes, finding the
 * registers by name in the mode's register map and computing the counts from its timing. A control
 * thread prepares a mode with reset_for_mode, which fills the write slot and clears the ready
 * flag; the reading thread then calls extension_for for the parts, and the first part of the
 * awaited mode publishes that slot and wakes waiting setters. The setters check readiness first,
 * then write to the current uid. Slot, uid and ready flag change under one mutex, while the part
 * path normally reads without it.
 */
#include "acquisition/configuration_patcher.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>

#include "acquisition/mode_meta_dump.h"
#include "tessera/log_manager.h"
#include "tq/clock.h"

namespace tessera {
namespace {

constexpr auto device_ready_timeout = std::chrono::milliseconds(2000);
constexpr std::uint32_t frame_timeout_ms = 10000;
// Floor for the slowest rate offered, even where the frame-length field could stretch a frame
// further.
constexpr float lowest_frame_rate = 4.0f;
constexpr std::uint8_t toggle_bit = 31;
constexpr std::int32_t tap_offset_feature = 3;
constexpr std::int32_t default_frame_rate_feature = 0;

bool is_named(const register_definition_t& entry, std::string_view name) { return entry.name == name; }
bool is_tag(const register_definition_t& entry) { return is_named(entry, "tagid") || is_named(entry, "tagid32"); }
bool is_frame_length(const register_definition_t& entry) {
  return is_named(entry, "frame_length_line") || is_named(entry, "frame_su_line");
}

// A row whose bounds name no field of a 32-bit register.
bool has_field(const register_definition_t& entry) { return entry.lsb <= entry.msb && entry.msb <= 31; }
// Both bounds belong to the field, hence the extra one: lsb 0 and msb 15 give 16 bits. Callers
// check has_field first, since swapped bounds would wrap around.
unsigned field_bits(const register_definition_t& entry) { return entry.msb - entry.lsb + 1u; }
// 2^bits as a float, for a field of at most 32 bits.
float field_span(const register_definition_t& entry) { return std::ldexp(1.0f, static_cast<int>(field_bits(entry))); }

// A value already raised by one half, truncated to the count the sensor
// gets; nothing when the field cannot hold that count.
std::optional<std::uint32_t> field_count(float rounded_up, const register_definition_t& entry) {
  // Written as a negated range test so that NaN is refused too. The cast below is undefined for a
  // value outside the integer's range, so this must come first. For a 16-bit field, 1500.2 gives
  // 1500 and 65536.0 gives nothing.
  if (!(rounded_up >= 0.0f && rounded_up < field_span(entry))) return std::nullopt;
  return static_cast<std::uint32_t>(rounded_up);
}

// The mode's integration time as frames report it, truncated; none when it
// is no 32-bit count.
std::int32_t integration_microseconds(const mode_meta_data_t& meta) {
  // Seconds to microseconds: 0.5 becomes 5000000 and then 500000. NaN and values of 2^31 or more
  // fail the test below and give INT_MAX.
  const float microseconds = meta.integration_length * 10000000.0f / 10.0f;
  if (!(std::fabs(microseconds) < 2147483648.0f)) return INT_MAX;
  return static_cast<std::int32_t>(microseconds);
}

// The time the microframes of one frame take, start-up excluded.
float microframes_seconds(const mode_meta_data_t& meta) {
  // The dead time counts once per microframe, not once per component: 4 components of 0.5 ms with
  // 0.25 ms dead time take 2.25 ms, and 5 such microframes 11.25 ms.
  return (static_cast<float>(meta.component_count) * meta.component_length + meta.uframe_dead_length) *
         static_cast<float>(meta.uframe_count);
}

frame_rate_range frame_rate_range_of(const configuration_data_t& configuration) {
  const mode_meta_data_t& meta = configuration.mode_meta;
  const auto& registers = meta.register_map;
  // The last frame-length row decides; one naming no field counts as absent.
  const auto entry = std::ranges::find_if(registers.rbegin(), registers.rend(), [](const register_definition_t& e) {
    return is_frame_length(e) && has_field(e);
  });
  // Without a frame-length register the rate cannot be changed, so both limits are the mode's own
  // rate and within accepts nothing but exactly that value.
  if (entry == registers.rend()) return {configuration.user_frame_rate, configuration.user_frame_rate, true};
  // The shortest frame is the start-up plus all microframes: 2 ms and 18 ms allow at most 50
  // frames per second.
  const float maximum = 1.0f / (meta.frame_su_length + microframes_seconds(meta));
  // The longest frame uses the field's greatest count: 65535 lines of 10 microseconds last about
  // 0.655 s, or 1.5 frames per second, which the next line raises to 4.
  const float minimum = 1.0f / ((field_span(*entry) - 1.0f) * meta.line_length);
  return {maximum, std::max(minimum, lowest_frame_rate), true};
}

// Both limits are included. NaN and infinity are refused before they can reach the frame-length
// arithmetic.
bool within(const frame_rate_range& range, float frames_per_second) {
  return std::isfinite(frames_per_second) && frames_per_second >= range.minimum && frames_per_second <= range.maximum;
}

}  // namespace

int patcher_error_code(int result) noexcept {
  switch (result) {
    case 0:
      return 0;
    case -2:
      return -4;
    case -1:
      return -6;
    // The patcher's -3, -4 and -5 all end here, so a -4 seen by the camera's caller means the
    // device was not ready in time, not the patcher's own -4.
    default:
      return -1;
  }
}

std::int32_t exposure_time_us(const configuration_data_t& configuration) {
  // Rounds where integration_microseconds truncates, so for the same mode this value can be one
  // higher than the exposure stamped into the frames.
  return static_cast<std::int32_t>(std::lround(configuration.mode_meta.integration_length * 1000000.0f));
}

bool has_tap_offset_feature(const configuration_data_t& configuration) {
  return has_feature(configuration, tap_offset_feature);
}

configuration_patcher::configuration_patcher(tq720_usb_control& control, configuration_lookup lookup)
    : control_(control), lookup_(std::move(lookup)) {}

custom_function configuration_patcher::make_patch_configuration_action(std::uint32_t uid) {
  // The action holds a plain pointer to the patcher and a copy of the uid, so the patcher must
  // still exist when the action runs.
  return [this, uid] { return patch_configuration(uid); };
}

custom_function configuration_patcher::make_update_uid_action(std::uint32_t uid, bool update_enabled) {
  return [this, uid, update_enabled] {
    if (!update_enabled) {
      log_debug("update_streaming_uid is invalid, streaming uid is not update.");
      // A disabled update counts as success, so an action that writes nothing is not taken for a
      // failed one.
      return true;
    }
    return write_uid_registers(uid);
  };
}

meta_data_extension_callback configuration_patcher::make_meta_data_extension_callback() {
  return [this](std::uint32_t uid) { return extension_for(uid); };
}

meta_data_extension configuration_patcher::extension_for(std::uint32_t uid) {
  // Once the first part has stored its uid, later parts of the same mode skip the lock. After a
  // reset the stored uid is no_uid, so even a restart of the same mode comes through here.
  if (uid != current_uid_) {
    // Only the mode a reset prepared for makes its settings current, once:
    // a late part of the mode before must not. The uid is stored before the
    // ready flag, so a setter woken by it writes to this mode.
    std::lock_guard lock(mutex_);
    current_uid_ = uid;
    if (uid == awaited_uid_) {
      applied_.publish();
      awaited_uid_ = no_uid;
      device_ready_ = true;
      ready_changed_.notify_all();
    }
  }
  // Takes newly published settings if there are any; otherwise the read slot keeps the last ones,
  // and they are stamped into this part again.
  applied_.take();
  const meta_data_extension& applied = applied_.read_slot();
  meta_data_extension extension;
  extension.frame_rate = applied.frame_rate;
  extension.exposure = applied.exposure;
  extension.exposure_of_uframe = applied.exposure_of_uframe;
  return extension;
}

int configuration_patcher::reset_for_mode(std::uint32_t uid, bool mode_running) {
  const configuration_data_t& configuration = lookup_(uid);
  {
    // Filled under the mutex because the reading thread publishes this slot from extension_for.
    // The block ends before the wait below, which locks the same non-recursive mutex itself.
    std::lock_guard lock(mutex_);
    meta_data_extension& prepared = applied_.write_slot();
    prepared.frame_rate = configuration.user_frame_rate;
    prepared.exposure = integration_microseconds(configuration.mode_meta);
  }
  const int result = mode_running ? wait_device_ready() : 0;
  std::lock_guard lock(mutex_);
  // These changes are made even when the wait timed out; the caller learns of that from the result
  // alone. From here on setters wait or are refused until a part of the new uid arrives.
  device_ready_ = false;
  awaited_uid_ = uid;
  current_uid_ = no_uid;
  return result;
}

void configuration_patcher::take_stored_mode(std::uint32_t uid) {
  {
    std::lock_guard lock(mutex_);
    current_uid_ = uid;
    // With no uid awaited, a part arriving later can change the current uid but publishes nothing
    // and does not touch the ready flag.
    awaited_uid_ = no_uid;
    device_ready_ = true;
  }
  ready_changed_.notify_all();
}

int configuration_patcher::wait_device_ready() {
  // Skips the mutex when the device is already ready. Otherwise the predicate is tested under the
  // lock, so a part arriving just before the wait is not missed and a spurious wake-up does not
  // end it.
  if (device_ready_) return 0;
  std::unique_lock lock(mutex_);
  // The module runs on the machine, which a faster clock does not hasten.
  const auto timeout = tq::clock::at_least_real(device_ready_timeout);
  return tq::clock::wait_for(ready_changed_, lock, timeout, [this] { return device_ready_.load(); }) ? 0 : -2;
}

int configuration_patcher::set_exposure_time(std::int32_t exposure_us, bool wait_for_device) {
  if (wait_for_device) {
    const int waited = wait_device_ready();
    if (waited != 0) {
      log_error("*** EXPOSURE CONTROL: wait_device_ready failed");
      return waited;
    }
  } else if (!device_ready_) {
    log_error("*** EXPOSURE CONTROL: device not ready");
    // A caller that does not want to wait gets its answer at once, and no register is written.
    return -5;
  }
  const int result = write_exposure_registers(current_uid_, exposure_us);
  if (result == 0) {
    log_info("*** EXPOSURE CONTROL: desired={}, wait_for_device={}: success", exposure_us, wait_for_device);
  }
  return result;
}

int configuration_patcher::write_exposure_registers(std::uint32_t uid, std::int32_t exposure_us) {
  const mode_meta_data_t& meta = lookup_(uid).mode_meta;
  // A zero clock would turn every exposure into a count of zero, so it is refused before the
  // calculation.
  if (meta.master_clock == 0.0f) {
    log_error("*** EXPOSURE CONTROL: master clock not defined");
    return -4;
  }
  // Refused before anything is written: a count beyond 32 bits or beyond
  // an "integ_clk" field would reach the sensor cut.
  const float cycles = static_cast<float>(exposure_us) * 0.000001f * meta.master_clock + 0.5f;
  const auto refuse = [exposure_us] {
    log_error("*** EXPOSURE CONTROL: exposure {} does not fit integ_clk", exposure_us);
    return -1;
  };
  if (!(cycles >= 0.0f && cycles < 2147483648.0f)) return refuse();
  const auto count = static_cast<std::uint32_t>(cycles);
  // The rows are collected and checked in a first pass and written in a second, so an exposure
  // that is too long for one field leaves the other rows unwritten as well. At 80 MHz, 500
  // microseconds make 40000.5, written as 40000.
  std::vector<const register_definition_t*> writes;
  for (const register_definition_t& entry : meta.register_map) {
    if (!is_named(entry, "integ_clk")) continue;
    // A row naming no field is left to the write, which refuses it.
    if (has_field(entry) && !field_count(cycles, entry)) return refuse();
    writes.push_back(&entry);
  }
  if (writes.empty()) {
    log_error("*** EXPOSURE CONTROL: no register found");
    return -4;
  }
  for (const register_definition_t* entry : writes) {
    if (!control_.write_sensor_register_field(entry->address, entry->lsb, entry->msb, count)) {
      log_error("*** EXPOSURE CONTROL: set_sensor_register failed");
      // Rows before the failing one keep the new count, and the toggle bit is not written.
      return -3;
    }
  }
  return write_toggle_bit(meta.register_map);
}

// Writes one bit, number 31, in each tag register, whatever bounds its row gives, and stops at the
// first failure. The value alternates 1, 0, 1 from call to call and flips even when a write failed
// or no tag row exists.
int configuration_patcher::write_toggle_bit(const std::vector<register_definition_t>& registers) {
  bool found = false;
  bool written = true;
  for (const register_definition_t& entry : registers) {
    if (!is_tag(entry)) continue;
    found = true;
    written = control_.write_sensor_register_field(entry.address, toggle_bit, toggle_bit, toggle_value_);
    if (!written) break;
  }
  toggle_value_ ^= 1;
  if (!written) return -4;
  if (!found) {
    log_error("*** EXPOSURE CONTROL: static_set_toggle_bit failed");
    return -4;
  }
  return 0;
}

int configuration_patcher::write_frame_rate_registers(std::uint32_t uid, float frames_per_second) {
  const mode_meta_data_t& meta = lookup_(uid).mode_meta;
  const auto entry = std::ranges::find_if(
      meta.register_map, [](const register_definition_t& e) { return is_frame_length(e) && has_field(e); });
  if (entry == meta.register_map.end()) return -4;
  const float frame_seconds = 1.0f / frames_per_second;
  // What is subtracted depends on the register: the start-up time for "frame_length_line", the
  // time of the microframes for "frame_su_line". The count then covers the rest of the frame. At
  // 10 frames per second, 20 ms busy and lines of 10 microseconds, that is 8000 lines.
  const float busy_seconds = is_named(*entry, "frame_length_line") ? meta.frame_su_length : microframes_seconds(meta);
  const float lines = (frame_seconds - busy_seconds) / meta.line_length;
  // A rate too high for the mode makes the line count negative and one too low overflows the
  // field; both give no count, and nothing is written.
  const auto count = field_count(lines + 0.5f, *entry);
  if (!count) {
    log_error("*** FRAME RATE CONTROL: {} lines do not fit {}", lines, entry->name);
    return -4;
  }
  return control_.write_sensor_register_field(entry->address, entry->lsb, entry->msb, *count) ? 0 : -3;
}

// A mode without tag rows succeeds with nothing written. Unlike the toggle bit, the uid fills the
// field the row names.
bool configuration_patcher::write_uid_registers(std::uint32_t uid) {
  for (const register_definition_t& entry : lookup_(uid).mode_meta.register_map) {
    if (!is_tag(entry)) continue;
    log_debug("update_streaming_uid [ reg : 0x{:08x}, lsb : {}, msb : {}, value : 0x{:08x}", entry.address, entry.lsb,
              entry.msb, uid);
    if (!control_.write_sensor_register_field(entry.address, entry.lsb, entry.msb, uid)) return false;
  }
  return true;
}

bool configuration_patcher::patch_configuration(std::uint32_t uid) {
  // Nothing sets a pending exposure (default exposures are not supported),
  // so only a pending frame rate is ever applied.
  const float frame_rate = pending_[uid].frame_rate;
  // FLT_MAX stands for no pending rate, and the mode then keeps the one it came with.
  if (frame_rate == FLT_MAX) return true;
  if (write_frame_rate_registers(uid, frame_rate) != 0) return false;
  std::lock_guard lock(mutex_);
  // Goes into the slot that the mode's first part publishes. reset_for_mode puts the user frame
  // rate there, so it has to run before this action or it would overwrite the pending rate.
  applied_.write_slot().frame_rate = frame_rate;
  return true;
}

int configuration_patcher::set_frame_rate(float frames_per_second) {
  const int waited = wait_device_ready();
  if (waited != 0) return waited;
  // Copied once, so the range check and the write concern the same mode even if the reading thread
  // stores another uid in between.
  const std::uint32_t uid = current_uid_;
  const frame_rate_range range = get_frame_rate_range(uid);
  if (!within(range, frames_per_second)) return -1;
  return write_frame_rate_registers(uid, frames_per_second);
}

// Works on the uid it is given and does not wait for readiness, so it can be used before any part
// has arrived.
int configuration_patcher::set_streaming(std::uint32_t uid, std::uint32_t value) {
  const auto& registers = lookup_(uid).mode_meta.register_map;
  const auto entry =
      std::ranges::find_if(registers, [](const register_definition_t& e) { return is_named(e, "streaming"); });
  if (entry == registers.end()) return -4;
  return control_.write_sensor_register_field(entry->address, entry->lsb, entry->msb, value) ? 0 : -4;
}

frame_rate_range configuration_patcher::get_frame_rate_range(std::uint32_t uid) {
  const configuration_data_t& configuration = lookup_(uid);
  print_mode_meta(std::cout, configuration.mode_meta);
  std::cout << '\n';
  return frame_rate_range_of(configuration);
}

float configuration_patcher::get_frame_rate_limit(std::uint32_t uid) {
  const auto pending = pending_.find(uid);
  // Looks the uid up with find, so asking for a limit adds no entry. FLT_MAX means no limit; with
  // rate control on, a real rate of 30 gives 31.
  if (pending == pending_.end() || pending->second.frame_rate_control != 1) return FLT_MAX;
  return lookup_(uid).real_frame_rate + 1.0f;
}

std::uint32_t configuration_patcher::get_frame_timeout_ms(std::uint32_t /*uid*/) const { return frame_timeout_ms; }

std::int32_t configuration_patcher::get_exposure_time_us(std::uint32_t uid) { return exposure_time_us(lookup_(uid)); }

exposure_time_list configuration_patcher::get_exposure_time_list(std::uint32_t uid) {
  auto list = exposure_lists_.find(uid);
  if (list == exposure_lists_.end()) {
    // Built on the first request and kept, because the result points into this vector. Map entries
    // do not move when others are added, so the pointer stays good while the patcher lives.
    list = exposure_lists_.emplace(uid, std::vector<std::int32_t>{10, exposure_time_us(lookup_(uid)), 1000}).first;
  }
  return {static_cast<std::uint32_t>(list->second.size()), list->second.data(), true};
}

trigger_range configuration_patcher::get_trigger_delay_range(std::uint32_t /*uid*/) const { return {0, 0, false}; }

trigger_range configuration_patcher::get_trigger_factor_range(std::uint32_t /*uid*/) const { return {1, 1, false}; }

int configuration_patcher::update_default_frame_rate(std::uint32_t uid, float frames_per_second) {
  const frame_rate_range range = get_frame_rate_range(uid);
  if (!within(range, frames_per_second)) return -1;
  // The rate is only stored here; patch_configuration writes it later. Without the feature a rate
  // within range is still answered with 0 but not kept.
  if (has_feature(lookup_(uid), default_frame_rate_feature)) pending_[uid].frame_rate = frames_per_second;
  return 0;
}

int configuration_patcher::update_default_exposure_time(std::uint32_t /*uid*/, std::int32_t /*exposure_us*/) {
  return -4;
}

int configuration_patcher::update_default_trigger_setting(std::uint32_t /*uid*/, std::uint32_t /*value*/) { return -4; }

bool configuration_patcher::has_tap_offset_feature(std::uint32_t uid) {
  // The qualified name is needed: inside the class the plain name finds this member, which hides
  // the free function.
  return tessera::has_tap_offset_feature(lookup_(uid));
}

}  // namespace tessera
