#pragma once

#include <cstdint>
#include <span>
#include <string>

// What a module's software id tells about it: its sensor, the folders of its
// illumination in the bundle, and the uids that stand for a mode number.
namespace tessera {

inline constexpr std::uint32_t sensor_type_280 = 280;
inline constexpr std::uint32_t sensor_type_720 = 720;
inline constexpr std::uint32_t sensor_type_590 = 590;

// 720, 590 or 280 by the upper 16 bits; an unknown id logs a warning and
// gives 280.
std::uint32_t sensor_type(std::uint32_t software_id);

// Embedded-data rows the sensor appends to every component image.
std::uint32_t embedded_row_count(std::uint32_t sensor_type);

struct illumination_folders {
  std::string driver;
  std::string light_source;
};

// The illumination-driver and light-source folders of the id, with
// "720ES2/" before the driver of the 0x0040 and 0x0043 sensors.
illumination_folders illumination_folders_of(std::uint32_t software_id);

// Replaces the first "%ILLUMDRIVER%", then the first "%ILLUM%".
void expand_illumination_placeholders(std::string& path, std::uint32_t software_id);

// Euclid's remainder loop; gcd(a, 0) = a.
std::uint32_t gcd(std::uint32_t first, std::uint32_t second) noexcept;

// The uids that may stand for a mode number at a frame rate, in order of
// the table of the sensor type.
enum class mode_lookup { found, unknown_mode, unknown_fps };
struct mode_candidates {
  mode_lookup result = mode_lookup::unknown_mode;
  std::span<const std::uint32_t> uids;
};
mode_candidates uid_candidates(std::uint32_t sensor_type, std::int32_t mode, std::int32_t frames_per_second);

}  // namespace tessera
