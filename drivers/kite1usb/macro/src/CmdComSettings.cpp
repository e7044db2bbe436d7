/*
 * Checks the arguments of com settings and keeps them in the command objects as small codes. The
 * three switch settings share CComSwitchSetting, which clears the stored value before it reads a
 * new one; the SMIA and parallel settings follow the same pattern, so a refused call leaves them
 * at their reset values. com.bit_width and com.avcis_mode instead keep what they held until the
 * call's checks have passed.
 */
#include <string>

#include "CallSupport.h"
#include "KiteNames.h"
#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/macro/CmdCom.h"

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
    : CMacroCategoryBase("com", "bit_width", false, false, kKiteNamespace), m_initialising(initialising)
{
}

bool CMacroCategoryCmdCom_BitWidth::vfRun(CMacroPropertyIF* call)
{
    std::int32_t width = 0;
    if (!ReadIntArgs(call, 1, {{1, 31}}, &width)) return false;
    // The range is checked first, so a width outside 1 to 31 is refused before this message can
    // appear.
    if (!m_initialising) return Fail(call, "com.bit_width() can run only initialize.");
    m_bitWidth = static_cast<std::uint32_t>(width);
    return Succeed(call);
}

CMacroCategoryCmdCom_MipiConfig::CMacroCategoryCmdCom_MipiConfig()
    : CMacroCategoryBase("com", "mipi_config", false, false, kKiteNamespace)
{
}

bool CMacroCategoryCmdCom_MipiConfig::vfRun(CMacroPropertyIF* call)
{
    return Fail(call, "com.mipi_config can't use.");
}

CComSwitchSetting::CComSwitchSetting(const char* property)
    : CMacroCategoryBase("com", property, false, false, kKiteNamespace)
{
}

bool CComSwitchSetting::vfRun(CMacroPropertyIF* call)
{
    // Clearing first means a refused argument can't leave the previous call's value in force.
    Reset();
    std::int32_t value = 0;
    if (!ReadIntArgs(call, 1, {kFlag}, &value) || !call->vfCheckNoAssignedValue(false)) return false;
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
    // Reset here as well as in the base, because the interface check can return before the base
    // runs and would otherwise keep the old value.
    Reset();
    std::string version;
    // Starts at a code that fails the comparison below, so the command is refused if the query
    // leaves it unset.
    std::uint32_t interfaceCode = 0;
    m_board->FPGACmdGetRTLVer(version, &interfaceCode);
    if (interfaceCode != kSlvsecInterfaceCode) return Fail(call, "ModeType support only SLVS-EC");
    return CComSwitchSetting::vfRun(call);
}

CMacroCategoryCmdCom_SmiaClass::CMacroCategoryCmdCom_SmiaClass()
    : CMacroCategoryBase("com", "smia_class", false, false, kKiteNamespace)
{
}

bool CMacroCategoryCmdCom_SmiaClass::vfRun(CMacroPropertyIF* call)
{
    // -1 means no class is recorded, and it remains when the argument is refused.
    m_class = -1;
    std::int32_t smiaClass = 0;
    if (!ReadIntArgs(call, 1, {{0, 2}}, &smiaClass) || !call->vfCheckNoAssignedValue(false)) return false;
    // Classes 1 and 2 are both stored as 1.
    m_class = smiaClass == 0 ? 0 : 1;
    return true;
}

CMacroCategoryCmdCom_ParaSyncPos::CMacroCategoryCmdCom_ParaSyncPos()
    : CMacroCategoryBase("com", "para_sync_pos", false, false, kKiteNamespace)
{
}

bool CMacroCategoryCmdCom_ParaSyncPos::vfRun(CMacroPropertyIF* call)
{
    m_position = -1;
    m_polarityFlag = 1;
    std::int32_t values[2] = {};
    if (!ReadIntArgs(call, 1, {kAnyValue, kFlag}, values) || !call->vfCheckNoAssignedValue(false)) return false;
    m_position = values[0];
    // Stored inverted: 0 gives 1 and 1 gives 0. An omitted second argument stays 0 and so yields
    // 1, the same as the reset value.
    m_polarityFlag = values[1] == 0 ? 1 : 0;
    return true;
}

CMacroCategoryCmdCom_ParaConfig::CMacroCategoryCmdCom_ParaConfig()
    : CMacroCategoryBase("com", "para_config", false, false, kKiteNamespace)
{
}

bool CMacroCategoryCmdCom_ParaConfig::vfRun(CMacroPropertyIF* call)
{
    m_lvdsCmos = m_inputClock = m_subSync = 0;
    std::int32_t values[3] = {};
    if (!ReadIntArgs(call, 3, {kFlag, kFlag, kFlag}, values) || !call->vfCheckNoAssignedValue(false)) return false;
    m_lvdsCmos = static_cast<std::uint8_t>(values[0]);
    m_inputClock = static_cast<std::uint8_t>(values[1]);
    m_subSync = static_cast<std::uint8_t>(values[2]);
    return true;
}

CMacroCategoryCmdCom_AvcisMode::CMacroCategoryCmdCom_AvcisMode(CSensorRegDataTableIF* dataTable)
    : CMacroCategoryBase("com", "avcis_mode", false, false, kKiteNamespace), m_dataTable(dataTable)
{
}

bool CMacroCategoryCmdCom_AvcisMode::vfRun(CMacroPropertyIF* call)
{
    // The third slot is the chip id used when the macro passes two arguments; a given one must lie
    // within 0 to 255, so the byte cast below loses nothing.
    std::int32_t values[3] = {0, 0, kDefaultChipId};
    if (!ReadIntArgs(call, 2, {kFlag, kAnyValue, {0, 255}}, values)) return false;
    // A range can't express two separate values, so they are tested here. The test comes before
    // the data table is touched: a second argument of 6 changes neither the chip id nor the stored
    // options.
    if (values[1] != 4 && values[1] != 8) {
        return Fail(call, "com.avcis_mode() argument error. (2nd argument is invalid value.)");
    }
    m_widthFlag = values[1] == 4 ? 1 : 0;
    m_dataTable->Set3wChipID(static_cast<std::uint8_t>(values[2]));
    m_optionA = static_cast<std::uint8_t>(values[0]);
    return Succeed(call);
}
