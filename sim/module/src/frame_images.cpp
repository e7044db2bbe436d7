/*
 * Renders a scene into the encoded raw microframes of a mode and caches the result. A request
 * first drops what belongs to an older scene, then looks for images of the same mode and exposure,
 * and otherwise describes the sensor, reuses or computes the geometry and encodes each microframe.
 * The caches are changed without a lock, which suits the frame generator's single thread.
 */
#include "sim/frame_images.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "sim/scene/encoders.h"

namespace sim {

namespace {

// I/Q amplitude of a facing surface at 1 m at the mode's own exposure; the
// depth tolerances assume at least 1500.
constexpr double amplitude_at_one_metre = 3000.0;

phasekit_intrinsics_t intrinsics_of(const std::optional<lens_intrinsics>& lens, const mode_facts& mode) {
  if (lens) return lens->for_width(mode.width).to_phasekit();
  // A modest lens of about 67 degrees across, centred.
  phasekit_intrinsics_t in{};
  // For a width of 640 this gives a focal length of 480 pixels, hence 2 * atan(320 / 480), about
  // 67 degrees; the centre is 319.5 because pixel indices run from 0 to 639.
  in.fx = in.fy = 0.75f * static_cast<float>(mode.width);
  in.cx = 0.5f * static_cast<float>(mode.width - 1);
  in.cy = 0.5f * static_cast<float>(mode.height - 1);
  return in;
}

}  // namespace

void encoded_microframes::fill(std::uint32_t uframe, std::uint32_t component, std::uint32_t row,
                               std::span<std::uint8_t> out) const {
  const auto& source = microframes.at(uframe);
  const std::size_t offset = component * component_stride_bytes + row * row_bytes;
  // The size has to match exactly, since the copy below writes row_bytes into out. An unknown
  // microframe index has already thrown in at().
  if (out.size() != row_bytes || offset + row_bytes > source.size()) {
    throw std::invalid_argument("row outside the encoded microframe");
  }
  std::memcpy(out.data(), source.data() + offset, row_bytes);
}

scene::sensor_setup frame_images::sensor_for(const mode_facts& mode, std::uint32_t integ_clk) const {
  scene::sensor_setup sensor;
  sensor.width = static_cast<int>(mode.width);
  sensor.height = static_cast<int>(mode.height);
  sensor.lines_to_skip = static_cast<int>(mode.embedded_rows);
  sensor.intrinsics = intrinsics_of(lens_, mode);
  // Clock cycles become microseconds: 12000 cycles at 120 MHz are 100 us. A mode without a clock
  // gets zero exposure instead of a division by zero.
  const double exposure_us = mode.master_clock > 0 ? integ_clk / mode.master_clock * 1e6 : 0.0;
  for (std::uint32_t u = 0; u < mode.microframes; ++u) {
    // The frequency list has one entry per component, so the first entry of each microframe is
    // taken.
    sensor.microframes.push_back({mode.frequencies[u * mode.components], exposure_us});
  }
  sensor.phase_steps_deg.assign(mode.phase_steps.begin(), mode.phase_steps.begin() + mode.components);
  sensor.format = mode.bytes_per_pixel == 4 ? scene::raw_format::two_taps11 : scene::raw_format::signed12;
  // Both formats carry I and Q as twice the tap signal.
  const double nominal_exposure_us = std::max(mode.integration_length * 1e6, 1e-3);
  // With a nominal exposure of 500 us the gain is 3 per us, so the tap signal reaches 1500 and I/Q
  // 3000. The lower bound on the exposure keeps the divisor above zero.
  sensor.signal_gain = amplitude_at_one_metre / 2.0 / nominal_exposure_us;
  return sensor;
}

std::shared_ptr<const encoded_microframes> frame_images::get(const mode_facts& mode, std::uint32_t integ_clk,
                                                             const scene::scene& s, std::uint64_t scene_version) {
  if (scene_version != scene_version_) {
    geometries_.clear();
    encoded_.clear();
    scene_version_ = scene_version;
  }
  const auto key = std::make_pair(mode.uid, integ_clk);
  if (const auto found = encoded_.find(key); found != encoded_.end()) return found->second;

  const auto sensor = sensor_for(mode, integ_clk);
  // Geometry is kept per frame size, apart from the images, so a new exposure of a mode does not
  // compute it again.
  auto geometry = geometries_.find({mode.width, mode.height});
  if (geometry == geometries_.end()) {
    geometry = geometries_.emplace(std::make_pair(mode.width, mode.height), scene::compute_geometry(s, sensor)).first;
  }
  auto images = std::make_shared<encoded_microframes>();
  images->row_bytes = std::size_t{mode.width} * mode.bytes_per_pixel;
  images->component_stride_bytes = scene::component_stride_pixels(sensor) * scene::bytes_per_pixel(sensor.format);
  for (std::uint32_t u = 0; u < mode.microframes; ++u) {
    std::vector<std::uint8_t> microframe(scene::microframe_bytes(sensor));
    scene::encode_microframe(sensor, scene::sample_microframe(s, sensor, geometry->second, u), microframe);
    images->microframes.push_back(std::move(microframe));
  }
  // Only the latest exposure of a mode is kept: an exposure sweep must not
  // pile up a frame's worth of images per value.
  std::erase_if(encoded_, [&](const auto& entry) { return entry.first.first == mode.uid; });
  // The caller shares ownership, so a frame still being written keeps its images when a later call
  // evicts them from the cache.
  return encoded_.emplace(key, std::move(images)).first->second;
}

}  // namespace sim
