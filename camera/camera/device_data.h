#pragma once

// The camera's copies of its module's identity and EEPROM records. Getters
// hand out C-heap copies the caller frees with tq720_release_pointer. One
// short-held mutex guards the copies, so getters and imports may run on any
// thread without the camera's operation gate.

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "config/records/calibration_data.h"
#include "config/records/production_data.h"
#include "tq720.h"

namespace tessera {

class device_data {
 public:
  // An empty serial number is stored as "not_set".
  device_data(production_data_t production, calibration_data_t calibration);
  device_data(const device_data&) = delete;
  device_data& operator=(const device_data&) = delete;

  bool serial_number(char** serial, tq720_error_details_t* error) const;
  std::uint32_t prv_number() const;
  std::uint64_t prv_number64() const;
  std::uint32_t software_id() const;
  bool raw_production_data(void** bytes, std::uint64_t* size, tq720_error_details_t* error) const;
  bool raw_calibration_data(void** bytes, std::uint64_t* size, tq720_error_details_t* error) const;
  bool raw_user_data(void** bytes, std::uint64_t* size, tq720_error_details_t* error) const;

  // The whole "Ec" record, copied (empty when the module has none).
  std::vector<std::uint8_t> user_data_bytes() const;
  calibration_data_t calibration() const;
  production_data_t production() const;

  // Replaces the parsed and raw calibration after a successful import.
  void replace_calibration(calibration_data_t calibration);
  // Reads a user-data record from `bytes`; on failure the error text ("failed
  // to import user data, " and the reader's reason) stays valid until the
  // next import, and the copies are unchanged.
  bool import_user_data(std::span<const std::uint8_t> bytes, tq720_error_details_t* error);

 private:
  mutable std::mutex mutex_;
  production_data_t production_;
  calibration_data_t calibration_;
  std::string import_error_text_;
};

}  // namespace tessera
