#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/bundle/stream_read_callable.h"
#include "tq720.h"

namespace tessera {

// The "Ec" record behind a module's production record.
struct user_data_record_t {
  std::uint32_t magic = 0xFFFFFFFF;
  std::uint16_t length = 0;
  std::vector<std::uint8_t> raw;  // magic, length and payload

  bool operator==(const user_data_record_t&) const = default;
};

// Who a module is, from its "RB"/"RC" production record.
struct production_data_t {
  std::uint32_t magic = 0xFFFFFFFF;  // 0x4252 "RB" or 0x4352 "RC" once read
  std::string serial_number = "not_set";
  std::uint8_t serial_crc = 0;
  std::uint32_t prv_number = 0;
  std::uint64_t prv_number64 = 0;
  std::uint32_t second_value = 0;
  std::uint32_t software_id = 0;
  user_data_record_t user_data;
  std::vector<std::uint8_t> raw;  // magic, length and payload

  bool operator==(const production_data_t&) const = default;
};

// Reads a production record. The serial CRC is not tested here: that is the
// caller's decision. A payload too short for its fields gives -3.
std::pair<bool, production_data_t> read_production_record(stream_read_callable source,
                                                          tq720_error_details_t* error);

// Reads a user data record; its entries carry their own checksums.
std::pair<bool, user_data_record_t> read_user_data_record(stream_read_callable source,
                                                          tq720_error_details_t* error);

}  // namespace tessera
