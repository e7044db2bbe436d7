/*
 * Keeps the camera's switches in a table addressed by property id and answers the caller's
 * requests to read or change them. A change passes the operation gate, then the streaming and
 * recording checks, and only then reaches the table, so a refused request leaves the stored values
 * as they were. The getter takes one id from raw_parts_not_written() and looks the others up in
 * the table. Processors and meta-data decoders receive structs filled from the table at the time
 * of the call.
 */
#include "camera/camera_properties.h"

#include <algorithm>

#include "camera/tq720_camera.h"
#include "config/records/error_record.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"

namespace tessera {
namespace {

// Matched to ids by position, so both lists must change together: the seventh entry, 0, belongs to
// id 5, and the last, 1, to id 104.
constexpr std::array<std::uint32_t, camera_properties::ids.size()> defaults{1, 1, 1, 1, 1, 1, 0, 1, 1, 1,
                                                                            0, 0, 0, 1, 0, 0, 0, 0, 1};

// Turns an id into its position in the table, for example 14 into 2; an id outside the table gives
// nothing.
std::optional<std::size_t> slot_of(std::uint32_t id) {
  const auto* found = std::find(camera_properties::ids.begin(), camera_properties::ids.end(), id);
  if (found == camera_properties::ids.end()) return std::nullopt;
  return static_cast<std::size_t>(found - camera_properties::ids.begin());
}

constexpr const char* invalid_property = "invalid property.";

const char* state_name(std::uint32_t value) {
  return value == 1 ? "tq720_property_state_enabled" : "tq720_property_state_disabled";
}

// The data collector reads these before every frame, so they may change
// while streaming.
bool changes_while_streaming(std::uint32_t id) { return id >= 100 && id <= 102; }

// A recording still being written cannot start again, and buffered writing
// cannot switch under a running recording.
bool refused_while_writing_raw_data(const camera_properties& properties, std::uint32_t id, std::uint32_t value,
                                    const data_collector* collector) {
  // Only the value 1 is refused for 101, so a recording can be switched off while it is being
  // written. For 102 the stored state of 101 decides, with or without a collector.
  if (id == 101) return value == 1 && collector != nullptr && collector->is_writing_raw_data();
  return id == 102 && properties.is_on(101);
}

}  // namespace

camera_properties::camera_properties() : values_(defaults) {}

// Flags are matched by position: flags[2] lands in id 15. Ids outside these five keep their
// values.
void camera_properties::apply_list_flags(const std::array<bool, 5>& flags) {
  constexpr std::array<std::uint32_t, 5> fed{1, 2, 15, 16, 4};
  for (std::size_t i = 0; i < fed.size(); ++i) store(fed[i], flags[i] ? 1 : 0);
}

std::optional<std::uint32_t> camera_properties::value(std::uint32_t id) const {
  const auto slot = slot_of(id);
  if (!slot) return std::nullopt;
  return values_[*slot];
}

bool camera_properties::store(std::uint32_t id, std::uint32_t value) {
  // Id 3 has no slot of its own, so it must be caught before the lookup, which would reject it.
  if (id == 3) return store(1, value) && store(2, value);
  const auto slot = slot_of(id);
  if (!slot) return false;
  values_[*slot] = value;
  return true;
}

processing_properties camera_properties::processing() const {
  // is_on() accepts the value 1 alone, so a stored 2 reaches the processors as 0.
  const auto on = [this](std::uint32_t id) { return is_on(id) ? 1 : 0; };
  return {.processing = on(1),
          .filtering = on(2),
          .int16_depth = on(14),
          .float_depth = on(15),
          .confidence_filtering = on(16),
          .radial_depth = on(5),
          .x_and_y = on(7),
          .fisheye = on(11),
          .confidence_remapping = on(12)};
}

meta_decoder_switches camera_properties::decoder_switches() const {
  // The stored numbers are passed on as they are, not reduced to 0 or 1. Ids 10 and 104 are both
  // in the table, so value() has something to dereference.
  return {.completement = static_cast<std::int32_t>(*value(10)),
          .confirm_uid = static_cast<std::int32_t>(*value(104)),
          .last_four_components = 0};
}

bool tq720::set_property(std::uint32_t id, std::uint32_t value, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  log_info("property  {} change to {}", id, state_name(value));
  // Tested before the id is looked up, so while streaming an unknown id gets this error and not
  // the invalid-property one.
  if (is_streaming() && !changes_while_streaming(id)) {
    log_error("cannot change property {} state while stream is active.", id);
    return fail(error, -1, "cannot change property state while stream is active.");
  }
  if (refused_while_writing_raw_data(properties_, id, value, collector().get())) {
    log_error("cannot change property {} state while writing raw data.", id);
    return fail(error, -1, "cannot change property state while writing raw data.");
  }
  if (!properties_.store(id, value)) {
    log_error("invalid property {}.", id);
    return fail(error, -1, invalid_property);
  }
  // Switched off, the recording is over: the next one starts at fn0000.
  if (id == 101 && !properties_.is_on(101)) end_kept_recording();
  return succeed(error);
}

bool tq720::get_property(std::uint32_t id, std::uint32_t* value, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  // Id 3 writes two slots that may since hold different values, so there is no single one to
  // return.
  if (id == 3) return fail(error, -1, "unsupported property.");
  if (id == TQ720_PROPERTY_RAW_PARTS_NOT_WRITTEN) {
    *value = raw_parts_not_written();
    return succeed(error);
  }
  const auto stored = properties_.value(id);
  if (!stored) return fail(error, -1, invalid_property);
  *value = *stored;
  return succeed(error);
}

bool tq720::set_performance_monitoring_property(std::uint32_t flags, std::uint32_t delay_frames,
                                                tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  if (is_streaming()) return fail(error, -1, "cannot set performance monitoring property when device is streaming");
  // Goes to the object behind instance(), not into this camera's property table.
  performance_monitoring::instance().configure(flags, delay_frames);
  return succeed(error);
}

}  // namespace tessera
