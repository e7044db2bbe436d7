#pragma once

#include <array>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace tessera {

// Frame-rate and exposure values of a frame; also what the configuration
// patcher hands back for a uid.
struct meta_data_extension {
  float frame_rate = FLT_MAX;
  std::int32_t frame_rate_control = -1;  // 1 asks the collector for a frame-rate limit
  // A format marker every producer writes as 1, 0, 1; readers ignore it.
  std::array<std::int32_t, 3> fixed_words{1, 0, 1};
  std::int32_t exposure = INT_MAX;  // microseconds; INT_MAX means none
  std::array<std::int32_t, 8> exposure_of_uframe{INT_MAX, INT_MAX, INT_MAX, INT_MAX,
                                                 INT_MAX, INT_MAX, INT_MAX, INT_MAX};

  bool operator==(const meta_data_extension&) const = default;
};

// The meta data of one frame part. A copy always carries frame_rate_control
// -1 and the fixed words 1, 0, 1, whatever the source held.
struct orla_meta_data {
  std::uint32_t frame_id = 0xFFFFFFFF;
  std::uint32_t uframe_id = 0xFFFFFFFF;
  std::uint32_t component_number = 0xFFFFFFFF;
  std::uint32_t uid = 0xFFFFFFFF;
  std::int32_t mode_uid = -1;
  float laser_temperature = FLT_MAX;   // degrees Celsius
  float sensor_temperature = FLT_MAX;  // degrees Celsius
  // Location codes with bit 7 set met in the external temperature bytes and
  // the values read for them, one per byte, newest in the low byte.
  std::uint32_t exttemp_codes = 0;
  std::uint32_t exttemp_values = 0;
  std::uint16_t raw_laser_temperature = 0xFFFF;
  meta_data_extension extra_data;
  std::uint8_t temperature_warning = 0;

  orla_meta_data() = default;
  orla_meta_data(const orla_meta_data& other);
  orla_meta_data& operator=(const orla_meta_data& other);

  bool operator==(const orla_meta_data&) const = default;
};

using meta_decode_result = std::pair<bool, orla_meta_data>;

// The settings the configuration patcher applied for a uid, stamped into
// each part of that uid.
using meta_data_extension_callback = std::function<meta_data_extension(std::uint32_t uid)>;

class meta_decoder_state;

// Decodes the meta data of one whole part (the bytes of one frame chunk);
// `state` is the stream's, carried from part to part.
using meta_data_parser =
    std::function<meta_decode_result(std::span<const std::uint8_t> part, meta_decoder_state& state)>;

// The mode uid a part's meta data name, read without the stream's state, so
// that a part can be told apart from another mode's before it is decoded;
// empty when they cannot be read.
using part_uid_reader = std::function<std::optional<std::uint32_t>(std::span<const std::uint8_t> part)>;

// Fixed meta lines: 40 16-bit words validated by their magic words.
inline constexpr std::size_t meta_line_words = 40;
meta_decode_result parse_meta_line(const std::array<std::uint16_t, meta_line_words>& words);

// Unpacks the 40 words of meta kind 0 to 4 from the start of the part; a part
// too short for its kind, or another kind, gives {false, default record}.
meta_decode_result read_fixed_meta_line(std::uint32_t kind, std::span<const std::uint8_t> part);

}  // namespace tessera
