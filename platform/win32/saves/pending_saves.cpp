#include "tq/win32/pending_saves.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <iterator>

namespace tq::win32 {
namespace {

// A fixed table, not a container: a signal handler reads it, and may neither
// allocate nor take a lock. A slot's state says who may touch its path.
enum slot_state : int { free_slot, filling, listed, removing };

struct slot {
  std::atomic<int> state{free_slot};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

// More saves at once than any program of the project makes.
slot slots[16];

}  // namespace

pending_save::pending_save(const std::string& temporary) : slot_(-1) {
  // A longer path cannot be opened anyway.
  if (temporary.size() >= PATH_MAX) return;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    int expected = free_slot;
    if (!slots[i].state.compare_exchange_strong(expected, filling)) continue;
    std::memcpy(slots[i].path, temporary.c_str(), temporary.size() + 1);
    slots[i].state.store(listed);
    slot_ = i;
    return;
  }
}

pending_save::~pending_save() {
  if (slot_ < 0) return;
  // A slot the handler has taken stays taken: the process is ending.
  int expected = listed;
  slots[slot_].state.compare_exchange_strong(expected, free_slot);
}

void remove_pending_saves() noexcept {
  for (slot& each : slots) {
    int expected = listed;
    if (each.state.compare_exchange_strong(expected, removing)) ::unlink(each.path);
  }
}

}  // namespace tq::win32
