#include "camera/tap_offset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessera {
namespace {

using sample_bytes = std::vector<std::uint8_t>;

// Other bits of each sample are set so that a form reading them would show.
sample_bytes two_byte(std::uint8_t value) { return {0xAB, static_cast<std::uint8_t>(0xE0 | value)}; }
sample_bytes four_byte(std::uint8_t value) { return {0xAB, static_cast<std::uint8_t>(0xE0 | value), 0xCD, 0xEF}; }

struct estimate_case {
  const char* what;
  tap_offset_geometry geometry;
  std::vector<sample_bytes> line;  // line L - 1 of every chunk
  std::uint64_t chunks = 1;
  std::int64_t extra_bytes = 0;  // after the whole chunks; negative cuts the last one short
  std::optional<std::int32_t> expected;
};

// Chunks of noise whose line L - 1 holds the given samples.
std::vector<std::uint8_t> payload_of(const estimate_case& c) {
  const auto& g = c.geometry;
  const auto line_bytes = g.native_width * g.bytes_per_pixel;
  const auto chunk_bytes = (g.native_height + g.lines_to_skip) * line_bytes;
  std::vector<std::uint8_t> payload(c.chunks * chunk_bytes, 0x5A);
  for (std::uint64_t chunk = 0; chunk < c.chunks && g.lines_to_skip > 0; ++chunk) {
    auto at = chunk * chunk_bytes + (g.lines_to_skip - 1) * line_bytes;
    for (const auto& sample : c.line) {
      for (const auto byte : sample) payload.at(at++) = byte;
    }
  }
  payload.resize(static_cast<std::size_t>(static_cast<std::int64_t>(payload.size()) + c.extra_bytes), 0x5A);
  return payload;
}

TEST(tap_offset, estimates_from_the_last_embedded_line_of_every_chunk) {
  const std::vector<estimate_case> cases{
      {"two-byte samples, all 10", {4, 2, 2, 2}, {two_byte(10), two_byte(10), two_byte(10), two_byte(10)}, 1, 0, 160},
      // m = 10, s = 2: (10 - 6) x 16 + 0.5; half a chunk more is not read.
      {"four-byte samples over two chunks",
       {4, 3, 4, 2},
       {four_byte(8), four_byte(12), four_byte(8), four_byte(12)},
       2,
       20,
       64},
      // m = 2, s = 2: (2 - 6) x 16 + 0.5 = -63.5, truncated towards zero.
      {"below zero", {4, 1, 2, 3}, {two_byte(0), two_byte(4), two_byte(0), two_byte(4)}, 1, 0, -63},
      // 0x01 << 4 + 0x1FFF as -1 = 15; 0x01 << 4 + 0x0011 = 33: m = 24, s = 9, 24 - 27 + 0.5.
      {"three-byte samples", {2, 2, 3, 2}, {{0xFF, 0xFF, 0x01}, {0x11, 0xE0, 0x01}}, 3, 0, -2},
      // 0x03 << 4 + 0x34; bits above the low 13 are not read.
      {"three-byte samples, all 100", {2, 2, 3, 2}, {{0x34, 0xE0, 0x03}, {0x34, 0x00, 0x03}}, 1, 0, 100},
      {"no lines to skip", {4, 2, 2, 0}, {}, 1, 0, std::nullopt},
      {"a byte short of one chunk",
       {4, 2, 2, 2},
       {two_byte(10), two_byte(10), two_byte(10), two_byte(10)},
       1,
       -1,
       std::nullopt},
      {"empty payload", {4, 2, 2, 2}, {}, 0, 0, std::nullopt},
      {"one-byte samples", {4, 2, 1, 2}, {{3}, {3}, {3}, {3}}, 1, 0, std::nullopt},
      {"zero width", {0, 2, 2, 2}, {}, 1, 8, std::nullopt},
      {"a chunk beyond 64 bits", {1ull << 32, 1ull << 32, 2, 2}, {}, 0, 64, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto payload = payload_of(c);
    EXPECT_EQ(estimate_tap_offset(payload, c.geometry), c.expected);
  }
}

TEST(tap_offset, each_sample_form_has_its_timing_scope) {
  EXPECT_EQ(tap_offset_scope_label(2), "orla_2_0_16bits_tap_offset_estimate_scalar");
  EXPECT_EQ(tap_offset_scope_label(4), "orla_2_0_16bits_tap_offset_estimate_scalar");
  EXPECT_EQ(tap_offset_scope_label(3), "orla_2_0_24bits_tap_offset_estimate_scalar");
}

}  // namespace
}  // namespace tessera
