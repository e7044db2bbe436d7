// Which configuration the camera works in: the default restored, the list
// of configurations and the current one.
#include <cstdlib>

#include "camera/tq720_camera.h"
#include "config/records/error_record.h"
#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr const char* no_current_configuration_text = "current_configuration was not valid";

}  // namespace

bool tq720::ensure_current_configuration(tq720_error_details_t* error) {
  if (handler_->has_current_configuration()) return true;
  // Listing only calibrated modes, the camera stays without one rather than
  // fall back to an uncalibrated default.
  if (properties_.value(4) != 0u) return true;
  const std::uint32_t uid = default_uid(false);
  log_warning("current configuration was not set, reset configuration uid [{:04X}]", uid);
  if (!handler_->select_configuration(uid, false, error)) {
    log_error("failed to reset configuration uid");
    set_error(error, -1, no_current_configuration_text);
    return false;
  }
  return true;
}

bool tq720::get_configuration_list(tq720_configuration_info_t*** list, std::uint64_t* count,
                                   tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  if (list == nullptr) {
    set_error(error, -1, "invalid argument");
    return false;
  }
  const auto infos = handler_->configuration_infos(properties_.calibrated_only());
  // One element at least, so that an empty list is still an array the
  // caller can release.
  auto** array = static_cast<tq720_configuration_info_t**>(
      std::calloc(infos.empty() ? 1 : infos.size(), sizeof(tq720_configuration_info_t*)));
  if (array == nullptr) {
    set_error(error, -1, "failed to allocate memory");
    return false;
  }
  for (std::size_t i = 0; i < infos.size(); ++i) array[i] = const_cast<tq720_configuration_info_t*>(infos[i]);
  *list = array;
  if (count != nullptr) *count = infos.size();
  set_error(error, 0, error_text::success);
  return true;
}

bool tq720::get_current_configuration(const tq720_configuration_info_t** configuration, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  *configuration = nullptr;
  if (!ensure_current_configuration(error)) return false;
  const auto* current = handler_->current_configuration_info();
  if (current == nullptr) {
    set_error(error, -1, no_current_configuration_text);
    return false;
  }
  *configuration = current;
  set_error(error, 0, error_text::success);
  return true;
}

bool tq720::get_uid_for_mode(std::uint32_t mode, std::uint32_t frames_per_second, std::uint32_t* uid,
                             tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  return handler_->uid_for_mode(static_cast<std::int32_t>(mode), static_cast<std::int32_t>(frames_per_second),
                                properties_.calibrated_only(), *uid, error);
}

}  // namespace tessera
