// The camera operations that change its device data: the two record
// imports and the device reset.
#include "camera/tq720_camera.h"
#include "config/bundle/stream_read_callable.h"
#include "config/records/error_record.h"
#include "tessera/log_manager.h"

namespace tessera {

bool tq720::set_raw_calibration_data(std::span<const std::uint8_t> bytes, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  if (is_streaming()) return fail(error, -1, "cannot set raw calibration data when device is streaming");

  // Everything is built on the side first: a record, tables or list that
  // cannot be made leaves the camera as it was.
  tq720_error_details_t reason{0, error_text::success};
  const auto import_failed = [&] {
    log_error("failed to import calibration: {}", reason.message != nullptr ? reason.message : "");
    return fail(error, -1, "failed to import calibration");
  };
  auto [read, calibration] = read_calibration_record(memory_block_source(bytes), &reason);
  if (!read) return import_failed();
  auto [parsed, tables] = parse_calibration_error_tables(calibration, &reason);
  if (!parsed) return import_failed();
  // A lens the processors cannot use would still stream, through a made-up
  // pinhole, as if calibrated.
  if (const char* fault = lens_intrinsics_fault(calibration.intrinsics); fault != nullptr) {
    log_error("{}", fault);
    return fail(error, -1, fault);
  }
  const std::uint32_t remembered = handler_->current_uid();
  const device_calibration imported = to_device_calibration(tables);
  // The reload rewrites every mode in place, so a current mode the new
  // calibration would leave unselectable is refused before it.
  if (remembered != no_uid && properties_.calibrated_only()) {
    auto current = handler_->configuration_for_uid(remembered);
    mark_calibration(current, imported);
    if (!current.is_calibrated) {
      return fail(error, -1, error_text::not_calibrated);
    }
  }
  if (!handler_->load_configurations(meta_reader(), imported, data_.software_id(), &reason)) {
    log_error("Failed to load configuration list");
    return fail(error, -1, "failed to load configuration list");
  }
  data_.replace_calibration(std::move(calibration));
  tables_ = std::move(tables);

  // The records were rewritten in place; selecting the current uid again
  // refreshes the handler's copy of its configuration. A camera that had no
  // current configuration has none to reselect; the import itself succeeded.
  if (remembered == no_uid) {
    set_error(error, 0, error_text::success);
    return true;
  }
  return handler_->select_configuration(remembered, properties_.calibrated_only(), error);
}

bool tq720::set_raw_user_data(std::span<const std::uint8_t> bytes, tq720_error_details_t* error) {
  return data_.import_user_data(bytes, error);
}

bool tq720::reset_device(tq720_error_details_t* error) {
  if (!control_->reopen()) return fail(error, -1, "Failed to reset device");
  set_error(error, 0, error_text::success);
  return true;
}

}  // namespace tessera
