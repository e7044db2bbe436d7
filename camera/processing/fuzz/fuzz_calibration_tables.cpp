// A calibration record as the EEPROM or a caller's import holds it, turned
// into the camera's tables: whatever the record holds, the parse answers
// success or -1 with a text, and never writes past a table.
#include <cstdlib>

#include "config/bundle/stream_read_callable.h"
#include "processing/calibration_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [read, calibration] =
      tessera::read_calibration_record(tessera::memory_block_source(std::span(data, size)), nullptr);
  if (!read) return 0;
  tq720_error_details_t error{};
  const auto [ok, tables] = tessera::parse_calibration_error_tables(calibration, &error);
  if (ok != (error.code == 0) || error.message == nullptr) std::abort();
  return 0;
}
