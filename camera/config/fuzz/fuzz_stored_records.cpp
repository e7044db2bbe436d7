// The first byte picks the reader (configuration list, production, user
// data, calibration, generic "MP"); the rest is the memory source. The only
// exception allowed out is the configuration list's msgpack type error.
#include <cstdlib>

#include "config/records/calibration_data.h"
#include "config/records/configuration_list.h"
#include "config/records/production_data.h"
#include "config/records/stored_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const auto selector = data[0] % 5;
  auto source = tessera::memory_block_source(std::span(data + 1, size - 1));
  tq720_error_details_t error{};
  try {
    switch (selector) {
      case 0:
        tessera::read_configuration_list(source, &error);
        break;
      case 1:
        tessera::read_production_record(source, &error);
        break;
      case 2:
        tessera::read_user_data_record(source, &error);
        break;
      case 3:
        tessera::read_calibration_record(source, &error);
        break;
      default:
        tessera::read_mp_record(source, &error);
        break;
    }
  } catch (const msgpack::type_error&) {
    if (selector != 0) {
      std::abort();
    }
  }
  return 0;
}
