#pragma once

// The image rows of a mode's frames: the scene sampled and encoded in the
// sensor's raw format once per scene, mode and exposure, then copied into
// every frame.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/images.h"
#include "sim/mode_table.h"
#include "sim/scene/geometry_pass.h"

namespace sim {

// Encoded microframes of one mode: every component slot's image rows at the
// component stride, as the scene's encoders write them.
struct encoded_microframes {
  std::vector<std::vector<std::uint8_t>> microframes;
  std::size_t component_stride_bytes = 0;
  std::size_t row_bytes = 0;

  // A row filler for the raw-frame builder.
  void fill(std::uint32_t uframe, std::uint32_t component, std::uint32_t row, std::span<std::uint8_t> out) const;
};

class frame_images {
 public:
  explicit frame_images(std::optional<lens_intrinsics> lens) : lens_(std::move(lens)) {}

  // The images of `mode` with integ_clk `integ_clk` in `s`, computed on first
  // use and kept for the mode's latest exposure only. A new `scene_version`
  // drops everything computed for older ones.
  std::shared_ptr<const encoded_microframes> get(const mode_facts& mode, std::uint32_t integ_clk,
                                                 const scene::scene& s, std::uint64_t scene_version);

  // The scene's view of the sensor in `mode` with integ_clk `integ_clk`:
  // a facing surface at 1 m gives an I/Q amplitude of 3000 counts at the
  // mode's own integration length, and the charge scales with the exposure.
  scene::sensor_setup sensor_for(const mode_facts& mode, std::uint32_t integ_clk) const;

  // How many image sets are kept.
  std::size_t cached_sets() const { return encoded_.size(); }

 private:
  std::optional<lens_intrinsics> lens_;
  std::uint64_t scene_version_ = 0;
  std::map<std::pair<std::uint32_t, std::uint32_t>, scene::scene_geometry> geometries_;  // by width, height
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::shared_ptr<const encoded_microframes>> encoded_;  // by uid, integ_clk
};

}  // namespace sim
