#pragma once

// The EEPROM image sets a module can carry: those the data generator makes
// (embedded in this library), or any set a test builds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phasekit.h"

namespace sim {

struct rom_image {
  std::uint8_t slave = 0x50;
  std::vector<std::uint8_t> bytes;  // up to 4096; the rest of the chip is blank
};

// The lens of a calibration record: focal lengths and centre in pixels and
// the five distortion coefficients.
struct lens_intrinsics {
  double fx = 0, fy = 0, cx = 0, cy = 0;
  std::array<double, 5> k{};
  // The image width the values describe (the full sensor's for a module's
  // calibration); 0: the width of whichever mode renders through them.
  std::uint32_t width = 0;

  // The lens as a mode `mode_width` pixels across sees it: a narrower mode
  // bins the full sensor, so its pixel lengths scale by its share of the
  // width, as the camera scales the calibration for it.
  lens_intrinsics for_width(std::uint32_t mode_width) const;

  // The same lens in phasekit's single-precision record.
  phasekit_intrinsics_t to_phasekit() const;
};

struct eeprom_image {
  std::string name;
  std::vector<rom_image> roms;
  // The OR of the production software ids the generator wrote; it places the
  // sensor. 0 when the image has no production record.
  std::uint32_t software_id = 0;
  // The lens of the image's calibration record, when it has one.
  std::optional<lens_intrinsics> lens;
};

// A generated image by name, or nothing.
std::optional<eeprom_image> find_image(std::string_view name);
std::vector<std::string> image_names();

// One embedded file of the data generator's output by its name relative to
// the generator's output folder ("eeprom/tq280_good.50.bin"), or nothing.
std::optional<std::string_view> embedded_file(std::string_view name);

}  // namespace sim
