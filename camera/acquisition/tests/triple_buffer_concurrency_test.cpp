#include "acquisition/triple_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>

namespace tessera {
namespace {

// A slot the writer fills word by word: a reader that saw a slot while it
// was being written would find words of two publishes.
struct numbered_slot {
  std::array<std::uint64_t, 64> words{};
};

TEST(triple_buffer_threads, reader_sees_whole_slots_in_publish_order_and_the_last_one) {
  constexpr std::uint64_t last = 20000;
  triple_buffer<numbered_slot> buffer;
  std::thread writer([&] {
    for (std::uint64_t n = 1; n <= last; ++n) {
      for (auto& word : buffer.write_slot().words) word = n;
      buffer.publish();
    }
  });
  std::uint64_t seen = 0;
  std::uint64_t torn = 0;
  std::uint64_t backwards = 0;
  while (seen != last) {
    if (!buffer.take()) {
      std::this_thread::yield();
      continue;
    }
    const auto& words = buffer.read_slot().words;
    const std::uint64_t n = words.front();
    if (!std::all_of(words.begin(), words.end(), [n](std::uint64_t w) { return w == n; })) ++torn;
    if (n <= seen) ++backwards;
    seen = n;
  }
  writer.join();
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(backwards, 0u);
}

}  // namespace
}  // namespace tessera
