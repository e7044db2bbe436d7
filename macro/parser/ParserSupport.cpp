/*
 * Helpers shared by the macro parser: they classify tokens, fetch them from the current lexer,
 * report errors and hand finished statements to the program. Look, Take and TakeDirectiveToken all
 * read through m_lex, and when a read fails they move the lexer's messages into m_errors before
 * returning false. Both functions here that write to m_errors hold m_errorLock while doing so.
 * Statements wait in m_pendingCommands until InsertCommand passes their ownership on.
 */
#include <array>
#include <string_view>
#include <vector>

#include <sextant/CMacroFileIF.h>

#include "file/CMacroFile.h"
#include "runtime/CMacroStatementCategory.h"
#include "runtime/CMacroStatementControl.h"

namespace {

// The text is a view of a string literal, so entries can be copied into the look-up table without
// copying characters.
struct SFixedToken {
  std::string_view text;
  EMacroTokenKind kind;
};

const SFixedToken kFixedTokens[] = {
    {"\n", eTokNewLine},         {"if", eTokIf},
    {"elseif", eTokElseIf},      {"else", eTokElse},
    {"endif", eTokEndIf},        {"loop", eTokLoop},
    {"endloop", eTokEndLoop},    {"(", eTokOpen},
    {")", eTokClose},            {"==", eTokEqual},
    {"!=", eTokNotEqual},        {"<", eTokLess},
    {"<=", eTokLessEqual},       {">", eTokGreater},
    {">=", eTokGreaterEqual},    {"+", eTokPlus},
    {"-", eTokMinus},            {"*", eTokTimes},
    {"/", eTokDivide},           {"=", eTokAssign},
    {".", eTokDot},              {",", eTokComma},
    {"include", eTokInclude},    {"#include", eTokInclude},
    {"define", eTokDefine},      {"#define", eTokDefine},
    {"#if", eTokIfDirective},    {"#elseif", eTokElseIfDirective},
    {"#else", eTokElseDirective}, {"#endif", eTokEndIfDirective},
    {"|", eTokBitOr},            {"&", eTokBitAnd},
    {"||", eTokOr},              {"&&", eTokAnd},
    {"<<", eTokShiftLeft},       {">>", eTokShiftRight},
    {"[", eTokOpenSubscript},    {"]", eTokCloseSubscript},
};

const std::vector<SFixedToken>& FixedTokensStartingWith(char first) {
  // Built once, on the first call; the initialization of a function-local static is thread-safe,
  // and the table is only read afterwards.
  static const auto byFirstByte = [] {
    std::array<std::vector<SFixedToken>, 256> table;
    for (const SFixedToken& fixed : kFixedTokens) table[static_cast<unsigned char>(fixed.text[0])].push_back(fixed);
    return table;
  }();
  // The cast keeps a byte above 127 from becoming a negative index where char is signed.
  return byFirstByte[static_cast<unsigned char>(first)];
}

bool StartsIdentifier(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

// The order of the tests decides the kind: fixed words win over registered categories, and those
// win over plain identifiers. A category registered as "loop" would therefore still be read as
// eTokLoop.
EMacroTokenKind CMacroFile::GetTokenKind(const SLexToken& token) const {
  const std::string& text = token.text;
  if (text.empty()) return eTokEnd;
  // Every token passes here, often more than once: literals need no look-up,
  // other texts are compared only with the few fixed tokens that share their
  // first byte (most words share none).
  if (token.kind == eLexInteger) return eTokInteger;
  if (token.kind == eLexReal) return eTokReal;
  if (token.kind == eLexString) return eTokString;
  for (const SFixedToken& fixed : FixedTokensStartingWith(text[0])) {
    // The whole text must match, so "<=" is not taken for "<" although both sit in the same list.
    if (fixed.text == text) return fixed.kind;
  }
  if (m_registry->IsRegistered(text, std::string())) return eTokCategory;
  if (StartsIdentifier(text[0])) return eTokIdentifier;
  return eTokOther;
}

void CMacroFile::AddLocatedError(uint32_t line, const std::string& message) {
  std::lock_guard lock(m_errorLock);
  // The error is filed under *m_currentFile, so during an include it names the included file.
  m_errors.AddError(*m_currentFile, static_cast<int32_t>(line), message);
}

void CMacroFile::MoveLexerErrors() {
  if (!m_lex) return;
  std::lock_guard lock(m_errorLock);
  m_errors.Append(m_lex->Errors());
  // Without the clearing, the next failed read would add the same messages again.
  m_lex->Errors().Clear();
}

// Returns true even though it reports a failure; callers that must fail return false themselves,
// often as "return ReportSyntaxError(...), false".
bool CMacroFile::ReportSyntaxError(uint32_t line, const std::string& token) {
  std::string shown = token;
  if (token.empty()) {
    shown = "<EOF>";
  } else if (token == "\n") {
    shown = "<EOL>";
  }
  AddLocatedError(line, "syntax error '" + shown + "'");
  return true;
}

bool CMacroFile::Look(SLexToken& token) {
  // Once m_tooDeep is set, Look and Take fail without touching the lexer or adding a message,
  // which makes the parse unwind. TakeDirectiveToken does not test it.
  if (m_tooDeep) return false;
  if (m_lex->PeekToken(token, false)) return true;
  MoveLexerErrors();
  return false;
}

bool CMacroFile::Take(SLexToken& token) {
  if (m_tooDeep) return false;
  if (m_lex->GetToken(token, false, false)) return true;
  MoveLexerErrors();
  return false;
}

bool CMacroFile::TakeDirectiveToken(SLexToken& token, bool raw) {
  if (m_lex->GetToken(token, raw, true)) return true;
  MoveLexerErrors();
  return false;
}

StatementPtr<CMacroStatementControl> CMacroFile::MakeControl(int32_t type, uint32_t line) {
  auto statement = MakeStatement<CMacroStatementControl>(line);
  statement->m_controlType = type;
  return statement;
}

bool CMacroFile::Insert(StatementPtr<> statement, int32_t mode) { return m_prg->InsertMacroNode(std::move(statement), mode); }

bool CMacroFile::InsertCommand(CMacroStatementCategory* statement) {
  for (auto it = m_pendingCommands.begin(); it != m_pendingCommands.end(); ++it) {
    if (it->get() == statement) {
      // Ownership is taken out before the erase, which would otherwise destroy the statement. A
      // statement that is no longer pending gives false, so it cannot be inserted twice.
      StatementPtr<> owned = std::move(*it);
      m_pendingCommands.erase(it);
      return Insert(std::move(owned), 0);
    }
  }
  return false;
}

// Takes the newest value first; on an empty stack it returns false and leaves the caller's value
// unchanged.
bool CMacroFile::PopValue(CMacroCommonValue& value) {
  if (m_values.empty()) return false;
  value = std::move(m_values.back());
  m_values.pop_back();
  return true;
}

CMacroStatementCategory* CMacroFile::CommandOf(const CMacroCommonValue& value) const {
  if (value.m_type != eMacroValueReference) return nullptr;
  // The cast gives null when the reference is to some other kind of object, so callers need only
  // one null test.
  return dynamic_cast<CMacroStatementCategory*>(value.m_reference);
}

std::string CMacroFile::CommandName(const CMacroStatementCategory& statement) {
  std::string name = statement.CategoryName();
  if (!statement.PropertyName().empty()) name += "." + statement.PropertyName();
  return name;
}
