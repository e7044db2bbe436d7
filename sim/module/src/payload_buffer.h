#pragma once

// The payload of one frame in a buffer that is written again for later
// frames: it remembers which images its image rows hold, so a frame of the
// same images rewrites only the embedded rows.

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/frame/raw_frame.h"
#include "sim/frame_images.h"

namespace sim {

class payload_buffer {
 public:
  // Writes the frame of `images` in `f`'s layout for `g` with `values` and
  // `switches`: the same bytes frame::write_payload gives. Throws as it
  // does; the buffer then holds no known images.
  void write(const std::shared_ptr<const encoded_microframes>& images, frame::family f, const frame::geometry& g,
             const frame::frame_values& values, const frame::fault_switches& switches);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  bool holds_rows_of(const std::shared_ptr<const encoded_microframes>& images, frame::family f,
                     const frame::geometry& g) const;

  std::vector<std::uint8_t> bytes_;
  // What the image rows were written from. Images are immutable, and a weak
  // owner keeps their identity unique without keeping them alive.
  std::weak_ptr<const encoded_microframes> images_;
  frame::family family_ = frame::family::tq280;
  frame::geometry geometry_;
};

}  // namespace sim
