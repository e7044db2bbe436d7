/*
 * Checks the bytes of simulated sensor frames against hand-written expectations. Nearly all tests
 * build a payload from one small geometry and one set of distinct values, then look at single
 * bytes, at how the payload splits into parts, or at what injected faults change. Payload order is
 * microframe, then component, then image rows followed by embedded rows, and the offset arithmetic
 * here relies on that. The last test covers the separate packing of 16-bit words into a part.
 */
#include "sim/frame/fixed_meta_line.h"
#include "sim/frame/raw_frame.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace sim::frame {
namespace {

// Absolute row offsets below are written out by hand from the format, not
// computed, so that a wrong address formula cannot agree with itself.
struct golden_byte {
  family fam;
  std::uint32_t row;     // 0 = A, 1 = B, 2 = C
  std::uint32_t offset;  // byte of the row
  std::uint8_t expected;
  const char* what;
};

// 100 pixels of 4 bytes make a row of 400 bytes, the figure written out in the tests below.
// Changing this geometry means changing those numbers too.
constexpr geometry small{.width = 100, .height = 2, .components = 4, .microframes = 2, .bytes_per_pixel = 4};

frame_values distinct_values()
{
  frame_values v;
  // The low bits are 3 under both uid masks, 0x0F and 0x7F, so the families share one expected
  // value.
  v.uid = 0x0F03;
  v.mode_uid = 0x0102030405060708ull;
  v.frame_number = 7;
  // One exposure per microframe. All eight bytes differ, so a swapped byte order or the wrong
  // microframe shows up.
  v.exposure_cycles = {0x11223344, 0x55667788};
  v.temperature_bytes = {0x41};
  v.temperature_flag = 1;
  // Code 2 takes two bytes, high byte first, and code 129 takes one: tq720 is expected to hold
  // 0xA1, 0xB2 and 0xC3 in consecutive slots.
  v.exttemp_location = {2, 129};
  v.exttemp_values = {0xA1B2, 0xC3};
  return v;
}

// Embedded row `row` of component 1 (microframe 0) of the small frame.
std::uint8_t embedded_byte(const std::vector<std::uint8_t>& payload, family f, std::uint32_t row, std::uint32_t offset)
{
  const std::uint64_t row_bytes = small.width * small.bytes_per_pixel;
  // Skips component 0 whole, then the image rows of component 1. For tq590 a component is 2000
  // bytes, so row C starts at 2000 + (2 + 2) x 400 = 3600. The bounds-checked at() turns a payload
  // that is too short into a test failure instead of a stray read.
  return payload.at(component_bytes(f, small) + (small.height + row) * row_bytes + offset);
}

class golden_offsets : public ::testing::TestWithParam<golden_byte> {};

TEST_P(golden_offsets, field_sits_at_its_row_byte)
{
  const golden_byte& g = GetParam();
  const std::vector<std::uint8_t> payload = write_payload(g.fam, small, distinct_values());
  EXPECT_EQ(embedded_byte(payload, g.fam, g.row, g.offset), g.expected) << g.what;
}

// To check an entry by hand, embedded byte k sits at row byte 3k, less 1 when k is odd: byte 90
// gives 270 and byte 127 gives 380. Consecutive bytes of one value are two embedded bytes, hence 6
// row bytes, apart, as the exposure entries at 318, 324, 330 and 336 show.
INSTANTIATE_TEST_SUITE_P(
    raw_frame, golden_offsets,
    ::testing::Values(
        golden_byte{family::tq720, 0, 0, 0x0A, "row start"},
        golden_byte{family::tq720, 1, 380, 0x07, "format marker 127"},
        golden_byte{family::tq720, 1, 392, 0x07, "format marker 131"},
        golden_byte{family::tq720, 0, 174, 0x03, "uframe 0 and uid low bits"},
        golden_byte{family::tq720, 1, 270, 14, "microframe counter 7 x 2 + 0"},
        golden_byte{family::tq720, 1, 288, 1, "component"},
        golden_byte{family::tq720, 0, 234, 0x41, "temperature"},
        golden_byte{family::tq720, 0, 222, 1, "temperature flag"},
        golden_byte{family::tq720, 1, 318, 0x11, "exposure byte 0"},
        golden_byte{family::tq720, 1, 324, 0x22, "exposure byte 1"},
        golden_byte{family::tq720, 1, 330, 0x33, "exposure byte 2"},
        golden_byte{family::tq720, 1, 336, 0x44, "exposure byte 3"},
        golden_byte{family::tq720, 1, 198, 0xA1, "exttemp code 2 high byte"},
        golden_byte{family::tq720, 1, 204, 0xB2, "exttemp code 2 low byte"},
        golden_byte{family::tq720, 1, 210, 0xC3, "exttemp code 129"},
        golden_byte{family::tq280, 0, 386, 0x07, "format marker 129"},
        golden_byte{family::tq280, 0, 180, 0x03, "uid low bits"},
        golden_byte{family::tq280, 1, 186, 0, "uframe"},
        golden_byte{family::tq280, 1, 180, 7, "frame counter"},
        golden_byte{family::tq280, 1, 198, 1, "component"},
        golden_byte{family::tq280, 0, 228, 0x41, "temperature"},
        golden_byte{family::tq280, 0, 216, 1, "temperature flag"},
        golden_byte{family::tq280, 1, 264, 0x11, "exposure byte 0"},
        golden_byte{family::tq280, 1, 282, 0x44, "exposure byte 3"},
        golden_byte{family::tq280, 0, 318, 0xA1, "exttemp"},
        golden_byte{family::tq590, 2, 0, 0x0A, "row C start"},
        golden_byte{family::tq590, 2, 380, 0x07, "row C marker"},
        golden_byte{family::tq590, 0, 174, 0x03, "uid low bits"},
        golden_byte{family::tq590, 1, 96, 0, "uframe"},
        golden_byte{family::tq590, 1, 90, 7, "frame counter"},
        golden_byte{family::tq590, 1, 108, 1, "component"},
        golden_byte{family::tq590, 0, 222, 0x41, "temperature"},
        golden_byte{family::tq590, 0, 210, 1, "temperature flag"},
        golden_byte{family::tq590, 1, 174, 0x11, "exposure byte 0"},
        golden_byte{family::tq590, 1, 192, 0x44, "exposure byte 3"},
        golden_byte{family::tq590, 2, 18, 0x01, "mode uid byte 0"},
        golden_byte{family::tq590, 2, 60, 0x08, "mode uid byte 7"},
        golden_byte{family::tq590, 2, 78, 0xA1, "exttemp"}));

TEST(raw_frame, second_microframe_carries_its_own_values)
{
  const std::vector<std::uint8_t> payload = write_payload(family::tq720, small, distinct_values());
  // Four components make up microframe 0, so this is row B of the first component of microframe 1.
  // Taking off 400 below steps back to row A.
  const std::uint64_t row_b = 4 * component_bytes(family::tq720, small) + (small.height + 1) * 400;
  EXPECT_EQ(payload[row_b - 400 + 174], 0x13);  // microframe 1 in bits 4 to 6
  EXPECT_EQ(payload[row_b + 270], 15);          // 7 x 2 + 1
  // The top byte of the second exposure, 0x55667788.
  EXPECT_EQ(payload[row_b + 318], 0x55);
}

TEST(raw_frame, image_rows_come_from_the_filler)
{
  // Packs the arguments of each filler call into one decimal number, so the last call, microframe
  // 1, component 3, row 1, reads 131.
  std::vector<std::uint32_t> seen;
  const row_filler filler = [&](std::uint32_t uframe, std::uint32_t component, std::uint32_t row,
                                std::span<std::uint8_t> bytes) {
    seen.push_back(uframe * 100 + component * 10 + row);
    std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(0xE0 + row));
    EXPECT_EQ(bytes.size(), 400u);
  };
  const std::vector<std::uint8_t> payload = write_payload(family::tq280, small, distinct_values(), filler);
  // One call per image row of each component and microframe; embedded rows do not go through the
  // filler.
  EXPECT_EQ(seen.size(), 2u * 4u * 2u);
  EXPECT_EQ(seen.back(), 131u);
  EXPECT_EQ(payload[0], 0xE0);
  EXPECT_EQ(payload[400], 0xE1);
  EXPECT_EQ(payload[800], 0x0A);  // embedded row A follows the image
}

TEST(raw_frame, parts_follow_the_stream_type)
{
  const std::vector<std::uint8_t> payload = write_payload(family::tq590, small, distinct_values());
  const std::uint64_t component = component_bytes(family::tq590, small);
  // Two image rows plus tq590's three embedded rows.
  EXPECT_EQ(component, (2u + 3u) * 400u);
  EXPECT_EQ(payload.size(), payload_bytes(family::tq590, small));
  const auto by_uframe = split_parts(family::tq590, small, 0, payload);
  ASSERT_EQ(by_uframe.size(), 2u);
  EXPECT_EQ(by_uframe[1].size(), 4 * component);
  // Type 1 gives a part per component, 4 x 2 = 8, and type 2 gives the whole frame as one part.
  // Type 3 is the first value past the valid range and must throw.
  EXPECT_EQ(split_parts(family::tq590, small, 1, payload).size(), 8u);
  EXPECT_EQ(split_parts(family::tq590, small, 2, payload).size(), 1u);
  EXPECT_THROW(split_parts(family::tq590, small, 3, payload), std::invalid_argument);
}

TEST(raw_frame, fault_switches_touch_only_their_component_or_part)
{
  fault_switches faults;
  // Each switch gets a different index, so a fault that lands on the wrong component is seen. The
  // checks pair a faulted component with an untouched one.
  faults.broken_format_component = 2;
  faults.odd_counter_component = 3;
  faults.odd_uid_component = 1;
  faults.short_part = 5;
  const frame_values values = distinct_values();
  const std::vector<std::uint8_t> payload = write_payload(family::tq280, small, values, fill_constant_sample, faults);
  const std::uint64_t component = component_bytes(family::tq280, small);
  // 800 bytes are the two image rows; a further 400 leads to row B.
  const auto row_a = [&](std::uint32_t c) { return c * component + 800; };
  EXPECT_EQ(payload[row_a(1)], 0x0A);
  EXPECT_EQ(payload[row_a(2)], 0x00);
  // The faulted uid byte is one above the true 3, and the faulted counter below is 8 instead of 7.
  EXPECT_EQ(payload[row_a(1) + 180], 0x04);
  EXPECT_EQ(payload[row_a(2) + 180], 0x03);
  EXPECT_EQ(payload[row_a(3) + 400 + 180], 8);
  EXPECT_EQ(payload[row_a(2) + 400 + 180], 7);
  // Stream type 1 makes parts of single components, so part 5 is component 1 of microframe 1, and
  // it loses one byte.
  const auto parts = split_parts(family::tq280, small, 1, payload, faults);
  EXPECT_EQ(parts[5].size(), component - 1);
  EXPECT_EQ(parts[4].size(), component);
}

TEST(raw_frame, refuses_rows_too_short_for_the_embedded_data)
{
  geometry narrow = small;
  narrow.width = 98;  // 392 bytes: embedded byte 131 sits at row byte 392
  EXPECT_THROW(write_payload(family::tq720, narrow, distinct_values()), std::invalid_argument);
  // The same kind of narrow row is accepted for tq590, whose marker needs only row byte 380 and
  // not embedded byte 131.
  narrow.width = 96;  // 384 bytes hold tq590's last marker at 380
  frame_values values = distinct_values();
  values.exttemp_location = {2};
  EXPECT_NO_THROW(write_payload(family::tq590, narrow, values));
  geometry empty = small;
  empty.components = 0;
  EXPECT_THROW(write_payload(family::tq590, empty, values), std::invalid_argument);
}

TEST(fixed_meta_line, packs_words_at_the_kind_stride)
{
  std::array<std::uint16_t, 40> words{};
  words[0] = 0xABCD;
  words[39] = 0x10FE;
  // The 0xFF fill makes leftover bits visible: bytes 16 and 17 match only if their unused upper
  // bits were cleared.
  std::vector<std::uint8_t> part(600, 0xFF);
  write_fixed_meta_line(0, words, part);
  // Kind 0 starts at byte 15 with a stride of 12 and splits a word into 8, 5 and 3 bits, low bits
  // first: 0xABCD becomes 0xCD, 0x0B and 0x05.
  EXPECT_EQ(part[15], 0xCD);
  EXPECT_EQ(part[16], 0xAB & 0x1F);
  EXPECT_EQ(part[17], 0xABCD >> 13);
  EXPECT_EQ(part[15 + 39 * 12], 0xFE);
  write_fixed_meta_line(1, words, part);
  // Kind 1 keeps the top three bits at the upper end of the third byte: 5 shifted left by 5 is
  // 0xA0.
  EXPECT_EQ(part[17], (0xABCD >> 13) << 5);
  write_fixed_meta_line(3, words, part);
  // Kind 3 stores plain low and high bytes from byte 6 with a stride of 8.
  EXPECT_EQ(part[6], 0xCD);
  EXPECT_EQ(part[7], 0xAB);
  EXPECT_EQ(part[6 + 39 * 8 + 1], 0x10);
  EXPECT_THROW(write_fixed_meta_line(5, words, part), std::invalid_argument);
  // The last word takes bytes 483 to 485, so 485 bytes are one too few.
  std::vector<std::uint8_t> short_part(15 + 39 * 12 + 2);
  EXPECT_THROW(write_fixed_meta_line(0, words, short_part), std::invalid_argument);
}

}  // namespace
}  // namespace sim::frame
