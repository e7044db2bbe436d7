/*
 * Turns framed records from a byte source into typed structs. Both readers let read_framed_record
 * check the magic and fetch the payload, then pick fields out of the raw bytes and finally move
 * those bytes into the result. A failure returns false with a default struct, and the error
 * record, if given, says why. The production reader leaves user_data at its defaults, since that
 * record is read by its own function.
 */
#include "config/records/production_data.h"

#include <algorithm>

#include "config/records/error_record.h"
#include "config/records/stored_record.h"

namespace tessera {
namespace {

// Two magic bytes and a 16-bit length.
constexpr std::size_t short_header_bytes = 4;
// Serial length byte, CRC, PRV number, second value and software id.
constexpr std::size_t fixed_production_bytes = 14;

// Does no bounds check, so the caller must have proved that offset + 3 is inside. The casts come
// before the shifts because a byte promoted to int could overflow when shifted by 24.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::uint16_t u16_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace

std::pair<bool, production_data_t> read_production_record(stream_read_callable source,
                                                          tq720_error_details_t* error) {
  auto raw = read_framed_record(source, {magic_rb, magic_rc}, length_field::u16, error);
  if (!raw) {
    return {false, {}};
  }
  const std::size_t payload_bytes = raw->size() - short_header_bytes;
  // The length byte is read only if the payload has one. A serial of 10 bytes needs a payload of
  // at least 14 + 10 = 24.
  const std::size_t serial_bytes = payload_bytes >= 1 ? (*raw)[short_header_bytes] : 0;
  // The fields may not be read past the payload's end.
  if (payload_bytes < 1 || payload_bytes < fixed_production_bytes + serial_bytes) {
    set_error(error, -3, error_text::parse_failed);
    return {false, {}};
  }
  const auto serial_begin = raw->begin() + short_header_bytes + 1;
  // The serial ends at its first zero byte, or fills the whole field if there is none.
  const auto serial_end = std::find(serial_begin, serial_begin + static_cast<std::ptrdiff_t>(serial_bytes), 0);
  // Counts the full stored field, not the shortened serial. With 10 serial bytes the CRC is at 4 +
  // 1 + 10 = 15 and the software id at 24 to 27.
  const std::size_t after_serial = short_header_bytes + 1 + serial_bytes;

  production_data_t data;
  data.magic = u16_at(*raw, 0);
  data.serial_number.assign(serial_begin, serial_end);
  data.serial_crc = (*raw)[after_serial];
  data.prv_number = u32_at(*raw, after_serial + 1);
  data.prv_number64 = data.prv_number;
  data.second_value = u32_at(*raw, after_serial + 5);
  data.software_id = u32_at(*raw, after_serial + 9);
  // Must stay last: the serial iterators and the field reads above all refer to raw.
  data.raw = std::move(*raw);
  set_error(error, 0, error_text::success);
  return {true, std::move(data)};
}

std::pair<bool, user_data_record_t> read_user_data_record(stream_read_callable source,
                                                          tq720_error_details_t* error) {
  auto raw = read_framed_record(source, {magic_ec}, length_field::u16, error);
  if (!raw) {
    return {false, {}};
  }
  user_data_record_t record;
  record.magic = u16_at(*raw, 0);
  // Equals the payload size, because read_framed_record sized raw from this same field.
  record.length = u16_at(*raw, 2);
  record.raw = std::move(*raw);
  set_error(error, 0, error_text::success);
  return {true, std::move(record)};
}

}  // namespace tessera
