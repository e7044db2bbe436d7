/*
 * Builds EEPROM images from JSON descriptions, one image per file and one byte array per slave.
 * build_slave() makes each record by its kind, lets place() choose its offset, copies it in and
 * then reads it back from the image, not from the record it started with. The records must be
 * listed by rising offset, since the end of one is the lower limit for the next. Beside the bytes,
 * it keeps what a reader should find there, including CRCs that are wrong on purpose.
 */
#include "eeprom_images.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "config/records/crc8.h"
#include "config/records/production_data.h"
#include "json_source.h"
#include "source_error.h"
#include "stored_records.h"

namespace bundlegen {
namespace {

// Rounds up to a multiple of 16: 33 becomes 48, and 48 stays 48.
std::uint32_t align16(std::uint32_t value) { return (value + 15u) & ~15u; }

// A block is the byte 3, the key with its high byte first, three bytes per entry, FF FF and a CRC
// over all of these. Key 0x0102 with the entry {1, 2, 255} gives 03 01 02 01 02 FF FF FF and then
// the CRC. The blocks are also reported through the last parameter, in order.
bytes user_data_record(const json_file& file, const json& object, std::vector<user_data_block_info>& blocks) {
  bytes payload;
  for (const auto& block : require(file, object, "blocks")) {
    if (to_int32(file, require(file, block, "fmttype"), "fmttype") != 3) {
      throw source_error(file.name, "blocks.fmttype", "only fmttype 3 blocks are written");
    }
    const auto key = static_cast<std::uint16_t>(to_int32(file, require(file, block, "key"), "blocks.key"));
    bytes data{3, static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)};
    for (const auto& entry : require(file, block, "entries")) {
      const auto values = to_int32_list(file, entry, "blocks.entries");
      // An entry starting FF FF would look like the end mark, and the rest of the block would be
      // misread.
      if (values.size() != 3 || (values[0] == 0xFF && values[1] == 0xFF)) {
        throw source_error(file.name, "blocks.entries", "an entry is {address, data, mask} and never starts FF FF");
      }
      for (const auto value : values) {
        data.push_back(static_cast<std::uint8_t>(value));
      }
    }
    data.insert(data.end(), {0xFF, 0xFF});
    const bool corrupt = block.contains("corrupt_crc") && require_bool(file, block, "corrupt_crc");
    const auto crc = tessera::compute_crc8(data.data(), data.size());
    // Inverting flips all eight bits, so the stored value is sure to differ from the right CRC.
    data.push_back(corrupt ? static_cast<std::uint8_t>(~crc) : crc);
    payload.insert(payload.end(), data.begin(), data.end());
    blocks.push_back({key, !corrupt});
  }
  payload.push_back(0x00);  // no further block
  return short_framed("Ec", payload);
}

bytes calibration_of(const std::filesystem::path& root, const json_file& file, const json& object) {
  const auto calibration = load_json(root, "calibration/" + require_text(file, object, "calibration") + ".json");
  const auto record = calibration_record(calibration, calibration.document);
  verify_calibration_record(calibration, calibration.document, record);
  return record;
}

// Reads the user data back at its offset and checks every block's CRC as the
// camera will.
void verify_user_data(const json_file& file, std::span<const std::uint8_t> at, const bytes& record,
                      const std::vector<user_data_block_info>& blocks) {
  const auto [ok, user_data] = tessera::read_user_data_record(tessera::memory_block_source(at), nullptr);
  if (!ok || user_data.raw != record) {
    throw source_error(file.name, "(user data)", "does not read back as written");
  }
  // The first block starts at byte 4, behind the header that short_framed() puts before the
  // payload.
  std::size_t position = 4;
  for (const auto& block : blocks) {
    const std::size_t length = user_data.raw.size();
    std::size_t end = position;
    // Steps of three pass the type and key first, then whole entries, so FF FF inside an entry is
    // not taken for the end. In a block at 4 with the bytes 03 01 02 01 02 FF FF FF, end goes 4,
    // 7, 10; the CRC covers 8 bytes and sits at 12, and the next block starts at 13.
    while (end + 2 < length && !(user_data.raw[end] == 0xFF && user_data.raw[end + 1] == 0xFF)) {
      end += 3;
    }
    const bool crc_valid = tessera::compute_crc8(user_data.raw.data() + position, end + 2 - position) ==
                           user_data.raw[end + 2];
    // A block marked corrupt must fail its CRC, so a match is an error there.
    if (crc_valid != block.crc_valid) {
      throw source_error(file.name, "(user data)", "a block's CRC does not read back as intended");
    }
    position = end + 3;
  }
}

// Takes the given offset or else the next 16-byte boundary: after a record ending at 100, that is
// 112. A given offset need not be aligned and may touch the previous end, but not lie before it.
eeprom_record_info place(const json_file& file, const json& object, std::uint32_t previous_end, const bytes& record) {
  eeprom_record_info info;
  info.kind = require_text(file, object, "kind");
  info.offset = object.contains("offset") ? static_cast<std::uint32_t>(to_int32(file, object.at("offset"), "offset"))
                                          : align16(previous_end);
  info.size = static_cast<std::uint32_t>(record.size());
  if (info.offset < previous_end) {
    throw source_error(file.name, "offset", fmt::format("record at {:#x} overlaps the one before", info.offset));
  }
  if (info.offset + info.size > eeprom_record_end) {
    throw source_error(file.name, info.kind, fmt::format("record at {:#x} ends past byte 2047", info.offset));
  }
  return info;
}

eeprom_slave build_slave(const std::filesystem::path& root, const json_file& file, const json& source) {
  eeprom_slave slave;
  slave.address = static_cast<std::uint8_t>(to_int32(file, require(file, source, "address"), "address"));
  // Bytes that no record covers, such as alignment gaps, stay 0xFF.
  slave.image.assign(eeprom_bytes, 0xFF);
  std::uint32_t previous_end = 0;
  for (const auto& object : require(file, source, "records")) {
    const auto kind = require_text(file, object, "kind");
    std::vector<user_data_block_info> blocks;
    bytes record;
    if (kind == "production") {
      record = production_record(file, object);
    } else if (kind == "user_data") {
      record = user_data_record(file, object, blocks);
    } else if (kind == "calibration") {
      record = calibration_of(root, file, object);
    } else {
      throw source_error(file.name, "kind", "\"" + kind + "\" is not a record kind");
    }
    // Comes before the copy, so a record that place() refuses is not written.
    auto info = place(file, object, previous_end, record);
    std::copy(record.begin(), record.end(), slave.image.begin() + info.offset);
    // Runs on to the end of the image, so the readers have to find the record's length from its
    // own bytes.
    const auto at = std::span<const std::uint8_t>(slave.image).subspan(info.offset);
    if (kind == "production") {
      verify_production_record(file, object, bytes(at.begin(), at.begin() + record.size()));
      const auto [ok, data] = tessera::read_production_record(tessera::memory_block_source(at), nullptr);
      info.magic = require_text(file, object, "magic");
      info.software_id = data.software_id;
      info.serial_number = data.serial_number;
      // Byte 4 holds the number of bytes the CRC covers, starting at byte 5: a value of 8 covers
      // bytes 5 to 12. The result is noted here, not enforced.
      info.crc_valid = tessera::compute_crc8(record.data() + 5, record[4]) == data.serial_crc;
    } else if (kind == "user_data") {
      verify_user_data(file, at, record, blocks);
      info.blocks = blocks;
    } else {
      const auto calibration = load_json(root, "calibration/" + require_text(file, object, "calibration") + ".json");
      const bytes written(at.begin(), at.begin() + record.size());
      verify_calibration_record(calibration, calibration.document, written);
      info.intrinsics = tessera::read_calibration_record(tessera::memory_block_source(written), nullptr).second.intrinsics;
    }
    // The unrounded end; place() aligns it only when the next record gives no offset.
    previous_end = info.offset + info.size;
    slave.records.push_back(std::move(info));
  }
  return slave;
}

}  // namespace

std::vector<eeprom_image> build_eeprom_images(const std::filesystem::path& eeprom_root) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(eeprom_root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      names.push_back(entry.path().filename().string());
    }
  }
  // Directory iteration has no fixed order, so sorting keeps the images in the same order on each
  // run.
  std::sort(names.begin(), names.end());
  std::vector<eeprom_image> images;
  for (const auto& name : names) {
    const auto file = load_json(eeprom_root, name);
    // Five is the length of ".json", so board.json names the image board.
    eeprom_image image{name.substr(0, name.size() - 5), {}};
    for (const auto& slave : require(file, file.document, "slaves")) {
      image.slaves.push_back(build_slave(eeprom_root, file, slave));
    }
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace bundlegen
