/*
 * Turns control codes and data-type codes into board settings. A control code is looked up in a
 * small table, its type and flag are recorded and the board is told, while a data-type code goes
 * to a ComDataTypeStep made for that one call. The recorded control flag is an input of the
 * data-type step, so control has to be applied first for its flag to count.
 */
#include "ComCommands.h"
#include "ComDataTypeStep.h"
#include "KiteCommandLookup.h"
#include "KiteMacroCommon.h"
#include "kite1usb/BoardModuleIF.h"

using namespace kite_macro;

namespace {

struct ControlCode
{
    std::int32_t code;
    std::uint32_t controlType;
    std::uint8_t controlFlag;
};
constexpr ControlCode kControlCodes[] = {{0x200, 1, 0}, {0x201, 1, 1}, {0x300, 0, 0}, {0x301, 0, 1}};
constexpr std::uint32_t kI2c = 1;

// Reads one integer argument of any value and refuses an assigned value.
bool ReadCode(CMacroPropertyIF* call, std::int32_t* code)
{
    return ArgCount(*call, 1, 1) && ReadIntArg(*call, 0, kAnyValue, *code) && call->vfCheckNoAssignedValue(false);
}

}  // namespace

CMacroCategoryCmdCom_Control::CMacroCategoryCmdCom_Control(CBoardModuleIF* board, const char* property)
    : KiteCommand("com", property, false, false), m_board(board)
{
}

bool CMacroCategoryCmdCom_Control::ApplyControl(CMacroPropertyIF* call, std::int32_t code)
{
    const ControlCode* found = nullptr;
    for (const ControlCode& known : kControlCodes) {
        if (known.code == code) found = &known;
    }
    if (found == nullptr) return FailResult(*call, ArgumentOutOfRange(CommandName(*this), 0));
    // Both fields are set before the board is asked, so they keep the new code's values even when
    // the board answers false.
    m_controlType = found->controlType;
    m_controlFlag = found->controlFlag;
    // The board flag is the inverse of the type: code 0x201 has type 1 and sends 0, code 0x301 has
    // type 0 and sends 1.
    if (!m_board->FPGACmdLegacyControl(m_controlType != kI2c ? 1 : 0)) return FailResult(*call, kHwAccessError);
    return true;
}

bool CMacroCategoryCmdCom_Control::vfRun(CMacroPropertyIF* call)
{
    std::int32_t code = 0;
    if (!ReadCode(call, &code)) return false;
    // ApplyControl leaves the success result to its caller, because com.config still has a data
    // type to apply after it.
    return ApplyControl(call, code) && SucceedResult(*call);
}

CMacroCategoryCmdCom_DataType::CMacroCategoryCmdCom_DataType(const KiteComTargets& targets, const char* property)
    : KiteCommand("com", property, false, false), m_targets(targets)
{
}

bool CMacroCategoryCmdCom_DataType::ApplyDataType(CMacroPropertyIF* call, std::uint32_t code, std::uint8_t controlFlag,
                                                  std::uint32_t argument, const CMacroCategoryBase& registry)
{
    ComDataTypeStep step(m_targets, registry, call, CommandName(*this));
    return step.Apply(code, controlFlag, argument);
}

bool CMacroCategoryCmdCom_DataType::vfRun(CMacroPropertyIF* call)
{
    std::int32_t code = 0;
    if (!ReadCode(call, &code)) return false;
    // With no com.control in the registry the flag is 0, the same value that command holds before
    // its first code.
    const auto* control = FindCommand<CMacroCategoryCmdCom_Control>(*this, "com", "control");
    const std::uint8_t flag = control != nullptr ? control->GetControlFlag() : 0;
    if (!ApplyDataType(call, static_cast<std::uint32_t>(code), flag, 0, *this)) return false;
    // Reached only after the whole step succeeded, so a refused code leaves the earlier one
    // recorded.
    m_dataType = static_cast<std::uint32_t>(code);
    return true;
}

CMacroCategoryCmdCom_Config::CMacroCategoryCmdCom_Config(const KiteComTargets& targets)
    : KiteCommand("com", "config", false, false), m_control(targets.board, "config"), m_dataType(targets, "config")
{
}

bool CMacroCategoryCmdCom_Config::vfRun(CMacroPropertyIF* call)
{
    std::int32_t values[3] = {};
    if (!ArgCount(*call, 3, 3) || !ReadIntArgs(*call, {kAnyValue, kAnyValue, kAnyValue}, values)) return false;
    if (!call->vfCheckNoAssignedValue(false)) return false;
    if (!m_control.ApplyControl(call, values[0])) return false;
    // Index 1 makes a range message point at the second argument.
    return m_dataType.ApplyDataType(call, static_cast<std::uint32_t>(values[1]), m_control.GetControlFlag(), 1, *this);
}
