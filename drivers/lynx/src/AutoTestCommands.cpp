/*
 * Carries out the script commands that RunLine dispatches. A handler validates its arguments, then
 * passes them to the USB module, the device, the register list or the sensor control, and returns
 * a status that decides whether the script goes on. State left by one command serves later ones:
 * the loaded register list is what named field writes look in. The order of lines in a script
 * therefore matters.
 */
#include "lynx/AutoTestManager.h"

#include "LogSources.h"
#include "lynx/AutoTestDevice.h"
#include "lynx/ImportRegIni.h"
#include "lynx/NumberString.h"
#include "lynx/USBModule.h"

#include "tq/clock.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <system_error>

namespace {

// Script numbers reach int parameters held at INT_MAX, so a huge value stays
// out of range instead of turning negative.
int ToInt(std::uint32_t value)
{
    // A plain cast would turn 0xFFFFFFFF into -1; here it becomes 2147483647, which a range check
    // can still refuse as too large.
    return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX));
}

}  // namespace

// Succeeds at once when the board already reports a firmware version. This test comes before the
// argument checks, so in that case even a line with a missing or wrong path passes.
OniStatus AutoTestManager::CmdLoadFW(const Arguments& arguments)
{
    static constexpr const char* kCommand = "LoadLynxFW_FilePath";
    std::uint8_t version = 0;
    // Asked quietly, because no answer is the normal case for a board that still needs its
    // firmware.
    if (m_usbModule.GetFirmwareVer(&version, true)) {
        LogMessage(kAutoTestLog, XN_LOG_WARNING, "[%s] FW is already loaded", kCommand);
        return ONI_STATUS_OK;
    }
    if (!HasCount(kCommand, arguments, 2)) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (arguments[1].empty()) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] Argument is empty", kCommand);
        return ONI_STATUS_BAD_PARAMETER;
    }
    // ExistingFile overwrites this value, and on failure it holds the status to return.
    OniStatus status = ONI_STATUS_OK;
    const std::optional<std::string> path = ExistingFile(kCommand, arguments[1], status);
    if (!path) {
        return status;
    }
    if (!m_usbModule.DownloadFirmware(*path)) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] FW download fail", kCommand);
        // The download read nothing from a folder, a FIFO or a device.
        std::error_code error;
        // ExistingFile accepts anything that exists, so a folder gets this far. Setting the reason
        // here lets the failure text name the cause.
        if (!std::filesystem::is_regular_file(*path, error)) m_reason = *path + " is not a regular file";
        return ONI_STATUS_ERROR;
    }
    // A completed download is not enough: the board must now answer the version query. This time
    // the query is not quiet, since silence is a real failure.
    if (!m_usbModule.GetFirmwareVer(&version, false)) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] FW is abnormal", kCommand);
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

// Takes the FPGA address first, then the sensor address. Both are parsed before the module is
// touched, so a bad number changes nothing.
OniStatus AutoTestManager::CmdSetSlave(const Arguments& arguments)
{
    static constexpr const char* kCommand = "SetSlaveAddress";
    if (!HasCount(kCommand, arguments, 3)) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    const std::optional<std::uint32_t> fpga = Number(kCommand, arguments, 1);
    // The second number is read only when the first was valid, so one bad line logs one error and
    // the single test of `sensor` covers both.
    const std::optional<std::uint32_t> sensor = fpga ? Number(kCommand, arguments, 2) : std::nullopt;
    if (!sensor) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    const auto fpgaSlave = static_cast<std::uint16_t>(*fpga);
    // The module gets both addresses before the two I2C steps, which address the FPGA slave.
    // Nothing here puts the previous addresses back if one of those steps fails.
    m_usbModule.SetSlaveAddress(fpgaSlave, static_cast<std::uint16_t>(*sensor));
    if (!m_usbModule.SetI2CSetting(fpgaSlave)) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] I2C setting fail", kCommand);
        return ONI_STATUS_ERROR;
    }
    if (!m_usbModule.SetI2CBusy(fpgaSlave, true)) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] I2C BUSY setting fail", kCommand);
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

// Fills the register list that WriteFieldN searches by name and that the ini import is also given,
// so a script has to run this before either can use those names.
OniStatus AutoTestManager::CmdLoadReginfo(const Arguments& arguments)
{
    static constexpr const char* kCommand = "LoadReginfo_FilePath";
    OniStatus status = ONI_STATUS_OK;
    const std::optional<std::string> path = FileArgument(kCommand, arguments, 2, status);
    if (!path) {
        return status;
    }
    status = m_regInfoManager.LoadRegInfo(*path);
    if (status != ONI_STATUS_OK) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] RegInfoManager::LoadRegInfo() failed", kCommand);
    }
    return status;
}

// Expects the path, the channel and the index, in that order. The path is checked for existence
// before the two numbers are parsed.
OniStatus AutoTestManager::CmdLoadConf(const Arguments& arguments)
{
    static constexpr const char* kCommand = "LoadConf_FilePath";
    OniStatus status = ONI_STATUS_OK;
    const std::optional<std::string> path = FileArgument(kCommand, arguments, 4, status);
    if (!path) {
        return status;
    }
    const std::optional<std::uint32_t> channel = Number(kCommand, arguments, 2);
    const std::optional<std::uint32_t> index = channel ? Number(kCommand, arguments, 3) : std::nullopt;
    if (!index) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    // LoadConf takes the index before the channel, the reverse of the script's order: a line
    // ending in ",2,1" loads channel 2 of index 1.
    status = m_sensorControl.LoadConf(ToInt(*index), ToInt(*channel), *path);
    if (status != ONI_STATUS_OK) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] SensorControl::LoadConf() failed", kCommand);
    }
    return status;
}

OniStatus AutoTestManager::CmdMipiByte(const Arguments& arguments)
{
    static constexpr const char* kCommand = "LynxMipiByte";
    if (!HasCount(kCommand, arguments, 2)) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    const std::optional<std::uint32_t> bits = Number(kCommand, arguments, 1);
    if (!bits) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    // ToInt keeps a huge number positive; whether the depth is supported is left to the device,
    // whose status is returned unchanged.
    const OniStatus status = m_device.SetSensorBitDepth(ToInt(*bits));
    if (status != ONI_STATUS_OK) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] LynxDevice::SetSensorBitDepth() error", kCommand);
    }
    return status;
}

OniStatus AutoTestManager::CmdImportRegini(const Arguments& arguments)
{
    static constexpr const char* kCommand = "ImportRegIni_FilePath";
    OniStatus status = ONI_STATUS_OK;
    const std::optional<std::string> path = FileArgument(kCommand, arguments, 2, status);
    if (!path) {
        return status;
    }
    // The importer lives for this one call but works on the manager's own USB module and register
    // list. A failure is not logged here; RunLine logs the command's failure text.
    return ImportRegIni(m_usbModule, m_regInfoManager).Import(*path);
}

OniStatus AutoTestManager::CmdWait(const Arguments& arguments)
{
    static constexpr const char* kCommand = "Wait";
    if (!HasCount(kCommand, arguments, 2)) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    const std::optional<std::uint32_t> milliseconds = Number(kCommand, arguments, 1);
    if (!milliseconds) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    // Blocks the parser, so the next script line starts after the pause. Time is taken from the
    // project clock: "Wait,500" pauses for 500 of its milliseconds.
    tq::clock::sleep_for(std::chrono::milliseconds(*milliseconds));
    return ONI_STATUS_OK;
}

// Writes a value into a register field found by name. The line must have four fields, yet the
// content of the last one can only cause a warning.
OniStatus AutoTestManager::CmdWriteFieldN(const Arguments& arguments)
{
    static constexpr const char* kCommand = "WriteFieldN";
    if (!HasCount(kCommand, arguments, 4) || !IsGiven(kCommand, arguments, 1)) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    const std::optional<std::uint32_t> value = Number(kCommand, arguments, 2);
    if (!value) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    // The count is checked for the record only; it changes nothing.
    if (arguments[3].empty()) {
        LogMessage(kAutoTestLog, XN_LOG_WARNING, "[%s] Argument3 is empty", kCommand);
    } else if (!lynx::IsNumberString(arguments[3])) {
        LogMessage(kAutoTestLog, XN_LOG_WARNING, "[%s] Argument3 is not number string", kCommand);
    }
    // An unknown name or an empty register list comes back as a bad parameter, which stops the
    // script like any other failure.
    const OniStatus status = m_regInfoManager.WriteReg(arguments[1].c_str(), *value);
    if (status != ONI_STATUS_OK) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] RegInfoManager::WriteReg() failed", kCommand);
    }
    return status;
}

OniStatus AutoTestManager::CmdMipiSofEof(const Arguments& arguments)
{
    static constexpr const char* kCommand = "LynxMipiSofEof";
    if (!HasCount(kCommand, arguments, 2)) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    const std::optional<std::uint32_t> on = Number(kCommand, arguments, 1);
    if (!on) {
        return ONI_STATUS_BAD_PARAMETER;
    }
    // Only 0 and 1 are accepted; 2 is refused rather than taken as on.
    if (*on > 1) {
        LogMessage(kAutoTestLog, XN_LOG_ERROR, "[%s] Argument is invalid : %d", kCommand, ToInt(*on));
        return ONI_STATUS_BAD_PARAMETER;
    }
    m_usbModule.SetMipiSofEof(*on == 1);
    return ONI_STATUS_OK;
}
