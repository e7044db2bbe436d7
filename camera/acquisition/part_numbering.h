#pragma once

// The numbers recorded parts are named with. The cameras of a process
// record into one working directory under names that carry only the uid and
// the number, so recordings that are on at the same time draw from one
// numbering and no part takes a name another part was given; a recording
// switched on while no other is on starts a numbering of its own at 0.

#include <cstdint>
#include <memory>
#include <mutex>

namespace tessera {

class part_numbering {
 public:
  // A numbering of its own whose first number is `first` (below 10000).
  explicit part_numbering(std::uint32_t first = 0) : next_(first) {}
  part_numbering(const part_numbering&) = delete;
  part_numbering& operator=(const part_numbering&) = delete;

  // The numbering of the recordings on now in this process, or a new one
  // at 0 when none is on. It stays shared while any recording holds it.
  static std::shared_ptr<part_numbering> join();

  // The next number; after 9999 (names carry four digits) 0 again, logged.
  std::uint32_t take();
  // The number `take` gives next.
  std::uint32_t next() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_;
};

}  // namespace tessera
