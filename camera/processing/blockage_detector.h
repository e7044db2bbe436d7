#pragma once

// Blockage detection: whether a near object (a finger, a cover) blocks the
// view. Few valid pixels of small depth in a window, a near-dominated
// histogram of the unfiltered depth and a close surface's confidence must
// agree, and a debounce counter switches the processor's blocked state only
// after the configured number of consistent frames.

#include <array>
#include <cstdint>

#include "acquisition/frame_meta_data.h"
#include "aligned_image.h"
#include "config/records/configuration_data.h"
#include "processing/processor.h"

namespace tessera {

// Logs the first limit the parameters break, at error level, and answers
// false; the window must lie inside the configuration's region.
bool validate_detect_blk_parameters(const detect_blk_parameters_t& parameters, const roi_t& configuration_roi);

// Where the pixels of an output depth plane lie in the native image: pixel
// (i, j) is native column x_origin + i * x_step and row y_origin + j *
// y_step (the centre of its binning cell when binned).
struct plane_placement {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::int64_t x_origin = 0;
  std::int64_t y_origin = 0;
  std::int64_t x_step = 1;
  std::int64_t y_step = 1;

  // The whole plane of a native image, or of a region cropped from it.
  static plane_placement of(const roi_t& area);
};

struct blockage_statistics {
  std::uint64_t valid_count = 0;   // depth below 32001 in the whole plane
  std::uint64_t window_count = 0;  // likewise inside the window
  std::int64_t window_depth_sum = 0;
  float window_confidence_sum = 0.0f;
  std::array<std::uint32_t, 11> histogram{};  // unfiltered depth, 100 mm bins

  bool operator==(const blockage_statistics&) const = default;
};

// One frame's decision over the filter engine's unfiltered snapshots, which
// are read at the native position of each output pixel (positions outside
// the snapshots are skipped). Lives for one call.
class blockage_detector {
 public:
  blockage_detector(image_view<const std::uint16_t> unfiltered_depth, image_view<const float> unfiltered_confidence,
                    std::uint8_t& state, std::uint16_t& counter);

  // Adds the plane's pixels to the statistics; `depth` holds
  // placement.width * placement.height values.
  void collect(const roi_t& window, const std::int16_t* depth, const plane_placement& placement);
  void collect(const roi_t& window, const float* depth, const plane_placement& placement);
  const blockage_statistics& statistics() const { return statistics_; }

  // The three tests (each logged at info level as "[BLK]algoN=..."), then
  // the debounce over the state and counter; the new state.
  std::uint8_t decide(const configuration_data_t& configuration, const orla_meta_data& meta);

 private:
  template <typename T>
  void collect_plane(const roi_t& window, const T* depth, const plane_placement& placement);
  bool window_test(const detect_blk_parameters_t& parameters) const;
  bool histogram_test(const detect_blk_parameters_t& parameters) const;
  bool confidence_test(const configuration_data_t& configuration, const orla_meta_data& meta) const;

  image_view<const std::uint16_t> unfiltered_depth_;
  image_view<const float> unfiltered_confidence_;
  std::uint8_t& state_;
  std::uint16_t& counter_;
  blockage_statistics statistics_;
};

// Slot 5 of the depth processors: the decision over the output record's
// float depth plane when it has one, else its 16-bit one, placed as
// `placement` says. Answers 0 and leaves the state untouched when the record
// has no depth plane or one of another size, when the engine is null or
// kept no snapshots, or when the parameters are invalid.
std::int32_t detect_blockage(const ts_filter* engine, const configuration_data_t& configuration,
                             const orla_meta_data& meta, const processor_output_t& output,
                             const plane_placement& placement, std::uint8_t& state, std::uint16_t& counter);

}  // namespace tessera
