#pragma once

#include "exposure/exposure_spec.h"

#include <string>

// Stands for a macro file that sets the exposure itself: computes no
// registers and reports the requested value back.
class IsmSpec final : public ExposureSpec {
public:
    explicit IsmSpec(const char* path);
    bool Load(const char* path) override;
    bool Calculate(double value, int unit, ExposureResult* result) const override;
    double ConvertUnit(double value, int from, int to) const override;
    int GetType() const override { return EXPOSURE_TYPE_ISM; }
    virtual int IsMacro() const { return 1; }

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
