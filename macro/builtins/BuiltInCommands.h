#pragma once

#include <sextant/CMacroCategoryBase.h>
#include <sextant/CMacroPropertyIF.h>

#include "CFileFinder.h"

class CMacroCategoryCmdList;

// The engine's 21 built-in commands, registered by
// CMacroCategoryCmdList::RegisterBuiltInCommands in the empty namespace.

// Declares a built-in without state of its own.
#define SEXTANT_BUILTIN(ClassName)               \
  class ClassName : public CMacroCategoryBase {  \
   public:                                       \
    ClassName();                                 \
    bool vfRun(CMacroPropertyIF* call) override; \
  }

// wait_ms and the system category.
SEXTANT_BUILTIN(CMacroCategoryCmdWaitms_waitms);
SEXTANT_BUILTIN(CMacroCategoryCmdSystem_FileWrite);
SEXTANT_BUILTIN(CMacroCategorySystem_MkDir);
SEXTANT_BUILTIN(CMacroCategorySystem_GetTimeLocal);
SEXTANT_BUILTIN(CMacroCategorySystem_GetTimeSerial);
SEXTANT_BUILTIN(CMacroCategorySystem_CommandExec);
SEXTANT_BUILTIN(CMacroCategorySystem_Variable);
SEXTANT_BUILTIN(CMacroCategorySystem_CsvfileRead);
SEXTANT_BUILTIN(CMacroCategorySystem_Abort);
SEXTANT_BUILTIN(CMacroCategorySystem_GetVariableType);

// The string and array categories.
SEXTANT_BUILTIN(CMacroCategoryCmdString_Format);
SEXTANT_BUILTIN(CMacroCategoryCmdString_int2Hexstr);
SEXTANT_BUILTIN(CMacroCategoryCmdString_int2Decstr);
SEXTANT_BUILTIN(CMacroCategoryCmdString_Str2Dec);
SEXTANT_BUILTIN(CMacroCategoryCmdString_Hex2Dec);
SEXTANT_BUILTIN(CMacroCategoryCmdString_Str2Float);
SEXTANT_BUILTIN(CMacroCategoryCmdString_Split);
SEXTANT_BUILTIN(CMacroCategoryCmdArray_Init);
SEXTANT_BUILTIN(CMacroCategoryCmdArray_Max);

#undef SEXTANT_BUILTIN

// system.find_file keeps its search from call to call (and run to run).
class CMacroCategorySystemFindFile : public CMacroCategoryBase {
 public:
  CMacroCategorySystemFindFile();
  bool vfRun(CMacroPropertyIF* call) override;

 private:
  CFileFinder m_finder;
  bool m_moreEntries = false;
};

// using.namespace pushes onto and pops from the registry's search list.
class CMacroCategoryUsingNameSpace : public CMacroCategoryBase {
 public:
  explicit CMacroCategoryUsingNameSpace(CMacroCategoryCmdList& registry);
  bool vfRun(CMacroPropertyIF* call) override;

 private:
  CMacroCategoryCmdList& m_registry;
};
