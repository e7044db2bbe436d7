#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/records/calibration_data.h"
#include "msgpack_writer.h"

namespace bundlegen {

inline constexpr std::size_t eeprom_bytes = 4096;
// Every record ends before this byte, so the camera's 2048-byte view and the
// enumerator's 4096-byte view both read it.
inline constexpr std::size_t eeprom_record_end = 2047;

struct user_data_block_info {
  std::uint16_t key = 0;
  bool crc_valid = true;
};

struct eeprom_record_info {
  std::string kind;  // "production", "user_data" or "calibration"
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::string magic;
  std::uint32_t software_id = 0;
  std::string serial_number;
  bool crc_valid = true;
  std::vector<user_data_block_info> blocks;
  tessera::intrinsics_t intrinsics;  // calibration records, as read back
};

struct eeprom_slave {
  std::uint8_t address = 0;
  bytes image;
  std::vector<eeprom_record_info> records;
};

struct eeprom_image {
  std::string name;
  std::vector<eeprom_slave> slaves;
};

// Builds every image of data/eeprom/<image>.json: records placed one behind
// the other at multiples of 16 (or at a stated offset), checked not to
// overlap and to end before byte 2047, and read back at their offsets.
std::vector<eeprom_image> build_eeprom_images(const std::filesystem::path& eeprom_root);

}  // namespace bundlegen
