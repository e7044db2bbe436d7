#pragma once

// The parts a stream read since its last whole frame, and what became of
// each. Once they have made no frame for a second of the stream's time and
// number at least the parts of two frames, the log says once why (what
// became of them), whatever the reason; from then until a frame comes the
// stream's part lines are muted (see part_lines.h). Parts of the first
// second, dropped until the laser reports its temperature, neither count
// nor break the row: every stream of a real module starts with them.

#include <array>
#include <cstdint>

#include "acquisition/part_fate.h"

namespace tessera {

class frameless_parts {
 public:
  // Reading thread, for every part read: what became of it, the stream's
  // timestamp of it (microseconds), the parts of a frame of the mode in
  // force and, for a part of another mode, the uid it names.
  void note(part_fate fate, std::uint64_t timestamp_us, std::uint32_t parts_per_frame, std::uint32_t named_uid);
  // The log has said why the parts since the last frame make none.
  bool reported() const { return reported_; }

 private:
  void report() const;

  std::array<std::uint64_t, part_fate_count> counts_{};
  std::uint64_t parts_ = 0;
  std::uint64_t first_timestamp_us_ = 0;
  std::uint32_t named_uid_ = 0;
  bool reported_ = false;
};

}  // namespace tessera
