#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include <msgpack.hpp>

#include "config/bundle/stream_read_callable.h"
#include "tq720.h"

namespace tessera {

using record_magic = std::array<std::uint8_t, 2>;

inline constexpr record_magic magic_mp{0x4D, 0x50};
inline constexpr record_magic magic_rb{0x52, 0x42};
inline constexpr record_magic magic_rc{0x52, 0x43};
inline constexpr record_magic magic_ec{0x45, 0x63};

// Width of the length field behind the magic.
enum class length_field : std::uint8_t { u16 = 2, u32 = 4 };

// Reads magic, length and payload through the source, no search and no
// resynchronisation. Returns the whole record (magic, length field, payload)
// or, with the error record filled, nothing. A failing or throwing source
// gives -2, a foreign magic -1, an "MP"-sized length above the payload limit
// -1 "failed to unpack data" before anything is allocated.
std::optional<std::vector<std::uint8_t>> read_framed_record(stream_read_callable& source,
                                                            std::initializer_list<record_magic> magics,
                                                            length_field width, tq720_error_details_t* error);

// An "MP" record with its decoded payload.
struct mp_record {
  std::vector<std::uint8_t> raw;
  msgpack::object_handle payload;
};

inline constexpr std::size_t mp_header_bytes = 6;

// Reads and decodes an "MP" record; -1 "failed to unpack data" when the
// payload does not decode.
std::optional<mp_record> read_mp_record(stream_read_callable& source, tq720_error_details_t* error);

}  // namespace tessera
