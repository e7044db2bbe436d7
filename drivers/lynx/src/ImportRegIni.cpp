/*
 * Plays a register script from a text file onto the sensor and the board, one line at a time. A
 * line is a raw I2C write, a pause, a header that sets the column format, or a data line read by
 * the latest header. Data lines go by register name through RegInfoManager, or by address through
 * a read-merge-write of a bit field. The first line that fails ends the import, and writes made
 * before it stay in effect.
 */
#include "lynx/ImportRegIni.h"

#include "LogSources.h"
#include "lynx/BitField.h"
#include "lynx/ModuleRegisters.h"
#include "lynx/NumberString.h"
#include "lynx/RegInfoManager.h"
#include "lynx/TextLines.h"
#include "lynx/USBModule.h"

#include "tq/clock.h"

#include <chrono>

namespace {

// Of the six fields RawWrite uses 2 (slave), 3 (address) and 5 (data); the others are not looked
// at.
constexpr std::size_t kRawWriteFields = 6;
constexpr std::size_t kWaitFields = 2;
constexpr const char* kSensorGroup = "Sensor";
constexpr const char* kBoardGroup = "Board";

}  // namespace

ImportRegIni::ImportRegIni(CUSBModule& usbModule, RegInfoManager& regInfoManager)
    : m_usbModule(usbModule), m_regInfoManager(regInfoManager)
{
}

OniStatus ImportRegIni::Import(const std::string& path)
{
    m_path = path;
    // A header from an earlier import must not apply to this file: data lines ahead of its first
    // header are refused.
    m_format.reset();
    lynx::TextLineReader file(path);
    if (!file.IsOpen()) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[ImportRegIni_FilePath] File open failed : %s", path.c_str());
        return ONI_STATUS_ERROR;
    }
    std::string raw;
    while (file.Next(raw)) {
        const std::string line = lynx::PrepareLine(raw);
        if (line.empty()) {
            continue;
        }
        const OniStatus status = ApplyLine(line);
        if (status != ONI_STATUS_OK) {
            return status;
        }
    }
    return ONI_STATUS_OK;
}

// Commands are looked for before headers, so they work anywhere in the file, even ahead of the
// first header, and leave the current format as it is.
OniStatus ImportRegIni::ApplyLine(const std::string& line)
{
    const Fields fields = lynx::SplitFields(line);
    if (line.find("$i2c") != std::string::npos) {
        return RawWrite(line, fields);
    }
    if (line.find("$wait") != std::string::npos) {
        return Wait(line, fields);
    }
    if (std::optional<lynx::RegIniFormat> format = lynx::FindRegIniFormat(line, fields.size())) {
        m_format = format;
        return ONI_STATUS_OK;
    }
    return DataLine(line, fields);
}

// Does not check the index: the field count has to be verified before this is called. A field that
// is no number is logged with its whole line and gives an empty result.
std::optional<std::uint32_t> ImportRegIni::Number(const std::string& line, const Fields& fields,
                                                  std::size_t index) const
{
    const std::optional<std::uint32_t> value = lynx::ReadNumberString(fields[index]);
    if (!value) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[ImportRegIni_FilePath] %s is not number string in %s", line.c_str(),
                   m_path.c_str());
    }
    return value;
}

// Logs and returns the status, so a caller can refuse a line in a single return.
OniStatus ImportRegIni::ArgumentCountInvalid(const std::string& line) const
{
    LogMessage(kAutoTestLog, XN_LOG_ERROR, "[ImportRegIni_FilePath] %s argument num is invalid in %s", line.c_str(),
               m_path.c_str());
    return ONI_STATUS_BAD_PARAMETER;
}

OniStatus ImportRegIni::UnsupportedGroup(const std::string& group) const
{
    LogMessage(kAutoTestLog, XN_LOG_ERROR, "[ImportRegIni_FilePath] Unsupported group name [%s] is used in %s",
               group.c_str(), m_path.c_str());
    return ONI_STATUS_BAD_PARAMETER;
}

OniStatus ImportRegIni::RawWrite(const std::string& line, const Fields& fields)
{
    if (fields.size() != kRawWriteFields) {
        return ArgumentCountInvalid(line);
    }
    const std::optional<std::uint32_t> slave = Number(line, fields, 2);
    // Each number is read only if the one before it was valid, so a bad line logs one message and
    // testing `data` covers all three.
    const std::optional<std::uint32_t> address = slave ? Number(line, fields, 3) : std::nullopt;
    const std::optional<std::uint32_t> data = address ? Number(line, fields, 5) : std::nullopt;
    if (!data) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    // Wider numbers are cut, not refused: slave and address keep their low 16 bits, data its low
    // 8, so 0x1FF is written as 0xFF.
    const auto slaveAddress = static_cast<std::uint16_t>(*slave);
    m_usbModule.SetI2CBusy(slaveAddress, false);
    // The FPGA is reached on bus 0, any other slave on bus 3.
    const std::uint16_t bus = slaveAddress == m_usbModule.GetFpgaSlaveAddress() ? 0 : 3;
    std::uint8_t echo = 0;
    if (!m_usbModule.I2CWrite16(bus, slaveAddress, static_cast<std::uint16_t>(*address),
                                static_cast<std::uint8_t>(*data), &echo)) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[ImportRegIni_FilePath] UsbModule::I2CWrite16() failed");
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

// Blocks the importing thread, so the next line is applied only after the pause.
OniStatus ImportRegIni::Wait(const std::string& line, const Fields& fields)
{
    if (fields.size() != kWaitFields) {
        return ArgumentCountInvalid(line);
    }
    const std::optional<std::uint32_t> milliseconds = Number(line, fields, 1);
    if (!milliseconds) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    tq::clock::sleep_for(std::chrono::milliseconds(*milliseconds));
    return ONI_STATUS_OK;
}

// Needs a header read earlier in the same file. A data line must have exactly one field more than
// the format's headerFields: 3 there asks for 4 here.
OniStatus ImportRegIni::DataLine(const std::string& line, const Fields& fields)
{
    if (!m_format) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[ImportRegIni_FilePath] %s format invalid", m_path.c_str());
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (fields.size() != m_format->headerFields + 1) {
        return ArgumentCountInvalid(line);
    }
    return m_format->byName ? WriteByName(line, fields) : WriteByAddress(line, fields);
}

// Columns are name, group if the format has one, then value. Named registers belong to the sensor,
// so any other group is refused, Board included.
OniStatus ImportRegIni::WriteByName(const std::string& line, const Fields& fields)
{
    const std::size_t valueField = m_format->hasGroup ? 2 : 1;
    if (m_format->hasGroup && fields[1] != kSensorGroup) {
        return UnsupportedGroup(fields[1]);
    }
    const std::optional<std::uint32_t> value = Number(line, fields, valueField);
    if (!value) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    const OniStatus status = m_regInfoManager.WriteReg(fields[0].c_str(), *value);
    if (status != ONI_STATUS_OK) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[ImportRegIni_FilePath] RegInfoManager::WriteReg() failed");
    }
    return status;
}

// Columns are address, group if the format has one, value, start bit, end bit and register length.
// Without a group column the write goes to the sensor.
OniStatus ImportRegIni::WriteByAddress(const std::string& line, const Fields& fields)
{
    bool onBoard = false;
    if (m_format->hasGroup) {
        onBoard = fields[1] == kBoardGroup;
        if (!onBoard && fields[1] != kSensorGroup) {
            return UnsupportedGroup(fields[1]);
        }
    }
    // With a group the four numbers after the address are fields 2 to 5, without one fields 1 to
    // 4.
    const std::size_t first = m_format->hasGroup ? 2 : 1;
    std::optional<std::uint32_t> numbers[5];
    numbers[0] = Number(line, fields, 0);
    for (std::size_t n = 1; n < 5 && numbers[n - 1]; ++n) {
        numbers[n] = Number(line, fields, first + n - 1);
    }
    // The loop stops at the first field that is no number, so the fifth value is present only when
    // all five are.
    if (!numbers[4]) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    const std::uint32_t address = *numbers[0];
    const std::uint32_t value = *numbers[1];
    // Bit numbers and lengths are bytes in the files' own tools: only the
    // low byte counts.
    const std::uint32_t startBit = *numbers[2] & 0xFF;
    const std::uint32_t endBit = *numbers[3] & 0xFF;
    const std::uint32_t registerLength = *numbers[4] & 0xFF;
    // Has to come before the byte count and the mask length below: both subtract start from end in
    // unsigned numbers and would wrap.
    if (startBit > endBit) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[ImportRegIni_FilePath] %s Start_bit is bigger than End_bit in %s",
                   line.c_str(), m_path.c_str());
        return ONI_STATUS_BAD_PARAMETER;
    }
    // Fields live in bits 0 to 31 and in no more bytes than the register has.
    if (endBit >= 32 || endBit / 8 - startBit / 8 + 1 > registerLength) {
        // Bits 6 to 9 touch bytes 0 and 1, so a register length of 1 is refused. The limit of 32
        // also keeps the byte shifts in WriteBitField within their 32-bit word.
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[ImportRegIni_FilePath] %s invalid RegisterLength in %s", line.c_str(),
                   m_path.c_str());
        return ONI_STATUS_BAD_PARAMETER;
    }
    const lynx::ByteRegisters target = onBoard ? lynx::FpgaRegisters(m_usbModule) : lynx::SensorRegisters(m_usbModule);
    // Value bits that do not fit the field are masked off without a message: 0x1F into a 3-bit
    // field writes 7.
    const lynx::BitFieldWrite written =
        lynx::WriteBitField(target, static_cast<std::uint16_t>(address), startBit, endBit,
                            lynx::FieldMask(startBit, endBit - startBit + 1), value);
    // The reported address is that of the byte that failed, which may lie past the line's own
    // address. After a failed write, lower bytes of the field may already have changed.
    switch (written.outcome) {
        case lynx::BitFieldWrite::Outcome::ReadFailed:
            LogMessage(kAutoTestLog, XN_LOG_ERROR,
                       "[ImportRegIni_FilePath] Register Read Error. Address = 0x%04X in %s", written.address,
                       m_path.c_str());
            return ONI_STATUS_ERROR;
        case lynx::BitFieldWrite::Outcome::WriteFailed:
            LogMessage(kAutoTestLog, XN_LOG_ERROR,
                       "[ImportRegIni_FilePath] Register Write Error. Address = 0x%04X  Value = 0x%02X in %s",
                       written.address, written.value, m_path.c_str());
            return ONI_STATUS_ERROR;
        case lynx::BitFieldWrite::Outcome::Written:
            break;
    }
    return ONI_STATUS_OK;
}
