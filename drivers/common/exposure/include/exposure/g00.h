#pragma once

#include "exposure/table_profile.h"

namespace g00 {

// Gain chosen from the rows of a table file: the gain in dB, a text and up
// to twenty register values per row.
class GainSpec final : public exposure::TableProfile {
public:
    explicit GainSpec(const char* path);
    bool Load(const char* path) override;
    bool Calculate(double value, int unit, ExposureResult* result) const override;
    double ConvertUnit(double value, int from, int to) const override;
    int GetType() const override { return EXPOSURE_TYPE_G00; }
};

}  // namespace g00
