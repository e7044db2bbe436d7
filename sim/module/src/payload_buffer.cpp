#include "payload_buffer.h"

namespace sim {

bool payload_buffer::holds_rows_of(const std::shared_ptr<const encoded_microframes>& images, frame::family f,
                                   const frame::geometry& g) const {
  const bool same_images = !images_.owner_before(images) && !images.owner_before(images_) && !images_.expired();
  return same_images && family_ == f && geometry_ == g;
}

// Image rows depend on the images and the layout alone: the values and the
// fault switches write only embedded rows and cut parts.
void payload_buffer::write(const std::shared_ptr<const encoded_microframes>& images, frame::family f,
                           const frame::geometry& g, const frame::frame_values& values,
                           const frame::fault_switches& switches) {
  if (holds_rows_of(images, f, g)) {
    frame::write_embedded_rows_into(bytes_, f, g, values, switches);
    return;
  }
  images_.reset();
  frame::write_payload_into(
      bytes_, f, g, values,
      [&](std::uint32_t u, std::uint32_t c, std::uint32_t row, std::span<std::uint8_t> out) {
        images->fill(u, c, row, out);
      },
      switches);
  images_ = images;
  family_ = f;
  geometry_ = g;
}

}  // namespace sim
