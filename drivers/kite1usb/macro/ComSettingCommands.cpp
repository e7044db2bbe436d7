/*
 * Validates macro arguments and stores them in members, which the data-type step later reads
 * through the getters. Most commands put their members back to the initial values before looking
 * at the arguments, so a failed call leaves the setting unset instead of stale. Bit width and
 * AVCIS mode differ: they write only after their checks pass, and a failed call keeps the earlier
 * values.
 */
#include <string>

#include "ComCommands.h"
#include "KiteMacroCommon.h"
#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/SensorRegDataTable.h"

// The parameter commands: they record values for the next data type and
// touch no hardware (com.avcis_mode gives the data table its chip id, and
// com.slvsec_config asks the board what it is).
using namespace kite_macro;

namespace {
constexpr ArgRange kFlag{0, 1};
constexpr std::uint32_t kSlvsecInterfaceCode = 7;
constexpr std::int32_t kDefaultChipId = 0x81;
}  // namespace

CMacroCategoryCmdCom_BitWidth::CMacroCategoryCmdCom_BitWidth(bool initialising)
    : KiteCommand("com", "bit_width", false, false), m_initialising(initialising)
{
}

bool CMacroCategoryCmdCom_BitWidth::vfRun(CMacroPropertyIF* call)
{
    std::int32_t width = 0;
    if (!ArgCount(*call, 1, 1) || !ReadIntArg(*call, 0, {1, 31}, width)) return false;
    // Tested after the arguments, so a malformed call reports its argument error even outside
    // initialisation. In either case the recorded width is unchanged.
    if (!m_initialising) return FailResult(*call, "com.bit_width() can run only initialize.");
    m_bitWidth = static_cast<std::uint32_t>(width);
    return SucceedResult(*call);
}

CMacroCategoryCmdCom_MipiConfig::CMacroCategoryCmdCom_MipiConfig() : KiteCommand("com", "mipi_config", false, false) {}

bool CMacroCategoryCmdCom_MipiConfig::vfRun(CMacroPropertyIF* call)
{
    return FailResult(*call, "com.mipi_config can't use.");
}

CComSwitchSetting::CComSwitchSetting(const char* property) : KiteCommand("com", property, false, false) {}

bool CComSwitchSetting::vfRun(CMacroPropertyIF* call)
{
    // Clearing first means a call with a bad argument ends at 0, even if an earlier call had
    // recorded 1.
    Reset();
    std::int32_t value = 0;
    if (!ArgCount(*call, 1, 1) || !ReadIntArg(*call, 0, kFlag, value) || !call->vfCheckNoAssignedValue(false))
        return false;
    m_value = static_cast<std::uint8_t>(value);
    return true;
}

CMacroCategoryCmdCom_LvdsConfig::CMacroCategoryCmdCom_LvdsConfig() : CComSwitchSetting("lvds_config") {}

CMacroCategoryCmdCom_AvFormatConfig::CMacroCategoryCmdCom_AvFormatConfig() : CComSwitchSetting("av_format_config") {}

CMacroCategoryCmdCom_SlvsecConfig::CMacroCategoryCmdCom_SlvsecConfig(CBoardModuleIF* board)
    : CComSwitchSetting("slvsec_config"), m_board(board)
{
}

bool CMacroCategoryCmdCom_SlvsecConfig::vfRun(CMacroPropertyIF* call)
{
    // The base vfRun resets too, but it is not reached when the board check refuses the call, so
    // the old value has to be cleared here.
    Reset();
    std::string version;
    // Starts at a value other than the expected code, so the command is refused if the version
    // query does not fill it in.
    std::uint32_t interfaceCode = 0;
    m_board->FPGACmdGetRTLVer(version, &interfaceCode);
    if (interfaceCode != kSlvsecInterfaceCode) return FailResult(*call, "ModeType support only SLVS-EC");
    return CComSwitchSetting::vfRun(call);
}

CMacroCategoryCmdCom_SmiaClass::CMacroCategoryCmdCom_SmiaClass() : KiteCommand("com", "smia_class", false, false) {}

bool CMacroCategoryCmdCom_SmiaClass::vfRun(CMacroPropertyIF* call)
{
    // -1 marks the class as unset, and the LVDS and SMIA modes that need it refuse a negative
    // class.
    m_class = -1;
    std::int32_t smiaClass = 0;
    if (!ArgCount(*call, 1, 1) || !ReadIntArg(*call, 0, {0, 2}, smiaClass) || !call->vfCheckNoAssignedValue(false))
        return false;
    // Classes 1 and 2 are recorded alike as 1, so a reader of the getter cannot tell them apart.
    m_class = smiaClass == 0 ? 0 : 1;
    return true;
}

CMacroCategoryCmdCom_ParaSyncPos::CMacroCategoryCmdCom_ParaSyncPos() : KiteCommand("com", "para_sync_pos", false, false)
{
}

bool CMacroCategoryCmdCom_ParaSyncPos::vfRun(CMacroPropertyIF* call)
{
    m_position = -1;
    m_polarityFlag = 1;
    // The zero start doubles as the default polarity: a call with the position alone leaves
    // values[1] at 0, which gives polarity flag 1.
    std::int32_t values[2] = {};
    const auto count = ArgCount(*call, 1, 2);
    if (!count || !ReadPresentIntArgs(*call, *count, {kAnyValue, kFlag}, values) ||
        !call->vfCheckNoAssignedValue(false)) {
        return false;
    }
    // Any integer is accepted, but the parallel mode takes a negative position for an unset one
    // and refuses to run.
    m_position = values[0];
    // The flag is inverted: polarity 0 is stored as 1 and polarity 1 as 0.
    m_polarityFlag = values[1] == 0 ? 1 : 0;
    return true;
}

CMacroCategoryCmdCom_ParaConfig::CMacroCategoryCmdCom_ParaConfig() : KiteCommand("com", "para_config", false, false) {}

bool CMacroCategoryCmdCom_ParaConfig::vfRun(CMacroPropertyIF* call)
{
    // All three go back to 0 together, so a failed call never leaves a mix of old and new
    // settings.
    m_lvdsCmos = m_inputClock = m_subSync = 0;
    std::int32_t values[3] = {};
    if (!ArgCount(*call, 3, 3) || !ReadIntArgs(*call, {kFlag, kFlag, kFlag}, values) ||
        !call->vfCheckNoAssignedValue(false))
        return false;
    m_lvdsCmos = static_cast<std::uint8_t>(values[0]);
    m_inputClock = static_cast<std::uint8_t>(values[1]);
    m_subSync = static_cast<std::uint8_t>(values[2]);
    return true;
}

CMacroCategoryCmdCom_AvcisMode::CMacroCategoryCmdCom_AvcisMode(CSensorRegDataTableIF* dataTable)
    : KiteCommand("com", "avcis_mode", false, false), m_dataTable(dataTable)
{
}

bool CMacroCategoryCmdCom_AvcisMode::vfRun(CMacroPropertyIF* call)
{
    // The third entry is the chip id used when the call gives only two arguments.
    std::int32_t values[3] = {0, 0, kDefaultChipId};
    const auto count = ArgCount(*call, 2, 3);
    if (!count || !ReadPresentIntArgs(*call, *count, {kFlag, kAnyValue, {0, 255}}, values)) return false;
    // The argument reader takes any integer here because a range cannot express just the two
    // values 4 and 8.
    if (values[1] != 4 && values[1] != 8) {
        return FailResult(*call, "com.avcis_mode() argument error. (2nd argument is invalid value.)");
    }
    // Width code 4 is stored as 1 and 8 as 0. Nothing is written before this point, neither in the
    // members nor in the data table.
    m_widthFlag = values[1] == 4 ? 1 : 0;
    m_dataTable->Set3wChipID(static_cast<std::uint8_t>(values[2]));
    m_optionA = static_cast<std::uint8_t>(values[0]);
    return SucceedResult(*call);
}
