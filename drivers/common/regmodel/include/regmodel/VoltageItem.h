#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "regmodel/RegisterItem.h"
#include "winlayer/CString.h"

namespace reg {

class CVoltageUnitAdjuster;

// The supply voltage that a voltage register sets through a DAC code.
class IVoltageItem
{
public:
    virtual void ClearFlags() = 0;
    virtual void SetFlag(std::size_t bit) = 0;
    virtual void ResetFlag(std::size_t bit) = 0;
    virtual bool TestFlag(std::size_t bit) const = 0;
    virtual std::uint32_t GetChannelIndex() const = 0;
    virtual CString GetName() const = 0;
    virtual CString GetLabel() const = 0;
    virtual double GetMaximum() const = 0;
    virtual double GetMinimum() const = 0;
    virtual double GetInitialVoltage() const = 0;
    virtual double GetScale() const = 0;
    virtual double GetOffset() const = 0;
    virtual double GetVoltage() const = 0;
    virtual double GetVoltageB() const = 0;
    virtual double GetVoltageA() const = 0;
    virtual double GetVoltageC() const = 0;
    virtual void SetVoltage(double volts) = 0;
    virtual void SetVoltageA(double volts) = 0;
    virtual void SetVoltageB(double volts) = 0;
    virtual void SetVoltageC(double volts) = 0;
    virtual ~IVoltageItem() = default;
};

class CVoltageItem : public IVoltageItem
{
public:
    static constexpr std::size_t kFlagCount = 6;

    void ClearFlags() override { m_flags.reset(); }
    void SetFlag(std::size_t bit) override;
    void ResetFlag(std::size_t bit) override;
    bool TestFlag(std::size_t bit) const override;
    std::uint32_t GetChannelIndex() const override { return m_channelIndex; }
    CString GetName() const override { return m_name; }
    CString GetLabel() const override { return m_label; }
    double GetMaximum() const override { return m_maximum; }
    double GetMinimum() const override { return m_minimum; }
    double GetInitialVoltage() const override { return m_initialVoltage; }
    double GetScale() const override { return m_scale; }
    double GetOffset() const override { return m_offset; }
    double GetVoltage() const override { return m_voltage; }
    double GetVoltageB() const override { return m_voltageB; }
    double GetVoltageA() const override { return m_voltageA; }
    double GetVoltageC() const override { return m_voltageC; }
    void SetVoltage(double volts) override { m_voltage = volts; }
    void SetVoltageA(double volts) override { m_voltageA = volts; }
    void SetVoltageB(double volts) override { m_voltageB = volts; }
    void SetVoltageC(double volts) override { m_voltageC = volts; }

    // Reads the figures from the comment of a voltage register:
    // "# name minimum maximum scale offset [label]", split at blanks, tabs
    // and the double-byte space 0x81 0x40. False for fewer than 6 fields,
    // a first field other than "#", or an item without address portions.
    bool Parse(const IRegisterItem& item);

private:
    std::bitset<kFlagCount> m_flags;
    std::uint32_t m_channelIndex = 0;
    CString m_name;
    CString m_label;
    double m_voltage = 0;
    double m_voltageA = 0;
    double m_voltageB = 0;
    double m_voltageC = 0;
    double m_maximum = 0;
    double m_minimum = 0;
    double m_initialVoltage = 0;
    double m_scale = 0;
    double m_offset = 0;
};

// Gives a voltage register a new voltage item read from its comment; false
// (and no voltage item) for other kinds or when the comment does not parse.
bool CreateVoltageItem(CRegisterItem& item);

// (code - offset) / scale, the code taken as unsigned.
double CodeToVolts(const IVoltageItem& voltage, std::uint32_t code);

// floor(scale * volts + offset + 0.5), converted with to_int32_or_min.
std::int32_t VoltsToCode(const IVoltageItem& voltage, double volts);

// Applies the adjuster's calibration (when valid) to `volts`, writing the
// corrected value back, and checks it against the item's range at millivolt
// resolution. Non-finite voltages are out of range.
bool CheckVoltageRange(const IVoltageItem& voltage, double& volts, const CVoltageUnitAdjuster& adjuster);

}  // namespace reg
