/*
 * Parses a macro program into statements and turns branches and loops into jumps between nodes.
 * Statement lists and block parsers call each other recursively, and a list stops before the
 * keyword that closes its block. Values pass through m_values; a command call also waits in
 * m_pendingCommands until its caller knows whether it stands alone, is a source or is a
 * destination. Jump targets are unknown while a block is open, so its control statements are noted
 * on m_controls and get their targets at the block's end.
 */
#include <array>
#include <cstddef>
#include <memory_resource>
#include <vector>

#include "file/CMacroFile.h"
#include "parser/CNestingGuard.h"
#include "runtime/CMacroStatementAssign.h"
#include "runtime/CMacroStatementCategory.h"
#include "runtime/CMacroStatementControl.h"

namespace {
// Number of arguments ParseCommandCall can hold without going to the heap.
constexpr std::size_t kUsualArguments = 8;
bool IsLiteral(EMacroTokenKind kind) { return kind == eTokInteger || kind == eTokReal || kind == eTokString; }
}  // namespace

// A statement list also stops at else, endif or endloop, so the end of the text is checked
// separately; a closing keyword without its block is reported here.
bool CMacroFile::ParseProgram() {
  if (!ParseStatementList()) return false;
  SLexToken token;
  if (!Take(token)) {
    AddLocatedError(m_lex->Line(), "syntax error (can't find EOF).");
    return false;
  }
  if (GetTokenKind(token) == eTokEnd) return true;
  ReportSyntaxError(token.line, token.text);
  AddLocatedError(token.line, "syntax error (can't find EOF).");
  return false;
}

// Skips a leading line end, then parses statements up to a closing keyword or the end of the text.
// Unless the text ends, at least one statement is required: a branch that goes straight to endif
// is a syntax error. The rest is parsed even if the first statement fails.
bool CMacroFile::ParseStatementList() {
  SLexToken token;
  if (!Look(token)) return false;
  const EMacroTokenKind first = GetTokenKind(token);
  if ((first == eTokNewLine || IsDirectiveKind(first)) && !ParseLineEnd()) return false;
  if (!Look(token)) return false;
  if (GetTokenKind(token) == eTokEnd) return true;
  const bool statement = ParseStatement();
  const bool more = ParseMoreStatements();
  return statement && more;
}

// Leaves the closing keyword unread, because the block parser that called has to check that it is
// the right one.
bool CMacroFile::ParseMoreStatements() {
  while (true) {
    SLexToken token;
    if (!Look(token)) return false;
    switch (GetTokenKind(token)) {
      case eTokEnd:
      case eTokElseIf:
      case eTokElse:
      case eTokEndIf:
      case eTokEndLoop: return true;
      case eTokIf:
      case eTokLoop:
      case eTokIdentifier:
      case eTokCategory:
        if (!ParseStatement()) return false;
        break;
      default: ReportSyntaxError(token.line, token.text); return false;
    }
  }
}

bool CMacroFile::ParseStatement() {
  SLexToken token;
  if (!Look(token)) return false;
  // Recorded before the statement is parsed, while its first token is still the last one scanned;
  // further look-ahead would move LastTokenSourceLine on.
  m_prg->AddSourceLine(*m_currentFile, m_lex->Line(), m_lex->LastTokenSourceLine());
  switch (GetTokenKind(token)) {
    case eTokIf: return ParseIf();
    case eTokLoop: return ParseLoop();
    case eTokIdentifier:
    case eTokCategory: {
      const bool simple = ParseSimpleStatement();
      // Drops what a failed statement left on the line, so that ParseLineEnd meets the line's end
      // and not the middle of the statement.
      SkipRestOfLine();
      const bool lineEnd = ParseLineEnd();
      return simple && lineEnd;
    }
    default:
      ReportSyntaxError(token.line, token.text);
      // Consumes the unexpected token so that the parsing ParseStatementList still does starts
      // behind it.
      Take(token);
      return false;
  }
}

bool CMacroFile::SkipRestOfLine() {
  SLexToken token;
  while (Look(token)) {
    const EMacroTokenKind kind = GetTokenKind(token);
    if (kind == eTokNewLine || kind == eTokEnd) return true;
    if (!Take(token)) return false;
  }
  return false;
}

// Consumes the token even if it is of the wrong kind. The caller gets it back in token and uses
// its line for the statements it makes.
bool CMacroFile::TakeKeyword(EMacroTokenKind expected, SLexToken& token) {
  if (!Take(token)) return false;
  if (GetTokenKind(token) == expected) return true;
  ReportSyntaxError(token.line, token.text);
  return false;
}

// Parses the condition, moves its result from m_values into a new control statement and notes that
// statement on m_controls. Its false target stays open until the end of the block is known.
bool CMacroFile::ParseControlCondition(int32_t type, uint32_t line) {
  if (!ParseCondition()) return false;
  auto statement = MakeControl(type, line);
  if (!PopValue(statement->m_condition)) return false;
  // The statement joins the node of its condition, which a loop jumps back to.
  m_controls.push_back({static_cast<uint32_t>(m_prg->NodeCount() - 1), statement.get()});
  return Insert(std::move(statement), 0);
}

bool CMacroFile::ParseIf() {
  SLexToken token;
  bool ok = TakeKeyword(eTokIf, token);
  // Held until the matching endif is parsed, so blocks within the branches count as deeper levels.
  const CNestingGuard guard(*this, token.line);
  if (!guard.Entered()) return false;
  ok = ParseControlCondition(eMacroControlIf, token.line) && ok;
  const bool lineEnd = ParseLineEnd();
  const bool branch = ParseStatementList();
  const bool rest = ParseElseIf();
  return ok && lineEnd && branch && rest;
}

// Handles the elseif parts in a loop, not by recursion, so a long chain does not use up nesting
// levels. The final else or endif is left to ParseElseEndIf.
bool CMacroFile::ParseElseIf() {
  bool ok = true;
  while (true) {
    SLexToken token;
    if (!Look(token)) return false;
    const EMacroTokenKind kind = GetTokenKind(token);
    if (kind == eTokElse || kind == eTokEndIf) return ParseElseEndIf() && ok;
    if (kind != eTokElseIf) {
      ReportSyntaxError(token.line, token.text);
      return false;
    }
    Take(token);
    // Closes the preceding branch: once it has run, control must go past the remaining branches to
    // endif. It has to be inserted before the next condition's statements.
    auto jump = MakeControl(eMacroControlJumpToEndIf, token.line);
    m_controls.push_back({static_cast<uint32_t>(m_prg->NodeCount()), jump.get()});
    Insert(std::move(jump), 2);
    const bool condition = ParseControlCondition(eMacroControlElseIf, token.line);
    const bool lineEnd = ParseLineEnd();
    const bool branch = ParseStatementList();
    ok = ok && condition && lineEnd && branch;
  }
}

bool CMacroFile::ParseElseEndIf() {
  SLexToken token;
  if (!Look(token)) return false;
  EMacroTokenKind kind = GetTokenKind(token);
  if (kind != eTokElse && kind != eTokEndIf) {
    ReportSyntaxError(token.line, token.text);
    return false;
  }
  bool ok = true;
  if (kind == eTokElse) {
    Take(token);
    // Ends the preceding branch, as for elseif, so that it does not run on into the else branch.
    auto jump = MakeControl(eMacroControlJumpToEndIf, token.line);
    m_controls.push_back({static_cast<uint32_t>(m_prg->NodeCount()), jump.get()});
    Insert(std::move(jump), 2);
    // Noted on m_controls only to give ResolveEndIf the node where the last false condition must
    // land.
    auto marker = MakeControl(eMacroControlElse, token.line);
    m_controls.push_back({static_cast<uint32_t>(m_prg->NodeCount()), marker.get()});
    Insert(std::move(marker), 0);
    const bool lineEnd = ParseLineEnd();
    const bool branch = ParseStatementList();
    ok = lineEnd && branch;
  }
  ok = TakeKeyword(eTokEndIf, token) && ok;
  // Comes after the branch, when the blocks inside it have already removed their own entries from
  // m_controls.
  if (ok) ok = ResolveEndIf(MakeControl(eMacroControlEndIf, token.line));
  const bool lineEnd = ParseLineEnd();
  return ok && lineEnd;
}

// Walks m_controls backwards from endif to the matching if and fills in the targets; next is where
// a false condition goes. With if at node 0, elseif at 2, else at 4 and endif at 5, else sets next
// to 4, elseif gets false target 4 and sets next to 2, and if gets false target 2. Both jumps
// between the branches get 5. Stopping at the if leaves the entries of enclosing blocks alone.
bool CMacroFile::ResolveEndIf(StatementPtr<CMacroStatementControl> marker) {
  // Read before the marker is inserted, since the count at this point is the number used for the
  // endif node.
  const auto endIfNode = static_cast<uint32_t>(m_prg->NodeCount());
  uint32_t next = endIfNode;
  while (true) {
    if (m_controls.empty()) return false;
    const SControlEntry entry = m_controls.back();
    m_controls.pop_back();
    switch (entry.statement->m_controlType) {
      case eMacroControlElse: next = entry.node; break;
      case eMacroControlJumpToEndIf: entry.statement->m_trueTarget = endIfNode; break;
      case eMacroControlElseIf:
        entry.statement->m_falseTarget = next;
        next = entry.node;
        break;
      case eMacroControlIf:
        entry.statement->m_falseTarget = next;
        return Insert(std::move(marker), 0);
      // A loop entry here means that the blocks do not pair up.
      default: return false;
    }
  }
}

// Builds a loop from a condition at the top and a jump back at the bottom. With the condition at
// node 3 and the end marker at node 5, a false condition goes to 5 and the jump back goes to 3, so
// the condition is evaluated again before each pass.
bool CMacroFile::ParseLoop() {
  SLexToken token;
  bool ok = TakeKeyword(eTokLoop, token);
  const CNestingGuard guard(*this, token.line);
  if (!guard.Entered()) return false;
  ok = ParseControlCondition(eMacroControlLoop, token.line) && ok;
  ok = ParseLineEnd() && ok;
  ok = ParseStatementList() && ok;
  SLexToken end;
  ok = TakeKeyword(eTokEndLoop, end) && ok;
  if (ok) {
    auto jump = MakeControl(eMacroControlLoopBack, end.line);
    // Kept because the jump is moved into the program before its target is read from m_controls.
    CMacroStatementControl* back = jump.get();
    Insert(std::move(jump), 0);
    // Must be read between the two inserts: after the jump back, before the end marker.
    const auto endLoopNode = static_cast<uint32_t>(m_prg->NodeCount());
    Insert(MakeControl(eMacroControlEndLoop, end.line), 1);
    if (m_controls.empty()) {
      ok = false;
    } else {
      // The top entry is this loop's own, since blocks in its body took theirs off when they
      // closed.
      const SControlEntry entry = m_controls.back();
      m_controls.pop_back();
      entry.statement->m_falseTarget = endLoopNode;
      back->m_trueTarget = entry.node;
    }
  }
  const bool lineEnd = ParseLineEnd();
  return ok && lineEnd;
}

bool CMacroFile::ParseSimpleStatement() {
  SLexToken token;
  if (!Look(token)) return false;
  switch (GetTokenKind(token)) {
    case eTokIdentifier: return ParseAssignment();
    case eTokCategory: return ParseCommandStatement();
    default: ReportSyntaxError(token.line, token.text); return false;
  }
}

bool CMacroFile::ParseAssignment() {
  SLexToken token;
  if (!Look(token)) return false;
  if (GetTokenKind(token) != eTokIdentifier) {
    ReportSyntaxError(token.line, token.text);
    return false;
  }
  const std::string name = token.text;
  bool ok = ParseVariable();
  SLexToken assign;
  if (!Take(assign)) return false;
  if (GetTokenKind(assign) != eTokAssign) {
    ReportSyntaxError(assign.line, assign.text);
    // A name followed by "(" or "." reads like a command call, so a second message says that the
    // name is no category.
    if (assign.text == "(" || assign.text == ".") AddLocatedError(assign.line, "\"" + name + "\" is not category operand.");
    ok = false;
  }
  const bool source = ParseAssignmentSource();
  return ok && source;
}

// Expects the destination on m_values and accepts either a single command call or an expression.
// The two do not mix: a call cannot be an operand, so a + after it is an error.
bool CMacroFile::ParseAssignmentSource() {
  CMacroCommonValue destination;
  if (!PopValue(destination)) return false;
  SLexToken token;
  if (!Look(token)) return false;
  const uint32_t line = token.line;
  const EMacroTokenKind kind = GetTokenKind(token);
  if (kind == eTokCategory) {
    if (!ParseCommandCall()) return false;
    CMacroCommonValue temporary;
    if (!PopValue(temporary)) return false;
    CMacroStatementCategory* command = CommandOf(temporary);
    if (command == nullptr) return false;
    // The last argument selects the use being asked about: 0 as a source here, 1 as a destination
    // in ParseCommandTail.
    if (!m_registry->CanAssign(command->CategoryName(), command->PropertyName(), 0)) {
      AddLocatedError(line, "syntax error (" + CommandName(*command) + "() can't use assign source.)");
      return false;
    }
    // The command goes in before the assignment that reads its result.
    InsertCommand(command);
    auto assign = MakeStatement<CMacroStatementAssign>(line);
    assign->m_source = temporary;
    assign->m_destination = destination;
    Insert(std::move(assign), 0);
    // Nothing may follow the call on its line.
    if (!Look(token)) return false;
    const EMacroTokenKind after = GetTokenKind(token);
    if (after == eTokNewLine || after == eTokEnd) return true;
    ReportSyntaxError(token.line, token.text);
    return false;
  }
  if (kind == eTokIdentifier || IsLiteral(kind) || kind == eTokOpen) {
    if (!ParseExpression()) return false;
    CMacroCommonValue source;
    if (!PopValue(source)) return false;
    auto assign = MakeStatement<CMacroStatementAssign>(line);
    assign->m_source = std::move(source);
    assign->m_destination = std::move(destination);
    Insert(std::move(assign), 0);
    return true;
  }
  ReportSyntaxError(token.line, token.text);
  return false;
}

bool CMacroFile::ParseCommandStatement() {
  SLexToken token;
  if (!Look(token)) return false;
  if (GetTokenKind(token) != eTokCategory) {
    ReportSyntaxError(token.line, token.text);
    return false;
  }
  const bool call = ParseCommandCall();
  const bool tail = ParseCommandTail();
  return call && tail;
}

// Decides what the call just parsed is for: a line end makes it a plain command, "=" makes it the
// destination of an expression.
bool CMacroFile::ParseCommandTail() {
  SLexToken token;
  if (!Look(token)) return false;
  const EMacroTokenKind kind = GetTokenKind(token);
  if (kind == eTokEnd || kind == eTokNewLine) {
    CMacroCommonValue top;
    if (!PopValue(top)) return false;
    CMacroStatementCategory* command = CommandOf(top);
    if (command == nullptr) return false;
    return InsertCommand(command);
  }
  if (kind != eTokAssign) {
    ReportSyntaxError(token.line, token.text);
    return false;
  }
  Take(token);
  // Statements of the expression are inserted during this call, the command only afterwards. In a
  // command assigned a + 2, the sum therefore precedes the command that uses it.
  if (!ParseExpression()) return false;
  if (m_values.size() < 2) return false;
  CMacroCommonValue value;
  CMacroCommonValue top;
  // The expression's value lies above the reference to the command, so it is popped first.
  PopValue(value);
  PopValue(top);
  CMacroStatementCategory* command = CommandOf(top);
  if (command == nullptr) return false;
  if (!m_registry->CanAssign(command->CategoryName(), command->PropertyName(), 1)) {
    AddLocatedError(token.line, "syntax error (" + CommandName(*command) + "() can't use assign destination.)");
    return false;
  }
  command->m_assigned = std::make_unique<CMacroCommonValue>(std::move(value));
  return InsertCommand(command);
}

// Parses a category with arguments, with or without a property name between them. The statement is
// not inserted yet: m_pendingCommands owns it, and the reference on m_values lets the caller find
// it again.
bool CMacroFile::ParseCommandCall() {
  SLexToken token;
  if (!Look(token)) return false;
  if (GetTokenKind(token) != eTokCategory) {
    ReportSyntaxError(token.line, token.text);
    return false;
  }
  Take(token);
  std::string category = token.text;
  std::string property;
  // Room for the usual few arguments on the stack; the program keeps an
  // exact copy.
  alignas(CMacroCommonValue) std::array<std::byte, kUsualArguments * sizeof(CMacroCommonValue)> room;
  std::pmr::monotonic_buffer_resource roomResource(room.data(), room.size());
  std::pmr::vector<CMacroCommonValue> arguments(&roomResource);
  // Takes the whole room at once. Growing step by step would waste it, as a monotonic resource
  // does not reuse freed blocks; a ninth argument moves the list to the heap.
  arguments.reserve(kUsualArguments);
  bool ok = true;
  if (!Look(token)) return false;
  const EMacroTokenKind kind = GetTokenKind(token);
  if (kind == eTokOpen) {
    Take(token);
    const bool list = ParseArguments(arguments);
    const bool close = TakeKeyword(eTokClose, token);
    ok = list && close;
  } else if (kind == eTokDot) {
    Take(token);
    if (!Take(token)) return false;
    property = token.text;
    if (!m_registry->IsRegistered(category, property)) {
      AddLocatedError(token.line, "\"" + property + "\" is not property of category(" + category + ").");
      // The argument list is still parsed after an unknown property, so its errors are reported
      // too.
      ok = false;
    }
    ok = TakeKeyword(eTokOpen, token) && ok;
    ok = ParseArguments(arguments) && ok;
    ok = TakeKeyword(eTokClose, token) && ok;
  } else {
    ReportSyntaxError(token.line, token.text);
    return false;
  }
  // From here on the call is complete, so no half-built statement is ever queued. By now token
  // holds the closing parenthesis, whose line becomes the statement's line.
  if (!ok) return false;
  auto statement = m_prg->Make<CMacroStatementCategory>(*m_registry);
  statement->SetPosition(*m_currentFile, m_fileCounter);
  statement->m_line = static_cast<int32_t>(token.line);
  statement->SetNames(m_prg->Name(category), m_prg->Name(property));
  statement->m_arguments = m_prg->Keep(arguments);
  // The reference is made before the next line moves the statement away.
  m_values.push_back(CMacroCommonValue::Reference(statement.get()));
  m_pendingCommands.push_back(std::move(statement));
  return true;
}

// Accepts an empty list and leaves the closing parenthesis to the caller. An argument starts with
// a name or a literal, so parentheses and nested calls are refused.
bool CMacroFile::ParseArguments(std::pmr::vector<CMacroCommonValue>& arguments) {
  SLexToken token;
  if (!Look(token)) return false;
  const EMacroTokenKind kind = GetTokenKind(token);
  if (kind == eTokClose) return true;
  if (kind == eTokIdentifier || IsLiteral(kind)) {
    const bool first = ParseArgument(arguments);
    const bool more = ParseMoreArguments(arguments);
    return first && more;
  }
  ReportSyntaxError(token.line, token.text);
  return false;
}

// Moves one operand from m_values to the list, leaving the stack as it was before.
bool CMacroFile::ParseArgument(std::pmr::vector<CMacroCommonValue>& arguments) {
  if (!ParseOperand()) return false;
  CMacroCommonValue value;
  if (!PopValue(value)) return false;
  arguments.push_back(std::move(value));
  return true;
}

// A comma must be followed by an argument: in (1,) ParseOperand reports the ")" without taking it,
// and the next round ends there with false.
bool CMacroFile::ParseMoreArguments(std::pmr::vector<CMacroCommonValue>& arguments) {
  bool ok = true;
  while (true) {
    SLexToken token;
    if (!Look(token)) return false;
    const EMacroTokenKind kind = GetTokenKind(token);
    if (kind == eTokClose) return ok;
    if (kind != eTokComma) {
      ReportSyntaxError(token.line, token.text);
      return false;
    }
    Take(token);
    ok = ParseArgument(arguments) && ok;
  }
}
