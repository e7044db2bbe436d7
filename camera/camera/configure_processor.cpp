// The configuration task: the processor of a mode, built and configured on
// the task thread from data taken when the task is packaged.
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "camera/compute_iq.h"
#include "camera/tap_offset.h"
#include "camera/tq720_camera.h"
#include "config/records/error_record.h"
#include "processing/dual_frequency_processor.h"
#include "processing/pass_through_processor.h"
#include "processing/single_frequency_processor.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_registry.h"
#include "tessera/performance_scope.h"

namespace tessera {
namespace {

// One document for every module family.
constexpr const char* filter_presets_member = "tq280_filter_presets.json";
constexpr std::int32_t default_tap_offset = 2300;

// The processor of a mode, or null for a mode no processor here can handle.
std::unique_ptr<processor> make_processor(const configuration_task_input& input) {
  if (!input.depth_processing || !input.configuration.depth_conversion_enable) {
    log_info("Pass_through_processor is assigned");
    return std::make_unique<pass_through_processor>(make_compute_iq_callback(input.configuration));
  }
  if (input.configuration.modulation_frequencies.size() == 1) {
    log_info("Single_frequency_processor is assigned");
    return std::make_unique<single_frequency_processor>(make_compute_iq_callback(input.configuration));
  }
  if (input.configuration.modulation_frequencies.size() == 2) {
    log_info("Dual_frequency_processor is assigned");
    return std::make_unique<dual_frequency_processor>(make_compute_iq_callback(input.configuration));
  }
  return nullptr;
}

// The lens record the processors take: the mode's size, then its nine lens
// values. The caller's lens centres are relative to the region; the
// processors compute rays over the native image, so they get native ones.
phasekit_intrinsics_t processor_intrinsics(const configuration_task_input& input) {
  const tq720_intrinsics_t& lens = input.intrinsics;
  const roi_t& region = input.configuration.region_of_interest;
  return {{input.record.width, input.record.height},
          lens.fx,
          lens.fy,
          lens.cx + static_cast<float>(region.x),
          lens.cy + static_cast<float>(region.y),
          lens.k1,
          lens.k2,
          lens.k3,
          lens.k4,
          lens.k5};
}

std::int32_t tap_offset_of(const configuration_task_input& input) {
  return input.tap_offset_feature ? tap_offset_base(input.configuration) : default_tap_offset;
}

}  // namespace

void tq720::package_configuration_task(std::uint32_t uid) {
  std::packaged_task<configuration_task_result()> body;
  try {
    // The task reads nothing of the handler: a streaming change selects the
    // next mode while it runs.
    configuration_task_input input;
    input.configuration = handler_->configuration_for_uid(uid);
    input.intrinsics = handler_->intrinsics_for_uid(uid);
    input.record = handler_->configuration_info_for_uid(uid);
    input.calibration = tables_.entry_for_uid(input.configuration.calibration_uid);
    input.properties = properties_.processing();
    input.depth_processing = properties_.value(8) != 0u;
    input.exposure_us = exposure_time_us(input.configuration);
    input.tap_offset_feature = has_tap_offset_feature(input.configuration);
    auto presets = handler_->reader().read(filter_presets_member);
    if (presets.ok) input.filter_presets = std::move(presets.bytes);
    body = std::packaged_task<configuration_task_result()>(
        [this, input = std::move(input)] { return configure_processor(input); });
  } catch (const std::runtime_error&) {
    // An unknown uid reaches whoever collects the task's result.
    body = std::packaged_task<configuration_task_result()>(
        [failure = std::current_exception()]() -> configuration_task_result { std::rethrow_exception(failure); });
  }
  task_.package(std::move(body));
}

configuration_task_result tq720::configure_processor(const configuration_task_input& input) {
  performance_registry::instance().register_thread();
  std::optional<performance_scope> timing;
  if (performance_monitoring::instance().is_active(performance_bits::operations)) {
    timing.emplace("[tq720::configure_processor][uid: " + std::to_string(input.configuration.uid) + "]");
  }
  std::cout << configuration_text(input.configuration);
  std::cout.flush();

  tq720_error_details_t error{0, error_text::success};
  std::unique_ptr<processor>& slot = processors_.write_slot();
  std::unique_ptr<processor> chosen = make_processor(input);
  if (!chosen) {
    fail(&error, -1, "unhandled configuration");
    return {false, error};
  }
  slot = std::move(chosen);
  if (!input.filter_presets) {
    fail(&error, -1, "failed to load preset");
    return {false, error};
  }
  const bool configured = slot->configure(input.configuration, input.calibration, processor_intrinsics(input),
                                          input.properties, *input.filter_presets, &error);

  last_requested_exposure_ = input.exposure_us;
  auto_exposure_state_ = 0;
  // A fresh processor may run auto exposure until its blockage check says otherwise.
  auto_exposure_permitted_ = 1;
  tap_offset_ = tap_offset_of(input);
  log_debug("Set the configured value to current_configuration_info");
  frame_configuration_ = input.record;
  return {configured, error};
}

}  // namespace tessera
