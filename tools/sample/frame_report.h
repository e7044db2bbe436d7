#pragma once

// What the sample prints about each frame: the frames missed since the one
// before, and the average of the frame's valid depth values.

#include <cstdint>
#include <ostream>
#include <sstream>

#include "tq720.h"

// Writes `parts` and a line end to `out` in one piece and flushes: the
// library logs to standard output from its own threads, and a line written
// piece by piece could take one of its messages in the middle.
template <typename... Parts>
void print_line(std::ostream& out, const Parts&... parts) {
  std::ostringstream line;
  (line << ... << parts) << '\n';
  out << line.str() << std::flush;
}

// Depth values from this one up mark pixels without a valid distance.
inline constexpr std::int16_t first_invalid_depth = 32000;

// Prints "Average distance of valid depth: <mean> millimeters" for the
// frame's 16-bit depth plane, read row by row over the frame's width and
// height but never beyond the plane's element count. Without any valid
// value the mean is not a number and prints as "nan".
void print_average_valid_depth(const tq720_frame_t& frame, std::ostream& out);

// Frame ids as they arrive, and the frames missed between them.
class missed_frame_count {
 public:
  // Takes the next frame id. A gap since the id before prints
  // "missed frames since last call: <n>" on `out` and adds n to the total;
  // an id that went backwards prints a complaint on `err` and adds nothing.
  void next(std::uint32_t frame_id, std::ostream& out, std::ostream& err);
  std::int32_t total() const { return total_; }

 private:
  // All bits set: no frame yet.
  static constexpr std::uint32_t none = 0xFFFFFFFFu;
  std::uint32_t previous_ = none;
  std::int32_t total_ = 0;
};
