#include "exposure/exposure_control.h"

ExposureControl::ExposureControl() : specs(1), values(1, 0.0) {}

void ExposureControl::SetSpec(std::unique_ptr<ExposureSpec> profile, int index)
{
    if (index < 0) {
        return;
    }
    const auto slot = static_cast<std::size_t>(index);
    if (slot >= specs.size()) {
        specs.resize(slot + 1);
    }
    specs[slot] = std::move(profile);
    if (slot >= values.size()) {
        values.resize(slot + 1, 0.0);
    }
}

bool ExposureControl::SetValue(int unit, double value, int index)
{
    if (index < 0 || !IsExposureUnit(unit) || static_cast<std::size_t>(index) >= values.size()) {
        return false;
    }
    const auto slot = static_cast<std::size_t>(index);
    values[slot] = value;
    if (slot < specs.size() && specs[slot] != nullptr) {
        ExposureResult result;
        // A profile that reports nothing achieved (IsmSpec) keeps the request.
        for (UnitLimits& limits : result.limits) {
            limits.achieved = value;
        }
        if (specs[slot]->Calculate(value, unit, &result)) {
            values[slot] = result.limits[unit].achieved;
        }
    }
    return true;
}
