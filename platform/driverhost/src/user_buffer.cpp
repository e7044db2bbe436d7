#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

host_device& host_of(device& owner) { return static_cast<host_device&>(owner); }

// The writable mappings of the process, from its memory map.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> writable_mappings() {
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> found;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long first = 0;
    unsigned long long last = 0;
    char permissions[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &first, &last, permissions) != 3) continue;
    if (permissions[1] == 'w')
      found.emplace_back(static_cast<std::uintptr_t>(first), static_cast<std::uintptr_t>(last));
  }
  return found;
}

bool writable(const void* address, std::size_t length) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  if (length == 0) return true;
  if (start + length < start) return false;  // wraps around
  std::uintptr_t next = start & ~(page - 1);
  const std::uintptr_t end = start + length;
  const auto mappings = writable_mappings();
  while (next < end) {
    bool covered = false;
    for (const auto& [first, last] : mappings) {
      if (next >= first && next < last) {
        next = last;
        covered = true;
        break;
      }
    }
    if (!covered) return false;
  }
  return true;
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
