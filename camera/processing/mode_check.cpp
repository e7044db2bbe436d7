/*
 * Tests a configuration's values one after another and stops at the first that does not fit,
 * turning it into a text reason. The order matters, since some tests rely on earlier ones. The
 * public function logs the detailed reason and gives the caller's error record only a fixed
 * message.
 */
#include "processing/mode_check.h"

#include <cmath>
#include <optional>
#include <string>

#include "config/records/error_record.h"
#include "tessera/log_manager.h"

namespace tessera {

namespace {

// Millimetres a 16-bit depth with its codes can hold.
constexpr float largest_range_mm = 32768.0f;

// The limit is exclusive: 2.449 m gives 2449 and passes, 33 m gives 33000 and fails. NaN and a
// product that overflows to infinity fail the finite test.
bool usable_range(float metres) {
  const float millimetres = metres * 1000.0f;
  return std::isfinite(millimetres) && millimetres > 0.0f && millimetres < largest_range_mm;
}

std::optional<std::string> unsupported_reason(const configuration_data_t& configuration) {
  const std::uint64_t width = configuration.native_width;
  const std::uint64_t height = configuration.native_height;
  if (width == 0 || height == 0) return "empty image";
  if (configuration.bytes_per_pixel != 2 && configuration.bytes_per_pixel != 4) {
    return "bytes per pixel " + std::to_string(configuration.bytes_per_pixel);
  }
  if (configuration.number_of_microframes == 0 || configuration.accumulation_size == 0) {
    return "no microframes or no accumulation";
  }
  // Has to precede the loop, which indexes the first four phase_steps without a size check of its
  // own.
  if (configuration.phase_steps.size() < phase_components || configuration.number_of_components < phase_components) {
    return "fewer than four phase steps";
  }
  for (std::size_t k = 0; k < phase_components; ++k) {
    if (configuration.phase_steps[k] >= configuration.number_of_components) {
      return "phase step " + std::to_string(configuration.phase_steps[k]) + " beyond the components";
    }
  }
  // Wide enough that no product of the mode's counts wraps.
  using wide = unsigned __int128;
  // Bytes of one component, skipped lines included. A 640 x 480 image with 2 bytes per pixel and
  // no skipped lines takes 614400, so one accumulation of two microframes with four components
  // needs 4915200.
  const wide component = (wide{configuration.lines_to_skip} * width + width * height) * configuration.bytes_per_pixel;
  const wide needed = wide{configuration.accumulation_size} * configuration.number_of_microframes *
                      configuration.number_of_components * component;
  if (needed > configuration.payload_size) return "payload shorter than its components";
  const auto& parameters = configuration.processor_parameters;
  // The indices are checked only with HDR on and exactly two microframes, where 0 and 1 are the
  // valid values.
  if (parameters.accumulate_iq_hdr_enable && configuration.number_of_microframes == 2 &&
      (parameters.accumulate_iq_hdr_short_microframe_index > 1 ||
       parameters.accumulate_iq_hdr_long_microframe_index > 1)) {
    return "HDR microframe index beyond the pair";
  }
  if (configuration.unambiguous_ranges.empty()) return "no unambiguous range";
  for (const float range : configuration.unambiguous_ranges) {
    if (!usable_range(range)) return "unambiguous range " + std::to_string(range);
  }
  if (!usable_range(configuration.effective_unambiguous_range)) {
    return "effective unambiguous range " + std::to_string(configuration.effective_unambiguous_range);
  }
  const roi_t& region = configuration.region_of_interest;
  // Widened before adding, so a large x plus width cannot wrap round and appear to fit.
  if (region.width == 0 || region.height == 0 || std::uint64_t{region.x} + region.width > width ||
      std::uint64_t{region.y} + region.height > height) {
    return "region outside the image";
  }
  return std::nullopt;
}

}  // namespace

bool check_processing_mode(const configuration_data_t& configuration, tq720_error_details_t* error) {
  const auto reason = unsupported_reason(configuration);
  if (!reason) return true;
  log_error("Unsupported configuration - {}", *reason);
  return fail(error, -1, "unsupported configuration");
}

}  // namespace tessera
