#pragma once

#include <cstdint>
#include <string>

// Units of a requested or achieved exposure value, passed as a plain int.
enum ExposureUnit {
    UNIT_TIME = 0,   // milliseconds (shutters) or dB (gains)
    UNIT_LINES = 1,  // sensor lines (shutters) or dB (gains)
    UNIT_DB = 2,     // dB relative to the reference exposure (shutters) or dB (gains)
};

constexpr int kExposureUnitCount = 3;
constexpr int kMaxRegisterEntries = 20;

inline bool IsExposureUnit(int unit) { return unit >= 0 && unit < kExposureUnitCount; }

// One register bit field. The field order is part of the record exchanged
// between modules and must not change.
struct RegisterField {
    std::uint32_t address = 0;  // 0: not configured
    std::uint16_t lsb = 0;
    std::uint16_t length = 8;
    std::uint32_t value = 0;    // already masked to `length` bits
    std::uint32_t enabled = 0;
};

struct UnitLimits {
    double minimum = 0.0;
    double nominal = 0.0;
    double maximum = 0.0;
    double achieved = 0.0;
};

// Output of ExposureSpec::Calculate. Field order fixed as for RegisterField.
struct ExposureResult {
    std::uint32_t row = 0;
    double detail[5] = {};
    UnitLimits limits[kExposureUnitCount] = {};
    std::uint32_t registerCount = 0;
    RegisterField registers[kMaxRegisterEntries] = {};
    std::string message;
};

// Type numbers returned by GetType.
enum ExposureType {
    EXPOSURE_TYPE_NONE = 0,
    EXPOSURE_TYPE_G00 = 1,
    EXPOSURE_TYPE_G01,
    EXPOSURE_TYPE_G02,
    EXPOSURE_TYPE_G03,
    EXPOSURE_TYPE_G04,
    EXPOSURE_TYPE_G05,
    EXPOSURE_TYPE_G06,
    EXPOSURE_TYPE_G07,
    EXPOSURE_TYPE_S00 = 9,
    EXPOSURE_TYPE_S01,
    EXPOSURE_TYPE_S02,
    EXPOSURE_TYPE_S03,
    EXPOSURE_TYPE_S03F,
    EXPOSURE_TYPE_S04,
    EXPOSURE_TYPE_S05,
    EXPOSURE_TYPE_ISM = 16,
};

// A gain or shutter algorithm configured from one section of a profile
// file. The order of the virtual operations is fixed: modules built apart
// call them by slot.
class ExposureSpec {
public:
    virtual ~ExposureSpec() = default;
    virtual bool Load(const char* path) = 0;
    virtual bool Calculate(double value, int unit, ExposureResult* result) const = 0;
    virtual double ConvertUnit(double value, int from, int to) const = 0;
    virtual bool HasEnabledRegister(const ExposureResult& result) const;
    virtual int GetType() const = 0;
    // Copies the field with `value` masked to its length (not shifted by lsb)
    // into `out` and returns the masked value.
    virtual std::uint32_t MakeRegisterValue(const RegisterField& field, std::uint32_t value,
                                            RegisterField* out) const;

protected:
    ExposureSpec() = default;
    ExposureSpec(const ExposureSpec&) = default;
    ExposureSpec& operator=(const ExposureSpec&) = default;
};
