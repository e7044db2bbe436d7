#pragma once

#include "exposure/table_profile.h"

namespace s00 {

// Exposure chosen from the rows of a table file: time, lines and dB, a text
// and up to twenty register values per row.
class ShutterSpec final : public exposure::TableProfile {
public:
    explicit ShutterSpec(const char* path);
    bool Load(const char* path) override;
    // False, leaving the result untouched, for an empty table or a bad unit.
    bool Calculate(double value, int unit, ExposureResult* result) const override;
    // A table look-up, not an interpolation; -1.0 when there is no row to
    // look up or a unit is out of range.
    double ConvertUnit(double value, int from, int to) const override;
    int GetType() const override { return EXPOSURE_TYPE_S00; }

    // The row nearest 0 dB, moved back to the nearest earlier row not above 0 dB.
    int ReferenceRow() const;
};

}  // namespace s00
