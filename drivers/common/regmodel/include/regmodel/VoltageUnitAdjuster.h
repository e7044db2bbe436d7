#pragma once

#include <array>
#include <cstdint>

#include "winlayer/CTime.h"

namespace reg {

class CPRICtrlCom;
class CRegisterTranslatorConfig;

// The board's output as a straight line: measured = slope * nominal + offset.
struct CalibrationEntry
{
    double slope = 0;
    double offset = 0;
};

// The board's voltage calibration: entries 0..27 for the voltage settings,
// 28..55 for the sampled measurements. Reading it from the board belongs to
// the translator; the pure steps of that read are the functions below.
class CVoltageUnitAdjuster
{
public:
    static constexpr std::size_t kEntryCount = 56;
    static constexpr std::size_t kBlockEntries = 28;

    explicit CVoltageUnitAdjuster(CPRICtrlCom* transport = nullptr) : m_transport(transport) {}
    virtual ~CVoltageUnitAdjuster() = default;

    // Reads the table from the board when its stamp changed (the register
    // translator library builds it: it needs the transport).
    bool Load(const CRegisterTranslatorConfig& settings);

    CTime m_stamp;
    bool m_valid = false;
    std::array<CalibrationEntry, kEntryCount> m_entries{};
    CPRICtrlCom* m_transport;
    // Set once a table was read: before that no stamp equals the board's.
    bool m_tableLoaded = false;
};

// The stamp of the six BCD bytes year (from 2000), month, day, hour, minute,
// second, as local time; 0 when a digit is no BCD digit, a field is out of
// range or the date cannot be converted.
CTime DecodeCalibrationStamp(const std::array<std::uint8_t, 6>& bytes);

// Width of the signed error values of a calibration block.
enum class CalibrationBits
{
    kTen = 10,
    kEleven = 11
};

// The 28 entries of two 56-byte blocks of errors (0.25 mV units, 16-bit
// little-endian) measured at two nominal points: 0.5 V and 4.8 V for entries
// 0..24, -0.5 V and -3.0 V for 25..27.
std::array<CalibrationEntry, CVoltageUnitAdjuster::kBlockEntries> ComputeCalibrationEntries(
    const std::array<std::uint8_t, 56>& first, const std::array<std::uint8_t, 56>& second, CalibrationBits bits);

}  // namespace reg
