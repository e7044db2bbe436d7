/*
 * Keeps the names and assignment flags that describe a macro command, and links the command to the
 * registry that holds it. Through that link a command can look up another one by category and
 * property. The memory layout is fixed at compile time.
 */
#include <sextant/CMacroCategoryBase.h>

#include <cstddef>
#include <string>

#include "commands/CMacroCategoryCmdList.h"

// Hosts built separately rely on these offsets.
struct CMacroCategoryBaseLayout {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  // The first eight bytes belong to the vtable pointer. Adding, removing or reordering a member
  // before the last one checked stops the build here.
  static_assert(offsetof(CMacroCategoryBase, m_pszCategory) == 8);
  static_assert(offsetof(CMacroCategoryBase, m_pszProperty) == 16);
  static_assert(offsetof(CMacroCategoryBase, m_bCanAssignSrc) == 24);
  static_assert(offsetof(CMacroCategoryBase, m_bCanAssignDest) == 25);
  static_assert(offsetof(CMacroCategoryBase, m_pszNameSpace) == 32);
  static_assert(offsetof(CMacroCategoryBase, m_pCmdList) == 40);
#pragma GCC diagnostic pop
};

// The name pointers are stored as given, without copying the text, so the strings must outlive the
// command and its copies.
CMacroCategoryBase::CMacroCategoryBase(const char* category, const char* property, bool canAssignSource, bool canAssignDestination, const char* nameSpace)
    : m_pszCategory(category),
      m_pszProperty(property),
      m_bCanAssignSrc(canAssignSource),
      m_bCanAssignDest(canAssignDestination),
      m_pszNameSpace(nameSpace),
      m_pCmdList(nullptr) {}

CMacroCategoryBase::CMacroCategoryBase(const CMacroCategoryBase& other) = default;

CMacroCategoryBase& CMacroCategoryBase::operator=(const CMacroCategoryBase& other) = default;

CMacroCategoryBase::~CMacroCategoryBase() = default;

const char* CMacroCategoryBase::GetCategoryName() const { return m_pszCategory; }

const char* CMacroCategoryBase::GetPropertyName() const { return m_pszProperty; }

const char* CMacroCategoryBase::GetNameSpace() const { return m_pszNameSpace; }

bool CMacroCategoryBase::CanAssignSrc() const { return m_bCanAssignSrc; }

bool CMacroCategoryBase::CanAssignDest() const { return m_bCanAssignDest; }

bool CMacroCategoryBase::SetMacroCategoryList(const CMacroCategoryCmdList* list) {
  m_pCmdList = list;
  return true;
}

// Gives nullptr until a registry has been set. A null name counts as empty text, and an exception
// during the lookup also ends as nullptr.
const CMacroCategoryBase* CMacroCategoryBase::GetMacroCategoryObject(const char* category, const char* property) const {
  if (m_pCmdList == nullptr) return nullptr;
  try {
    return m_pCmdList->FindCommand(std::string(category ? category : "") + "." + (property ? property : ""));
  } catch (...) {
    return nullptr;
  }
}
