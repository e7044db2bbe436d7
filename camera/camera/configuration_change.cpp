// The caller's selection of a configuration, and its change while the
// camera streams: the running collector keeps reading where the new frame
// layout allows, the new processor is set up on the configuration task
// while the sensor is reprogrammed, and take-as-stored modes go into and out
// of stand-by.
#include <future>
#include <optional>

#include "acquisition/part_index.h"
#include "camera/tq720_camera.h"
#include "config/records/error_record.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_scope.h"

namespace tessera {

bool tq720::select_configuration(std::uint32_t uid, tq720_error_details_t* error) {
  if (!handler_->select_configuration(uid, properties_.calibrated_only(), error)) return false;
  reset_frame_tracking();
  return true;
}

bool tq720::offer_frame_layout(data_collector& running, const configuration_data_t& configuration) {
  return running.set_frame_layout(configuration.payload_size, configuration.number_of_frame_chunks,
                                  make_part_index_function(configuration),
                                  patcher_->get_frame_rate_limit(configuration.uid));
}

void tq720::hand_meta_data_parser(data_collector& running, const configuration_data_t& configuration) {
  running.set_meta_data_parser(make_meta_decoding(configuration));
}

bool tq720::set_configuration_uid(std::uint32_t uid, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  if (!is_streaming()) return select_configuration(uid, error);
  std::optional<performance_scope> timing;
  if (performance_monitoring::instance().is_active(performance_bits::operations)) {
    timing.emplace("[tq720::set_configuration_uid]");
  }
  return change_configuration_while_streaming(uid, error);
}

bool tq720::change_configuration_while_streaming(std::uint32_t uid, tq720_error_details_t* error) {
  if (is_disconnected()) return fail(error, -1, "changing configuration cannot be called when stream is not active");
  if (has_latched_failure()) return refuse_latched_failure(error);
  if (uid == handler_->current_uid()) return succeed(error);
  if (!handler_->contains(uid)) return fail(error, -1, "unknown uid");
  // Without a collector (a take-as-stored mode streams) no part can come to
  // wait for.
  patcher_->reset_for_mode(uid, collector() != nullptr);
  install_named_actions(uid);

  const configuration_data_t target = handler_->configuration_for_uid(uid);
  const bool old_stored = handler_->current_configuration().take_as_stored != 0;
  const bool new_stored = target.take_as_stored != 0;
  // The processor set-up runs beside the register switch; a take-as-stored
  // mode has none.
  std::future<configuration_task_result> task_result;
  const auto launch_task = [&] {
    package_configuration_task(uid);
    task_result = get_configuration_task_future();
    run_configuration_task();
  };
  if (old_stored && !new_stored) {
    try {
      start_collector(target, false);
    } catch (const std::runtime_error&) {
      log_error("Failed to start stream");
      return fail(error, -1, "Failed to start stream");
    }
    launch_task();
    gate_.set_stand_by(false);
  } else if (new_stored && !old_stored) {
    destroy_collector();
    gate_.set_stand_by(true);
  } else if (!new_stored) {
    // A collector that is gone (a restart failed half-way) or that cannot
    // take the new layout is replaced by a restart, which must destroy it.
    bool layout_taken = false;
    if (const auto running = collector()) layout_taken = offer_frame_layout(*running, target);
    if (!layout_taken) return restart_with_configuration_uid(uid, error);
    launch_task();
  }

  if (!switch_mode_registers(uid, error)) {
    // The task may still write the processor slot; nobody answers before it ends.
    if (task_result.valid()) wait_configuration_task(task_result);
    return false;
  }
  if (new_stored) {
    patcher_->take_stored_mode(uid);
    return true;
  }
  return collect_configuration_task(task_result, error);
}

bool tq720::switch_mode_registers(std::uint32_t uid, tq720_error_details_t* error) {
  if (!stop_streaming(nullptr)) return fail(error, -1, "Failed to unconfigure device");
  if (!control_->power_cycle()) return fail(error, -1, "Failed to reset sensor");
  if (!select_configuration(uid, error)) return false;
  // The layout (with its part index) went to the collector before the
  // switch; its parser, and the new uid for a recording, must follow before
  // the sensor streams the new mode, or no part of it decodes or is named
  // right.
  if (const auto running = collector()) {
    hand_meta_data_parser(*running, handler_->current_configuration());
    apply_recording_properties(*running, uid);
  }
  if (!configure_device(nullptr)) return fail(error, -1, "Failed to configure device");
  return succeed(error);
}

bool tq720::restart_with_configuration_uid(std::uint32_t uid, tq720_error_details_t* error) {
  return stop(true, error) && select_configuration(uid, error) && start(true, error);
}

}  // namespace tessera
