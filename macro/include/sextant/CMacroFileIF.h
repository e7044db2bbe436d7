#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sextant/SextantApi.h"

class CMacroCategoryBase;

// Frees a command in the module that made it. Passed with each command to
// CMacroFileIF::vfRegisterCategory.
typedef void (*MacroCategoryDeleter)(CMacroCategoryBase*);

// One macro file: register commands, load, run, read the errors.
//
// Use: CreateMacroFile; vfRegisterCategory for each of your commands (before
// vfLoad: names are checked while parsing); vfLoad; vfRun; read
// vfGetErrorCount/vfGetErrorMessage; DeleteMacroFile. Every operation belongs
// to the thread that created the object except vfAbort, which another thread
// may call while vfRun runs.
//
// Unload order: DeleteMacroFile destroys every registered command through its
// deleter, so it must be called before the module whose code made those
// commands is unloaded.
//
// The order of the virtual operations is fixed: separately built hosts call
// them by slot.
class SEXTANT_API CMacroFileIF {
 public:
  CMacroFileIF();
  CMacroFileIF(const CMacroFileIF& other);
  virtual ~CMacroFileIF();
  CMacroFileIF& operator=(const CMacroFileIF& other);

  // Reads and parses a file (plain, or encoded for .iod/.dat/.rgi); a second
  // load appends to the program. Null counts as the empty path.
  virtual bool vfLoad(const char* path) = 0;
  // Runs the program on the calling thread.
  virtual bool vfRun() = 0;
  virtual uint32_t vfGetErrorCount() = 0;
  // The message at index, or "" (never null); valid until the list changes.
  virtual const char* vfGetErrorMessage(uint32_t index) = 0;
  virtual void vfClearErrors() = 0;
  virtual void vfReserved() = 0;
  // The registry takes ownership of command whatever the result. bare makes
  // the command the default of its category (called without a property).
  virtual bool vfRegisterCategory(MacroCategoryDeleter deleter, CMacroCategoryBase* command, bool bare) = 0;
  virtual bool vfRegisterRequest() = 0;
  virtual CMacroCategoryBase* vfGetMacroCategoryObject(const char* category, const char* property) = 0;
  // From another thread: stops a running program after its current statement.
  virtual bool vfAbort() = 0;
  virtual bool vfSetWorkPath(const char* path) = 0;
  virtual bool vfSetRunMonitor(int32_t value, uint64_t receiver, uint32_t code) = 0;
  virtual bool vfSetErrorHandler(bool stopOnError, uint64_t receiver, uint32_t code) = 0;
};

// A macro file for the board name (the first namespace searched); null only
// when memory runs out. The flag is kept and not acted on.
SEXTANT_API CMacroFileIF* CreateMacroFile(const std::string& boardName, bool flag);
SEXTANT_API CMacroFileIF* CreateMacroFileNoRegisterRequest(const std::string& boardName, bool flag);
// Destroys the object and every command registered in it; sets file to null.
SEXTANT_API void DeleteMacroFile(CMacroFileIF*& file);
// The files the loads of `file` have read, each name once, as the loads named
// them: the loaded files and every file they include. A host that writes a
// file of its own before the run checks it against these. False, with `files`
// empty, for an object the factory did not make or when memory runs out.
SEXTANT_API bool GetMacroSourceFiles(CMacroFileIF* file, std::vector<std::string>& files);
