#pragma once

// The entries a journal keeps, oldest first: the latest `kept` of them. A
// journal of simulated hardware that runs for hours (a module streaming, a
// camera started and stopped over and over) must not grow the process
// without bound.

#include <cstddef>
#include <deque>
#include <utility>

namespace tq {

template <typename Entry>
class latest_entries {
 public:
  static constexpr std::size_t kept = 100000;

  // The oldest entry goes once `kept` are held.
  void push(Entry entry) {
    entries_.push_back(std::move(entry));
    if (entries_.size() > kept) entries_.pop_front();
  }
  void clear() { entries_.clear(); }

  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::deque<Entry> entries_;
};

}  // namespace tq
