/*
 * Bounds-checked lookup of a table row, shared by the plug-in object's queries, reads and writes.
 */
#include "ExposureTable.h"

ExposureControl* LoadedRow(ExposureTable* table, unsigned target, unsigned row, unsigned column) {
  if (table == nullptr || target >= ExposureTable::kTargets || row >= ExposureTable::kRows ||
      column >= ExposureTable::kColumns) {
    return nullptr;
  }
  ExposureControl& control = table->targets[target][row];
  // The profile list may be shorter than four columns, so its size is tested before the subscript.
  if (column >= control.specs.size() || !control.specs[column]) return nullptr;
  return &control;
}

ExposureControl* LoadedRowWithValue(ExposureTable* table, unsigned target, unsigned row, unsigned column) {
  ExposureControl* control = LoadedRow(table, target, row, column);
  return control != nullptr && column < control->values.size() ? control : nullptr;
}
