/*
 * The exported factory functions, which keep the live object in step with creation, and the
 * interface's special members.
 */
#include <new>

#include "KestrelFile.h"
#include "LiveKestrel.h"

// The interface's special members only set its virtual table.
CKestrelIF::CKestrelIF() = default;
CKestrelIF::CKestrelIF(const CKestrelIF&) = default;
CKestrelIF& CKestrelIF::operator=(const CKestrelIF&) = default;
CKestrelIF::~CKestrelIF() = default;

CKestrelIF* CreateKestrelFile() {
  auto* kestrel = new (std::nothrow) CKestrelFile;
  if (kestrel != nullptr) MakeLiveKestrel(kestrel);
  return kestrel;
}

void DeleteKestrelFile(CKestrelIF** kestrel) {
  if (kestrel == nullptr || *kestrel == nullptr) return;
  // The virtual destructor reaches CKestrelFile's, which withdraws the object from the callback
  // first.
  delete *kestrel;
  *kestrel = nullptr;
}
