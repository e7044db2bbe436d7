/*
 * Registers macro commands, picks the one a call means and runs it. Registration files a command
 * under its short name category.property together with its namespace, and a call finds it there
 * with the help of the current end of the namespace search list. A run wraps the arguments in a
 * call object, hands it to the command, then takes over its result and, on failure, its errors.
 * The built-in commands are registered during construction, so later registrations are checked
 * against them.
 */
#include "commands/CMacroCategoryCmdList.h"

#include <algorithm>
#include <exception>

#include "BuiltInCommands.h"
#include "commands/CMacroProperty.h"
#include "runtime/PathText.h"
#include "values/TextOrEmpty.h"

// The board name is the first search entry and is never popped, so FindCommand can read the back
// of the list without a check for empty.
CMacroCategoryCmdList::CMacroCategoryCmdList(const std::string& boardName, CMacroFileIF& owner) : m_searchList{boardName}, m_owner(owner) {
  RegisterBuiltInCommands();
}

CMacroCategoryCmdList::~CMacroCategoryCmdList() {
  for (const auto& [fullName, owned] : m_commands) Destroy(owned);
  for (const SOwned& owned : m_refused) Destroy(owned);
}

void CMacroCategoryCmdList::Destroy(const SOwned& owned) {
  if (owned.deleter != nullptr) {
    owned.deleter(owned.command);
  } else {
    delete owned.command;
  }
}

// The command is kept until the registry dies, so a caller that gets false must not delete it.
bool CMacroCategoryCmdList::Refuse(MacroCategoryDeleter deleter, CMacroCategoryBase* command) {
  m_refused.push_back({command, deleter});
  return false;
}

bool CMacroCategoryCmdList::RegisterBuiltInCommands() {
  // The engine's own commands are created and registered here, in their fixed
  // order, without deleter and in the empty namespace.
  RegisterCategory(nullptr, new CMacroCategoryCmdWaitms_waitms(), true);
  RegisterCategory(nullptr, new CMacroCategoryCmdSystem_FileWrite(), false);
  RegisterCategory(nullptr, new CMacroCategorySystem_MkDir(), false);
  RegisterCategory(nullptr, new CMacroCategoryCmdString_Format(), false);
  RegisterCategory(nullptr, new CMacroCategoryCmdString_int2Hexstr(), false);
  RegisterCategory(nullptr, new CMacroCategoryCmdString_int2Decstr(), false);
  RegisterCategory(nullptr, new CMacroCategoryCmdString_Str2Dec(), false);
  RegisterCategory(nullptr, new CMacroCategoryCmdString_Hex2Dec(), false);
  RegisterCategory(nullptr, new CMacroCategoryCmdString_Str2Float(), false);
  RegisterCategory(nullptr, new CMacroCategoryCmdString_Split(), false);
  RegisterCategory(nullptr, new CMacroCategorySystem_GetTimeLocal(), false);
  RegisterCategory(nullptr, new CMacroCategorySystem_GetTimeSerial(), false);
  RegisterCategory(nullptr, new CMacroCategorySystem_CommandExec(), false);
  RegisterCategory(nullptr, new CMacroCategorySystem_Variable(), false);
  RegisterCategory(nullptr, new CMacroCategoryCmdArray_Init(), false);
  RegisterCategory(nullptr, new CMacroCategoryCmdArray_Max(), false);
  RegisterCategory(nullptr, new CMacroCategorySystem_CsvfileRead(), false);
  RegisterCategory(nullptr, new CMacroCategorySystem_Abort(), false);
  RegisterCategory(nullptr, new CMacroCategorySystem_GetVariableType(), false);
  RegisterCategory(nullptr, new CMacroCategorySystemFindFile(), false);
  RegisterCategory(nullptr, new CMacroCategoryUsingNameSpace(*this), false);
  return true;
}

bool CMacroCategoryCmdList::RegisterCategory(MacroCategoryDeleter deleter, CMacroCategoryBase* command, bool bare) {
  if (command == nullptr) return false;
  const std::string category = Text(command->GetCategoryName());
  const std::string property = Text(command->GetPropertyName());
  const std::string nameSpace = Text(command->GetNameSpace());
  const std::string shortName = category + "." + property;
  const std::string fullName = shortName + "." + nameSpace;
  // Noted before the checks below, so a namespace becomes known to UsingNameSpace even when this
  // command is refused.
  if (!nameSpace.empty() && std::find(m_knownNamespaces.begin(), m_knownNamespaces.end(), nameSpace) == m_knownNamespaces.end()) {
    m_knownNamespaces.push_back(nameSpace);
  }
  std::vector<SRegistration>& registrations = m_registrations[shortName];
  const auto flag = m_bareFlags.find(shortName);
  if (flag == m_bareFlags.end()) {
    m_bareFlags.emplace(shortName, bare);
  } else {
    if (flag->second != bare || nameSpace.empty()) return Refuse(deleter, command);
    const auto same = [&](const SRegistration& known) { return known.nameSpace == nameSpace; };
    if (std::any_of(registrations.begin(), registrations.end(), same)) return Refuse(deleter, command);
  }
  registrations.push_back({nameSpace, command});
  m_commands[fullName] = {command, deleter};

  const auto entry = m_categories.find(category);
  if (bare) {
    // Refused but kept: the command stays in the table and dies with it.
    if (entry != m_categories.end() && !entry->second.empty() && entry->second != property) return false;
    m_categories[category] = property;
  } else if (entry == m_categories.end()) {
    // An empty property marks a known category that has no bare command yet; a later bare
    // registration can fill it in.
    m_categories.emplace(category, std::string());
  }
  // A command refused for a bare clash returns before this point and is not given this registry.
  command->SetMacroCategoryList(this);
  return true;
}

// A sole registration is found whatever its namespace. Among several, just the last search entry
// counts, with no fallback to earlier ones: for a name in "x" and "y" and the list {board, x, y},
// the one in "y" is chosen, and after a pop the one in "x".
CMacroCategoryBase* CMacroCategoryCmdList::FindCommand(const std::string& shortName) const {
  const auto found = m_registrations.find(shortName);
  if (found == m_registrations.end()) return nullptr;
  const std::vector<SRegistration>& registrations = found->second;
  if (registrations.size() == 1) return registrations.front().command;
  const std::string& last = m_searchList.back();
  for (const SRegistration& registration : registrations) {
    if (registration.nameSpace == last) return registration.command;
  }
  return nullptr;
}

// An empty property asks about the category alone, whether or not it has a bare command.
bool CMacroCategoryCmdList::IsRegistered(const std::string& category, const std::string& property) const {
  if (m_categories.find(category) == m_categories.end()) return false;
  if (property.empty()) return true;
  return m_registrations.find(category + "." + property) != m_registrations.end();
}

// An empty property stands for the category's bare one. The flags are read from the first
// registration of the short name, without regard to the search list.
bool CMacroCategoryCmdList::CanAssign(const std::string& category, const std::string& property, int which) const {
  const auto entry = m_categories.find(category);
  if (entry == m_categories.end()) return false;
  const std::string shortName = category + "." + (property.empty() ? entry->second : property);
  const auto found = m_registrations.find(shortName);
  if (found == m_registrations.end()) return false;
  const CMacroCategoryBase* command = found->second.front().command;
  if (which == 0) return command->CanAssignSrc();
  if (which == 1) return command->CanAssignDest();
  return false;
}

// An empty name drops the latest entry but keeps the board name. Other names must be known from a
// registration; one pushed twice needs two pops.
bool CMacroCategoryCmdList::UsingNameSpace(const std::string& name) {
  if (name.empty()) {
    if (m_searchList.size() > 1) m_searchList.pop_back();
    return true;
  }
  if (std::find(m_knownNamespaces.begin(), m_knownNamespaces.end(), name) == m_knownNamespaces.end()) return false;
  m_searchList.push_back(name);
  return true;
}

const std::string& CMacroCategoryCmdList::FolderOf(const std::string& file) {
  // An empty folder counts as not yet computed, which covers the first call.
  if (m_folder.empty() || file != m_folderFile) {
    m_folder = GetFolderOfPath(file);
    m_folderFile = file;
  }
  return m_folder;
}

// An unknown category fails without a message, while a missing property or command adds an error
// at the given file and line. These early returns leave the previous run result in place.
bool CMacroCategoryCmdList::RunCategory(const std::string& file, uint32_t line, const std::string& category, const std::string& property,
                                        const std::string& workPath, const std::vector<CMacroCommonValue>& arguments,
                                        const CMacroCommonValue* assigned) {
  const auto entry = m_categories.find(category);
  if (entry == m_categories.end()) return false;
  const std::string& chosenProperty = property.empty() ? entry->second : property;
  if (chosenProperty.empty()) {
    m_errors.AddError(file, static_cast<int32_t>(line), "Need property name for " + category + "() command.");
    return false;
  }
  CMacroCategoryBase* command = FindCommand(category + "." + chosenProperty);
  if (command == nullptr) {
    m_errors.AddError(file, static_cast<int32_t>(line), category + "." + chosenProperty + "() didn't support category command.");
    return false;
  }
  CMacroProperty call(Text(command->GetCategoryName()), Text(command->GetPropertyName()), file, FolderOf(file), line, arguments, assigned, workPath);
  bool succeeded = false;
  try {
    succeeded = command->vfRun(&call);
  } catch (const std::exception& error) {
    // Exceptions stop here and become errors of the call; succeeded is still false, so they are
    // passed on below.
    call.vfAddError(error.what());
  } catch (...) {
    call.vfAddError("unknown exception");
  }
  // Errors noted by a run that succeeds are dropped with the call object.
  if (!succeeded) m_errors.Append(call.Errors());
  // Taken on failure too, so the earlier result is replaced either way.
  m_runResult = call.TakeResult();
  return succeeded;
}
