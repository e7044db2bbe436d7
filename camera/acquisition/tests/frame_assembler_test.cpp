// The frame assembler driven part by part, with parts whose meta data a
// test parser reads from their first bytes.
#include "acquisition/frame_assembler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/meta_decoder_settings.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using testing::log_capture;

constexpr std::size_t part_size = 8;
constexpr std::uint32_t four_parts = 4;
constexpr float frame_rate = 30.0f;

// What a test part says about itself. The tag only tells parts apart in
// the payload.
struct test_part {
  std::uint8_t index = 0;
  std::uint8_t tag = 0;
  std::uint8_t mode_uid = 1;
  std::uint8_t frame_id = 100;  // past the first second
  std::uint16_t raw_laser = 0x1234;
  float laser_celsius = 40.0f;
  // A layout of this many parts of the same size is set before the part
  // is read.
  std::optional<std::uint32_t> pending_parts;
};

// Part bytes: index, mode uid, frame id, raw laser (2 bytes), temperature
// in degrees (signed; 0x7F for not a number), unused, tag.
std::vector<std::uint8_t> bytes_of(const test_part& p) {
  const auto degrees = std::isnan(p.laser_celsius)
                           ? std::uint8_t{0x7F}
                           : static_cast<std::uint8_t>(static_cast<std::int8_t>(p.laser_celsius));
  return {p.index,
          p.mode_uid,
          p.frame_id,
          static_cast<std::uint8_t>(p.raw_laser & 0xFF),
          static_cast<std::uint8_t>(p.raw_laser >> 8),
          degrees,
          0,
          p.tag};
}

meta_decode_result parse_test_part(std::span<const std::uint8_t> part, meta_decoder_state&) {
  orla_meta_data meta;
  meta.component_number = part[0];
  meta.mode_uid = part[1];
  meta.frame_id = part[2];
  meta.raw_laser_temperature = static_cast<std::uint16_t>(part[3] | part[4] << 8);
  meta.laser_temperature = part[5] == 0x7F ? NAN : static_cast<float>(static_cast<std::int8_t>(part[5]));
  return {true, meta};
}

std::uint32_t index_of(const orla_meta_data& meta) { return meta.component_number; }

class frame_assembler_test : public ::testing::Test {
 protected:
  frame_assembler make(std::uint32_t parts = four_parts) {
    meta_data_extension_callback patcher = [](std::uint32_t) {
      meta_data_extension extension;
      extension.frame_rate = frame_rate;
      return extension;
    };
    return frame_assembler(part_size, {embedded_data_meta_kind, parse_test_part}, {parts, index_of, 0.0f},
                           std::move(patcher), {-20.0f, 100.0f, 0.0f, 70.0f}, [this] { ++shutdowns_; }, {});
  }

  // Reads `p` into its place and places it.
  part_outcome feed(frame_assembler& assembler, const test_part& p, std::size_t received = part_size) {
    if (p.pending_parts) {
      EXPECT_TRUE(assembler.set_frame_layout(*p.pending_parts * part_size, *p.pending_parts, index_of, 0.0f));
    }
    const std::vector<std::uint8_t> bytes = bytes_of(p);
    std::memcpy(assembler.part_place(slot_), bytes.data(), part_size);
    return assembler.place_part(slot_, received);
  }

  // The tags of the payload's parts, in their order.
  std::vector<std::uint8_t> payload_tags() const {
    std::vector<std::uint8_t> tags;
    for (std::size_t at = part_size - 1; at < slot_.payload.size(); at += part_size) tags.push_back(slot_.payload[at]);
    return tags;
  }

  frame_slot_t slot_;
  int shutdowns_ = 0;
};

test_part numbered(std::uint8_t index, std::uint8_t tag) {
  test_part p;
  p.index = index;
  p.tag = tag;
  return p;
}

// A part of mode 2, after a layout of `pending_parts` was set when given.
test_part of_mode_two(std::uint8_t index, std::uint8_t tag, std::optional<std::uint32_t> pending_parts = {}) {
  test_part p = numbered(index, tag);
  p.mode_uid = 2;
  p.pending_parts = pending_parts;
  return p;
}

test_part counted(std::uint8_t index, std::uint8_t tag, std::uint8_t frame_id, std::uint16_t raw_laser) {
  test_part p = numbered(index, tag);
  p.frame_id = frame_id;
  p.raw_laser = raw_laser;
  return p;
}

test_part at_celsius(float celsius) {
  test_part p;
  p.laser_celsius = celsius;
  return p;
}

struct placement {
  std::string name;
  std::vector<test_part> parts;
  // The last part completes the frame with these tags.
  std::vector<std::uint8_t> payload;
  std::string logged;  // an error line the run logs; empty: none
};

// Every part but the last asks for another; the last completes the frame.
TEST_F(frame_assembler_test, places_parts_by_index_and_restarts_a_frame_that_lost_one) {
  const std::vector<placement> rows{
      {"in order", {numbered(0, 10), numbered(1, 11), numbered(2, 12), numbered(3, 13)}, {10, 11, 12, 13}, ""},
      {"a missing part",
       {numbered(0, 10), numbered(1, 11), numbered(3, 13), numbered(0, 20), numbered(1, 21), numbered(2, 22),
        numbered(3, 23)},
       {20, 21, 22, 23},
       "Missing a part of the frame: current_index=3, expected_index=2"},
      {"a new start",
       {numbered(0, 10), numbered(1, 11), numbered(0, 20), numbered(1, 21), numbered(2, 22), numbered(3, 23)},
       {20, 21, 22, 23},
       "Missing a part of the frame: current_index=0, expected_index=2"},
      {"a new mode of two parts",
       {numbered(0, 10), numbered(1, 11), of_mode_two(0, 20, 2), of_mode_two(1, 21)},
       {20, 21},
       ""},
      // A late part of the old mode adopts no layout: the new mode keeps its own.
      {"a late part of the old mode",
       {numbered(0, 10), of_mode_two(0, 20, 2), numbered(0, 30), of_mode_two(0, 40), of_mode_two(1, 41)},
       {40, 41},
       ""},
      {"parts of the first second without a laser temperature",
       {numbered(0, 10), counted(1, 99, 29, 0xFF00), counted(1, 11, 30, 0xFF00), counted(2, 12, 0, 0x1234),
        numbered(3, 13)},
       {10, 11, 12, 13},
       ""},
  };
  for (const placement& row : rows) {
    SCOPED_TRACE(row.name);
    slot_ = {};
    const log_capture capture;
    frame_assembler assembler = make();
    for (std::size_t i = 0; i + 1 < row.parts.size(); ++i) {
      EXPECT_EQ(feed(assembler, row.parts[i]), part_outcome::read_another) << "part " << i;
    }
    EXPECT_EQ(feed(assembler, row.parts.back()), part_outcome::frame_complete);
    EXPECT_EQ(slot_.code, 0);
    EXPECT_STREQ(slot_.message, "success");
    EXPECT_EQ(payload_tags(), row.payload);
    EXPECT_EQ(slot_.expected_index, 0u);
    if (row.logged.empty()) {
      EXPECT_TRUE(capture.texts().empty()) << capture.texts().front();
    } else {
      EXPECT_TRUE(capture.contains(spdlog::level::err, row.logged));
    }
  }
}

TEST_F(frame_assembler_test, a_part_of_the_wrong_size_is_read_again_into_the_same_place) {
  const log_capture capture;
  frame_assembler assembler = make();
  EXPECT_EQ(feed(assembler, numbered(0, 10)), part_outcome::read_another);
  EXPECT_EQ(feed(assembler, numbered(1, 99), part_size - 1), part_outcome::read_another);
  EXPECT_TRUE(capture.contains(spdlog::level::err,
                               "[data_collector::get_last_frame] Frame Size error bytes_received : 7 / part_size : 8"));
  EXPECT_EQ(slot_.expected_index, 1u);
  for (std::uint8_t index = 1; index < four_parts; ++index) feed(assembler, numbered(index, 10 + index));
  EXPECT_EQ(slot_.code, 0);
  EXPECT_EQ(payload_tags(), (std::vector<std::uint8_t>{10, 11, 12, 13}));
}

TEST_F(frame_assembler_test, a_layout_of_another_part_size_or_without_parts_is_refused) {
  frame_assembler assembler = make();
  EXPECT_FALSE(assembler.set_frame_layout(3 * part_size, 2, index_of, 0.0f));
  EXPECT_FALSE(assembler.set_frame_layout(0, 0, index_of, 0.0f));
  EXPECT_FALSE(assembler.set_frame_layout(part_size, 1, {}, 0.0f));
  EXPECT_TRUE(assembler.set_frame_layout(2 * part_size + 1, 2, index_of, 0.0f));
}

struct temperature_row {
  float celsius;
  part_outcome outcome;
  std::int32_t code;
  std::uint8_t warning;
};

// Limits: shutdown outside -20 to 100 degrees, a warning outside 0 to 70.
TEST_F(frame_assembler_test, the_laser_temperature_ends_streaming_or_flags_the_frame) {
  const std::vector<temperature_row> rows{
      {40.0f, part_outcome::read_another, 0, 0},     {70.0f, part_outcome::read_another, 0, 0},
      {71.0f, part_outcome::read_another, 0, 1},     {-1.0f, part_outcome::read_another, 0, 1},
      {NAN, part_outcome::read_another, 0, 0},       {101.0f, part_outcome::streaming_ends, -5, 0},
      {-21.0f, part_outcome::streaming_ends, -5, 0},
  };
  for (const temperature_row& row : rows) {
    SCOPED_TRACE(row.celsius);
    slot_ = {};
    shutdowns_ = 0;
    const log_capture capture;
    frame_assembler assembler = make();
    EXPECT_EQ(feed(assembler, at_celsius(row.celsius)), row.outcome);
    EXPECT_EQ(slot_.code, row.code);
    EXPECT_EQ(slot_.meta.temperature_warning, row.warning);
    const bool overheated = row.code == -5;
    EXPECT_EQ(shutdowns_, overheated ? 1 : 0);
    EXPECT_EQ(capture.contains(spdlog::level::warn, "Device is overheating -- shutting down the device."), overheated);
    if (overheated) {
      EXPECT_STREQ(slot_.message, "Device is overheating -- shutting down the device.");
    }
  }
}

}  // namespace
}  // namespace tessera
