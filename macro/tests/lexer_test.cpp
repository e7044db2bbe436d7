/*
 * Feeds small texts through CLex and compares the tokens, their kinds and their line numbers. The
 * fixture writes each text to a file in a temporary folder and loads it, and Tokens flattens the
 * result into one string. Later tests call AddDefine after Load and check how definitions replace
 * names in peeked and taken tokens. A read that fails returns false and leaves a message in
 * Errors; a successful read with empty text marks the end.
 */
#include <gtest/gtest.h>

#include <tq/win32/code_page.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "lexer/CLex.h"

namespace {

class LexerTest : public ::testing::Test {
 protected:
  CLex& Load(const std::string& text) {
    EXPECT_TRUE(m_lex.Load(m_folder.Write("t.mac", text)));
    return m_lex;
  }

  // "text:kind" for each token up to the end, "!" for a failed read.
  std::string Tokens(const std::string& text) {
    Load(text);
    std::string out;
    // Bounds the loop at 100 reads, since a read that failed without moving on would otherwise
    // repeat for ever.
    for (int guard = 0; guard < 100; ++guard) {
      SLexToken token;
      if (!m_lex.GetToken(token, false, false)) {
        out += "! ";
        continue;
      }
      if (token.text.empty()) break;
      out += (token.text == "\n" ? std::string("NL") : token.text) + ":" + std::to_string(token.kind);
      if (token.kind == eLexInteger) out += "=" + std::to_string(token.intValue);
      if (token.kind == eLexReal) out += "=" + std::to_string(token.realValue);
      out += " ";
    }
    return out;
  }

  CTempFolder m_folder;
  CLex m_lex;
};

TEST_F(LexerTest, ScansTheTokensOfTheLanguage) {
  struct SCase {
    const char* text;
    const char* tokens;
  };
  // A minus right before a digit belongs to the number even after an operand, so 5-3 is two
  // integers, while a - 5 has an operator. Values wrap to 32 signed bits: 4294967295 is stored as
  // -1 and its negation as 1.
  const SCase cases[] = {
      {"a-5", "a:3 -5:0=-5 "},
      {"a - 5", "a:3 -:4 5:0=5 "},
      {"5-3", "5:0=5 -3:0=-3 "},
      {"0xg", "0:0=0 xg:3 "},
      {"0xFFFFFFFF 0x1f", "0xFFFFFFFF:0=-1 0x1f:0=31 "},
      {"4294967295 -4294967295", "4294967295:0=-1 -4294967295:0=1 "},
      {"1. 1.5.2", "1.:1=1.000000 1.5:1=1.500000 .:4 2:0=2 "},
      {"12ab", "12:0=12 ab:3 "},
      {"\"a\\\"b\" \"c\\\\\"", "\"a\"b\":2 \"c\\\\\":2 "},
      {"x // c */ y\nz", "x:3 *:4 /:4 y:3 NL:4 z:3 "},
      {"/* a\nb */ x", "x:3 "},
      {"include define #if #x", "include:5 define:5 #if:5 #x:5 "},
      {"_a == <= >= != << >> && || @", "_a:4 ==:4 <=:4 >=:4 !=:4 <<:4 >>:4 &&:4 ||:4 @:4 "},
      {"x = \"\xE9t\xE9\" // \xE9\n", "x:3 =:4 \"\xE9t\xE9\":2 NL:4 "},
      {"a\rb", "a:3 NL:4 b:3 "},
  };
  for (const SCase& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(LexerTest, LexicalErrorsAreLocatedAndReadingGoesOn) {
  struct SCase {
    const char* text;
    const char* tokens;
    const char* message;
  };
  // An out-of-range number costs only its own token, whereas an invalid byte ends the reading:
  // neither the y joined to it nor the z after it is delivered.
  const SCase cases[] = {
      {"x 4294967296 y", "x:3 ! y:3 ", "(1): error : 4294967296 is out of range"},
      {"\xEF\xBB\xBFx = 1", "! ", "(1): error : find invalid letter(s) in file."},
      {"x\ny\xE9 z", "x:3 NL:4 ! ", "(2): error : find invalid letter(s) in file."},
      {"s = \"a\\\"\nt", "s:3 =:4 ! NL:4 t:3 ", "(1): error : Can't find [\"] for the end of string."},
      {"1.5e", "1.5:1=1.500000 e:3 ", nullptr},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
    if (c.message == nullptr) continue;
    ASSERT_GE(m_lex.Errors().Count(), 1u) << c.text;
    EXPECT_EQ(m_lex.Errors().At(0), m_lex.Path() + c.message);
  }
}

TEST_F(LexerTest, NewlineTokenCarriesTheFollowingLine) {
  Load("a\r\nb\n\nc");
  std::vector<uint32_t> lines;
  SLexToken token;
  while (m_lex.GetToken(token, false, false) && !token.text.empty()) lines.push_back(token.line);
  EXPECT_EQ(lines, (std::vector<uint32_t>{1, 2, 2, 3, 4, 4}));
}

TEST_F(LexerTest, DefinesSubstituteEachNameOncePerToken) {
  Load("A E S x");
  EXPECT_TRUE(m_lex.AddDefine("B", {"1"}, 1));
  // While A is expanded, B is replaced once: the first B gives 1, the second stays a name. E has
  // no body and vanishes, and S inside its own body is left as it is.
  EXPECT_TRUE(m_lex.AddDefine("A", {"B", "B"}, 1));
  EXPECT_TRUE(m_lex.AddDefine("E", {}, 1));
  EXPECT_TRUE(m_lex.AddDefine("S", {"S"}, 1));
  // Repeating a definition with an equal body is accepted; a different body is refused at the line
  // passed in.
  EXPECT_TRUE(m_lex.AddDefine("S", {"S"}, 2));
  EXPECT_FALSE(m_lex.AddDefine("S", {"T"}, 7));
  EXPECT_EQ(m_lex.Errors().At(0), m_lex.Path() + "(7): error : redefine ( S )");
  std::string seen;
  SLexToken token;
  while (m_lex.GetToken(token, false, false) && !token.text.empty()) seen += token.text + ":" + std::to_string(token.kind) + " ";
  EXPECT_EQ(seen, "1:0 B:3 S:3 x:3 ");
}

// Bodies that name no definition and bodies that do give the same tokens as
// written, in order, through peeks and takes; a text out of range in a body
// fails the read where the name stands.
TEST_F(LexerTest, DefinitionBodiesOfSeveralTokens) {
  Load("N M P Q x\nBIG y");
  m_lex.AddDefine("N", {"5"}, 1);
  m_lex.AddDefine("M", {"0x10", "+", "N"}, 1);
  m_lex.AddDefine("P", {"\"a b\"", ",", "2.5"}, 1);
  m_lex.AddDefine("Q", {}, 1);
  m_lex.AddDefine("BIG", {"1", "0x1FFFFFFFF"}, 1);
  std::string seen;
  SLexToken token;
  SLexToken peeked;
  for (int guard = 0; guard < 20; ++guard) {
    // A failed peek already moves past the failure, so the loop goes on without a take and just
    // one error is recorded. The 1 in the body of BIG still follows.
    if (!m_lex.PeekToken(peeked, false)) {
      seen += "! ";
      continue;
    }
    ASSERT_TRUE(m_lex.GetToken(token, false, false));
    EXPECT_EQ(token.text, peeked.text);
    if (token.text.empty()) break;
    seen += (token.text == "\n" ? std::string("NL") : token.text) + ":" + std::to_string(token.kind) + " ";
  }
  EXPECT_EQ(seen, "5:0 0x10:0 +:4 5:0 \"a b\":2 ,:4 2.5:1 x:3 NL:4 ! 1:0 y:3 ");
  ASSERT_EQ(m_lex.Errors().Count(), 1u);
  EXPECT_EQ(m_lex.Errors().At(0), m_lex.Path() + "(2): error : 0x1FFFFFFFF is out of range");
}

TEST_F(LexerTest, PeekRawAndTheSkipFilter) {
  Load("A b\n#endif c");
  m_lex.AddDefine("A", {"9"}, 1);
  SLexToken first;
  SLexToken second;
  ASSERT_TRUE(m_lex.ReadToken(first, true, true));
  ASSERT_TRUE(m_lex.PeekToken(second, false));
  EXPECT_EQ(first.text, "A");
  EXPECT_EQ(second.text, "A");  // peeked raw, stays unsubstituted
  // With this bit set, A, b and c are dropped and only the line end and #endif come through.
  m_lex.m_skipMask = 1;
  std::string seen;
  SLexToken token;
  ASSERT_TRUE(m_lex.PeekToken(token, false));
  EXPECT_EQ(token.text, "\n");
  while (m_lex.GetToken(token, false, false) && !token.text.empty()) seen += token.text + " ";
  EXPECT_EQ(seen, "\n #endif ");
  ASSERT_TRUE(m_lex.GetToken(token, false, true));
  EXPECT_EQ(token.text, "");
}

TEST_F(LexerTest, DoubleByteTrailBackslashDoesNotEscapeTheQuote) {
  const std::string text = "s = \"\x81\\\" t";
  tq::win32::set_double_byte_test_code_page(true);
  // With the code page on, 0x81 is a lead byte that takes the backslash as its second byte, so the
  // next quote closes the string. With it off, the backslash escapes that quote and the string has
  // no end.
  EXPECT_EQ(Tokens(text), "s:3 =:4 \"\x81\\\":2 t:3 ");
  tq::win32::set_double_byte_test_code_page(false);
  EXPECT_EQ(Tokens(text), "s:3 =:4 ! ");
}

}  // namespace
