/*
 * Implements the library's interface to a register definition file. Loading runs CSectionedReader
 * over the object's content, and the getters then answer from that content. Registers and preamble
 * texts are handed out as pointers into it, so callers must not free them or use them after the
 * file object is deleted.
 */
#include "sextant/CRegDefFileIF.h"

#include <exception>
#include <new>

#include "regdef/CSectionedReader.h"
#include "regdef/SRegDefContent.h"

CRegDefFileIF::CRegDefFileIF() = default;
CRegDefFileIF::CRegDefFileIF(const CRegDefFileIF&) = default;
CRegDefFileIF::~CRegDefFileIF() = default;
// Assignment copies nothing and leaves the target as it was.
CRegDefFileIF& CRegDefFileIF::operator=(const CRegDefFileIF&) { return *this; }

CRegDefFile::CRegDefFile() : m_content(std::make_unique<SContent>()) {}
CRegDefFile::~CRegDefFile() = default;

bool CRegDefFile::vfLoad(const char* path) {
  try {
    // A null path is treated as an empty one. A standard exception during loading becomes an entry
    // in the error table and the result false, so it does not reach the caller.
    return CSectionedReader(Content()).Load(path != nullptr ? path : "");
  } catch (const std::exception& error) {
    Content().errors.AddException(error);
    return false;
  }
}

uint32_t CRegDefFile::vfGetErrorCount() { return Content().errors.Count(); }

const char* CRegDefFile::vfGetErrorMessage(uint32_t index) { return Content().errors.At(index).c_str(); }

uint32_t CRegDefFile::vfGetRegisterCount() { return static_cast<uint32_t>(Content().index.size()); }

CRegFieldsIF* CRegDefFile::vfGetRegister(uint32_t index) {
  return index < Content().index.size() ? &*Content().index[index] : nullptr;
}

uint32_t CRegDefFile::vfGetPreambleCount() { return static_cast<uint32_t>(Content().tokens.size()); }

const char* CRegDefFile::vfGetPreamble(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= Content().tokens.size()) return nullptr;
  return Content().tokens[static_cast<std::size_t>(index)].c_str();
}

const char* CRegDefFile::vfGetDumpText() {
  try {
    return Content().BuildDumpText().c_str();
  } catch (const std::exception&) {
    // If building the text throws, the caller gets an empty string, not a null pointer.
    Content().dumpText.clear();
    return Content().dumpText.c_str();
  }
}

CRegDefFileIF* CreateRegDefFile() { return new (std::nothrow) CRegDefFile(); }

void DeleteRegDefFile(CRegDefFileIF* file) { delete file; }
