#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <tq/win32/shared_memory.h>

// The per-process plug-in table: 100 slots of (identifier, 64-bit handle) in
// named shared memory, 1200 bytes, ids first. A slot is free while its handle
// is 0. The block is mapped once and its name removed when the library
// unloads. A block of that name that this process did not create (left by a
// crashed process with the same id) is never read: the first Set or Remove
// replaces it.
class CMacroPluginTable {
 public:
  static constexpr int kSlots = 100;
  static constexpr std::size_t kSize = 1200;

  static CMacroPluginTable& Instance();
  ~CMacroPluginTable();

  void Set(int32_t id, uint64_t handle);
  bool Get(int slot, int32_t& id, uint64_t& handle);
  void Remove(uint64_t handle);

 private:
  CMacroPluginTable() = default;
  // Maps the table, creating it when needed; false when that fails.
  bool Attach(bool initialise);
  int32_t IdAt(int slot) const;
  uint64_t HandleAt(int slot) const;
  void Store(int slot, int32_t id, uint64_t handle);

  std::mutex m_lock;
  std::unique_ptr<tq::win32::SharedMemory> m_block;
};

// "TARN_MACRO_PLUGIN_INFO_SHARED_MEMORY" followed by the process id.
std::string PluginTableName(long processId);
