#pragma once

#include <cstdint>

namespace tessera {

// Upper bounds on sizes that come from bundle or EEPROM data, checked before
// anything is allocated for them. Every real member and record is far below.
inline constexpr std::uint64_t max_bundle_member_bytes = 16u * 1024u * 1024u;
inline constexpr std::uint64_t max_record_payload_bytes = 16u * 1024u * 1024u;

}  // namespace tessera
