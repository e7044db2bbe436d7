/*
 * Creates and deletes macro file objects behind their interface, so that callers need not know the
 * concrete class.
 */
#include <new>

#include <sextant/CMacroFileIF.h>

#include "file/CMacroFile.h"

CMacroFileIF::CMacroFileIF() = default;

CMacroFileIF::CMacroFileIF(const CMacroFileIF&) {}

CMacroFileIF::~CMacroFileIF() = default;

CMacroFileIF& CMacroFileIF::operator=(const CMacroFileIF&) { return *this; }

namespace {
// An exception from the constructor or from new becomes a null result.
CMacroFileIF* Create(const std::string& boardName, bool flag, bool registerRequest) {
  try {
    return new CMacroFile(boardName, flag, registerRequest);
  } catch (...) {
    return nullptr;
  }
}
}  // namespace

CMacroFileIF* CreateMacroFile(const std::string& boardName, bool flag) { return Create(boardName, flag, true); }

CMacroFileIF* CreateMacroFileNoRegisterRequest(const std::string& boardName, bool flag) { return Create(boardName, flag, false); }

// Clears the caller's pointer, so a second call deletes null, which does nothing.
void DeleteMacroFile(CMacroFileIF*& file) {
  delete file;
  file = nullptr;
}

// The list is emptied first, so failure leaves no old names. A null file also fails the cast.
bool GetMacroSourceFiles(CMacroFileIF* file, std::vector<std::string>& files) {
  files.clear();
  auto* made = dynamic_cast<CMacroFile*>(file);
  if (made == nullptr) return false;
  try {
    files = made->Program().FileNames();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
