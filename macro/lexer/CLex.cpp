/*
 * Turns macro text into tokens with line numbers, substituting definitions and dropping the tokens
 * of skipped branches. GetToken and PeekToken filter what ReadToken delivers; ReadToken skips
 * blanks and comments, scans one token at m_pos and queues it, or the tokens its definition stands
 * for, then hands out the front of the queue. Peeking leaves that token queued, so m_pos can be
 * ahead of what the caller has consumed. A token with empty text marks the end of input, and
 * failures are recorded in m_errors.
 */
#include "lexer/CLex.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "lexer/AsciiDigit.h"
#include "lexer/MultiByte.h"

namespace {

const char* const kInvalidLetter = "find invalid letter(s) in file.";

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsWordByte(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

unsigned HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20u) - 'a' + 10;
}

// Unsigned 32-bit conversion of the digits; false when the magnitude needs
// more than 32 bits.
bool ParseUnsigned(std::string_view digits, unsigned base, uint32_t& value) {
  uint64_t accumulated = 0;
  for (const char c : digits) {
    accumulated = accumulated * base + (base == 16 ? HexValue(static_cast<unsigned char>(c)) : static_cast<unsigned>(c - '0'));
    // Checking after each digit keeps the value below 2^32, so the next multiplication cannot
    // overflow 64 bits however long the number is.
    if (accumulated > 0xFFFFFFFFull) return false;
  }
  value = static_cast<uint32_t>(accumulated);
  return true;
}

// Sets kind and value from the leading characters. False means a number that does not fit; text is
// then unchanged, which QueueToken needs for its message.
bool Classify(SLexToken& token) {
  const std::string& text = token.text;
  const auto first = static_cast<unsigned char>(text.empty() ? 0 : text[0]);
  const auto second = static_cast<unsigned char>(text.size() > 1 ? text[1] : 0);
  if (first == '0' && (second == 'x' || second == 'X')) {
    uint32_t value = 0;
    if (!ParseUnsigned(std::string_view(text).substr(2), 16, value)) return false;
    token.kind = eLexInteger;
    token.intValue = static_cast<int32_t>(value);
  } else if (IsDigit(first) || (first == '-' && IsDigit(second))) {
    if (text.find('.') != std::string::npos) {
      double value = 0.0;
      const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
      if (result.ec != std::errc()) return false;
      token.kind = eLexReal;
      token.realValue = value;
    } else {
      const bool negative = first == '-';
      uint32_t value = 0;
      if (!ParseUnsigned(std::string_view(text).substr(negative ? 1 : 0), 10, value)) return false;
      token.kind = eLexInteger;
      // Unsigned subtraction wraps without undefined behaviour: -1 becomes 0xFFFFFFFF and then
      // int32 -1. The decimal 4294967295 gives the same -1.
      token.intValue = static_cast<int32_t>(negative ? 0u - value : value);
    }
  } else if (first == '"') {
    // \" becomes ", \\ stays doubled, any other backslash stays.
    std::string resolved;
    // The outer quotes stay in the text. An escaped pair is consumed as one, so in "a\\" the
    // second backslash is not paired with the closing quote.
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = CharacterLength(text, i);
      if (length == 1 && text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
        if (text[i + 1] == '"') {
          resolved += '"';
        } else {
          resolved += "\\\\";
        }
        i += 2;
        continue;
      }
      resolved.append(text, i, length);
      i += length;
    }
    token.text = std::move(resolved);
    token.kind = eLexString;
  } else if (first == '#') {
    token.kind = eLexDirective;
  } else if (IsLetter(first)) {
    token.kind = (text == "include" || text == "define") ? eLexDirective : eLexWord;
  } else {
    token.kind = eLexSymbol;
  }
  return true;
}

}  // namespace

// Stops on a newline without consuming it, but has already counted it: the caller must scan that
// newline before calling again, or the line is counted twice. The newline token therefore carries
// the number of the following line. Newlines inside a block comment are counted and passed over.
void CLex::SkipBlanks() {
  bool inBlock = false;
  bool inLine = false;
  while (true) {
    const unsigned char c = At(m_pos);
    if (c == 0) return;
    if (c == ' ' || c == '\t') {
      ++m_pos;
      continue;
    }
    if (c == '\n' || (c == '\r' && At(m_pos + 1) == '\n')) {
      if (c == '\r') ++m_pos;
      ++m_line;
      inLine = false;
      if (!inBlock) return;
      ++m_pos;
      continue;
    }
    const unsigned char next = At(m_pos + 1);
    if (c == '/' && next == '*' && !inBlock && !inLine) {
      inBlock = true;
      m_pos += 2;
      continue;
    }
    if (c == '*' && next == '/') {
      if (!inBlock || inLine) return;
      inBlock = false;
      m_pos += 2;
      continue;
    }
    if (c == '/' && next == '/' && !inBlock) {
      inLine = true;
      m_pos += 2;
      continue;
    }
    if (!inBlock && !inLine) return;
    ++m_pos;
  }
}

// Returns the position after the closing quote or, with closed false, that of the line end or zero
// byte that cut the string short. A quote closes only after an even run of backslashes: "a\\" is
// complete, "a\" is not.
std::size_t CLex::ScanString(std::size_t start, bool& closed) const {
  closed = false;
  std::size_t backslashes = 0;
  std::size_t i = start + 1;
  while (true) {
    const unsigned char c = At(i);
    if (c == 0 || c == '\n' || (c == '\r' && At(i + 1) == '\n')) return i;
    const std::size_t length = CharacterLength(m_text, i);
    if (length == 2) {
      backslashes = 0;
      i += 2;
      continue;
    }
    if (c == '"' && backslashes % 2 == 0) {
      closed = true;
      return i + 1;
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
    ++i;
  }
}

bool CLex::ScanToken(std::size_t start, std::size_t& end, std::string& message) const {
  // npos tells ReadToken to give up the rest of the text; an unclosed string overwrites it with
  // the end of its line, so reading can go on from there.
  end = std::string::npos;
  const unsigned char c = At(start);
  if (c > 127) return message = kInvalidLetter, false;
  std::size_t i = start + 1;
  bool number = false;
  if (IsLetter(c) || c == '_' || c == '#') {
    while (IsWordByte(At(i))) ++i;
    number = true;
  } else if (c == '0' && (At(i) == 'x' || At(i) == 'X') && IsHexDigit(At(i + 1))) {
    i += 1;
    while (IsHexDigit(At(i))) ++i;
    number = true;
  } else if (IsDigit(c) || (c == '-' && IsDigit(At(i)))) {
    while (IsDigit(At(i))) ++i;
    // Digits after the point are optional and there is no exponent: 1.5e3 gives 1.5 and e3.
    if (At(i) == '.') {
      ++i;
      while (IsDigit(At(i))) ++i;
    }
    number = true;
  } else if (c == '"') {
    bool closed = false;
    end = ScanString(start, closed);
    if (!closed) return message = "Can't find [\"] for the end of string.", false;
    return true;
  } else {
    static const char* const kPairs[] = {"==", "<=", ">=", "!=", ">>", "<<", "&&", "||"};
    for (const char* pair : kPairs) {
      if (c == static_cast<unsigned char>(pair[0]) && At(i) == static_cast<unsigned char>(pair[1])) {
        end = start + 2;
        return true;
      }
    }
    end = i;
    return true;
  }
  // Words and numbers: a high byte right after them is an invalid letter.
  if (number && At(i) > 127) return message = kInvalidLetter, false;
  end = i;
  return true;
}

// Stamps the current line, so tokens out of a definition carry the line of its use, not the line
// that defined it.
bool CLex::QueueToken(std::string text, std::string& message) {
  SLexToken token;
  token.text = std::move(text);
  token.line = m_line;
  if (!Classify(token)) return message = token.text + " is out of range", false;
  m_queue.push_back(std::move(token));
  return true;
}

bool CLex::QueueExpansion(const std::string& name, std::string& message) {
  // A body that names no definition is its own substitution, queued without
  // the walk of ExpandDefine and its allocations: most definitions are one
  // number.
  const auto found = m_defines.find(name);
  if (found != m_defines.end() && std::none_of(found->second.begin(), found->second.end(), [this](const std::string& text) { return MayBeDefined(text); })) {
    for (const std::string& text : found->second) {
      if (!QueueToken(text, message)) return false;
    }
    return true;
  }
  std::vector<std::string> texts;
  ExpandDefine(name, texts);
  for (std::string& text : texts) {
    if (!QueueToken(std::move(text), message)) return false;
  }
  return true;
}

// Walks an explicit stack instead of recursing. With A standing for B A 1 and B for A "s",
// expanding A gives A "s" A 1: both inner A are repeats and stay.
void CLex::ExpandDefine(const std::string& name, std::vector<std::string>& out) const {
  // One set of used names for the whole substitution: a name met a second
  // time is output as it stands, so no definition can expand without end.
  std::set<std::string> used;
  // The pointers lead into name and m_defines, neither of which changes during the walk, so
  // current stays valid after pop_back.
  std::vector<const std::string*> pending{&name};
  while (!pending.empty()) {
    const std::string& current = *pending.back();
    pending.pop_back();
    if (!used.insert(current).second) {
      out.push_back(current);
      continue;
    }
    const auto found = m_defines.find(current);
    if (found == m_defines.end()) {
      out.push_back(current);
      continue;
    }
    // Pushed in reverse so that the first text of the body is popped first.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) pending.push_back(&*it);
  }
}

void CLex::MoveToEnd() { m_pos = m_text.size(); }

void CLex::ClearQueue() {
  m_queue.clear();
  m_queueHead = 0;
}

// Returns false in every case so that callers can return its result. After a move to the end,
// later reads deliver the end token instead of failing again.
bool CLex::FailAt(std::size_t newPosition, const std::string& message) {
  m_errors.AddError(m_path, static_cast<int32_t>(m_line), message);
  if (newPosition == std::string::npos) {
    MoveToEnd();
  } else {
    m_pos = newPosition;
  }
  return false;
}

// raw matters only when a token is scanned: one already queued by a peek keeps the form it got
// then. At the end only text and line are set, so callers must test for empty text, not kind.
bool CLex::ReadToken(SLexToken& token, bool peek, bool raw) {
  token.text.clear();
  while (m_queueHead == m_queue.size()) {
    if (AtEnd(m_pos)) {
      token.line = m_line;
      return true;
    }
    if (At(m_pos) > 127) return FailAt(std::string::npos, kInvalidLetter);
    SkipBlanks();
    if (At(m_pos) > 127) return FailAt(std::string::npos, kInvalidLetter);
    std::string message;
    bool queued = false;
    if (AtEnd(m_pos)) {
      MoveToEnd();
      queued = QueueToken(std::string(), message);
    } else {
      std::size_t end = 0;
      if (!ScanToken(m_pos, end, message)) return FailAt(end, message);
      m_lastTokenStart = m_pos;
      std::string text = m_text.substr(m_pos, end - m_pos);
      m_pos = end;
      // Most tokens name no definition: they are queued as they stand.
      queued = raw || !MayBeDefined(text) ? QueueToken(std::move(text), message) : QueueExpansion(text, message);
    }
    if (!queued) {
      m_errors.AddError(m_path, static_cast<int32_t>(m_line), message);
      return false;
    }
  }
  // A token taken is moved out of the queue; only a look copies it.
  if (peek) {
    token = m_queue[m_queueHead];
  } else {
    token = std::move(m_queue[m_queueHead]);
    if (++m_queueHead == m_queue.size()) ClearQueue();
  }
  if (token.text == "\r") token.text = "\n";
  return true;
}

namespace {
// Directives pass so that a skipped branch can still show where it ends, and the empty end token
// passes so that the loops below terminate.
bool PassesSkipFilter(const SLexToken& token) { return token.text.empty() || token.text == "\n" || token.kind == eLexDirective; }
}  // namespace

bool CLex::GetToken(SLexToken& token, bool raw, bool noSkip) {
  while (true) {
    if (!ReadToken(token, false, raw)) return false;
    if (noSkip || m_skipMask == 0 || PassesSkipFilter(token)) return true;
  }
}

// Consumes the tokens it filters out, so a peek can move past skipped text; the token it returns
// stays queued.
bool CLex::PeekToken(SLexToken& token, bool raw) {
  while (true) {
    if (!ReadToken(token, true, raw)) return false;
    if (m_skipMask == 0 || PassesSkipFilter(token)) return true;
    if (!ReadToken(token, false, raw)) return false;
  }
}

// Repeating a definition with the same body is accepted; a different body is an error and the
// first one stays, as emplace does not overwrite.
bool CLex::AddDefine(const std::string& name, const std::vector<std::string>& body, uint32_t line) {
  const auto [it, inserted] = m_defines.emplace(name, body);
  NoteDefineStart(name);
  if (inserted || it->second == body) return true;
  m_errors.AddError(m_path, static_cast<int32_t>(line), "redefine ( " + name + " )");
  return false;
}

void CLex::MergeDefines(const CLex& other) {
  for (const auto& [name, body] : other.m_defines) m_defines.emplace(name, body);
  m_defineStarts |= other.m_defineStarts;
}

// MayBeDefined tests this set of first bytes before the map lookup, so each insertion into
// m_defines must be noted here or merged, or the name is not substituted.
void CLex::NoteDefineStart(const std::string& name) {
  if (!name.empty()) m_defineStarts.set(static_cast<unsigned char>(name[0]));
}

bool CLex::MayBeDefined(const std::string& text) const {
  return !text.empty() && m_defineStarts.test(static_cast<unsigned char>(text[0])) && m_defines.find(text) != m_defines.end();
}

// The first call at a level clears its skip bit and marks it taken; a later call finds it taken
// and skips. Tokens pass unfiltered only when the whole mask is zero, so a skipped outer level
// also hides a taken inner one.
void CLex::TakeBranch() {
  const uint32_t bit = LevelBit();
  if (m_takenMask & bit) {
    m_skipMask |= bit;
  } else {
    m_skipMask &= ~bit;
    m_takenMask |= bit;
  }
}

std::string_view CLex::LastTokenSourceLine() const {
  const std::size_t at = std::min(m_lastTokenStart, m_text.size());
  // With at 0, at - 1 would wrap round and search the whole text. Starting one before the token
  // makes a newline belong to the line it ends: in "ab\ncd" the newline at 2 gives ab.
  const std::size_t previous = at == 0 ? std::string::npos : m_text.rfind('\n', at - 1);
  const std::size_t start = previous == std::string::npos ? 0 : previous + 1;
  std::size_t end = m_text.find('\n', start);
  if (end == std::string::npos) end = m_text.size();
  // A zero byte ends the text; look for one only within this line, so that
  // each statement costs its own line and not the rest of the file.
  const std::string_view line = std::string_view(m_text).substr(start, end - start);
  return line.substr(0, line.find('\0'));
}
