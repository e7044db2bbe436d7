/*
 * Parses the text description of a firmware image into a description, line by line. Each line
 * loses its comment, is split into words and is dispatched on the first one. A running byte count
 * starts at the fixed parts of the image and grows with each record, so an image that is too large
 * fails at the line that makes it so. Errors leave as text_error with that line's number.
 */
#include <charconv>
#include <sstream>
#include <string>

#include "lynx/FirmwareImageRecords.h"
#include "lynx_fwimage/fwimage.h"

namespace lynx_fwimage {

namespace {

// The bytes of an image besides its data records: the header word, the end
// record and the checksum word.
constexpr std::uint64_t kFrameBytes = 4 + 8 + 4;
// A record's length word and its address word.
constexpr std::uint64_t kRecordHeadBytes = 8;

[[noreturn]] void fail(std::size_t line, const std::string& what) {
  throw text_error("line " + std::to_string(line) + ": " + what);
}

// from_chars takes no sign or leading space for an unsigned value and reports overflow; the check
// of end refuses trailing characters, as in "12z". A bare "0x" is too short for hexadecimal, is
// read as decimal and stops at the x. A leading zero does not mean octal: 010 is 10.
std::uint32_t number(std::size_t line, const std::string& word) {
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  const char* first = word.data() + (hex ? 2 : 0);
  const char* last = word.data() + word.size();
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
  if (word.empty() || error != std::errc() || end != last) fail(line, "'" + word + "' is no 32-bit number");
  return value;
}

std::vector<std::string> words_of(std::string_view text) {
  // Without a '#', find gives npos and substr keeps the whole line. A '#' inside a word cuts it
  // there: "7#x" leaves "7".
  std::istringstream in{std::string(text.substr(0, text.find('#')))};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The LYNX driver loads no larger image: a description of one fails at the
// record that would make it so, before its words are made.
void fit(std::size_t line, std::uint64_t& image_bytes, std::uint64_t words) {
  // Counted in 64 bits: a ramp of 4294967295 words would wrap in 32 and seem to fit.
  image_bytes += kRecordHeadBytes + 4 * words;
  if (image_bytes > kMaxFirmwareImageBytes) {
    fail(line, "the image would be larger than " + std::to_string(kMaxFirmwareImageBytes) +
                   " bytes, the most the LYNX driver loads");
  }
}

// `image_bytes`: the image's size so far, grown by the record's.
record record_of(std::size_t line, const std::vector<std::string>& w, std::uint64_t& image_bytes) {
  if (w.size() < 3) fail(line, "a record needs an address and its words");
  record r{number(line, w[1]), {}};
  if (w[2] == "words") {
    // Three words come before the data: "record 0x100 words 7 0x8" has five and holds two.
    fit(line, image_bytes, w.size() - 3);
    for (std::size_t i = 3; i < w.size(); ++i) r.words.push_back(number(line, w[i]));
  } else if (w[2] == "ramp" && w.size() == 5) {
    const auto count = number(line, w[3]);
    const auto first = number(line, w[4]);
    // Checked before the loop, so that a huge count fails at once instead of first filling memory.
    fit(line, image_bytes, count);
    // Wraps past 32 bits: "ramp 3 0xFFFFFFFF" gives 0xFFFFFFFF, 0, 1.
    for (std::uint32_t i = 0; i < count; ++i) r.words.push_back(first + i);
  } else {
    fail(line, "a record takes 'words <word>...' or 'ramp <count> <first>'");
  }
  // Reached by "words" with nothing after it and by a ramp of 0. A length of 0 marks the end
  // record.
  if (r.words.empty()) fail(line, "a record without words would end the image");
  return r;
}

}  // namespace

description parse(std::string_view text) {
  description image;
  bool header = false;
  bool entry = false;
  std::size_t line = 0;
  std::uint64_t image_bytes = kFrameBytes;
  while (!text.empty()) {
    ++line;
    const auto end = text.find('\n');
    const auto w = words_of(text.substr(0, end));
    // npos + 1 is 0, so without this case a last line with no newline would be parsed again for
    // ever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (w.empty()) continue;
    // A second header, entry or checksum, or one with the wrong number of words, matches no branch
    // and ends in the error below.
    const bool single = w.size() == 2;
    if (w[0] == "header" && single && !header) {
      image.header = number(line, w[1]);
      header = true;
    } else if (w[0] == "record") {
      image.records.push_back(record_of(line, w, image_bytes));
    } else if (w[0] == "entry" && single && !entry) {
      image.entry = number(line, w[1]);
      entry = true;
    } else if (w[0] == "checksum" && single && !image.checksum) {
      image.checksum = w[1] == "sum" ? checksum_of(image) : number(line, w[1]);
    } else {
      fail(line, "'" + w[0] + "' is no statement here");
    }
  }
  if (!header || !entry) fail(line, "the header and the entry statement are both needed");
  // The LYNX driver refuses an image that loads nothing.
  if (image.records.empty()) fail(line, "an image without a record loads nothing, and the LYNX driver refuses it");
  return image;
}

}  // namespace lynx_fwimage
