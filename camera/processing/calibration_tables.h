#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "config/configuration_info.h"
#include "config/records/calibration_data.h"
#include "phasekit.h"
#include "tq720.h"

namespace tessera {

// A cyclic-error table in phasekit's layout: a1, b1, ..., a12, b12.
struct cyclic_error_entry {
  std::int32_t kind = 0;  // 1 direct, 2 indirect
  std::array<float, PHASEKIT_CYCLIC_COEFFICIENTS> coefficients{};

  bool operator==(const cyclic_error_entry&) const = default;
};

struct gradient_error_entry {
  std::int32_t enable = 0;
  std::array<float, PHASEKIT_GRADIENT_COEFFICIENTS> coefficients{};

  bool operator==(const gradient_error_entry&) const = default;
};

// The error tables of one uid, as the processors receive them; an
// uncalibrated mode gets an empty entry.
struct calibration_entry {
  std::int32_t parallax = 0;  // 1 when the parallax correction applies
  std::vector<cyclic_error_entry> cyclic_errors;
  std::vector<gradient_error_entry> gradient_errors;
  std::vector<temperature_error_t> temperature_errors;

  bool operator==(const calibration_entry&) const = default;
};

// What the camera keeps of a module's calibration record: the lens, the
// scalar values and each calibrated uid's error tables.
struct calibration_tables {
  intrinsics_t lens;
  std::int32_t key26_kind = 0;
  std::int32_t key27_mode = 0;
  float key27_value = 0.0f;
  std::map<std::uint32_t, calibration_entry> entries;

  bool has_tables_for_uid(std::uint32_t uid) const { return entries.contains(uid); }
  // The uid's entry, or an empty one.
  const calibration_entry& entry_for_uid(std::uint32_t uid) const;
};

// Builds the tables from a record; on failure (-1 and the reason) the
// tables returned are not to be used.
std::pair<bool, calibration_tables> parse_calibration_error_tables(const calibration_data_t& calibration,
                                                                   tq720_error_details_t* error);

// The lens and the calibrated uids, as the configuration handler needs them.
device_calibration to_device_calibration(const calibration_tables& tables);

}  // namespace tessera
