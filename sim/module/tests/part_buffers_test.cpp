#include "part_buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace sim {
namespace {

std::vector<std::uint8_t> bytes_of(std::uint8_t value, std::size_t size) {
  return std::vector<std::uint8_t>(size, value);
}

TEST(part_buffers, a_held_part_keeps_its_bytes_and_a_released_one_is_taken_again) {
  const auto buffers = part_buffers::make();
  const auto held = buffers->copy_of(bytes_of(1, 4096));
  auto released = buffers->copy_of(bytes_of(2, 4096));
  ASSERT_NE(released->data(), held->data());
  const std::uint8_t* released_room = released->data();
  released.reset();
  const auto next = buffers->copy_of(bytes_of(3, 100));
  EXPECT_EQ(next->data(), released_room);
  EXPECT_EQ(*next, bytes_of(3, 100));
  EXPECT_EQ(*held, bytes_of(1, 4096));
}

TEST(part_buffers, parts_outlive_their_pool_and_readers_on_other_threads_keep_theirs) {
  std::shared_ptr<const std::vector<std::uint8_t>> kept;
  {
    const auto buffers = part_buffers::make();
    kept = buffers->copy_of(bytes_of(7, 64));
  }
  EXPECT_EQ(*kept, bytes_of(7, 64));

  // Readers let parts go on their own threads while the writer takes the
  // buffers back for later parts: a buffer written while still read would
  // change a reader's bytes (and tsan reports the race).
  const auto buffers = part_buffers::make();
  std::vector<std::thread> readers;
  for (int frame = 0; frame < 200; ++frame) {
    const auto value = static_cast<std::uint8_t>(frame);
    readers.emplace_back([part = buffers->copy_of(bytes_of(value, 1024)), value] {
      for (const std::uint8_t byte : *part) ASSERT_EQ(byte, value);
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
