#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sextant/CMacroCategoryBase.h>
#include <sextant/CMacroFileIF.h>

#include "source/CErrorMessageTable.h"
#include "values/CMacroCommonValue.h"

// The command registry of one macro file. Commands are keyed by their full
// name category.property.namespace; the namespace search list decides which
// registration a call reaches when a name is registered more than once. The
// registry owns every command handed to it, accepted or refused.
class CMacroCategoryCmdList {
 public:
  CMacroCategoryCmdList(const std::string& boardName, CMacroFileIF& owner);
  CMacroCategoryCmdList(const CMacroCategoryCmdList&) = delete;
  CMacroCategoryCmdList& operator=(const CMacroCategoryCmdList&) = delete;
  // Frees the commands in ascending order of full names, each through its
  // deleter when it has one, else through its virtual destructor.
  virtual ~CMacroCategoryCmdList();

  bool RegisterCategory(MacroCategoryDeleter deleter, CMacroCategoryBase* command, bool bare);
  bool RegisterBuiltInCommands();
  bool RunCategory(const std::string& file, uint32_t line, const std::string& category, const std::string& property, const std::string& workPath,
                   const std::vector<CMacroCommonValue>& arguments, const CMacroCommonValue* assigned);
  bool IsRegistered(const std::string& category, const std::string& property) const;
  // which: 0 assignment source, 1 assignment destination.
  bool CanAssign(const std::string& category, const std::string& property, int which) const;
  CMacroCategoryBase* FindCommand(const std::string& shortName) const;
  bool UsingNameSpace(const std::string& name);

  const CMacroCommonValue& GetMacroRunResult() const { return m_runResult; }
  // The last run's result, moved out (the registry keeps no value).
  CMacroCommonValue TakeMacroRunResult() { return std::exchange(m_runResult, {}); }
  CErrorMessageTable& Errors() { return m_errors; }
  CMacroFileIF& Owner() const { return m_owner; }
  const std::vector<std::string>& SearchList() const { return m_searchList; }

 private:
  struct SOwned {
    CMacroCategoryBase* command;
    MacroCategoryDeleter deleter;
  };
  static void Destroy(const SOwned& owned);
  // The folder of a macro file; kept for the file of the last call, since
  // most calls come from the same file.
  const std::string& FolderOf(const std::string& file);
  bool Refuse(MacroCategoryDeleter deleter, CMacroCategoryBase* command);

  std::map<std::string, SOwned> m_commands;
  // Looked up for every word the parser reads.
  std::unordered_map<std::string, std::string> m_categories;
  std::map<std::string, bool> m_bareFlags;
  // Per short name category.property, each namespace it is registered in
  // with its command, so that a call needs no full name built.
  struct SRegistration {
    std::string nameSpace;
    CMacroCategoryBase* command;
  };
  std::unordered_map<std::string, std::vector<SRegistration>> m_registrations;
  std::vector<std::string> m_knownNamespaces;
  std::vector<std::string> m_searchList;
  std::vector<SOwned> m_refused;
  CMacroFileIF& m_owner;
  CMacroCommonValue m_runResult;
  CErrorMessageTable m_errors;
  std::string m_folderFile;
  std::string m_folder;
};
