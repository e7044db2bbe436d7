#include "camera/camera_properties.h"

#include <algorithm>

namespace tessera {
namespace {

constexpr std::array<std::uint32_t, camera_properties::ids.size()> defaults{1, 1, 1, 1, 1, 1, 0, 1, 1, 1,
                                                                            0, 0, 0, 1, 0, 0, 0, 0, 1};

std::optional<std::size_t> slot_of(std::uint32_t id) {
  const auto* found = std::find(camera_properties::ids.begin(), camera_properties::ids.end(), id);
  if (found == camera_properties::ids.end()) return std::nullopt;
  return static_cast<std::size_t>(found - camera_properties::ids.begin());
}

}  // namespace

camera_properties::camera_properties() : values_(defaults) {}

void camera_properties::apply_list_flags(const std::array<bool, 5>& flags) {
  constexpr std::array<std::uint32_t, 5> fed{1, 2, 15, 16, 4};
  for (std::size_t i = 0; i < fed.size(); ++i) store(fed[i], flags[i] ? 1 : 0);
}

std::optional<std::uint32_t> camera_properties::value(std::uint32_t id) const {
  const auto slot = slot_of(id);
  if (!slot) return std::nullopt;
  return values_[*slot];
}

bool camera_properties::store(std::uint32_t id, std::uint32_t value) {
  if (id == 3) return store(1, value) && store(2, value);
  const auto slot = slot_of(id);
  if (!slot) return false;
  values_[*slot] = value;
  return true;
}

processing_properties camera_properties::processing() const {
  const auto on = [this](std::uint32_t id) { return is_on(id) ? 1 : 0; };
  return {.processing = on(1),
          .filtering = on(2),
          .int16_depth = on(14),
          .float_depth = on(15),
          .confidence_filtering = on(16),
          .radial_depth = on(5),
          .x_and_y = on(7),
          .fisheye = on(11),
          .confidence_remapping = on(12)};
}

meta_decoder_switches camera_properties::decoder_switches() const {
  return {.completement = static_cast<std::int32_t>(*value(10)),
          .confirm_uid = static_cast<std::int32_t>(*value(104)),
          .last_four_components = 0};
}

}  // namespace tessera
