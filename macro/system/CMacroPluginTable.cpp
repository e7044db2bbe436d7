/*
 * Keeps plug-in identifiers and handles in a shared-memory block named after the process id. Set
 * and Remove map the block on demand through Attach, while Get reads only a block that is already
 * mapped. IdAt, HandleAt and Store check nothing themselves: they need a mapped block and a slot
 * in range, and the public methods call them with m_lock held.
 */
#include "system/CMacroPluginTable.h"

#include <unistd.h>

#include <cstring>

namespace {
// The 100 identifiers of 4 bytes fill the first 400 bytes; the 100 handles of 8 bytes take the
// other 800 of kSize.
constexpr std::size_t kHandlesOffset = 400;
}  // namespace

std::string PluginTableName(long processId) { return "TARN_MACRO_PLUGIN_INFO_SHARED_MEMORY" + std::to_string(processId); }

CMacroPluginTable& CMacroPluginTable::Instance() {
  static CMacroPluginTable table;
  return table;
}

CMacroPluginTable::~CMacroPluginTable() {
  if (!m_block) return;
  // The name is copied before the reset, because the block that supplies it is gone afterwards.
  const std::string name = m_block->name();
  m_block.reset();
  tq::win32::SharedMemory::remove(name);
}

bool CMacroPluginTable::Attach(bool initialise) {
  if (m_block) return true;
  const std::string name = PluginTableName(static_cast<long>(getpid()));
  bool created = false;
  auto block = tq::win32::SharedMemory::open_or_create(name, kSize, created);
  if (block && !created) {
    // Left behind by another process that had our id: replace it.
    block.reset();
    tq::win32::SharedMemory::remove(name);
    block = tq::win32::SharedMemory::open_or_create(name, kSize, created);
  }
  // Only a block created by this call is accepted. Otherwise m_block stays empty, and the next Set
  // or Remove tries again.
  if (!block || !created || block->size() != kSize) return false;
  m_block = std::move(block);
  if (initialise) {
    for (int slot = 0; slot < kSlots; ++slot) Store(slot, -1, 0);
  }
  return true;
}

int32_t CMacroPluginTable::IdAt(int slot) const {
  int32_t id = 0;
  std::memcpy(&id, static_cast<const unsigned char*>(m_block->data()) + slot * sizeof(int32_t), sizeof id);
  return id;
}

uint64_t CMacroPluginTable::HandleAt(int slot) const {
  uint64_t handle = 0;
  std::memcpy(&handle, static_cast<const unsigned char*>(m_block->data()) + kHandlesOffset + slot * sizeof(uint64_t), sizeof handle);
  return handle;
}

void CMacroPluginTable::Store(int slot, int32_t id, uint64_t handle) {
  auto* bytes = static_cast<unsigned char*>(m_block->data());
  std::memcpy(bytes + slot * sizeof(int32_t), &id, sizeof id);
  std::memcpy(bytes + kHandlesOffset + slot * sizeof(uint64_t), &handle, sizeof handle);
}

void CMacroPluginTable::Set(int32_t id, uint64_t handle) {
  std::lock_guard guard(m_lock);
  if (!Attach(true)) return;
  // The first free slot is taken, so freed slots are used again; with all 100 occupied the call
  // stores nothing. A handle of 0 would leave its slot free.
  for (int slot = 0; slot < kSlots; ++slot) {
    if (HandleAt(slot) == 0) {
      Store(slot, id, handle);
      return;
    }
  }
}

bool CMacroPluginTable::Get(int slot, int32_t& id, uint64_t& handle) {
  if (slot < 0 || slot >= kSlots) return false;
  std::lock_guard guard(m_lock);
  // Slots are not moved together after a removal, so false for one slot does not mean that later
  // ones are free.
  if (!m_block || HandleAt(slot) == 0) return false;
  id = IdAt(slot);
  handle = HandleAt(slot);
  return true;
}

void CMacroPluginTable::Remove(uint64_t handle) {
  std::lock_guard guard(m_lock);
  if (!Attach(false)) return;
  for (int slot = 0; slot < kSlots; ++slot) {
    // Set does not look for duplicates, so a handle may hold several slots; one call frees just
    // the first.
    if (HandleAt(slot) == handle) {
      Store(slot, -1, 0);
      return;
    }
  }
}
