#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host_device.h"

// Pool memory and the locking of user buffers. The system address of a
// locked range is the user address itself: the caller keeps a posted buffer
// until it comes back.
namespace tq::driverhost {

class mdl {
 public:
  mdl(host_device& owner, void* address, std::size_t length) : owner(owner), address(address), length(length) {}
  host_device& owner;
  void* const address;
  const std::size_t length;
  bool locked = false;
};

namespace {

// True when every page of [start, end) lies in a writable mapping of the
// process. The memory map lists mappings in address order, so the walk
// stops at the first mapping past the range.
bool writable_range(std::uintptr_t start, std::uintptr_t end) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::uintptr_t next = start;
  while (next < end && std::getline(maps, line)) {
    char* rest = nullptr;
    const auto first = static_cast<std::uintptr_t>(std::strtoull(line.c_str(), &rest, 16));
    if (rest == nullptr || *rest != '-') continue;
    const auto last = static_cast<std::uintptr_t>(std::strtoull(rest + 1, &rest, 16));
    if (rest == nullptr || rest[0] != ' ' || rest[1] == '\0' || rest[2] == '\0') continue;
    if (last <= next) continue;
    if (first > next) return false;  // a hole before the rest of the range
    if (rest[2] != 'w') return false;
    next = last;
  }
  return next >= end;
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL
#endif

// Faulting the range in for writing is what locking a buffer means, and it
// costs far less than reading the memory map on every post. The kernel
// refuses an unmapped page (ENOMEM) or one that would not take the write
// (EFAULT); a read-only mapping and a kernel without the advice both give
// EINVAL, so the memory map decides those.
bool writable_range_faulted_in(std::uintptr_t start, std::uintptr_t end) {
  if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0) return true;
  if (errno == ENOMEM || errno == EFAULT) return false;
  return writable_range(start, end);
}

bool writable(const void* address, std::size_t length) {
  if (length == 0) return true;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  if (start + length < start) return false;  // wraps around
  return writable_range_faulted_in(start & ~(page - 1), start + length);
}

}  // namespace

void* pool_allocate(device& owner, std::size_t bytes) {
  if (!host_of(owner).pool_allowed()) return nullptr;
  return std::calloc(1, bytes == 0 ? 1 : bytes);
}

void pool_free(void* block) { std::free(block); }

mdl* allocate_mdl(device& owner, void* address, std::size_t length) {
  if (!host_of(owner).mdl_allowed()) return nullptr;
  return new mdl(host_of(owner), address, length);
}

NTSTATUS probe_and_lock_pages_for_write(mdl* list) {
  if (list == nullptr || list->locked) return tq::win32::STATUS_INVALID_DEVICE_REQUEST;
  if (!writable(list->address, list->length)) return tq::win32::STATUS_ACCESS_VIOLATION;
  list->locked = true;
  list->owner.range_locked();
  return tq::win32::STATUS_SUCCESS;
}

NTSTATUS build_partial_mdl(mdl* source, mdl* part) {
  if (source == nullptr || part == nullptr || !source->locked || part->locked || &source->owner != &part->owner) {
    return tq::win32::STATUS_INVALID_DEVICE_REQUEST;
  }
  const auto first = reinterpret_cast<std::uintptr_t>(source->address);
  const auto start = reinterpret_cast<std::uintptr_t>(part->address);
  if (start < first || part->length > source->length || start - first > source->length - part->length) {
    return tq::win32::STATUS_INVALID_DEVICE_REQUEST;
  }
  part->locked = true;
  part->owner.range_locked();
  return tq::win32::STATUS_SUCCESS;
}

void* system_address(mdl* list) {
  if (list == nullptr || !list->locked || !list->owner.mapping_allowed()) return nullptr;
  return list->address;
}

void unlock_pages(mdl* list) {
  if (list == nullptr || !list->locked) return;
  list->locked = false;
  list->owner.range_unlocked();
}

void free_mdl(mdl* list) { delete list; }

}  // namespace tq::driverhost
