#pragma once

#include <cstdint>
#include <map>
#include <optional>

// The byte order of address ranges from an [ENDIAN] section, kept as
// disjoint intervals (a later assignment wins over the part it covers), so a
// range over all 2^32 addresses is one entry.
class CEndianTable {
 public:
  struct SInterval {
    uint32_t last;  // inclusive
    bool bigEndian;
  };

  // Gives every address first..last its byte order; nothing when last < first.
  void Assign(uint32_t first, uint32_t last, bool bigEndian);
  std::optional<bool> Find(uint32_t address) const;
  bool Empty() const { return m_intervals.empty(); }
  // Interval start -> interval.
  const std::map<uint32_t, SInterval>& Intervals() const { return m_intervals; }

 private:
  std::map<uint32_t, SInterval> m_intervals;
};
