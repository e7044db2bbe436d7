#include "regdef/CEndianTable.h"

void CEndianTable::Assign(uint32_t first, uint32_t last, bool bigEndian) {
  if (last < first) return;
  // An interval that begins before `first` and reaches into it keeps its head.
  auto it = m_intervals.lower_bound(first);
  if (it != m_intervals.begin()) {
    auto before = std::prev(it);
    if (before->second.last >= first) {
      const SInterval tail = before->second;
      before->second.last = first - 1;
      if (tail.last > last) m_intervals[last + 1] = {tail.last, tail.bigEndian};
    }
  }
  // Intervals that begin inside [first, last] go; one reaching past keeps its tail.
  it = m_intervals.lower_bound(first);
  while (it != m_intervals.end() && it->first <= last) {
    const SInterval covered = it->second;
    it = m_intervals.erase(it);
    if (covered.last > last) m_intervals[last + 1] = covered;
  }
  m_intervals[first] = {last, bigEndian};
}

std::optional<bool> CEndianTable::Find(uint32_t address) const {
  auto it = m_intervals.upper_bound(address);
  if (it == m_intervals.begin()) return std::nullopt;
  --it;
  if (address > it->second.last) return std::nullopt;
  return it->second.bigEndian;
}
