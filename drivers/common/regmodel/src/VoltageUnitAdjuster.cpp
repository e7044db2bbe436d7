/*
 * Decodes calibration data: a six-byte BCD time stamp and two 56-byte blocks of signed errors. An
 * error from each block together give one slope and offset, which map an ideal voltage to the real
 * one; CheckVoltageRange applies the inverse, (volts - offset) / slope. A stamp that is no real
 * date and time becomes CTime(0).
 */
#include "regmodel/VoltageUnitAdjuster.h"

#include <ctime>

namespace reg {

namespace {

// Two BCD digits, or -1 when either is no decimal digit.
int FromBcd(std::uint8_t byte)
{
    const int high = byte >> 4;
    const int low = byte & 0x0F;
    return high > 9 || low > 9 ? -1 : high * 10 + low;
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::int16_t SignedError(std::uint8_t low, std::uint8_t high, CalibrationBits bits)
{
    const std::uint8_t signBit = bits == CalibrationBits::kTen ? 0x02 : 0x04;
    const std::uint8_t extension = bits == CalibrationBits::kTen ? 0xFC : 0xF8;
    // Copies the sign into the bits above it: with ten bits, low 0xFF and high 0x03 become 0xFFFF,
    // which is -1.
    if ((high & signBit) != 0) high |= extension;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace

CTime DecodeCalibrationStamp(const std::array<std::uint8_t, 6>& bytes)
{
    int fields[6];
    for (std::size_t i = 0; i < 6; ++i) {
        fields[i] = FromBcd(bytes[i]);
        if (fields[i] < 0) return CTime(0);
    }
    const int year = 2000 + fields[0];
    const int month = fields[1];
    // The month must be checked before DaysInMonth runs, because that indexes its table with month
    // - 1.
    if (month < 1 || month > 12 || fields[2] < 1 || fields[2] > DaysInMonth(year, month) || fields[3] > 23 ||
        fields[4] > 59 || fields[5] > 59) {
        return CTime(0);
    }
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = fields[2];
    parts.tm_hour = fields[3];
    parts.tm_min = fields[4];
    parts.tm_sec = fields[5];
    // The stamp is taken as local time and does not say whether daylight saving applies, so mktime
    // is left to find out.
    parts.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&parts);
    return CTime(stamp == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(stamp));
}

std::array<CalibrationEntry, CVoltageUnitAdjuster::kBlockEntries> ComputeCalibrationEntries(
    const std::array<std::uint8_t, 56>& first, const std::array<std::uint8_t, 56>& second, CalibrationBits bits)
{
    constexpr double kVoltsPerUnit = 0.00025;
    std::array<CalibrationEntry, CVoltageUnitAdjuster::kBlockEntries> entries{};
    // Entry k takes its low byte from 2k and its high byte from 2k + 1, so a 56-byte block has
    // room for at most 28 entries.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const double a = SignedError(first[2 * k], first[2 * k + 1], bits) * kVoltsPerUnit;
        const double b = SignedError(second[2 * k], second[2 * k + 1], bits) * kVoltsPerUnit;
        CalibrationEntry& entry = entries[k];
        // Each entry is a line through two points: 0.5 and 4.8 (4.3 apart) for the first 25, -0.5
        // and -3.0 for the others. With both errors 0 either branch gives slope 1 and offset 0.
        if (k < 25) {
            const double x = a + 0.5;
            entry.slope = (b + 4.8 - x) / 4.3;
            entry.offset = x - 0.5 * entry.slope;
        } else {
            const double x = a - 0.5;
            entry.slope = (b - 3.0 - x) / -2.5;
            entry.offset = x + 0.5 * entry.slope;
        }
    }
    return entries;
}

}  // namespace reg
