/*
 * Tests the firmware image library from three sides: the image built from the real description,
 * the parser's statements and error texts, and the broken variants. Expected offsets follow from
 * the layout, in which a record takes 8 bytes of head and 4 a word. The first and last tests share
 * the same description file, so a change to its records moves the numbers in both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lynx/FirmwareImageRecords.h"
#include "lynx_fwimage/fwimage.h"
#include "source_paths.h"

namespace {

using lynx_fwimage::malformation;

// A file that cannot be opened gives an empty vector, which shows up later as a failed parse or
// comparison.
std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// at() checks the word's last byte, so a word reaching past the end throws instead of being read;
// stepping back 3 then gives its start. memcpy copes with any alignment but reads in host order,
// so the tests expect a little-endian host.
std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t word = 0;
  std::memcpy(&word, &bytes.at(offset + 3) - 3, 4);
  return word;
}

lynx_fwimage::description firmware() {
  const auto text = file_bytes(LYNX_FIRMWARE_TEXT);
  return lynx_fwimage::parse(std::string(text.begin(), text.end()));
}

// The build's image: 1100 words at 0x10000, 10 words, the end record with
// entry 0x40000000 and the checksum; the same for both boards.
TEST(lynx_fwimage, the_built_image_has_the_records_of_the_description) {
  const auto image = lynx_fwimage::write(firmware());
  // Comes to 4472 bytes. An ASSERT, as the offsets below mean nothing in an image of another size.
  ASSERT_EQ(image.size(), 4u + 8 + 4400 + 8 + 40 + 8 + 4);
  EXPECT_EQ(word_at(image, 0), 0x0000B0B0u);
  EXPECT_EQ(word_at(image, 4), 1100u);
  EXPECT_EQ(word_at(image, 8), 0x10000u);
  EXPECT_EQ(word_at(image, 12), 0xC0DE0000u);
  // The ramp's last word: 1099 words of 4 bytes after its first one at offset 12.
  EXPECT_EQ(word_at(image, 12 + 4396), 0xC0DE0000u + 1099);
  // The second record starts where the first one's data ends, 12 + 4400 = 4412. Its ten words run
  // from 4420 to 4460, where the end record begins.
  EXPECT_EQ(word_at(image, 4412), 10u);
  EXPECT_EQ(word_at(image, 4416), 0x20000u);
  EXPECT_EQ(word_at(image, 4460), 0u);
  EXPECT_EQ(word_at(image, 4464), 0x40000000u);
  EXPECT_EQ(word_at(image, 4468), lynx_fwimage::checksum_of(firmware()));
  for (const char* path : {LYNX100_SIM_IMAGE, LYNX301_SIM_IMAGE}) EXPECT_EQ(file_bytes(path), image) << path;
}

TEST(lynx_fwimage, statements_and_their_errors) {
  // Covers a trailing comment, a blank line, indentation, decimal beside hexadecimal, and a ramp
  // that wraps past 32 bits.
  const auto image = lynx_fwimage::parse(
      "header 1 # comment\n\n  record 0x100 words 7 0x8\nrecord 0x200 ramp 3 0xFFFFFFFF\nentry 0x40\nchecksum 0x99\n");
  EXPECT_EQ(image.header, 1u);
  ASSERT_EQ(image.records.size(), 2u);
  EXPECT_EQ(image.records[0].words, (std::vector<std::uint32_t>{7, 8}));
  EXPECT_EQ(image.records[1].words, (std::vector<std::uint32_t>{0xFFFFFFFF, 0, 1}));
  EXPECT_EQ(image.entry, 0x40u);
  EXPECT_EQ(image.checksum, 0x99u);

  const std::string larger = "the image would be larger than 1048576 bytes, the most the LYNX driver loads";
  // The line number in a message is that of the offending statement, or of the last line when
  // something is missing. For the size limit, a ramp of 262139 words takes 16 + 8 + 1048556 =
  // 1048580 bytes, 4 too many. One of 262136 fits with 1048568, and the 16 bytes of the second
  // record push it over.
  const std::vector<std::pair<std::string, std::string>> bad{
      {"header 1\nentry 2\nrecord 0x10 words\n", "line 3: a record without words would end the image"},
      {"header 1\nentry 2\nrecord 0x10 ramp 0 5\n", "line 3: a record without words would end the image"},
      {"header 0x1FFFFFFFF\n", "line 1: '0x1FFFFFFFF' is no 32-bit number"},
      {"header 1\nheader 2\n", "line 2: 'header' is no statement here"},
      {"header 1\nrecord 5 words 1 x\n", "line 2: 'x' is no 32-bit number"},
      {"header 1\nrecord 5\n", "line 2: a record needs an address and its words"},
      {"header 1\nrecord 5 bytes 1\n", "line 2: a record takes 'words <word>...' or 'ramp <count> <first>'"},
      {"header 1\njump 2\n", "line 2: 'jump' is no statement here"},
      {"header 1\n", "line 1: the header and the entry statement are both needed"},
      {"header 1\nentry 2\n", "line 2: an image without a record loads nothing, and the LYNX driver refuses it"},
      // The driver loads 1 MiB at most: 16 bytes of header, end record and
      // checksum, 8 a record head and 4 a word.
      {"header 1\nrecord 0x100 ramp 4294967295 0\n", "line 2: " + larger},
      {"header 1\nrecord 0x100 ramp 262139 0\n", "line 2: " + larger},
      {"header 1\nrecord 0 ramp 262136 0\nrecord 0 words 1 2\n", "line 3: " + larger},
  };
  for (const auto& [text, message] : bad) {
    try {
      lynx_fwimage::parse(text);
      // Reached when parse accepts the text, which would otherwise pass unnoticed.
      ADD_FAILURE() << text;
    } catch (const lynx_fwimage::text_error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  // Exactly at the limit: 16 + 8 + 1048540 for the ramp and 12 for the second record make 1048576,
  // so the limit itself is still allowed.
  const auto largest = lynx_fwimage::parse("header 1\nrecord 0 ramp 262135 0\nrecord 0 words 1\nentry 0\n");
  EXPECT_EQ(lynx_fwimage::write(largest).size(), kMaxFirmwareImageBytes);
}

TEST(lynx_fwimage, malformed_variants_break_the_image_where_they_say) {
  const auto description = firmware();
  const auto good = lynx_fwimage::write(description);
  const std::size_t records = good.size() - 12;  // without end record and checksum
  // One broken image: its expected size and a few words that show where it departs from the good
  // one.
  struct variant {
    malformation kind;
    std::size_t size;
    std::vector<std::pair<std::size_t, std::uint32_t>> words;  // offset, word
  };
  // An empty first record moves the real length 1100 from offset 4 to 12. In record_past_end the
  // length at 4412 still says 10 although nine words follow. The huge_length_word image has a
  // fixed 24 bytes, whatever the records hold.
  const std::vector<variant> variants{
      {malformation::first_record_empty, good.size() + 8, {{4, 0}, {8, 0x10000}, {12, 1100}}},
      {malformation::four_bytes, 4, {{0, 0x0000B0B0}}},
      {malformation::no_end_record, records, {{records - 4, 0x00000001}}},
      {malformation::record_past_end, records - 4, {{4412, 10}}},
      {malformation::huge_length_word, 24, {{4, 0x40000001}, {8, 0x10000}, {20, 0x40000000}}},
      {malformation::truncated_length_word, records + 2, {{4412, 10}}},
  };
  for (const auto& v : variants) {
    const auto bytes = lynx_fwimage::malformed(description, v.kind);
    EXPECT_EQ(bytes.size(), v.size) << int(v.kind);
    // The kind and offset are printed because the loop runs through all variants and a bare
    // mismatch would not tell which one failed.
    for (const auto& [offset, word] : v.words) EXPECT_EQ(word_at(bytes, offset), word) << int(v.kind) << " @" << offset;
  }
}

}  // namespace
