// Reading the board's voltage calibration into the adjuster.
#include <array>
#include <memory>

#include "RegisterTranslator/PRICtrlCom.h"
#include "RegisterTranslator/VoltageCalibration.h"
#include "regmodel/VoltageUnitAdjuster.h"

namespace reg {

namespace {

constexpr std::uint32_t kStampAddress = 0xB80100;
// The four error blocks: settings at two points, then measurements.
constexpr std::uint32_t kSettingBlocks[2] = {0xB80108, 0xB80188};
constexpr std::uint32_t kMeasurementBlocks[2] = {0xB80208, 0xB80288};
// Both the size of the buffers and the length of each block read.
constexpr std::size_t kBlockSize = 56;

using Block = std::array<std::uint8_t, kBlockSize>;

// The open and board check of a calibration read.
bool OpenBoard(CPRICtrlCom& transport)
{
    transport.EnsureOpen();
    return transport.GetBoard()->CheckBoard();
}

// Entries are computed from a pair of blocks, so both must arrive before anything is copied; a
// failed read leaves the target as it was. The target must have room for the whole computed half.
bool ReadBlocks(CPRICtrlCom& transport, const CRegisterTranslatorConfig& settings, const std::uint32_t (&at)[2],
                CalibrationBits bits, CalibrationEntry* entries)
{
    Block first{};
    Block second{};
    if (!transport.Read(at[0], first.data(), kBlockSize, settings) ||
        !transport.Read(at[1], second.data(), kBlockSize, settings)) {
        return false;
    }
    const auto computed = ComputeCalibrationEntries(first, second, bits);
    std::copy(computed.begin(), computed.end(), entries);
    return true;
}

}  // namespace

bool ReadCalibrationStamp(CTime& stamp, const CRegisterTranslatorConfig& settings, CPRICtrlCom& transport)
{
    // From send_mode 2 on, the open and the board check are skipped and the read is tried
    // directly.
    if (settings.send_mode < 2 && !OpenBoard(transport)) return false;
    std::array<std::uint8_t, 6> bytes{};
    if (!transport.Read(kStampAddress, bytes.data(), static_cast<std::int32_t>(bytes.size()), settings)) return false;
    stamp = DecodeCalibrationStamp(bytes);
    return true;
}

bool CVoltageUnitAdjuster::Load(const CRegisterTranslatorConfig& settings)
{
    if (!OpenBoard(*m_transport)) return false;
    CTime stamp;
    if (!ReadCalibrationStamp(stamp, settings, *m_transport)) return false;
    // An unchanged stamp means that the table in memory still belongs to the board, which saves
    // the four block reads.
    if (m_tableLoaded && stamp.GetTime() == m_stamp.GetTime()) return true;
    // Settings fill the first half of the table and measurements the half from kBlockEntries on,
    // where SampleVoltage looks up its channel.
    if (!ReadBlocks(*m_transport, settings, kSettingBlocks, CalibrationBits::kTen, m_entries.data())) return false;
    if (!ReadBlocks(*m_transport, settings, kMeasurementBlocks, CalibrationBits::kEleven,
                    m_entries.data() + kBlockEntries)) {
        return false;
    }
    // The stamp is kept only after both halves are in. After a failed read the old stamp remains,
    // so a differing one on the board makes the next call read the blocks again.
    m_stamp = stamp;
    m_tableLoaded = true;
    return true;
}

}  // namespace reg
