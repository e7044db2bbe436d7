#pragma once

#include "sextant/SextantApi.h"

class CMacroCategoryCmdList;
class CMacroPropertyIF;

// Base of every macro command, named category.property in a namespace.
//
// Ownership: the three texts are referenced, not copied; they must outlive the
// object (pass constants of your own module). Once handed to
// CMacroFileIF::vfRegisterCategory the object belongs to the macro file's
// registry, accepted or refused: it is destroyed with the macro file, through
// the deleter given at registration (so it dies in the module that made it),
// else through the virtual destructor. Never delete a registered command
// yourself, and call DeleteMacroFile before unloading the module that holds
// the command's code.
//
// The layout and the order of the virtual operations are fixed: separately
// built modules derive from this class.
class SEXTANT_API CMacroCategoryBase {
 public:
  CMacroCategoryBase(const char* category, const char* property, bool canAssignSource, bool canAssignDestination, const char* nameSpace);
  CMacroCategoryBase(const CMacroCategoryBase& other);
  CMacroCategoryBase& operator=(const CMacroCategoryBase& other);
  virtual ~CMacroCategoryBase();

  // Runs the command; false is a run-time error whose messages the command
  // recorded on the call.
  virtual bool vfRun(CMacroPropertyIF* call) = 0;

  const char* GetCategoryName() const;
  const char* GetPropertyName() const;
  const char* GetNameSpace() const;
  bool CanAssignSrc() const;
  bool CanAssignDest() const;
  // Set by the registry that accepts the command; always true.
  bool SetMacroCategoryList(const CMacroCategoryCmdList* list);
  // Another command of the same registry ("category.property"), or null.
  const CMacroCategoryBase* GetMacroCategoryObject(const char* category, const char* property) const;

 private:
  friend struct CMacroCategoryBaseLayout;
  const char* m_pszCategory;
  const char* m_pszProperty;
  bool m_bCanAssignSrc;
  bool m_bCanAssignDest;
  const char* m_pszNameSpace;
  const CMacroCategoryCmdList* m_pCmdList;
};

static_assert(sizeof(CMacroCategoryBase) == 48, "CMacroCategoryBase layout is part of the interface");
