/*
 * Reads one stored calibration record, converts its payload and attaches the raw bytes.
 */
#include <exception>

#include "config/records/calibration_data.h"
#include "config/records/error_record.h"
#include "config/records/stored_record.h"

namespace tessera {

std::pair<bool, calibration_data_t> read_calibration_record(stream_read_callable source,
                                                           tq720_error_details_t* error) {
  auto record = read_mp_record(source, error);
  if (!record) {
    return {false, {}};
  }
  std::optional<calibration_data_t> calibration;
  try {
    // Null is passed because any converter error would be replaced by the -1 below.
    calibration = calibration_converters::to_calibration(record->payload.get(), nullptr);
  } catch (const std::exception&) {
    // Puts a thrown type error on the same path as an empty result.
    calibration.reset();
  }
  if (!calibration) {
    set_error(error, -1, error_text::unpack_failed);
    return {false, {}};
  }
  calibration->raw = std::move(record->raw);
  set_error(error, 0, error_text::success);
  return {true, std::move(*calibration)};
}

}  // namespace tessera
