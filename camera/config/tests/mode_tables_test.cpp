/*
 * Feeds small text tables to the parsers for handoff sequences, meta data and register maps, and
 * to the row and cell helpers. The case tables pin down which odd rows are skipped, which fail the
 * whole read, and what the caller then gets: empty or default data and code -3.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "config/mode_tables.h"

namespace tessera {
namespace {

// Entries store their kind as a plain byte, so the enum values are cast once here.
constexpr std::uint8_t write = static_cast<std::uint8_t>(handoff_kind::register_write);
constexpr std::uint8_t sleep = static_cast<std::uint8_t>(handoff_kind::sleep);

struct handoff_case {
  const char* name;
  const char* table;
  bool ok;
  std::vector<handoff_entry> entries;
  const char* message;
};

class handoff_table : public ::testing::TestWithParam<handoff_case> {};

TEST_P(handoff_table, reads_as_expected) {
  const auto& param = GetParam();
  std::istringstream table(param.table);
  // A successful read must leave the caller's error as it was; only a failure overwrites it.
  tq720_error_details_t error{0, "untouched"};
  const auto [ok, entries] = read_handoff_sequence(table, &error);
  EXPECT_EQ(ok, param.ok);
  EXPECT_EQ(entries, param.entries);
  EXPECT_STREQ(error.message, param.message);
  EXPECT_EQ(error.code, param.ok ? 0 : -3);
}

// A write needs three cells, though the third is not kept, and its value is cut to a byte: 0x11f
// becomes 0x1f. A sleep puts its duration in the address field. A three-cell row whose address
// does not parse, be it a word or a number beyond 64 bits, is skipped, but a row that is too short
// fails the read and drops the entries before it.
INSTANTIATE_TEST_SUITE_P(
    mode_tables, handoff_table,
    ::testing::Values(
        handoff_case{"write", "0x2100, 0x1f, x\n", true, {{0x2100, 0x1F, write}}, "untouched"},
        handoff_case{"value_truncated", "0x2100,0x11f,x\n", true, {{0x2100, 0x1F, write}}, "untouched"},
        handoff_case{"decimal", "8448,31,x", true, {{8448, 31, write}}, "untouched"},
        handoff_case{"sleep", "action,sleep_microseconds,1000\n", true, {{1000, 0, sleep}}, "untouched"},
        handoff_case{"bad_sleep", "action,sleep_microseconds,soon\n", false, {}, "failed to parse sleep action"},
        handoff_case{"two_cells", "0x2100,0x1f\n", false, {}, "failed to parse handoff_sequence"},
        handoff_case{"other_row_skipped", "note,this,row\n0x10,1,x\n", true, {{0x10, 1, write}}, "untouched"},
        handoff_case{"comments_and_blanks",
                     "# header\n\n   \t\n   # indented comment\r\n0x10,0x2,x\r\naction , sleep_microseconds , 5\r\n",
                     true,
                     {{0x10, 2, write}, {5, 0, sleep}},
                     "untouched"},
        handoff_case{"half_read_table_is_dropped", "0x10,1,x\n0x11\n", false, {}, "failed to parse handoff_sequence"},
        handoff_case{"address_beyond_64_bits", "0x1ffffffffffffffff,1,x\n", true, {}, "untouched"},
        handoff_case{"empty", "", true, {}, "untouched"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(mode_tables, cells_are_split_at_every_comma_and_stripped) {
  // Quotes have no meaning, so "c,d" falls into two cells that keep their quote marks, and two
  // commas in a row give an empty cell. An empty row marks the end of the input.
  std::istringstream lines("# c\n\n a , b ,, \"c,d\"\r\n");
  EXPECT_EQ(next_row(lines), (std::vector<std::string>{"a", "b", "", "\"c", "d\""}));
  EXPECT_TRUE(next_row(lines).empty());
}

TEST(mode_tables, cell_numbers_must_use_the_whole_cell) {
  EXPECT_EQ(parse_cell_u32("0x828"), 0x828u);
  // 2^32 + 1 wraps to 1: values too large for the type lose their high bits instead of being
  // refused.
  EXPECT_EQ(parse_cell_u32("4294967297"), 1u);
  EXPECT_EQ(parse_cell_u8("0x1ff"), 0xFFu);
  for (const auto* bad : {"", "0x", "12a", "0x1g", "1 2", "soon"}) {
    EXPECT_FALSE(parse_cell_u32(bad)) << bad;
  }
}

struct meta_case {
  const char* name;
  const char* table;
  bool ok;
};

class meta_table : public ::testing::TestWithParam<meta_case> {};

TEST_P(meta_table, accepts_or_refuses) {
  std::istringstream table(GetParam().table);
  tq720_error_details_t error{0, "untouched"};
  const auto [ok, meta] = read_meta_table(table, &error);
  EXPECT_EQ(ok, GetParam().ok);
  if (!ok) {
    EXPECT_EQ(error.code, -3);
    EXPECT_STREQ(error.message, "failed to parse metadata file");
    // Nothing read before the failure may leak out; the result equals a default object.
    EXPECT_EQ(meta, mode_meta_data_t{});
  }
}

// List items are parted by spaces, because the row is split at commas first: [0,90,180,270] would
// arrive as four cells and is refused. Unlike parse_cell_u32, an integer field refuses 4294967296
// instead of wrapping it.
INSTANTIATE_TEST_SUITE_P(
    mode_tables, meta_table,
    ::testing::Values(meta_case{"hex_integer", "uframe_count,0x2\n", true},
                      meta_case{"trailing_characters", "uframe_count,2x\n", false},
                      meta_case{"one_cell", "uframe_count\n", false},
                      meta_case{"unknown_name_skipped", "colour,blue\n", true},
                      meta_case{"comma_list_splits_the_row", "phase_steps,[0,90,180,270]\n", false},
                      meta_case{"list_without_bracket", "phase_steps,0 90\n", false},
                      meta_case{"list_without_close", "phase_steps,[0 90\n", false},
                      meta_case{"empty_list", "phase_steps,[]\n", true},
                      meta_case{"integer_out_of_range", "hardware_width,4294967296\n", false},
                      meta_case{"float_garbage", "master_clock,fast\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The last two rows are meant to have no effect: stream_type stays at -1, and names are
// case-sensitive, so Uid does not overwrite uid.
TEST(mode_tables, meta_table_fills_every_kind_of_field) {
  std::istringstream table(
      "# a tq720 mode\n"
      "uframe_count, 0x2\n"
      "component_count,4\n"
      "hardware_width,640\n"
      "hardware_height,480\n"
      "uid,0x0F05\n"
      "dutof_mode,4\n"
      "master_clock,1.2e8\n"
      "frame_su_length,0.0001\n"
      "modulation_frequencies,[61200000 61200000;40800000 40800000]\n"
      "phase_steps,[0 90 180 270]\n"
      "exposure_uframes,[0 1]\n"
      "exttemp_location,[]\n"
      "stream_type,7\n"
      "Uid,5\n");
  const auto [ok, meta] = read_meta_table(table, nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(meta.uframe_count, 2u);
  EXPECT_EQ(meta.hardware_width, 640u);
  EXPECT_EQ(meta.uid, 0x0F05u);
  EXPECT_FLOAT_EQ(meta.master_clock, 1.2e8f);
  // The semicolon only separates rows of the list; the values end up in one flat vector.
  EXPECT_EQ(meta.modulation_frequencies, (std::vector<float>{61.2e6f, 61.2e6f, 40.8e6f, 40.8e6f}));
  EXPECT_EQ(meta.phase_steps, (std::vector<float>{0, 90, 180, 270}));
  EXPECT_EQ(meta.exposure_uframes, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(meta.exttemp_location.empty());
  EXPECT_EQ(meta.stream_type, -1);
  // A name absent from the table keeps its default.
  EXPECT_EQ(meta.temp_quadratic_params, mode_meta_data_t{}.temp_quadratic_params);
}

TEST(mode_tables, register_map_rows) {
  std::istringstream good("# address, msb, lsb, name\n0x0828, 31, 24, tagid\n0x10,7,0,streaming\r\n");
  const auto [ok, map] = read_register_map(good, nullptr);
  ASSERT_TRUE(ok);
  // The table gives msb before lsb, but the definition holds lsb first, so 31, 24 is read as 24,
  // 31.
  EXPECT_EQ(map, (std::vector<register_definition_t>{{"tagid", -1, 0x828, 24, 31}, {"streaming", -1, 0x10, 0, 7}}));
  for (const auto* bad : {"0x10,7,0\n", "0x10,7,0,\n", "zz,7,0,name\n", "0x10,x,0,name\n", "0x10,7,y,name\n"}) {
    // A good row comes first, so an empty map shows that it was dropped along with the bad one.
    std::istringstream table(std::string("0x20,1,0,first\n") + bad);
    tq720_error_details_t error{};
    const auto [failed_ok, failed_map] = read_register_map(table, &error);
    EXPECT_FALSE(failed_ok) << bad;
    EXPECT_TRUE(failed_map.empty());
    EXPECT_EQ(error.code, -3);
    EXPECT_STREQ(error.message, "failed to parse regmap");
  }
}

}  // namespace
}  // namespace tessera
