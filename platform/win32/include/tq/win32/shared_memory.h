#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Named shared memory (shm_open/mmap), standing in for CreateFileMapping
// with a name. Names are escaped for shm_open: every character outside
// [A-Za-z0-9_.-] becomes %XX, so a hostile name cannot reach another path
// (TQ_IPC_SCOPE, when set, scopes the names as for named mutexes).
// New blocks are zero-filled.
namespace tq::win32 {

class SharedMemory {
 public:
  // Opens the block `name`, creating it with `size` bytes when it does not
  // exist (`created` tells which). Null on failure, or when an existing block
  // is smaller than `size`.
  static std::unique_ptr<SharedMemory> open_or_create(const std::string& name, std::size_t size, bool& created);
  // Removes the name; mappings stay valid until unmapped. False when absent.
  static bool remove(const std::string& name);

  ~SharedMemory();  // unmaps
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* data() { return data_; }
  std::size_t size() const { return size_; }
  const std::string& name() const { return name_; }

 private:
  SharedMemory(std::string name, void* data, std::size_t size);
  std::string name_;
  void* data_;
  std::size_t size_;
};

// The shm_open name used for `name` (with its leading '/'), for tests.
std::string shared_memory_os_name(const std::string& name);

}  // namespace tq::win32
