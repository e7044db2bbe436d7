/*
 * Loads a macro file into a program, runs it and gathers the errors of both stages in one list.
 * Loading goes from vfLoad through LoadMacroFile, which lexes one file and parses it into m_prg;
 * vfRun then executes that program. Operations that may throw are wrapped in Guarded, which turns
 * a standard exception into a list entry and a failure value. The error list is shared between
 * threads and guarded by m_errorLock.
 */
#include "file/CMacroFile.h"

#include <sextant/SystemVariables.h>

#include "runtime/CMacroStatementCategory.h"
#include "values/TextOrEmpty.h"

CMacroFile::CMacroFile(const std::string& boardName, bool flag, bool registerRequest)
    : m_prg(std::make_unique<CMacroPrg>()), m_registry(std::make_unique<CMacroCategoryCmdList>(boardName, *this)), m_flag(flag) {
  if (registerRequest) vfRegisterRequest();
}

CMacroFile::~CMacroFile() {
  // Commands die before the statements that name them, and statements
  // before the program whose memory holds them.
  m_lex.reset();
  m_registry.reset();
  m_pendingCommands.clear();
  m_prg.reset();
}

// The counter starts at -1 because LoadMacroFile increments it first, giving the main file number
// 0. The parser state is cleared after failure too, so nothing half-read reaches the next load.
bool CMacroFile::vfLoad(const char* path) {
  m_fileCounter = -1;
  m_tooDeep = false;
  const bool loaded = Guarded(false, [&] { return LoadMacroFile(Text(path), nullptr); });
  m_lex.reset();
  m_lexStack.clear();
  m_fileStack.clear();
  m_includeChain.clear();
  m_values.clear();
  m_controls.clear();
  return loaded;
}

// The enclosing lexer must no longer be owned by m_lex, which is replaced before enclosing is
// read. Defines flow both ways: in before parsing, and back out even when parsing fails.
bool CMacroFile::LoadMacroFile(const std::string& path, CLex* enclosing) {
  m_currentFile = &m_prg->FileName(path);
  ++m_fileCounter;
  m_lex = std::make_unique<CLex>();
  if (!m_lex->Load(path)) {
    MoveLexerErrors();
    m_lex.reset();
    return false;
  }
  m_prg->ReserveSourceLines(*m_currentFile, m_lex->Text());
  if (enclosing != nullptr) m_lex->MergeDefines(*enclosing);
  const bool parsed = ParseProgram();
  if (enclosing != nullptr) enclosing->MergeDefines(*m_lex);
  m_lex.reset();
  return parsed;
}

bool CMacroFile::vfRun() {
  const bool ran = Guarded(false, [&] {
    m_prg->SetMacroFileName(*m_currentFile);
    return m_prg->RunRequest();
  });
  if (!ran) MoveProgramErrors();
  return ran;
}

// The lock is passed on and not held around Guarded, whose catch block takes the same
// non-recursive mutex.
void CMacroFile::MoveProgramErrors() {
  Guarded(false, [&] {
    m_prg->MoveErrorsTo(m_errors, m_errorLock);
    return false;
  });
}

uint32_t CMacroFile::vfGetErrorCount() {
  std::lock_guard lock(m_errorLock);
  return m_errors.Count();
}

const char* CMacroFile::vfGetErrorMessage(uint32_t index) {
  std::lock_guard lock(m_errorLock);
  return m_errors.At(index).c_str();
}

void CMacroFile::vfClearErrors() {
  std::lock_guard lock(m_errorLock);
  m_errors.Clear();
}

void CMacroFile::vfReserved() {}

bool CMacroFile::vfRegisterCategory(MacroCategoryDeleter deleter, CMacroCategoryBase* command, bool bare) {
  return Guarded(false, [&] { return m_registry->RegisterCategory(deleter, command, bare); });
}

bool CMacroFile::vfRegisterRequest() {
  int id = 0;
  HWND handle = nullptr;
  GetBoardModuleInfo(0, &id, &handle);
  bool occupied = false;
  for (int slot = 0; slot < 100; ++slot) {
    occupied = GetMacroPluginInfo(slot, &id, &handle);
    if (!occupied) break;
  }
  return occupied;
}

CMacroCategoryBase* CMacroFile::vfGetMacroCategoryObject(const char* category, const char* property) {
  return Guarded<CMacroCategoryBase*>(nullptr, [&] { return m_registry->FindCommand(Text(category) + "." + Text(property)); });
}

bool CMacroFile::vfAbort() {
  if (m_prg->RequestAbort()) return true;
  MoveProgramErrors();
  return false;
}

bool CMacroFile::vfSetWorkPath(const char* path) {
  return Guarded(false, [&] {
    m_prg->SetWorkPath(Text(path));
    return true;
  });
}

bool CMacroFile::vfSetRunMonitor(int32_t value, uint64_t receiver, uint32_t code) {
  m_prg->SetRunMonitor(value, receiver, code);
  return true;
}

bool CMacroFile::vfSetErrorHandler(bool stopOnError, uint64_t receiver, uint32_t code) {
  m_prg->SetErrorHandler(stopOnError, receiver, code);
  return true;
}
