#include "frame_report.h"

#include <algorithm>
#include <limits>

void print_average_valid_depth(const tq720_frame_t& frame, std::ostream& out) {
  const tq720_plane_t& plane = frame.outputs[1];
  const auto* depth = static_cast<const std::int16_t*>(plane.data);
  const std::uint64_t pixels = std::uint64_t{frame.configuration->width} * frame.configuration->height;
  const std::uint64_t readable = depth == nullptr ? 0 : std::min(pixels, plane.count);

  // A 64-bit integer sum stays exact over any plane; a float one drifts by
  // millimetres over a VGA frame.
  std::int64_t sum = 0;
  std::uint32_t count = 0;
  for (std::uint64_t i = 0; i < readable; ++i) {
    if (depth[i] < first_invalid_depth) {
      sum += depth[i];
      ++count;
    }
  }
  // 0 / 0 would give the processor's default not-a-number, whose sign bit
  // is set and prints as "-nan".
  const double mean = count == 0 ? std::numeric_limits<double>::quiet_NaN()
                                 : static_cast<double>(sum) / static_cast<double>(count);
  print_line(out, "Average distance of valid depth: ", static_cast<float>(mean), " millimeters");
}

void missed_frame_count::next(std::uint32_t frame_id, std::ostream& out, std::ostream& err) {
  if (previous_ != none) {
    // Frame ids wrap in 32 bits; so does their difference.
    const auto missed = static_cast<std::int32_t>(frame_id - previous_ - 1u);
    if (missed > 0) {
      print_line(out, "missed frames since last call: ", missed);
      total_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(total_) + static_cast<std::uint32_t>(missed));
    } else if (missed < 0) {
      err << "There is something wrong with missed frames: " << missed << std::endl;
    }
  }
  previous_ = frame_id;
}
