// The frame road: the newest frame of the configured mode from the data
// collector, auto exposure, the processor's output, binning, and the frame
// and extra records the caller reads.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/tap_offset.h"
#include "camera/tq720_camera.h"
#include "config/records/error_record.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_scope.h"
#include "tq/clock.h"

namespace tessera {
namespace {

constexpr const char* timeout_text = "A timeout occured";
// A stand-by wait without a time-out waits in rounds of this length.
constexpr auto unlimited_wait_round = std::chrono::hours(1);

bool timing_wanted() { return performance_monitoring::instance().is_active(performance_bits::operations); }

// Codes after which the stream cannot recover; -6 is answered once.
bool is_latched_code(std::int32_t code) { return code == -5 || code == -7 || code == -8; }

// Negative time-outs wait without limit; otherwise what is left of the
// caller's time-out since `began`, nothing when it is used up.
std::optional<std::int32_t> remaining_time(std::int32_t timeout_ms, tq::clock::time_point began) {
  if (timeout_ms < 0) return timeout_ms;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(tq::clock::now() - began).count();
  if (elapsed >= timeout_ms) return std::nullopt;
  return static_cast<std::int32_t>(timeout_ms - elapsed);
}

// Copies the processor's planes when its output is ready.
bool fill_frame_outputs(const processor& chosen, tq720_frame_t& frame, tq720_extra_data_t& extra) {
  const processor_output_t* output = chosen.output();
  if (output == nullptr || output->ready == 0) return false;
  for (std::size_t i = 0; i < output->planes.size(); ++i) {
    frame.outputs[i] = {output->planes[i].data, output->planes[i].count};
  }
  if (const processor_output_info_t* info = chosen.output_info()) {
    for (std::size_t i = 0; i < info->planes.size(); ++i) {
      extra.processor_info[i] = {info->planes[i].data, info->planes[i].count};
    }
  }
  return true;
}

// A factor the processor leaves at 0 (or below) does not bin.
std::uint32_t binning_divisor(std::int32_t factor) { return factor > 0 ? static_cast<std::uint32_t>(factor) : 1u; }

}  // namespace

bool tq720::get_last_frame(const tq720_frame_t** frame, std::int32_t timeout_ms, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  *frame = nullptr;
  const std::uint32_t uid = handler_->current_uid();
  std::optional<performance_scope> timing;
  if (timing_wanted()) timing.emplace("[tq720::get_last_frame][uid: " + std::to_string(uid) + "]");
  if (!is_streaming()) return fail(error, -1, "device is not streaming");
  if (is_disconnected()) return fail(error, -1, "device is disconnected");
  if (const auto latched = latch_.get()) return fail(error, latched->code, latched->text);
  if (gate_.standing_by()) {
    if (timeout_ms >= 0) {
      gate_.wait_in_stand_by(std::chrono::milliseconds(timeout_ms));
    } else {
      while (!gate_.wait_in_stand_by(unlimited_wait_round)) {
      }
    }
    // Woken or not, the caller asks again.
    return fail(error, -4, timeout_text);
  }
  // Streaming without a collector: a restart failed half-way.
  const auto running = collector();
  if (!running) return fail(error, -1, "device is not streaming");
  // Frames that do not come for the part time-out keep no other operation
  // waiting: one that comes ends the wait, the call answers -4 and the
  // caller calls again.
  const auto waiting =
      gate_.waiting_for_frame(running->part_timeout(), [&collector = *running] { collector.end_frame_wait(); });
  if (!read_processed_frame(*running, uid, timeout_ms, error)) return false;
  performance_monitoring::instance().count_frame();
  *frame = frame_.get();
  return succeed(error);
}

bool tq720::read_processed_frame(data_collector& collector, std::uint32_t uid, std::int32_t timeout_ms,
                                 tq720_error_details_t* error) {
  apply_recording_properties(collector, uid);
  const auto began = tq::clock::now();
  std::int32_t remaining = timeout_ms;
  // Every frame that does not end the call deducts the time it took.
  const auto next_frame = [&] {
    const auto left = remaining_time(timeout_ms, began);
    if (left) remaining = *left;
    return left.has_value();
  };
  for (;;) {
    tq720_error_details_t collected{0, nullptr};
    const raw_frame_t raw = collector.get_last_frame(remaining, &collected);
    if (error != nullptr) *error = collected;
    log_debug("called get_last_frame / frame_id: {} ({})", raw.meta.frame_id, raw.valid);
    if (!raw.valid) {
      if (is_latched_code(collected.code)) latch_.set(collected.code, collected.message);
      return false;
    }
    if (raw.payload == nullptr || raw.payload->empty()) return fail(error, -1, "failed to retrieve data");
    const bool auto_exposure_first = properties_.is_on(13);
    std::int32_t status = 1;
    if (static_cast<std::uint32_t>(raw.meta.mode_uid) == uid) {
      update_tap_offset(handler_->current_configuration(), *raw.payload);
      if (auto_exposure_first) {
        log_debug("Execute AE Process before signal process");
        if (!run_auto_exposure(raw.payload->data(), raw.meta, error)) return false;
      }
      const process_result processed = process(raw.payload->data(), raw.meta, error);
      if (!processed.processed) return false;
      status = processed.status;
    } else {
      log_debug("configured uid (0x{:08x}) != recieved uid (0x{:08x})", uid,
                static_cast<std::uint32_t>(raw.meta.mode_uid));
    }
    if (status == 1) {
      if (next_frame()) continue;
      return fail(error, -4, timeout_text);
    }
    if (!auto_exposure_first) {
      log_debug("Execute AE Process after signal process");
      if (!run_auto_exposure(raw.payload->data(), raw.meta, error)) return false;
    }
    processor* chosen = processors_.read_slot().get();
    if (chosen == nullptr) return fail(error, -1, "processor is null");
    if (!fill_frame_outputs(*chosen, *frame_, *extra_)) {
      if (next_frame()) continue;
      return fail(error, -4, timeout_text);
    }
    return fill_records(*chosen, raw, status, error);
  }
}

bool tq720::fill_records(processor& chosen, const raw_frame_t& raw, std::int32_t status, tq720_error_details_t* error) {
  const auto mode_uid = static_cast<std::uint32_t>(raw.meta.mode_uid);
  const configuration_data_t* configuration = nullptr;
  const tq720_configuration_info_t* record = nullptr;
  try {
    configuration = &handler_->configuration_for_uid(mode_uid);
    record = &handler_->configuration_info_for_uid(mode_uid);
  } catch (const std::runtime_error&) {
    return fail(error, -1, "failed to retrieve configuration data");
  }

  // The planes may be binned by the processor; float-only output counts its
  // pixels in the confidence plane.
  const std::uint64_t pixels = frame_->outputs[processor_output_t::depth_int16].count != 0
                                   ? frame_->outputs[processor_output_t::depth_int16].count
                                   : frame_->outputs[processor_output_t::confidence].count;
  if (pixels != 0 && pixels != std::uint64_t{frame_configuration_.width} * frame_configuration_.height) {
    std::int32_t horizontal = 1;
    std::int32_t vertical = 1;
    chosen.get_binning_factors(horizontal, vertical);
    frame_configuration_.width = record->width / binning_divisor(horizontal);
    frame_configuration_.height = record->height / binning_divisor(vertical);
    log_debug("[tq720library] {} x {} sw binning valid, change width and height size [{}, {}] to [{}, {}] ", horizontal,
              vertical, record->width, record->height, frame_configuration_.width, frame_configuration_.height);
  }

  tq720_frame_t& frame = *frame_;
  frame.raw_data = raw.payload->data();
  frame.raw_size = raw.payload->size();
  frame.configuration = &frame_configuration_;
  if (status == 0) {
    frame.laser_temperature = raw.meta.laser_temperature;
    frame.exposure = raw.meta.extra_data.exposure;
    frame.temperature_warning = raw.meta.temperature_warning;
    frame.sensor_temperature = raw.meta.sensor_temperature;
    frame.exttemp_codes = raw.meta.exttemp_codes;
    frame.exttemp_values = raw.meta.exttemp_values;
    frame.timestamp = raw.timestamp;
    frame.frame_id = raw.meta.frame_id;
  }
  extra_->uid = raw.meta.uid;
  extra_->native_width = configuration->native_width;
  extra_->native_height = configuration->native_height;
  extra_->tap_offset = tap_offset_;
  return true;
}

// A fixed offset wins; otherwise a mode with the tap-offset feature adds the
// estimate from its payload's skipped lines to its base, and a payload the
// estimate cannot use keeps the previous offset.
void tq720::update_tap_offset(const configuration_data_t& configuration, std::span<const std::uint8_t> payload) {
  if (fixed_tap_offset_ != unset_value) {
    tap_offset_ = fixed_tap_offset_;
    return;
  }
  if (!has_tap_offset_feature(configuration)) return;
  std::optional<performance_scope> timing;
  if (timing_wanted()) timing.emplace("update_tap_offset");
  const tap_offset_geometry geometry = tap_offset_geometry_of(configuration);
  std::optional<performance_scope> estimate_timing;
  if (timing_wanted()) estimate_timing.emplace(tap_offset_scope_label(geometry.bytes_per_pixel));
  if (const auto estimate = estimate_tap_offset(payload, geometry)) {
    tap_offset_ = tap_offset_base(configuration) + *estimate;
  }
}

process_result tq720::process(const std::uint8_t* payload, const orla_meta_data& meta, tq720_error_details_t* error) {
  const auto mode_uid = static_cast<std::uint32_t>(meta.mode_uid);
  std::optional<performance_scope> timing;
  if (timing_wanted()) timing.emplace("[tq720::process][uid: " + std::to_string(mode_uid) + "]");
  if (!handler_->contains(mode_uid)) {
    fail(error, -1, "unknown uid");
    return {false, -1};
  }
  const configuration_data_t& configuration = handler_->current_configuration();
  processor* chosen = hand_over_processor(configuration.uid);
  if (chosen == nullptr) {
    fail(error, -1, "processor is null");
    return {false, -1};
  }
  const process_result result = chosen->process(configuration, tables_.entry_for_uid(configuration.calibration_uid),
                                                payload, meta, properties_.processing(), 0, error);
  // The switch lives in the mode's record, which tq720_set_auto_exposure
  // changes while streaming; the current configuration is a copy taken
  // when the mode was set.
  const bool auto_exposure_on = handler_->configuration_for_uid(mode_uid).auto_exposure_parameters.enabled;
  if (auto_exposure_on && configuration.detect_blk_parameters.enable_detect) {
    auto_exposure_permitted_ = chosen->detect_blockage(configuration, meta) == 0 ? 1 : 0;
  }
  return result;
}

bool tq720::run_auto_exposure(const std::uint8_t* payload, const orla_meta_data& meta, tq720_error_details_t* error) {
  const auto mode_uid = static_cast<std::uint32_t>(meta.mode_uid);
  if (!handler_->contains(mode_uid)) return fail(error, -1, "unknown uid");
  const configuration_data_t& configuration = handler_->configuration_for_uid(mode_uid);
  // Auto exposure waits for the first frame taken with what it last asked for.
  if (!configuration.auto_exposure_parameters.enabled || meta.extra_data.exposure != last_requested_exposure_) {
    return true;
  }
  processor* chosen = hand_over_processor(mode_uid);
  if (chosen == nullptr) return fail(error, -1, "failed to retrieve processor");
  if (auto_exposure_permitted_ == 0) return true;
  const std::vector<std::int32_t> exposures(configuration.available_exposures.begin(),
                                            configuration.available_exposures.end());
  const exposure_decision decision =
      chosen->run_auto_exposure(configuration, payload, meta, configuration.auto_exposure_parameters, exposures);
  // A device not ready yet (-5) leaves the request for a later frame.
  if (decision.changed && patcher_->set_exposure_time(decision.exposure, false) == 0) {
    last_requested_exposure_ = decision.exposure;
  }
  return true;
}

processor* tq720::hand_over_processor(std::uint32_t uid) {
  const std::uint32_t in_use = processor_uid_.load(std::memory_order_acquire);
  if (in_use != uid) {
    if (in_use != no_uid) {
      processors_.take();
      processors_.read_slot().reset();
    }
    processor_uid_.store(uid, std::memory_order_release);
    processors_.publish();
  }
  processors_.take();
  return processors_.read_slot().get();
}

bool tq720::get_extra_data(const tq720_extra_data_t** extra, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  if (!is_streaming()) {
    *extra = nullptr;
    return fail(error, -1, "device is not streaming");
  }
  if (is_disconnected()) return fail(error, -1, "device is disconnected");
  if (has_latched_failure()) {
    *extra = nullptr;
    return refuse_latched_failure(error);
  }
  *extra = extra_.get();
  return succeed(error);
}

}  // namespace tessera
