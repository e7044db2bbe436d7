#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "source/CErrorMessageTable.h"

enum ELexTokenKind : int32_t {
  eLexInteger = 0,
  eLexReal = 1,
  eLexString = 2,
  eLexWord = 3,
  eLexSymbol = 4,
  eLexDirective = 5,
  eLexNone = 6,
};

struct SLexToken {
  std::string text;
  uint32_t line = 0;
  ELexTokenKind kind = eLexNone;
  int32_t intValue = 0;
  double realValue = 0.0;
};

// Source reader and tokenizer of one macro or register definition file. The
// whole text is held in memory; tokens are scanned on demand into a queue so
// that callers can look ahead. Also holds the #define table and the
// conditional (skip) state that the preprocessor sets.
class CLex {
 public:
  using DefineTable = std::map<std::string, std::vector<std::string>>;

  // Reading (plain or encoded source).
  bool Load(const std::string& path);
  static bool HasRegisterSection(const std::string& path, bool& found);
  // Decodes one line of an encoded source into out; returns its length.
  static std::size_t DecodeLine(std::string_view line, std::string& out);
  // The text an encoded source gives: each decoded line followed by CR LF.
  static std::string DecodeSource(const std::string& encoded);

  // Tokens. `token` keeps its kind when the end of the text is delivered.
  bool ReadToken(SLexToken& token, bool peek, bool raw);
  bool GetToken(SLexToken& token, bool raw, bool noSkip);
  bool PeekToken(SLexToken& token, bool raw);

  bool AddDefine(const std::string& name, const std::vector<std::string>& body, uint32_t line);
  void MergeDefines(const CLex& other);
  const DefineTable& Defines() const { return m_defines; }

  // Conditional state of the preprocessor.
  uint32_t m_skipMask = 0;
  uint32_t m_takenMask = 0;
  int32_t m_depth = -1;
  uint32_t LevelBit() const { return 1u << (static_cast<uint32_t>(m_depth) & 31u); }
  void TakeBranch();

  CErrorMessageTable& Errors() { return m_errors; }
  const std::string& Path() const { return m_path; }
  const std::string& Text() const { return m_text; }
  uint32_t Line() const { return m_line; }
  // The source line that holds the last token scanned, without its line feed.
  // Valid until the text changes.
  std::string_view LastTokenSourceLine() const;

 private:
  unsigned char At(std::size_t pos) const { return pos < m_text.size() ? static_cast<unsigned char>(m_text[pos]) : 0; }
  bool AtEnd(std::size_t pos) const { return At(pos) == 0; }
  void SkipBlanks();
  bool ScanToken(std::size_t start, std::size_t& end, std::string& message) const;
  std::size_t ScanString(std::size_t start, bool& closed) const;
  // Classifies one token text and queues it; false with the range message.
  bool QueueToken(std::string text, std::string& message);
  // Queues the substitution of a defined name, up to a text that fails.
  bool QueueExpansion(const std::string& name, std::string& message);
  void ExpandDefine(const std::string& name, std::vector<std::string>& out) const;
  void NoteDefineStart(const std::string& name);
  bool MayBeDefined(const std::string& text) const;
  bool FailAt(std::size_t newPosition, const std::string& message);
  void MoveToEnd();
  void ClearQueue();

  CErrorMessageTable m_errors;
  std::string m_path;
  std::string m_text;
  std::size_t m_pos = 0;
  std::size_t m_lastTokenStart = 0;
  uint32_t m_line = 0;
  // Tokens scanned and not yet taken: from m_queueHead to the end. Emptied
  // whenever the last is taken, so it keeps its room instead of allocating
  // and freeing a block every few tokens.
  std::vector<SLexToken> m_queue;
  std::size_t m_queueHead = 0;
  DefineTable m_defines;
  // The first bytes of the defined names: most tokens start with none of
  // them and need no look-up in the table.
  std::bitset<256> m_defineStarts;
};
