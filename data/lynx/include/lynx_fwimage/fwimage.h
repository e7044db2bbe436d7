#pragma once

// Controller firmware images of the LYNX boards, written from a text
// description. The image (little-endian words): a header word, records of
// (length in words, load address, words), an end record (length 0, entry
// address) and a checksum word.
//
// The description, one statement a line ('#' starts a comment):
//   header <word>
//   record <address> words <word> <word> ...
//   record <address> ramp <count> <first>      count words counting up from first
//   entry <address>
//   checksum <word> | checksum sum             sum: the 32-bit sum of the data words
// Numbers are decimal or 0x-prefixed hexadecimal, 32 bits at most.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace lynx_fwimage {

struct record {
  std::uint32_t address = 0;
  std::vector<std::uint32_t> words;
};

struct description {
  std::uint32_t header = 0;
  std::vector<record> records;
  std::uint32_t entry = 0;
  std::optional<std::uint32_t> checksum;  // none: the sum of the data words
};

// A description that cannot be read: "line <n>: <what>".
class text_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws text_error for an unknown statement, a bad number, a record
// without words, a missing or repeated header or entry, and for an image the
// LYNX driver would refuse: one without a record, or one larger than it
// loads (kMaxFirmwareImageBytes), at the record that makes it so.
description parse(std::string_view text);

std::uint32_t checksum_of(const description& image);
std::vector<std::uint8_t> write(const description& image);

// Broken images for the tests of the reader.
enum class malformation {
  first_record_empty,     // an end record before any data
  four_bytes,             // the header word alone
  no_end_record,          // the records, then nothing
  record_past_end,        // the last record's words cut short
  huge_length_word,       // a length word whose bytes overflow 32 bits
  truncated_length_word,  // two bytes of the end record's length word
};
std::vector<std::uint8_t> malformed(const description& image, malformation kind);

}  // namespace lynx_fwimage
