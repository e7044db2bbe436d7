/*
 * Runs the system macros: loading register information and exposure tables, naming the macro to
 * load, and controlling the USB monitor. The two load commands run only in a command set built for
 * initialisation. Register information depends on the control type recorded by the com commands,
 * so that must be set first; the type picks which address of each record is used, and each
 * accepted record goes into both the information table and the data table. The monitor commands
 * act through the board selection, and turning the monitor on or off waits until the new state is
 * reached.
 */
#include "SystemCommands.h"

#include <chrono>
#include <memory>

#include "kite1usb/DialogInput.h"
#include "kite1usb/SensorCtrlIF.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/SensorRegInfoTable.h"
#include "sextant/CRegDefFileIF.h"
#include "tq/clock.h"

using namespace kite_macro;

namespace {

constexpr const char* kNullFileName = "filename name null string.";
constexpr std::uint32_t kMonitorRunning = 2;
constexpr auto kMonitorPoll = std::chrono::milliseconds(10);
constexpr auto kMonitorTimeout = std::chrono::seconds(10);

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

struct RegDefFileDeleter
{
    // Objects from CreateRegDefFile go back through DeleteRegDefFile; with this deleter the
    // unique_ptr in LoadRegisterInfoFile does so on every return.
    void operator()(CRegDefFileIF* file) const { DeleteRegDefFile(file); }
};

std::string AllErrors(CRegDefFileIF& file)
{
    std::string text;
    for (std::uint32_t i = 0; i < file.vfGetErrorCount(); ++i) text += std::string(file.vfGetErrorMessage(i)) + "\n";
    return text;
}

// The record's address on the wire of the control type, when it has one.
std::optional<std::uint16_t> WireAddress(CRegFieldsIF& record, std::uint32_t controlType)
{
    if (controlType == SENSOR_IF_I2C && record.vfHasAddress2Wire()) {
        // Address index 1 belongs to the two-wire bus and index 0 to the three-wire one.
        return static_cast<std::uint16_t>(record.vfGetAddress(1));
    }
    if (controlType == SENSOR_IF_SPI && record.vfHasAddress3Wire()) {
        return static_cast<std::uint16_t>(record.vfGetAddress(0));
    }
    return std::nullopt;
}

}  // namespace

CMacroCategoryCmdSystem_LoadInfo::CMacroCategoryCmdSystem_LoadInfo(CSensorRegDataTableIF* dataTable,
                                                                   CSensorRegInfoTableIF* infoTable,
                                                                   LoadInfoFunction loadInfo, bool initialise)
    : KiteCommand("system", "load_info", false, false),
      m_dataTable(dataTable),
      m_infoTable(infoTable),
      m_loadInfo(loadInfo),
      m_initialise(initialise)
{
}

bool CMacroCategoryCmdSystem_LoadInfo::vfRun(CMacroPropertyIF* call)
{
    if (!m_initialise) return Fail(*call, "system.load_info() can run only initialize.");
    const auto count = ArgCount(*call, 1, 3);
    if (!count) return false;
    std::int32_t value = 1;
    // One argument is a register file with device reads enabled, since value starts as 1.
    if (*count == 1) return RunRegisterInfoForm(*call, value);
    // The type of the second argument tells the two-argument forms apart: an integer is the
    // device-read flag of a register file, anything else is the file name of an exposure table.
    if (*count == 2 && call->vfGetArgType(1) == eMacroValueInteger) {
        return ReadIntArg(*call, 1, {0, 1}, value) && RunRegisterInfoForm(*call, value);
    }
    // Three arguments are the exposure form, with the index 1 to 4 last. With two arguments the
    // index stays 1.
    if (*count == 3 && !ReadIntArg(*call, 2, {1, 4}, value)) return false;
    return RunExposureForm(*call, value);
}

bool CMacroCategoryCmdSystem_LoadInfo::RunRegisterInfoForm(CMacroPropertyIF& call, std::int32_t deviceRead)
{
    const char* name = call.vfGetArgString(0);
    if (name == nullptr) return false;
    if (*name == '\0') return Fail(call, kNullFileName);
    const std::string path = ResolvedPath(call, name);
    if (!call.vfCheckNoAssignedValue(false)) return false;
    // Exposure tables named where a register file is expected load nothing.
    if (Contains(path, "_gain.tbl") || Contains(path, "_shutt.tbl")) return true;
    const std::string error = LoadRegisterInfoFile(path);
    if (!error.empty()) return Fail(call, error);
    // Set only after a whole load, so a file with an error leaves the device-read setting as it
    // was.
    m_dataTable->SetDeviceReadEnable(deviceRead == 1 ? 1 : 0);
    return true;
}

bool CMacroCategoryCmdSystem_LoadInfo::RunExposureForm(CMacroPropertyIF& call, std::int32_t index)
{
    const char* kind = call.vfGetArgString(0);
    const char* file = call.vfGetArgString(1);
    if (kind == nullptr || file == nullptr) return false;
    const std::string path = ResolvedPath(call, file);
    if (!call.vfCheckNoAssignedValue(false)) return false;
    if (m_loadInfo == nullptr) return Fail(call, "internal error");
    // Any kind without "gain" in it counts as the other target, 1. The test is case-sensitive.
    const int target = Contains(kind, "gain") ? 0 : 1;
    std::string message;
    return m_loadInfo(target, index, kind, path.c_str(), message) || Fail(call, message);
}

std::optional<std::uint32_t> CMacroCategoryCmdSystem_LoadInfo::RecordedControlType() const
{
    const auto* config = dynamic_cast<const ControlTypeSource*>(GetMacroCategoryObject("com", "config"));
    const auto* control = dynamic_cast<const ControlTypeSource*>(GetMacroCategoryObject("com", "control"));
    // Both com commands must exist, even though one recorded type would do; a missing one becomes
    // "internal error" in the caller.
    if (config == nullptr || control == nullptr) return std::nullopt;
    // com.config wins, and com.control counts only while com.config has recorded no type.
    return config->GetControlType() != SENSOR_IF_NONE ? config->GetControlType() : control->GetControlType();
}

std::string CMacroCategoryCmdSystem_LoadInfo::LoadRegisterInfoFile(const std::string& path)
{
    const auto controlType = RecordedControlType();
    if (!controlType) return "internal error";
    if (*controlType == SENSOR_IF_NONE) {
        return "Need to set control type (com.config or com.control) before loading register information file.";
    }
    const std::unique_ptr<CRegDefFileIF, RegDefFileDeleter> file(CreateRegDefFile());
    if (!file) return "memory allocation error.";
    // A file that doesn't load returns here, before either table is changed.
    if (!file->vfLoad(path.c_str())) return AllErrors(*file);
    // From here on the tables change step by step: an error in the loop leaves the interface mode
    // and the fields added so far in place.
    m_dataTable->SetIfMode(*controlType);
    for (std::uint32_t i = 0; i < file->vfGetRegisterCount(); ++i) {
        CRegFieldsIF& record = *file->vfGetRegister(i);
        const auto address = WireAddress(record, *controlType);
        // A record without an address on this bus is skipped and is no error, so one file can
        // serve both buses.
        if (!address) continue;
        // The same index as in WireAddress, so the high-address flag belongs to the address in
        // use.
        const int wire = *controlType == SENSOR_IF_I2C ? 1 : 0;
        const std::uint8_t lsb = record.vfGetLsb();
        const std::uint8_t length = record.vfGetLength();
        // The separator is a backslash followed by the letter n, two characters, not a line break.
        const std::string text = std::string(record.vfGetFunction()) + "\\n" + record.vfGetDescription();
        // A refused field is reported as defined twice and ends the load, before the data table
        // gets it.
        if (!m_infoTable->AddField(*address, record.vfGetName(), lsb, static_cast<std::int8_t>(length),
                                   record.vfGetRw(), 1, text, record.vfIsHiAddress(wire) ? 1 : 0)) {
            return Format("Re-define address[%x] lsb[%u] length[%u] in %s", *address, lsb, length, path.c_str());
        }
        // Runs only for fields the information table has accepted, which keeps the data table from
        // holding registers without information.
        m_dataTable->AddRegister(*address, lsb, length);
    }
    return "";
}

CMacroCategoryCmdSystem_LoadMacro::CMacroCategoryCmdSystem_LoadMacro(bool initialise)
    : KiteCommand("system", "load_macro", false, false), m_initialise(initialise)
{
}

bool CMacroCategoryCmdSystem_LoadMacro::vfRun(CMacroPropertyIF* call)
{
    if (!m_initialise) return Fail(*call, "system.load_macro() can run only initialize.");
    if (!ArgCount(*call, 2, 2)) return false;
    const char* name = call->vfGetArgString(1);
    if (name == nullptr) return false;
    if (*name == '\0') return Fail(*call, kNullFileName);
    if (!call->vfCheckNoAssignedValue(false)) return false;
    // The macro isn't loaded here; only its resolved path is kept, and a second call replaces the
    // first one's path.
    m_macroPath = ResolvedPath(*call, name);
    return true;
}

CMacroCategoryCmdSystem_UsbMonitorCtrl::CMacroCategoryCmdSystem_UsbMonitorCtrl(CDialogInput* boardSelection)
    : KiteCommand("system", "usb_monitor_ctrl", false, false), m_boardSelection(boardSelection)
{
}

bool CMacroCategoryCmdSystem_UsbMonitorCtrl::vfRun(CMacroPropertyIF* call)
{
    std::int32_t on = 0;
    if (!ArgCount(*call, 1, 1) || !ReadIntArg(*call, 0, {0, 1}, on) || !call->vfCheckNoAssignedValue(false)) {
        return false;
    }
    const auto wanted = static_cast<std::uint8_t>(on);
    if (!m_boardSelection->SetUsbMonitor(wanted)) return false;
    // The capture side switches on its own thread; it must not keep the
    // macro waiting for ever.
    const auto deadline = tq::clock::now() + kMonitorTimeout;
    // The state is tested before the deadline, so a monitor that is already in the wanted state
    // returns without a wait. Otherwise it is polled every 10 ms for up to 10 s.
    while (m_boardSelection->GetUsbMonitorState() != wanted) {
        if (tq::clock::now() >= deadline) return Fail(*call, "system.usb_monitor_ctrl() time-out.");
        tq::clock::sleep_for(kMonitorPoll);
    }
    // Reached only once the state has changed; a time-out leaves the capturing flag alone.
    m_boardSelection->SetCapturing(wanted);
    return true;
}

CMacroCategoryCmdSystem_SetBulkReadMode::CMacroCategoryCmdSystem_SetBulkReadMode(CDialogInput* boardSelection)
    : KiteCommand("system", "set_bulkread_mode", false, false), m_boardSelection(boardSelection)
{
}

bool CMacroCategoryCmdSystem_SetBulkReadMode::vfRun(CMacroPropertyIF* call)
{
    if (!call->vfCheckNoAssignedValue(false)) return false;
    CSensorCtrlIF* sensorCtrl = m_boardSelection->GetSensorCtrl();
    // Both conditions are needed to refuse: the controller reports a running monitor and the USB
    // monitor isn't off. Without a sensor controller the mode can be set. The test comes before
    // the argument check, so this message wins over an argument error.
    if (sensorCtrl != nullptr && sensorCtrl->GetMonitorState(false) == kMonitorRunning &&
        m_boardSelection->GetUsbMonitorState() != 0) {
        return FailResult(*call, "Please turn off USB monitor.");
    }
    const auto count = ArgCount(*call, 0, 1);
    std::int32_t mode = 0;
    // Without an argument the mode is 0.
    if (!count || (*count == 1 && !ReadIntArg(*call, 0, {0, 2}, mode))) return false;
    m_boardSelection->SetMonitorMode(static_cast<std::uint32_t>(mode));
    return true;
}
