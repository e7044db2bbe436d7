#pragma once

#include <array>
#include <optional>

#include "exposure/exposure_control.h"

// Two targets (0 gain, 1 exposure) of four rows (index - 1); each row's
// ExposureControl holds a profile and a value per column (channel).
struct ExposureTable {
  static constexpr unsigned kTargets = 2;
  static constexpr unsigned kRows = 4;
  static constexpr unsigned kColumns = 4;

  std::array<std::array<ExposureControl, kRows>, kTargets> targets;
};

// The row of (target, row) when row and column are at most 3 and the column
// holds a profile; null otherwise.
ExposureControl* LoadedRow(ExposureTable* table, unsigned target, unsigned row, unsigned column);
// LoadedRow, and the column lies within the row's value list too.
ExposureControl* LoadedRowWithValue(ExposureTable* table, unsigned target, unsigned row, unsigned column);
