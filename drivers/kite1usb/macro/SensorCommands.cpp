/*
 * Runs the sensor macros, which work on a shared register data table and on the register
 * information that says which fields exist and how they may be used. A register access is checked
 * against that information first, so it has to be loaded before; a read then refreshes the data
 * table from the device and takes its result from there. Whether a write also goes to the device
 * depends on the burst command, which the register command looks up at each write. The chip-id
 * command fills the data table with a read bit or with entries from an ini file.
 */
#include "SensorCommands.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "CFileFinder.h"
#include "exposure/splitter.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/SensorRegInfoTable.h"
#include "tq/win32/profile.h"

using namespace kite_macro;

namespace {

constexpr std::uint8_t kByteLength = 8;
constexpr std::uint32_t kWriteOnly = 1;
constexpr std::uint32_t kReadOnly = 0;
constexpr std::uint32_t kReadWrite = 2;
constexpr const char* kWriteOnlyText = "This register is write only register.";

constexpr const char* kChipIdSection = "CID";
// One more than kMaxChipIds, so that a file without a Number entry fails the range check in
// LoadChipIdTable.
constexpr std::int32_t kNoChipIdCount = 257;
constexpr std::uint32_t kMaxChipIds = 256;
constexpr std::uint32_t kChipIdValueLength = 255;
constexpr const char* kWrongContent = "File content is wrong.";

std::uint32_t FieldMax(std::uint8_t length)
{
    // Shifting a 32-bit value by 32 is undefined in C++, so the full width has its own case.
    // Length 4 gives 16 - 1 = 15.
    return length >= 32 ? 0xFFFFFFFFu : (1u << length) - 1u;
}

// A hexadecimal number of the chip-id table, perhaps in quotes; empty when
// the token is no number below 256.
std::optional<std::uint32_t> ChipIdNumber(const std::string& token)
{
    // Blanks, tabs and quotes are cut from both ends, so a token "1F" in quotes leaves 1F, which
    // is 31.
    const std::size_t begin = token.find_first_not_of(" \t\"");
    const std::size_t last = token.find_last_not_of(" \t\"");
    if (begin == std::string::npos) return std::nullopt;
    const std::string digits = token.substr(begin, last - begin + 1);
    // strtoul would also take a sign, so the first character must be a hex digit; -1 is refused
    // here.
    if (!std::isxdigit(static_cast<unsigned char>(digits.front()))) return std::nullopt;
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
    // The whole token has to be used up: 1G stops at the G and is refused. 100 is 256 and too
    // large, and a number that overflows strtoul comes back as its maximum and fails the same
    // test.
    if (*end != '\0' || value >= kMaxChipIds) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool HasIniExtension(const std::string& path)
{
    // Lower-casing makes the test accept .INI too. The lambda takes unsigned char because tolower
    // is undefined for negative char values.
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".ini";
}

}  // namespace

CMacroCategoryCmdSensor_SetSlaveAddress::CMacroCategoryCmdSensor_SetSlaveAddress(CSensorRegDataTableIF* dataTable)
    : KiteCommand("sensor", "set_slave_address", false, false), m_dataTable(dataTable)
{
}

bool CMacroCategoryCmdSensor_SetSlaveAddress::vfRun(CMacroPropertyIF* call)
{
    std::int32_t address = 0;
    if (!ArgCount(*call, 1, 1) || !ReadIntArg(*call, 0, {0, 255}, address)) return false;
    m_dataTable->SetSlaveAddress(static_cast<std::uint8_t>(address));
    return true;
}

CMacroCategoryCmdSensor_Register::CMacroCategoryCmdSensor_Register(CSensorRegDataTableIF* dataTable,
                                                                   CSensorRegInfoTableIF* infoTable)
    : KiteCommand("sensor", "register", true, true), m_dataTable(dataTable), m_infoTable(infoTable)
{
}

bool CMacroCategoryCmdSensor_Register::vfRun(CMacroPropertyIF* call)
{
    const auto count = ArgCount(*call, 1, 3);
    // Sensor addresses are 16 bits: a wider one is refused, not folded.
    std::int32_t values[3] = {0, 0, kByteLength};
    if (!count || !ReadPresentIntArgs(*call, *count, {{0, 0xFFFF}, {0, 7}, {1, 32}}, values)) return false;
    const auto address = static_cast<std::uint16_t>(values[0]);
    const auto lsb = static_cast<std::uint8_t>(values[1]);
    const auto length = static_cast<std::uint8_t>(values[2]);
    if (m_infoTable->GetAddressMap().empty()) return FailResult(*call, "don't loading register information.");
    if (!IsAssigned(*call)) {
        // Read stores the register value as the call's result itself, so success needs nothing
        // more here.
        const std::string error = Read(*call, address, lsb, length);
        return error.empty() || FailResult(*call, error);
    }
    std::int32_t value = 0;
    if (!call->vfGetAssignedInt(0, 0, &value)) return false;
    // The upper limit depends on the field length, so Write checks it. A negative value turns into
    // a large unsigned one: -1 becomes FFFFFFFFh, which is too big for any field shorter than 32
    // bits.
    const std::string error = Write(address, lsb, length, static_cast<std::uint32_t>(value));
    return error.empty() ? SucceedResult(*call) : FailResult(*call, error);
}

bool CMacroCategoryCmdSensor_Register::WritesReachDevice() const
{
    const auto* burst = dynamic_cast<const CSensorBurstMode*>(GetMacroCategoryObject("sensor", "burst_mode"));
    // With no burst command found the cast gives null, and writes go to the device.
    return burst == nullptr || !burst->IsBurst();
}

std::string CMacroCategoryCmdSensor_Register::Write(std::uint16_t address, std::uint8_t lsb, std::uint8_t length,
                                                    std::uint32_t value)
{
    const std::uint32_t max = FieldMax(length);
    // A 4-bit field takes 0 to Fh; 10h is refused before any table or device is touched.
    if (value > max) return Format("The value of the write data is out of range. (0h-%Xh)", max);
    const bool toDevice = WritesReachDevice();
    bool written = false;
    if (length == kByteLength && lsb == 0) {
        // A whole byte needn't be one defined field, so the mask of writable bits decides. With
        // mask 0Fh, the value A5h is written as 05h.
        std::uint8_t mask = 0;
        if (!m_infoTable->GetWritableMask(address, &mask)) return "This register is read only register.";
        // Read-only bits of the byte are written as 0.
        written = m_dataTable->WriteRegister(address, static_cast<std::uint8_t>(value & mask), toDevice);
    } else {
        // Any other shape is refused unless the information says that these bits can be written;
        // nothing is masked on this path.
        if (!m_infoTable->IsWritable(address, lsb, static_cast<std::int8_t>(length))) {
            return "Address, length or LSB is invalid, or this register can't write.";
        }
        const auto* fields = m_infoTable->GetFields(address);
        if (fields == nullptr || fields->empty()) return "internal error.";
        // The bit order is taken from the first field at the address, which is why the list must
        // not be empty.
        written = m_dataTable->WriteRegister(address, static_cast<std::int8_t>(lsb), length, value,
                                             fields->front().msbFirst, toDevice);
    }
    return written ? "" : kHwAccessErrorWrite;
}

std::string CMacroCategoryCmdSensor_Register::Read(CMacroPropertyIF& call, std::uint16_t address, std::uint8_t lsb,
                                                   std::uint8_t length)
{
    if (length == kByteLength && lsb == 0) {
        // This path asks only whether the address is readable, while the field path below needs a
        // record with this lsb and length.
        if (!m_infoTable->IsReadable(address)) return kWriteOnlyText;
        if (!m_dataTable->ReadRegister(address, true)) return kHwAccessErrorRead;
        call.vfSetResultInt(m_dataTable->GetRegisterVal(address));
        return "";
    }
    const SensorRegFieldRecord* record = m_infoTable->FindField(address, lsb, static_cast<std::int8_t>(length));
    if (record == nullptr) return "Can't find register information. Address, length or LSB is invalid.";
    if (record->access == kWriteOnly) return kWriteOnlyText;
    if (record->access != kReadOnly && record->access != kReadWrite) return "This register isn't defined.";
    if (!m_dataTable->ReadRegister(address, lsb, length, 0, true)) return kHwAccessErrorRead;
    // The value comes from the data table, so it is only current because ReadRegister ran just
    // before. The record's msbFirst gives the bit order.
    call.vfSetResultInt(static_cast<std::int32_t>(m_dataTable->GetRegisterVal(address, lsb, length, record->msbFirst)));
    return "";
}

CMacroCategoryCmdSensor_ChipIdReadBit::CMacroCategoryCmdSensor_ChipIdReadBit(CSensorRegDataTableIF* dataTable,
                                                                             CDialogInput* boardSelection)
    : KiteCommand("sensor", "chip_id_read_bit", false, false), m_dataTable(dataTable), m_boardSelection(boardSelection)
{
}

bool CMacroCategoryCmdSensor_ChipIdReadBit::vfRun(CMacroPropertyIF* call)
{
    if (!ArgCount(*call, 1, 1)) return false;
    if (m_dataTable == nullptr) return Fail(*call, "m_pcRegDataTable is nullptr.");
    if (m_boardSelection == nullptr) return Fail(*call, "m_pDlgInput is nullptr.");
    CSensorRegDataTableIF* selected = m_boardSelection->GetDataTable();
    // Both are cleared before the argument is looked at, so a call that fails below still leaves
    // the selected board without its old read bit and table.
    selected->SetChipIdReadBit(0);
    selected->ClearCIDTable();
    switch (call->vfGetArgType(0)) {
        case eMacroValueInteger: {
            std::int32_t bit = 0;
            if (!ReadIntArg(*call, 0, {1, 255}, bit)) return false;
            m_dataTable->SetChipIdReadBit(static_cast<std::uint8_t>(bit));
            return true;
        }
        case eMacroValueString: {
            const std::string error = LoadChipIdTable(*call, call->vfGetArgString(0));
            return error.empty() || Fail(*call, error);
        }
        default:
            return Fail(*call, "sensor.chip_id_read_bit() argument error. (argument[0] type isn't supported)");
    }
}

std::string CMacroCategoryCmdSensor_ChipIdReadBit::LoadChipIdTable(CMacroPropertyIF& call, const char* name)
{
    if (name == nullptr || *name == '\0') return "filename is null string.";
    const std::string path = ResolvedPath(call, name);
    if (!HasIniExtension(path)) return "Unsupported extension.";
    CFileFinder finder;
    // The profile functions answer a missing file with their default values, so the file is looked
    // for first to give a clear error.
    if (!finder.FindFirst(path)) return "file not exist. : " + path;
    finder.Close();
    const std::uint32_t number =
        tq::win32::GetPrivateProfileIntA(kChipIdSection, "Number", kNoChipIdCount, path.c_str());
    // Number must be 1 to 256.
    if (number < 1 || number > kMaxChipIds) return kWrongContent;
    const Splitter splitter(",", "\"");
    // The keys count from 1: Number=2 reads Set1 and Set2.
    for (std::uint32_t i = 1; i <= number; ++i) {
        char value[kChipIdValueLength + 1] = {};
        const std::string key = "Set" + std::to_string(i);
        tq::win32::GetPrivateProfileStringA(kChipIdSection, key.c_str(), "", value, sizeof value, path.c_str());
        std::vector<std::string> tokens;
        // At least two tokens are needed; further ones are ignored.
        if (value[0] == '\0' || splitter.Split(value, tokens) < 2) return kWrongContent;
        // Both numbers are hexadecimal: Set1=3,1F gives category 3 and chip id 31.
        const auto category = ChipIdNumber(tokens[0]);
        const auto chipId = ChipIdNumber(tokens[1]);
        if (!category || !chipId) return kWrongContent;
        // A refused entry is reported as a duplicate and ends the load, so each category may
        // appear once in the file.
        if (!m_dataTable->AddCID(static_cast<int>(*category), *chipId)) {
            return Format("The key( %x ) is duplicated.", *category);
        }
    }
    return "";
}

CSensorBurstMode::CSensorBurstMode(CSensorRegDataTableIF* dataTable)
    : KiteCommand("sensor", "burst_mode", false, false), m_dataTable(dataTable)
{
}

bool CSensorBurstMode::vfRun(CMacroPropertyIF* call)
{
    std::int32_t on = 0;
    if (!ArgCount(*call, 1, 1) || !ReadIntArg(*call, 0, {0, 1}, on)) return false;
    // Outside I2C the call still succeeds but leaves the flag as it was. The flag alone changes
    // here: writes held in the data table aren't sent when burst mode is turned off.
    if (m_dataTable->GetIfMode() == SENSOR_IF_I2C) m_burst = on != 0 ? 1 : 0;
    return true;
}
