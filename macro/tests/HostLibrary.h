/*
 * Opens the test host at run time and resolves its C entry points into function pointers, so tests
 * reach it as a module of its own. Construction resets the host's recorded state; destruction
 * unloads the module. ErrorsOf copies a macro file's messages for comparison.
 */
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sextant/Sextant.h>

#include "source_paths.h"

// libsextant_testhost.so opened with dlopen, as a separately built host.
class CHostLibrary {
 public:
  // RTLD_NOW makes an unresolved reference fail here, not in a later call; RTLD_LOCAL keeps the
  // host's symbols out of the global scope.
  CHostLibrary() : m_module(dlopen(SEXTANT_TESTHOST, RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(m_module, nullptr) << dlerror();
    Reset = Symbol<void (*)()>("SextantTestHostReset");
    Register = Symbol<bool (*)(CMacroFileIF*)>("SextantRegisterCommands");
    LiveObjects = Symbol<int (*)()>("SextantTestHostLiveObjects");
    DeleterOrder = Symbol<const char* (*)()>("SextantTestHostDeleterOrder");
    CallCount = Symbol<int (*)()>("SextantTestHostCallCount");
    WaitForHold = Symbol<void (*)()>("SextantTestHostWaitForHold");
    ReleaseHold = Symbol<void (*)()>("SextantTestHostReleaseHold");
    Reset();
  }
  // Registered commands and their deleter are code of this module, so a macro file that holds them
  // must be deleted first.
  ~CHostLibrary() {
    if (m_module != nullptr) dlclose(m_module);
  }
  CHostLibrary(const CHostLibrary&) = delete;
  CHostLibrary& operator=(const CHostLibrary&) = delete;

  void (*Reset)() = nullptr;
  bool (*Register)(CMacroFileIF*) = nullptr;
  int (*LiveObjects)() = nullptr;
  const char* (*DeleterOrder)() = nullptr;
  int (*CallCount)() = nullptr;
  void (*WaitForHold)() = nullptr;
  void (*ReleaseHold)() = nullptr;

 private:
  template <class T>
  T Symbol(const char* name) {
    void* symbol = m_module != nullptr ? dlsym(m_module, name) : nullptr;
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<T>(symbol);
  }
  void* m_module;
};

inline std::vector<std::string> ErrorsOf(CMacroFileIF& file) {
  std::vector<std::string> errors;
  for (uint32_t i = 0; i < file.vfGetErrorCount(); ++i) errors.push_back(file.vfGetErrorMessage(i));
  return errors;
}
