#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <msgpack.hpp>

// Builds stored records for the tests: a msgpack payload packed by a small
// function, framed with a magic and a length field.
namespace tessera::testing {

using bytes = std::vector<std::uint8_t>;

template <typename Pack>
bytes packed(Pack pack) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  pack(packer);
  return bytes(buffer.data(), buffer.data() + buffer.size());
}

inline bytes with_u32_length(const std::string& magic, const bytes& payload, std::uint32_t length) {
  bytes record(magic.begin(), magic.end());
  for (int shift = 0; shift < 32; shift += 8) {
    record.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

inline bytes mp_record(const bytes& payload) {
  return with_u32_length("MP", payload, static_cast<std::uint32_t>(payload.size()));
}

inline bytes short_record(const std::string& magic, const bytes& payload) {
  bytes record(magic.begin(), magic.end());
  record.push_back(static_cast<std::uint8_t>(payload.size()));
  record.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

// The fallback production record: "RB", L 32, N 18, the placeholder serial,
// its CRC 0x97, PRV 0, second value 0, software id 0x00500501.
inline bytes placeholder_production_record() {
  const std::string text = std::string("RB\x20\x00\x12", 5) + "Placeholder_______" + "\x97" +
                           std::string(8, '\0') + std::string("\x01\x05\x50\x00", 4);
  return bytes(text.begin(), text.end());
}

}  // namespace tessera::testing
