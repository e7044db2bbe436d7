/*
 * Builds the catalogue of EEPROM images from the embedded manifest and answers lookups by name.
 * Each image gathers the contents of its slaves, a software id and, where a calibration record has
 * one, a lens. The lens can then be scaled to a mode's width and converted to the form the depth
 * library takes.
 */
#include "sim/images.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace sim {

namespace {

lens_intrinsics read_lens(const nlohmann::json& intrinsics) {
  return {intrinsics.at("fx").get<double>(), intrinsics.at("fy").get<double>(), intrinsics.at("cx").get<double>(),
          intrinsics.at("cy").get<double>(), intrinsics.at("k").get<std::array<double, 5>>()};
}

// The generator's manifest names every image, its slaves, their files and
// the records in them.
const std::vector<eeprom_image>& catalog() {
  // Parsed once, on first use, and initialised safely even when threads race for it. If parsing
  // throws, nothing is kept and the next call tries again.
  static const std::vector<eeprom_image> images = [] {
    const auto manifest = embedded_file("manifest.json");
    if (!manifest) throw std::logic_error("the data generator's manifest is not embedded");
    const auto document = nlohmann::json::parse(*manifest);
    std::vector<eeprom_image> result;
    for (const auto& entry : document.at("eeprom_images")) {
      eeprom_image image;
      image.name = entry.at("image").get<std::string>();
      for (const auto& slave : entry.at("slaves")) {
        const auto file = embedded_file(slave.at("file").get<std::string>());
        if (!file) throw std::logic_error("EEPROM file of image " + image.name + " is not embedded");
        image.roms.push_back({slave.at("slave").get<std::uint8_t>(), {file->begin(), file->end()}});
        for (const auto& record : slave.at("records")) {
          // The ids of several production records are merged bit by bit into one.
          if (record.at("kind") == "production") image.software_id |= record.at("software_id").get<std::uint32_t>();
          // The first calibration record with intrinsics supplies the lens; later ones are
          // ignored.
          if (record.at("kind") == "calibration" && record.contains("intrinsics") && !image.lens) {
            image.lens = read_lens(record.at("intrinsics"));
          }
        }
      }
      result.push_back(std::move(image));
    }
    return result;
  }();
  return images;
}

}  // namespace

// A lens given for width 640 is halved for a mode 320 wide, so fx 480 becomes 240. The factor
// comes from the width alone and also scales the vertical values, while the distortion terms stay
// as they are. A lens with width 0 is returned unscaled.
lens_intrinsics lens_intrinsics::for_width(std::uint32_t mode_width) const {
  if (width == 0 || mode_width == width) return *this;
  const double scale = static_cast<double>(mode_width) / width;
  return {fx * scale, fy * scale, cx * scale, cy * scale, k, mode_width};
}

phasekit_intrinsics_t lens_intrinsics::to_phasekit() const {
  phasekit_intrinsics_t in{};
  in.fx = static_cast<float>(fx);
  in.fy = static_cast<float>(fy);
  in.cx = static_cast<float>(cx);
  in.cy = static_cast<float>(cy);
  in.k1 = static_cast<float>(k[0]);
  in.k2 = static_cast<float>(k[1]);
  in.k3 = static_cast<float>(k[2]);
  in.k4 = static_cast<float>(k[3]);
  in.k5 = static_cast<float>(k[4]);
  return in;
}

// Returns a copy, which the caller may change or move from without touching the catalogue.
std::optional<eeprom_image> find_image(std::string_view name) {
  for (const auto& image : catalog()) {
    if (image.name == name) return image;
  }
  return std::nullopt;
}

std::vector<std::string> image_names() {
  std::vector<std::string> names;
  for (const auto& image : catalog()) names.push_back(image.name);
  return names;
}

}  // namespace sim
