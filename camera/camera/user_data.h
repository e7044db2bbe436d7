#pragma once

// The register entries a module's user data carries for the custom
// functions. The raw user data (the whole "Ec" record) holds, from byte 4 on,
// blocks one behind the other, ended by a block type of 0. A block is a
// series of records as long as its type byte says; its last record starts
// 0xFF 0xFF. A type-3 block is {3, key high, key low}, then {address, data,
// mask} entries, then {0xFF, 0xFF, CRC-8 of every byte before it}.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tq720.h"

namespace tessera {

// One block: a view into the raw user data it was split from, valid while
// those bytes are. Always at least three bytes long.
struct user_data_block {
  std::span<const std::uint8_t> bytes;

  // Also the length of each of the block's records.
  std::uint8_t fmttype() const { return bytes[0]; }
  std::uint16_t key() const { return static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]); }
};

struct user_data_entry {
  std::uint32_t address = 0;
  std::uint32_t data = 0;
  std::uint32_t data_mask = 0;
  std::uint8_t address_length = 1;
  std::uint8_t data_length = 1;

  bool operator==(const user_data_entry&) const = default;
};

// The blocks in order. Fails with no blocks: -3 "not supported fmttype" at a
// block of type 1 or 2; -1 "user data error, end of user data not found"
// when the bytes end before a type-0 byte, before a block's last record or
// inside it.
std::pair<bool, std::vector<user_data_block>> split_user_data(std::span<const std::uint8_t> raw,
                                                              tq720_error_details_t* error);

// The entries of every type-3 block with the key (high << 8 | low), in block
// order; other blocks are not checked. Fails with no entries: the split's
// failures, and -4 "user data crc error occurred" when a matching block's
// last byte is not the CRC-8 of the bytes before it.
std::pair<bool, std::vector<user_data_entry>> extract_user_data(std::span<const std::uint8_t> raw,
                                                                std::uint8_t key_high, std::uint8_t key_low,
                                                                tq720_error_details_t* error);

}  // namespace tessera
