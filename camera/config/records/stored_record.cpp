/*
 * Reads length-prefixed records from a byte source in strict sequence: magic, length, payload.
 * Each step consumes bytes from the same source, which is passed by reference, so a failed read
 * leaves it wherever it stopped. read_mp_record adds the msgpack decoding on top. Failures fill
 * the error record, while success leaves it untouched for the caller to set.
 */
#include "config/records/stored_record.h"

#include <algorithm>
#include <exception>

#include "config/limits.h"
#include "config/records/error_record.h"
#include "config/records/msgpack_payload.h"

namespace tessera {
namespace {

// A source may throw (an EEPROM view refusing a length); that is a failed
// read like any other.
bool read_exact(stream_read_callable& source, std::uint8_t* buffer, std::uint64_t length) {
  try {
    return source(buffer, length);
  } catch (const std::exception&) {
    return false;
  }
}

std::uint32_t little_endian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  // Walks from the last byte to the first, so 34 12 gives 0x1234; the test before the decrement
  // keeps the unsigned index valid and handles an empty span.
  for (std::size_t index = bytes.size(); index-- > 0;) {
    value = (value << 8) | bytes[index];
  }
  return value;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_framed_record(stream_read_callable& source,
                                                            std::initializer_list<record_magic> magics,
                                                            length_field width, tq720_error_details_t* error) {
  // The enum value is the byte count of the length field, so u16 makes a header of 4 bytes.
  const auto header_bytes = 2 + static_cast<std::size_t>(width);
  std::vector<std::uint8_t> raw(header_bytes);
  if (!read_exact(source, raw.data(), 2)) {
    set_error(error, -2, error_text::read_failed);
    return std::nullopt;
  }
  // The magic is judged before the length is read, so a wrong start consumes just two bytes.
  const record_magic found{raw[0], raw[1]};
  if (std::find(magics.begin(), magics.end(), found) == magics.end()) {
    set_error(error, -1, error_text::no_magic);
    return std::nullopt;
  }
  if (!read_exact(source, raw.data() + 2, static_cast<std::uint64_t>(width))) {
    set_error(error, -2, error_text::read_failed);
    return std::nullopt;
  }
  const std::uint32_t length = little_endian(std::span(raw).subspan(2));
  // Tested before the resize, so that a corrupt length cannot demand a huge allocation.
  if (length > max_record_payload_bytes) {
    set_error(error, -1, error_text::unpack_failed);
    return std::nullopt;
  }
  raw.resize(header_bytes + length);
  // Calls raw.data() afresh, since the resize may have moved the buffer.
  if (!read_exact(source, raw.data() + header_bytes, length)) {
    set_error(error, -2, error_text::read_failed);
    return std::nullopt;
  }
  return raw;
}

std::optional<mp_record> read_mp_record(stream_read_callable& source, tq720_error_details_t* error) {
  auto raw = read_framed_record(source, {magic_mp}, length_field::u32, error);
  if (!raw) {
    return std::nullopt;
  }
  // Only the bytes behind the header are decoded; the record keeps the header in its raw bytes.
  auto payload = unpack_payload(std::span(*raw).subspan(mp_header_bytes));
  if (!payload) {
    set_error(error, -1, error_text::unpack_failed);
    return std::nullopt;
  }
  return mp_record{std::move(*raw), std::move(*payload)};
}

}  // namespace tessera
