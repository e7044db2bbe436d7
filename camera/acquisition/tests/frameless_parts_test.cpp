#include "acquisition/frameless_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

// Parts of a mode of two parts a frame, at the stream's timestamps, with
// what became of each: a row without a frame is reported (and its part
// lines muted) once it lasted a second and held the parts of two frames,
// and said once; a frame ends the row.
struct noted_part {
  part_fate fate;
  std::uint64_t timestamp_us;
  bool muted_after;
};

TEST(frameless_parts, says_why_once_a_row_after_a_second_of_parts_without_a_frame) {
  const testing::log_capture log;
  const std::vector<noted_part> parts{
      // Parts of the first second neither count nor break a row.
      {part_fate::first_second, 0, false},
      {part_fate::first_second, 2'000'000, false},
      {part_fate::another_mode, 2'100'000, false},
      {part_fate::out_of_order, 2'500'000, false},
      {part_fate::in_order, 3'000'000, false},
      {part_fate::first_second, 3'050'000, false},
      {part_fate::another_size, 3'100'000, true},  // a second since the row began
      {part_fate::another_size, 3'200'000, true},  // said once
      {part_fate::completes_frame, 3'300'000, false},
      {part_fate::undecodable, 3'400'000, false},
      {part_fate::undecodable, 4'400'000, false},  // a second, but not two frames' parts
      {part_fate::undecodable, 4'500'000, false},
      {part_fate::undecodable, 4'600'000, true},
  };
  frameless_parts row;
  for (const noted_part& part : parts) {
    row.note(part.fate, part.timestamp_us, 2, 0xEE04);
    EXPECT_EQ(row.reported(), part.muted_after) << part.timestamp_us;
  }
  EXPECT_EQ(log.texts(), (std::vector<std::string>{
                             "no frame was made of the last 4 parts read: 1 of another size, 1 of another mode "
                             "(0x0000EE04), 1 out of their frame's order, 1 in their frame's order",
                             "no frame was made of the last 4 parts read: 4 whose meta data could not be read"}));
}

}  // namespace
}  // namespace tessera
