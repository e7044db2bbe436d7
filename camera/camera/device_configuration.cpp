// Writing the current mode onto the module: its start sequence, or its CSV
// handoff tables and the patcher's settings; and the named actions those
// sequences call.
#include <span>

#include "camera/tq720_camera.h"
#include "config/records/error_record.h"

namespace tessera {
namespace {

constexpr const char* configure_failed = "Failed to configure device";

}  // namespace

bool tq720::configure_device(tq720_error_details_t* error) {
  const configuration_data_t& configuration = handler_->current_configuration();
  const auto start_sequence = handler_->reader().read(configuration.start_sequence);
  if (start_sequence.ok) {
    return control_->run_sequence_from_memory(start_sequence.bytes) ? succeed(error)
                                                                    : fail(error, -1, configure_failed);
  }

  // A mode without a sequence file: its CSV handoff tables, then the
  // patcher's settings and its streaming switch.
  auto [sensor_loaded, sensor_table] =
      handler_->sequence_files_for_device(handoff_sensor_and_illumination, configuration, error);
  if (!sensor_loaded) return false;
  auto [backend_loaded, backend_table] = handler_->sequence_files_for_device(handoff_backend, configuration, error);
  if (!backend_loaded) return false;
  const std::uint32_t uid = handler_->current_uid();
  if (!control_->run_handoff_sequence(sensor_table, handoff_sensor_and_illumination) ||
      !control_->run_handoff_sequence(backend_table, handoff_backend) ||
      !patcher_->make_patch_configuration_action(uid)()) {
    return fail(error, -1, configure_failed);
  }
  return set_streaming(uid, true, error);
}

bool tq720::set_streaming(std::uint32_t uid, bool on, tq720_error_details_t* error) {
  const int code = patcher_error_code(patcher_->set_streaming(uid, on ? 1 : 0));
  return code == 0 ? succeed(error) : fail(error, code, "Failed to set streaming");
}

named_action_maps tq720::make_named_actions(std::uint32_t uid) {
  named_action_maps actions;
  actions.without_parameters = {{"patch_configuration", patcher_->make_patch_configuration_action(uid)},
                                {"update_uid", patcher_->make_update_uid_action(uid, properties_.is_on(103))}};
  actions.with_parameters = {{"set_spi_registers", make_set_spi_registers_action(uid, data_.user_data_bytes())}};
  return actions;
}

named_action_maps tq720::install_named_actions(std::uint32_t uid) {
  named_action_maps actions = make_named_actions(uid);
  control_->set_custom_functions(actions.without_parameters);
  control_->set_custom_functions_with_params(actions.with_parameters);
  return actions;
}

}  // namespace tessera
