/*
 * Encodes floats for msgpack and puts the two kinds of record header in front of finished
 * payloads. The float goes out with its highest byte first, while the record lengths have their
 * lowest byte first.
 */
#include "msgpack_writer.h"

#include <bit>
#include <stdexcept>

namespace bundlegen {

void msgpack_writer::float32(float value) {
  // 1.0f has the bits 0x3F800000 and becomes CA 3F 80 00 00.
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const char encoded[5] = {static_cast<char>(0xCA), static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                           static_cast<char>(bits >> 8), static_cast<char>(bits)};
  buffer_.write(encoded, sizeof encoded);
}

bytes mp_framed(const bytes& payload) {
  bytes record{'M', 'P'};
  const auto length = static_cast<std::uint32_t>(payload.size());
  // A payload of 300 bytes gets the length bytes 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) {
    record.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

bytes short_framed(const std::string& magic, const bytes& payload) {
  // A longer payload would lose the upper bits of its length in the two-byte field.
  if (magic.size() != 2 || payload.size() > 0xFFFF) {
    throw std::invalid_argument("a short record takes a two-byte magic and at most 65535 payload bytes");
  }
  bytes record(magic.begin(), magic.end());
  record.push_back(static_cast<std::uint8_t>(payload.size()));
  record.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

}  // namespace bundlegen
