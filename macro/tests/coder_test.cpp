/*
 * Feeds the Base64 decoder well-formed and malformed symbols and checks the bytes and the error
 * count under both rules for a pad followed by a symbol. The valid input comes from the line
 * encoder, so the two are also checked against each other.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "sextant_coder/Base64Decoder.h"
#include "sextant_coder/LineEncoder.h"

namespace {

// Decoded bytes (still inverted) and the error count of one run.
std::pair<std::string, int> Decode(const std::string& symbols, PadThenSymbol rule) {
  Base64Decoder<const char*, std::back_insert_iterator<std::string>> decoder(rule);
  std::string out;
  decoder.Decode(symbols.data(), symbols.data() + symbols.size(), std::back_inserter(out), true);
  return {out, decoder.ErrorCount()};
}

TEST(CoderTest, MalformedInputIsCountedAndTheTwoRulesDifferOnlyOnAPadBeforeASymbol) {
  const std::string ab = sextant_coder::EncodeLine("ab");  // three symbols and a pad
  const std::string abc = sextant_coder::EncodeLine("abc");
  // The decoder's output is the complement of the text: 'a' is 0x61, so 0x9E is expected.
  const std::string inverted_ab = {static_cast<char>(~'a'), static_cast<char>(~'b')};
  const std::string inverted_abc = inverted_ab + static_cast<char>(~'c');
  struct Case {
    const char* name;
    std::string symbols;
    std::string macro_bytes;  // PadThenSymbol::kOneByte
    std::string def_bytes;    // PadThenSymbol::kNoBytes
    int errors;
  };
  // In the pad-before-a-symbol case two symbols carry 12 bits, enough for one byte: one rule keeps
  // that byte, the other drops it, and both count one error. A cut group at the end is not
  // counted.
  const Case cases[] = {
      {"well formed", abc, inverted_abc, inverted_abc, 0},
      {"padded", ab, inverted_ab, inverted_ab, 0},
      {"CR and LF are skipped silently", abc.substr(0, 2) + "\r\n" + abc.substr(2), inverted_abc, inverted_abc, 0},
      {"other bytes are counted", abc.substr(0, 2) + "*=" + abc.substr(2), inverted_abc, inverted_abc, 2},
      {"pad first", "..AA", "", "", 1},
      {"pad before a symbol", ab.substr(0, 2) + ".A", inverted_ab.substr(0, 1), "", 1},
      {"a group after a padded one", ab + abc, inverted_ab + inverted_abc, inverted_ab + inverted_abc, 1},
      {"a cut group is dropped", abc + "AB", inverted_abc, inverted_abc, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.symbols, PadThenSymbol::kOneByte), std::make_pair(c.macro_bytes, c.errors)) << c.name;
    EXPECT_EQ(Decode(c.symbols, PadThenSymbol::kNoBytes), std::make_pair(c.def_bytes, c.errors)) << c.name;
  }
}

}  // namespace
