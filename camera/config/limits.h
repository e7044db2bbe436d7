#pragma once

#include <cstdint>

namespace tessera {

// Upper bounds on sizes that come from bundle or EEPROM data, checked before
// anything is allocated for them. Every real member and record is far below.
inline constexpr std::uint64_t max_bundle_member_bytes = 16u * 1024u * 1024u;
inline constexpr std::uint64_t max_record_payload_bytes = 16u * 1024u * 1024u;

// Mode geometry no sensor has is refused before anything is derived from it.
// The frame decoders know microframe ids 0 to 7; the sensors take four
// components per microframe, and four times that leaves room for new modes.
inline constexpr std::uint32_t max_microframes = 8;
inline constexpr std::uint32_t max_components_per_microframe = 16;

}  // namespace tessera
