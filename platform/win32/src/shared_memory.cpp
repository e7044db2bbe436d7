/*
 * Maps named blocks of shared memory. A caller either creates the block at the requested size or
 * attaches to an existing one, and created tells which. The descriptor is closed once mapped,
 * because the mapping alone keeps the memory usable. Destroying the object unmaps the block but
 * leaves the name, which lasts until remove() unlinks it.
 */
#include "tq/win32/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "os_name.h"

namespace tq::win32 {

std::string shared_memory_os_name(const std::string& name) { return detail::os_object_name("/tq-shm.", name); }

SharedMemory::SharedMemory(std::string name, void* data, std::size_t size)
    : name_(std::move(name)), data_(data), size_(size) {}

SharedMemory::~SharedMemory() { ::munmap(data_, size_); }

std::unique_ptr<SharedMemory> SharedMemory::open_or_create(const std::string& name, std::size_t size, bool& created) {
  created = false;
  if (size == 0) return nullptr;
  const std::string os_name = shared_memory_os_name(name);
  // O_EXCL lets just one of several racing callers create the block; the others fail here and
  // attach below.
  int fd = ::shm_open(os_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // ftruncate zero-fills the new block.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      ::close(fd);
      ::shm_unlink(os_name.c_str());
      return nullptr;
    }
    created = true;
  } else {
    fd = ::shm_open(os_name.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // The creator sizes the block right after creating it; give it a moment.
    struct stat st {};
    for (int i = 0; i < 200; ++i) {
      if (::fstat(fd, &st) != 0 || st.st_size != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A larger existing block is accepted, with its first size bytes mapped; one still empty after
    // about 200 ms fails here.
    if (st.st_size < static_cast<off_t>(size)) {
      ::close(fd);
      return nullptr;
    }
  }
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (data == MAP_FAILED) {
    if (created) ::shm_unlink(os_name.c_str());
    created = false;
    return nullptr;
  }
  return std::unique_ptr<SharedMemory>(new SharedMemory(name, data, size));
}

bool SharedMemory::remove(const std::string& name) { return ::shm_unlink(shared_memory_os_name(name).c_str()) == 0; }

}  // namespace tq::win32
