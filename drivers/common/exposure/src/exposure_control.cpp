#include "exposure/exposure_control.h"

#include <cmath>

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
    double stored = value;
    if (slot < specs.size() && specs[slot] != nullptr) {
        ExposureResult result;
        // A profile that reports nothing achieved (IsmSpec) keeps the request.
        for (UnitLimits& limits : result.limits) {
            limits.achieved = value;
        }
        if (specs[slot]->Calculate(value, unit, &result)) {
            // A profile whose clock or line length is 0 computes no value
            // for a number: the set fails and the slot keeps what it held.
            // (A request that is no number is the caller's to refuse: the
            // boards check it against the profile's bounds.)
            if (!std::isnan(value) && !std::isfinite(result.limits[unit].achieved)) return false;
            stored = result.limits[unit].achieved;
        }
    }
    values[slot] = stored;
    return true;
}
