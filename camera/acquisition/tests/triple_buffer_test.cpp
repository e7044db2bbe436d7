/*
 * Checks the slot hand-over of the triple buffer on a single thread, where each outcome is exact.
 * Scripts of publish and take steps run against a fresh buffer, and after each step the two sides
 * must hold different slots. Separate tests cover slots that start from a given value and slots
 * that own what they hold.
 */
#include "acquisition/triple_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tessera {
namespace {

// One step of a writer and reader script: publish `value` (take false), or
// take and then expect the take's answer and the read slot's value.
struct step {
  bool take;
  int value;
  // Read only for a take step; a publish step leaves it false.
  bool taken = false;
};

struct script {
  std::string name;
  std::vector<step> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of script.
void PrintTo(const script& s, std::ostream* out) { *out << s.name; }

class triple_buffer_script : public ::testing::TestWithParam<script> {};

TEST_P(triple_buffer_script, reader_sees_the_newest_published_value_and_never_shares_a_slot) {
  triple_buffer<int> buffer;
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const step& s = GetParam().steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (s.take) {
      EXPECT_EQ(buffer.take(), s.taken);
      // Checked after a refused take too: the read slot must then still show the earlier value.
      EXPECT_EQ(buffer.read_slot(), s.value);
    } else {
      buffer.write_slot() = s.value;
      buffer.publish();
    }
    EXPECT_NE(&buffer.write_slot(), &buffer.read_slot());
  }
}

step publish(int value) { return {false, value}; }
step take(bool taken, int value) { return {true, value, taken}; }

// The names become test names, so they must be unique and hold only letters, digits and
// underscores. In the last script the fourth publish writes slot 0 again, which the reader gave
// back after the first value.
INSTANTIATE_TEST_SUITE_P(
    scripts, triple_buffer_script,
    ::testing::Values(script{"nothing_published_leaves_the_read_slot", {take(false, 0), take(false, 0)}},
                      script{"published_value_is_taken_once", {publish(1), take(true, 1), take(false, 1)}},
                      script{"newest_of_several_publishes_wins", {publish(1), publish(2), publish(3), take(true, 3)}},
                      script{"read_slot_stays_put_while_the_writer_goes_on",
                             {publish(1), take(true, 1), publish(2), publish(3), publish(4), take(true, 4)}},
                      script{"slots_handed_back_are_written_again",
                             {publish(1), take(true, 1), publish(2), take(true, 2), publish(3), take(true, 3),
                              publish(4), take(true, 4)}}),
    [](const auto& info) { return info.param.name; });

TEST(triple_buffer, every_slot_starts_as_a_copy_of_the_initial_value) {
  triple_buffer<std::vector<std::uint8_t>> buffer(std::vector<std::uint8_t>(16, 0xAB));
  // Without a take the writer alternates between two slots, here 0, 1, 0, while slot 2 stays with
  // the reader.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(buffer.write_slot(), std::vector<std::uint8_t>(16, 0xAB));
    buffer.publish();
  }
  EXPECT_TRUE(buffer.take());
  EXPECT_EQ(buffer.read_slot(), std::vector<std::uint8_t>(16, 0xAB));
}

// The camera's processor slot holds owned pointers: ownership moves through
// the slots and nothing is freed while the reader holds it.
TEST(triple_buffer, holds_owned_pointers) {
  triple_buffer<std::unique_ptr<int>> buffer;
  EXPECT_EQ(buffer.read_slot(), nullptr);
  buffer.write_slot() = std::make_unique<int>(7);
  buffer.publish();
  ASSERT_TRUE(buffer.take());
  // The raw pointer stays good only while slot 0 keeps the 7. The next publishes use slots 1 and
  // 2, so the 7 must survive both.
  const int* held = buffer.read_slot().get();
  ASSERT_NE(held, nullptr);
  buffer.write_slot() = std::make_unique<int>(8);
  buffer.publish();
  buffer.write_slot() = std::make_unique<int>(9);  // replaces the never-taken 8
  buffer.publish();
  EXPECT_EQ(*held, 7);
  ASSERT_TRUE(buffer.take());
  EXPECT_EQ(*buffer.read_slot(), 9);
}

}  // namespace
}  // namespace tessera
