#pragma once

#include <exception>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <vector>

#include <sextant/CMacroFileIF.h>

#include "commands/CMacroCategoryCmdList.h"
#include "lexer/CLex.h"
#include "parser/EMacroTokenKind.h"
#include "runtime/CMacroPrg.h"

class CMacroStatementCategory;
class CMacroStatementControl;

// One macro file: its program, its command registry and the parser that
// fills the program. Everything runs on the host's thread except vfAbort.
class CMacroFile : public CMacroFileIF {
 public:
  CMacroFile(const std::string& boardName, bool flag, bool registerRequest);
  ~CMacroFile() override;

  bool vfLoad(const char* path) override;
  bool vfRun() override;
  uint32_t vfGetErrorCount() override;
  const char* vfGetErrorMessage(uint32_t index) override;
  void vfClearErrors() override;
  void vfReserved() override;
  bool vfRegisterCategory(MacroCategoryDeleter deleter, CMacroCategoryBase* command, bool bare) override;
  bool vfRegisterRequest() override;
  CMacroCategoryBase* vfGetMacroCategoryObject(const char* category, const char* property) override;
  bool vfAbort() override;
  bool vfSetWorkPath(const char* path) override;
  bool vfSetRunMonitor(int32_t value, uint64_t receiver, uint32_t code) override;
  bool vfSetErrorHandler(bool stopOnError, uint64_t receiver, uint32_t code) override;

  CMacroPrg& Program() { return *m_prg; }
  CMacroCategoryCmdList& Registry() { return *m_registry; }
  // The factory flag: kept for the host, not acted on.
  bool Flag() const { return m_flag; }

  // Nesting limits of the parser: deeper input fails instead of exhausting
  // the stack.
  static constexpr int kMaxNesting = 256;
  static constexpr std::size_t kMaxIncludeNesting = 32;

 private:
  struct SControlEntry {
    uint32_t node;
    CMacroStatementControl* statement;
  };
  // The current file name before the first load.
  inline static const std::string kNoFile;

  // One level of the two operator chains of expressions and conditions.
  struct SLevel;
  class CNestingGuard;

  // Runs one exported operation: an exception it throws goes to the error
  // list and `failed` is returned, so that none reaches the host.
  template <class TResult, class TOperation>
  TResult Guarded(TResult failed, TOperation&& operation);
  bool LoadMacroFile(const std::string& path, CLex* enclosing);
  void MoveLexerErrors();
  // Moves the program's messages into the error list after a failed run.
  void MoveProgramErrors();
  void AddLocatedError(uint32_t line, const std::string& message);

  // Reading: look at (peek) or consume the next token through the skip filter.
  bool Look(SLexToken& token);
  bool Take(SLexToken& token);
  bool TakeDirectiveToken(SLexToken& token, bool raw);
  EMacroTokenKind GetTokenKind(const SLexToken& token) const;
  bool ReportSyntaxError(uint32_t line, const std::string& token);
  // Consumes a token; false with a syntax error unless it is `expected`.
  bool TakeKeyword(EMacroTokenKind expected, SLexToken& token);

  // Statements and control structures.
  bool ParseProgram();
  bool ParseStatementList();
  bool ParseMoreStatements();
  bool ParseStatement();
  bool ParseIf();
  bool ParseElseIf();
  bool ParseElseEndIf();
  bool ParseLoop();
  bool ParseSimpleStatement();
  bool ParseAssignment();
  bool ParseAssignmentSource();
  bool ParseCommandStatement();
  bool ParseCommandTail();
  bool ParseCommandCall();
  bool ParseArguments(std::pmr::vector<CMacroCommonValue>& arguments);
  bool ParseArgument(std::pmr::vector<CMacroCommonValue>& arguments);
  bool ParseMoreArguments(std::pmr::vector<CMacroCommonValue>& arguments);
  bool SkipRestOfLine();
  bool ParseControlCondition(int32_t type, uint32_t line);
  bool ResolveEndIf(StatementPtr<CMacroStatementControl> marker);

  // Expressions.
  bool ParseCondition();
  bool ParseExpression();
  bool ParseLevel(const SLevel& level);
  bool ParseTail(const SLevel& level);
  bool ParseConditionFactor();
  bool ParseComparison();
  bool ParsePrimary();
  bool ParseOperandOrGroup(bool condition);
  bool ParseOperand();
  bool ParseVariable();
  bool ParseSubscripts();
  bool PushOperatorStatement(StatementPtr<> statement, const std::string& op, bool compare);
  static const SLevel& ConditionChain();
  static const SLevel& ExpressionChain();

  // Preprocessor.
  bool ParseLineEnd();
  bool RunDirective(EMacroTokenKind kind);
  bool ParseInclude();
  bool ParseDefine();
  bool ParseIfDirective(EMacroTokenKind word);
  bool ParseElseDirective();
  bool ParseEndIfDirective();
  bool SkipDirectiveLine();

  // Statement building.
  template <class T>
  StatementPtr<T> MakeStatement(uint32_t line);
  StatementPtr<CMacroStatementControl> MakeControl(int32_t type, uint32_t line);
  bool Insert(StatementPtr<> statement, int32_t mode);
  bool InsertCommand(CMacroStatementCategory* statement);
  bool PopValue(CMacroCommonValue& value);
  CMacroStatementCategory* CommandOf(const CMacroCommonValue& value) const;
  static std::string CommandName(const CMacroStatementCategory& statement);

  // The program's copy of the name of the file being read.
  const std::string* m_currentFile = &kNoFile;
  std::mutex m_errorLock;
  CErrorMessageTable m_errors;
  std::unique_ptr<CMacroPrg> m_prg;
  std::unique_ptr<CMacroCategoryCmdList> m_registry;
  std::unique_ptr<CLex> m_lex;
  std::vector<std::unique_ptr<CLex>> m_lexStack;
  std::vector<const std::string*> m_fileStack;
  std::vector<std::string> m_includeChain;
  std::vector<CMacroCommonValue> m_values;
  std::vector<SControlEntry> m_controls;
  // Command statements made by the parser and not (yet) inserted; kept so
  // that no reference in the program can dangle. They live in the program's
  // memory, so they end before it.
  std::vector<StatementPtr<CMacroStatementCategory>> m_pendingCommands;
  int32_t m_fileCounter = -1;
  int m_nesting = 0;
  // Set when input nests too deeply: every later read fails, so the parse
  // unwinds at once without a cascade of messages.
  bool m_tooDeep = false;
  bool m_flag;
};

template <class TResult, class TOperation>
TResult CMacroFile::Guarded(TResult failed, TOperation&& operation) {
  try {
    return operation();
  } catch (const std::exception& error) {
    std::lock_guard lock(m_errorLock);
    m_errors.AddException(error);
  }
  return failed;
}

template <class T>
StatementPtr<T> CMacroFile::MakeStatement(uint32_t line) {
  auto statement = m_prg->Make<T>();
  statement->SetPosition(*m_currentFile, m_fileCounter);
  statement->m_line = static_cast<int32_t>(line);
  return statement;
}
