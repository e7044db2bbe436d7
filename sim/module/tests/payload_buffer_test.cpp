// A pooled payload written frame after frame: whatever changed between two
// frames, its bytes are those of a payload written afresh.
#include "payload_buffer.h"

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <vector>

#include "meta_values.h"
#include "sim/mode_table.h"

namespace sim {
namespace {

scene::scene wall_at(double metres) {
  scene::scene s;
  s.planes.push_back({{0.0, 0.0, metres}, {0.0, 0.0, -1.0}, 1.0});
  return s;
}

struct frame_case {
  const char* name;
  const char* mode_family;
  frame::family family;
  std::uint32_t uid;
  std::uint32_t integ_clk;
  std::uint64_t scene_version;  // 1: a wall at 1 m, 2: at 2 m
  bool broken_format;
};

TEST(payload_buffer, every_frame_equals_one_written_afresh) {
  // In order, into one buffer: each case differs from the one before it in
  // what its name says.
  const std::vector<frame_case> cases{
      {"first frame", "tq280", frame::family::tq280, 0xEE01, 1000, 1, false},
      {"next frame of the same images", "tq280", frame::family::tq280, 0xEE01, 1000, 1, false},
      {"fault switch", "tq280", frame::family::tq280, 0xEE01, 1000, 1, true},
      {"fault switch cleared", "tq280", frame::family::tq280, 0xEE01, 1000, 1, false},
      {"integration change", "tq280", frame::family::tq280, 0xEE01, 2000, 1, false},
      {"scene change", "tq280", frame::family::tq280, 0xEE01, 2000, 2, false},
      {"another mode of the same geometry", "tq280", frame::family::tq280, 0xEE02, 2000, 2, false},
      {"the first mode again, its images still kept", "tq280", frame::family::tq280, 0xEE01, 2000, 2, false},
      {"mode change", "tq720a", frame::family::tq720, 0x0F02, 2000, 2, false},
      {"mode change back", "tq280", frame::family::tq280, 0xEE01, 2000, 2, false},
  };
  frame_images images{std::nullopt};
  // Every image set stays alive, so none is told apart by its expiry alone.
  std::vector<std::shared_ptr<const encoded_microframes>> alive;
  payload_buffer buffer;
  std::uint32_t frame_number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* mode = find_mode(c.mode_family, c.uid);
    ASSERT_NE(mode, nullptr);
    const auto frame_images = images.get(*mode, c.integ_clk, wall_at(double(c.scene_version)), c.scene_version);
    alive.push_back(frame_images);
    const auto geometry = frame_geometry(*mode);
    frame::frame_values values;
    values.uid = mode->uid;
    values.frame_number = frame_number++;
    frame::fault_switches switches;
    if (c.broken_format) switches.broken_format_component = 0;

    buffer.write(frame_images, c.family, geometry, values, switches);
    const auto afresh = frame::write_payload(
        c.family, geometry, values,
        [&](std::uint32_t u, std::uint32_t component, std::uint32_t row, std::span<std::uint8_t> out) {
          frame_images->fill(u, component, row, out);
        },
        switches);
    EXPECT_TRUE(buffer.bytes() == afresh);
  }
}

// A write that fails leaves no images behind: the next frame of the same
// images writes every row again.
TEST(payload_buffer, a_failed_write_forgets_the_rows) {
  const auto* mode = find_mode("tq280", 0xEE01);
  ASSERT_NE(mode, nullptr);
  frame_images images{std::nullopt};
  const auto set = images.get(*mode, 1000, wall_at(1.0), 1);
  const auto geometry = frame_geometry(*mode);
  payload_buffer buffer;
  buffer.write(set, frame::family::tq280, geometry, {}, {});
  auto too_many = geometry;
  ++too_many.microframes;  // a microframe the images do not have
  EXPECT_THROW(buffer.write(set, frame::family::tq280, too_many, {}, {}), std::out_of_range);
  buffer.write(set, frame::family::tq280, geometry, {}, {});
  const auto afresh = frame::write_payload(
      frame::family::tq280, geometry, {},
      [&](std::uint32_t u, std::uint32_t c, std::uint32_t row, std::span<std::uint8_t> out) { set->fill(u, c, row, out); });
  EXPECT_TRUE(buffer.bytes() == afresh);
}

}  // namespace
}  // namespace sim
