/*
 * Offers the plug-in table and a single board-module record through free functions that take
 * window handles. The plug-in functions convert handles to 64-bit values and call
 * CMacroPluginTable, ending quietly or with false if it throws. The board-module pair shares one
 * static record under its own lock.
 */
#include <cstdint>
#include <mutex>

#include <sextant/SystemVariables.h>

#include "system/CMacroPluginTable.h"

namespace {

uint64_t HandleBits(HWND handle) { return reinterpret_cast<uintptr_t>(handle); }
HWND HandleOf(uint64_t bits) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(bits)); }

struct SBoardModuleInfo {
  std::mutex lock;
  int id = 0;
  HWND handle = nullptr;
};

SBoardModuleInfo& BoardModuleInfo() {
  static SBoardModuleInfo info;
  return info;
}

}  // namespace

void SetMacroPluginInfo(int id, HWND handle) {
  try {
    CMacroPluginTable::Instance().Set(id, HandleBits(handle));
  } catch (...) {
  }
}

bool GetMacroPluginInfo(int slot, int* id, HWND* handle) {
  int32_t slotId = 0;
  uint64_t slotHandle = 0;
  try {
    // The values go to locals first, so the caller's outputs stay untouched when this fails.
    if (!CMacroPluginTable::Instance().Get(slot, slotId, slotHandle)) return false;
  } catch (...) {
    return false;
  }
  if (id != nullptr) *id = slotId;
  if (handle != nullptr) *handle = HandleOf(slotHandle);
  return true;
}

void RemoveMacroPluginInfo(HWND handle) {
  try {
    CMacroPluginTable::Instance().Remove(HandleBits(handle));
  } catch (...) {
  }
}

void SetBoardModuleInfo(int id, HWND handle) {
  SBoardModuleInfo& info = BoardModuleInfo();
  std::lock_guard guard(info.lock);
  info.id = id;
  info.handle = handle;
}

// The result is true even before any SetBoardModuleInfo; the outputs are then 0 and a null handle.
// Either pointer may be null.
bool GetBoardModuleInfo(int /*ignored*/, int* id, HWND* handle) {
  SBoardModuleInfo& info = BoardModuleInfo();
  std::lock_guard guard(info.lock);
  if (id != nullptr) *id = info.id;
  if (handle != nullptr) *handle = info.handle;
  return true;
}
