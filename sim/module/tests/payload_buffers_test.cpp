#include "payload_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace sim {
namespace {

// One row of 512 bytes: room for the embedded fields.
constexpr frame::geometry one_row{256, 1, 1, 1, 1, 2};

// A payload whose image row holds `value` in every byte.
void write_rows_of(payload_buffer& buffer, std::uint8_t value) {
  auto images = std::make_shared<encoded_microframes>();
  images->row_bytes = images->component_stride_bytes = 512;
  images->microframes.emplace_back(512, value);
  buffer.write(images, frame::family::tq280, one_row, {}, {});
}

bool image_row_holds(const payload_buffer& buffer, std::uint8_t value) {
  return buffer.bytes().size() > 512 &&
         std::all_of(buffer.bytes().begin(), buffer.bytes().begin() + 512, [&](std::uint8_t b) { return b == value; });
}

TEST(payload_buffers, a_held_buffer_keeps_its_bytes_and_a_released_one_is_taken_again) {
  const auto buffers = payload_buffers::make();
  const auto held = buffers->take();
  write_rows_of(*held, 1);
  auto released = buffers->take();
  write_rows_of(*released, 2);
  ASSERT_NE(released->bytes().data(), held->bytes().data());
  const std::uint8_t* released_room = released->bytes().data();
  released.reset();
  const auto next = buffers->take();
  EXPECT_EQ(next->bytes().data(), released_room);
  write_rows_of(*next, 3);
  EXPECT_TRUE(image_row_holds(*next, 3));
  EXPECT_TRUE(image_row_holds(*held, 1));
}

TEST(payload_buffers, buffers_outlive_their_pool_and_readers_on_other_threads_keep_theirs) {
  std::shared_ptr<const payload_buffer> kept;
  {
    const auto buffers = payload_buffers::make();
    const auto buffer = buffers->take();
    write_rows_of(*buffer, 7);
    kept = buffer;
  }
  EXPECT_TRUE(image_row_holds(*kept, 7));

  // Readers let frames go on their own threads while the writer takes the
  // buffers back for later frames: a buffer written while still read would
  // change a reader's bytes (and tsan reports the race).
  const auto buffers = payload_buffers::make();
  std::vector<std::thread> readers;
  for (int frame = 0; frame < 200; ++frame) {
    const auto value = static_cast<std::uint8_t>(frame);
    const auto buffer = buffers->take();
    write_rows_of(*buffer, value);
    readers.emplace_back([frame = std::shared_ptr<const payload_buffer>(buffer), value] {
      ASSERT_TRUE(image_row_holds(*frame, value));
    });
    if (readers.size() == 4) {
      for (auto& reader : readers) reader.join();
      readers.clear();
    }
  }
  for (auto& reader : readers) reader.join();
}

}  // namespace
}  // namespace sim
