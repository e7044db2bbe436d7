// The first byte picks the table reader (handoff sequence, meta table,
// register map); the rest is the table text. The readers never throw, and a
// failed table comes back empty or default.
#include <cstdlib>
#include <sstream>
#include <string>

#include "config/mode_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::istringstream table(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  tq720_error_details_t error{};
  switch (data[0] % 3) {
    case 0: {
      const auto [ok, entries] = tessera::read_handoff_sequence(table, &error);
      if (!ok && !entries.empty()) {
        std::abort();
      }
      break;
    }
    case 1: {
      const auto [ok, meta] = tessera::read_meta_table(table, &error);
      if (!ok && !(meta == tessera::mode_meta_data_t{})) {
        std::abort();
      }
      break;
    }
    default: {
      const auto [ok, map] = tessera::read_register_map(table, &error);
      if (!ok && !map.empty()) {
        std::abort();
      }
      break;
    }
  }
  return 0;
}
