/*
 * Runs the directives found between macro statements. ParseLineEnd consumes line ends and passes
 * each directive to RunDirective, which selects the method that parses it. The state of the
 * conditionals sits in the lexer as masks with one bit per open #if level, so closing an inner
 * level does not disturb an outer one. ParseInclude replaces the current lexer and file while the
 * included file loads, then puts both back.
 */
#include <algorithm>

#include "file/CMacroFile.h"
#include "runtime/PathText.h"

// Needs at least one line end, directive or end of text, then goes on until the next token is
// neither a line end nor a directive. Any other token in first place is a syntax error, such as a
// word left over behind a complete statement.
bool CMacroFile::ParseLineEnd() {
  SLexToken token;
  if (!Look(token)) return false;
  while (true) {
    const EMacroTokenKind kind = GetTokenKind(token);
    if (IsDirectiveKind(kind)) {
      // The directive word has only been looked at here, which is why the methods behind
      // RunDirective begin by taking it themselves.
      if (!RunDirective(kind)) return false;
    } else {
      if (!Take(token)) return false;
      if (kind != eTokEnd && kind != eTokNewLine) {
        ReportSyntaxError(token.line, token.text);
        return false;
      }
    }
    if (!Look(token)) return false;
    const EMacroTokenKind next = GetTokenKind(token);
    if (next != eTokNewLine && !IsDirectiveKind(next)) return true;
  }
}

bool CMacroFile::RunDirective(EMacroTokenKind kind) {
  // Inside a skipped section #include and #define do nothing, so that an
  // include can be guarded by #if exist.
  if ((kind == eTokInclude || kind == eTokDefine) && m_lex->m_skipMask != 0) return SkipDirectiveLine();
  switch (kind) {
    case eTokInclude: return ParseInclude();
    case eTokDefine: return ParseDefine();
    case eTokIfDirective:
    case eTokElseIfDirective: return ParseIfDirective(kind);
    case eTokElseDirective: return ParseElseDirective();
    default: return ParseEndIfDirective();
  }
}

bool CMacroFile::SkipDirectiveLine() {
  SLexToken token;
  if (!TakeDirectiveToken(token, true)) return false;
  while (true) {
    if (!m_lex->ReadToken(token, true, true)) {
      MoveLexerErrors();
      return false;
    }
    // The line end itself is not taken; it is left for ParseLineEnd.
    if (token.text.empty() || token.text == "\n") return true;
    if (!TakeDirectiveToken(token, true)) return false;
  }
}

// Handles #if and #elseif of the form "exist CATEGORY" or "exist CATEGORY.PROPERTY". With "#if
// exist FOO.BAR" the category is FOO, the next token is the dot and the property is BAR. Without a
// property, the token read after the category is the line end, which is then already consumed.
bool CMacroFile::ParseIfDirective(EMacroTokenKind word) {
  SLexToken token;
  if (!TakeDirectiveToken(token, true)) return false;
  if (GetTokenKind(token) != word) return ReportSyntaxError(token.line, token.text), false;
  if (!TakeDirectiveToken(token, true)) return false;
  if (GetTokenKind(token) != eTokIdentifier || token.text != "exist") return ReportSyntaxError(token.line, token.text), false;
  SLexToken category;
  if (!TakeDirectiveToken(category, false)) return false;
  // "#if exist" alone would take the next line as its command.
  if (category.text == "\n") return ReportSyntaxError(category.line, category.text), false;
  SLexToken next;
  if (!TakeDirectiveToken(next, true)) return false;
  std::string property;
  uint32_t line = next.line;
  if (next.text != "\n") {
    SLexToken name;
    if (!TakeDirectiveToken(name, true)) return false;
    property = name.text;
    line = name.line;
  }
  if (word == eTokIfDirective) {
    // The depth counts from 0 for the outermost #if, so 31 means that 32 levels are open and the
    // masks have no bit left. An #elseif stays on its level and is not counted.
    if (m_lex->m_depth >= 31) {
      AddLocatedError(line, "The nest for \"#if\" is to up to 32 times.");
      return false;
    }
    ++m_lex->m_depth;
  }
  if (m_registry->IsRegistered(category.text, property)) {
    m_lex->TakeBranch();
  } else {
    // Only the bit of this level is set. RunDirective treats any set bit as skipping, so a section
    // stays skipped while an outer level is.
    m_lex->m_skipMask |= m_lex->LevelBit();
  }
  return true;
}

bool CMacroFile::ParseElseDirective() {
  SLexToken token;
  if (!TakeDirectiveToken(token, true)) return false;
  if (GetTokenKind(token) != eTokElseDirective) return ReportSyntaxError(token.line, token.text), false;
  // An #else goes through the same TakeBranch as an #if whose test holds.
  m_lex->TakeBranch();
  return true;
}

bool CMacroFile::ParseEndIfDirective() {
  SLexToken token;
  if (!TakeDirectiveToken(token, true)) return false;
  if (GetTokenKind(token) != eTokEndIfDirective) return ReportSyntaxError(token.line, token.text), false;
  // The bit has to be fetched before the depth drops, since it depends on the depth and would then
  // belong to the outer level.
  const uint32_t bit = m_lex->LevelBit();
  m_lex->m_skipMask &= ~bit;
  m_lex->m_takenMask &= ~bit;
  // A stray #endif leaves no open level as it is: lowered further, the depth
  // would let later #if levels share bits (level = depth mod 32) and escape
  // the limit of 32, so that a section under a missing command ran.
  if (m_lex->m_depth >= 0) --m_lex->m_depth;
  return true;
}

// Collects the tokens behind the name as the body: "#define W A + 1" gives A, + and 1. The token
// that ends the body is not taken, so a line end or a following directive is still there for
// ParseLineEnd.
bool CMacroFile::ParseDefine() {
  SLexToken token;
  if (!TakeDirectiveToken(token, true)) return false;
  if (GetTokenKind(token) != eTokDefine) return ReportSyntaxError(token.line, token.text), false;
  SLexToken name;
  if (!TakeDirectiveToken(name, true)) return false;
  // Fixed words and registered categories have kinds of their own, so neither can be given a new
  // meaning.
  if (GetTokenKind(name) != eTokIdentifier) return ReportSyntaxError(name.line, name.text), false;
  std::vector<std::string> body;
  uint32_t line = name.line;
  while (true) {
    if (!m_lex->ReadToken(token, true, true)) {
      MoveLexerErrors();
      return false;
    }
    const EMacroTokenKind kind = GetTokenKind(token);
    if (kind == eTokEnd || kind == eTokNewLine || kind == eTokDefine || kind == eTokInclude || kind == eTokOther) break;
    if (!TakeDirectiveToken(token, true)) return false;
    body.push_back(token.text);
    // The define is entered with the line of its last body token, or with that of its name when
    // the body is empty.
    line = token.line;
  }
  if (m_lex->AddDefine(name.text, body, line)) return true;
  MoveLexerErrors();
  return false;
}

bool CMacroFile::ParseInclude() {
  SLexToken token;
  if (!TakeDirectiveToken(token, true)) return false;
  if (GetTokenKind(token) != eTokInclude) return ReportSyntaxError(token.line, token.text), false;
  SLexToken literal;
  if (!TakeDirectiveToken(literal, false)) return false;
  if (GetTokenKind(literal) != eTokString) return ReportSyntaxError(literal.line, literal.text), false;
  // The chain holds the literals as written, quotes included, and only for includes still being
  // loaded, so including one file twice in a row is accepted.
  if (std::find(m_includeChain.begin(), m_includeChain.end(), literal.text) != m_includeChain.end()) {
    AddLocatedError(literal.line, "A include file (" + literal.text + ") was performed re-include of.");
    return false;
  }
  // A file that includes itself under another spelling stops here.
  if (m_includeChain.size() >= kMaxIncludeNesting) {
    AddLocatedError(literal.line, "Include nesting is too deep. (" + literal.text + ")");
    return false;
  }
  // Cuts off the quotes. A relative name is then looked up from the folder of the file that holds
  // the #include.
  const std::string name = literal.text.substr(1, literal.text.size() - 2);
  const std::string path = IsAbsoluteMacroPath(name) ? name : GetFolderOfPath(*m_currentFile) + name;
  m_includeChain.push_back(literal.text);
  // The outer lexer has to be on the stack before the load, because m_lex is empty after the move
  // and LoadMacroFile is given the outer one from there.
  m_lexStack.push_back(std::move(m_lex));
  m_fileStack.push_back(m_currentFile);
  const bool loaded = LoadMacroFile(path, m_lexStack.back().get());
  m_includeChain.pop_back();
  m_lex = std::move(m_lexStack.back());
  m_lexStack.pop_back();
  m_currentFile = m_fileStack.back();
  m_fileStack.pop_back();
  // Reported after lexer and file are restored, also when the load failed, so that the line number
  // and the file name both belong to the including file.
  if (!loaded) AddLocatedError(literal.line, "Failed to read include file(" + literal.text + ")");
  return loaded;
}
