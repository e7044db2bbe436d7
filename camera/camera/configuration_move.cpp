// The configuration move: a streaming camera switches to a mode of the same
// picture size by writing only the actions of the target's start sequence
// that the current one does not already hold, with the stream kept running.
#include <future>
#include <memory>
#include <optional>

#include "camera/move_control.h"
#include "camera/tq720_camera.h"
#include "config/bundle/stream_read_callable.h"
#include "config/records/error_record.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_scope.h"

namespace tessera {
namespace {

constexpr std::int32_t move_feature = 4;

}  // namespace

bool tq720::move_configuration_uid(std::uint32_t uid, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  if (!is_streaming()) return fail(error, -1, "device is not streaming");
  if (is_disconnected()) return fail(error, -1, "changing configuration cannot be called when stream is not active");
  if (has_latched_failure()) return refuse_latched_failure(error);
  const std::uint32_t current_uid = handler_->current_uid();
  if (uid == current_uid) return succeed(error);
  if (!handler_->contains(uid)) return fail(error, -1, "unknown uid");
  if (!is_move_available(uid)) return fail(error, -1, "move_configuration not available for this mode");
  log_debug("[Move] move_configuration_uid {:X} to {:X}", current_uid, uid);
  std::optional<performance_scope> timing;
  if (performance_monitoring::instance().is_active(performance_bits::operations)) {
    timing.emplace("[tq720::move_configuration_uid]");
  }
  return move_to_configuration(uid, error);
}

bool tq720::is_move_available(std::uint32_t uid) {
  return has_feature(handler_->current_configuration(), move_feature) &&
         has_feature(handler_->configuration_for_uid(uid), move_feature);
}

bool tq720::move_to_configuration(std::uint32_t uid, tq720_error_details_t* error) {
  const configuration_data_t target = handler_->configuration_for_uid(uid);
  // A take-as-stored mode on either side has no collector or no parts to
  // compare: it never shares the picture size.
  const auto running = collector();
  if (!running || target.take_as_stored != 0 || !offer_frame_layout(*running, target)) {
    return fail(error, -1, "can not move to this mode. Because picture size is different");
  }

  const auto current_sequence = handler_->reader().read(handler_->current_configuration().start_sequence);
  const auto target_sequence = handler_->reader().read(target.start_sequence);
  if (!current_sequence.ok || !target_sequence.ok) return fail(error, -1, "Failed to load file");

  const named_action_maps actions = install_named_actions(uid);
  const auto move = std::make_unique<move_control>(control_->get_action_interpreter());
  move->set_custom_functions(actions.without_parameters);
  move->set_custom_functions_with_params(actions.with_parameters);
  if (!move->load_and_compare(memory_block_source(current_sequence.bytes),
                              memory_block_source(target_sequence.bytes))) {
    return fail(error, -1, "Failed to configure device");
  }
  if (!move->is_small_difference()) {
    return fail(error, -1, "can not move to this mode. Because difference is more than 30");
  }
  if (!move->has_unique_register_changes()) {
    return fail(error, -1, "can not move to this mode. Because difference more than twice in the same sensor register");
  }

  patcher_->reset_for_mode(uid, true);
  package_configuration_task(uid);
  std::future<configuration_task_result> task_result = get_configuration_task_future();
  run_configuration_task();
  // Until the task ended nobody answers: it writes the processor slot.
  const auto after_task = [&task_result](bool result) {
    wait_configuration_task(task_result);
    return result;
  };

  if (!set_streaming(uid, false, error)) return after_task(false);
  if (!move->run_target_sequence(memory_block_source(target_sequence.bytes))) {
    return after_task(fail(error, -1, "Failed to move configure device"));
  }
  if (!select_configuration(uid, error)) return after_task(false);
  hand_meta_data_parser(*running, handler_->current_configuration());
  // Before the sensor streams the target: its first part is recorded under
  // the target's uid.
  apply_recording_properties(*running, uid);
  if (!set_streaming(uid, true, error)) return after_task(false);

  if (!collect_configuration_task(task_result, error)) return false;
  gate_.set_stand_by(false);
  return succeed(error);
}

}  // namespace tessera
