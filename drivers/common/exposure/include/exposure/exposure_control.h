#pragma once

#include "exposure/exposure_spec.h"

#include <memory>
#include <vector>

// The profiles of one channel, one per index, with the last value set
// at each index. Users read both lists directly; an index beyond either list
// counts as not loaded.
class ExposureControl {
public:
    ExposureControl();
    virtual ~ExposureControl() = default;

    // Installs `profile` at `index`, growing both lists as needed, and deletes
    // the one it replaces. A negative index installs nothing (and deletes `profile`).
    void SetSpec(std::unique_ptr<ExposureSpec> profile, int index);

    // Stores `value` at `index` and applies it through the installed
    // profile, which may replace it by the value achieved in `unit`.
    // False, changing nothing, for an index outside the value list or a unit
    // outside 0..2.
    bool SetValue(int unit, double value, int index);

    std::vector<std::unique_ptr<ExposureSpec>> specs;
    std::vector<double> values;
};
