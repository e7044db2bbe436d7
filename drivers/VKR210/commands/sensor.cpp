/*
 * Reads and writes sensor register fields through the register translator, and gets or sets the
 * slave addresses kept by its transport. A register access addresses the current channel,
 * completes a short address with the sensor slave, looks the register up in the loaded
 * information, narrows it to the requested field and only then touches the hardware. The commands
 * share the transport, so a changed sensor slave redirects later register calls that use short
 * addresses.
 */
#include "commands/sensor.h"

#include "RegisterTranslator/RegisterTranslator.h"
#include "panel/SensorRegisterLookup.h"
#include "regmodel/RegisterItem.h"
#include "sextant/CMacroPropertyIF.h"

namespace {

constexpr std::uint32_t kSensorByteWidth = 8;
// Without the translator the slave addresses cannot be reached.
constexpr const char* kNoTranslator = "Internal error.";

}  // namespace

CMacroCategoryCmdSensor_Register::CMacroCategoryCmdSensor_Register(const VkrCommandContext& context)
    : CVkrMacroCommand("sensor", "register", true, true, context.boardNamespace, context)
{
}

bool CMacroCategoryCmdSensor_Register::vfRun(CMacroPropertyIF* call)
{
    const std::uint32_t count = call->vfCheckArgCount(1, 3);
    int argument = 0;
    // The limits 0 and 0 ask for no range check.
    if (count == 0xFFFFFFFF || !call->vfGetArgInt(0, 0, 0, &argument)) return false;
    std::uint32_t address = static_cast<std::uint32_t>(argument);
    if (!AddressCurrentChannel(call, Panel(), 0xFFFFFF, address)) {
        call->vfSetResultBool(false);
        return false;
    }
    reg::CRegisterTranslator* translator = Translator();
    // An address below 0x10000 carries no slave, so the low byte of the sensor slave goes into
    // bits 16 to 23: slave 0x34 and address 0x0102 give 0x340102. A longer address keeps its own
    // upper bits.
    if (address < 0x10000 && Transport() != nullptr) address |= (Transport()->GetSensorSlave() & 0xFF) << 16;
    int lsb = 0;
    int width = static_cast<int>(kSensorByteWidth);
    if ((count >= 2 && !call->vfGetArgInt(1, 0, 7, &lsb)) || (count >= 3 && !call->vfGetArgInt(2, 1, 32, &width))) {
        return false;
    }
    // The lookup dereferences the translator and searches its information, so a missing translator
    // and an empty table are both refused here.
    if (translator == nullptr || translator->GetTableSize(reg::kInformationTable) == 0) {
        return Fail(call, "don't loading register information.", FailResult::kFalse);
    }
    reg::IRegisterItem* item = FindSensorRegister(*translator, address, static_cast<std::uint32_t>(lsb));
    if (item == nullptr) return Fail(call, "not found register information.", FailResult::kFalse);
    // The default selection, lsb 0 and width 8, skips the width check, which lets a single byte of
    // a wider register through. Any other selection must match the width of the field found. With
    // lsb 4 and no width given, the width is still 8, so a 4-bit field at that position needs an
    // explicit 4.
    if ((lsb != 0 || width != static_cast<int>(kSensorByteWidth)) &&
        FieldWidth(*item) != static_cast<std::uint32_t>(width)) {
        return Fail(call, "Can't find register information.", FailResult::kFalse);
    }
    // A byte of a wider register is read or written alone, as the input
    // panel does.
    reg::CRegisterItem field;
    // The item returned may be `field` itself, so `field` has to stay alive until the read or send
    // below is done.
    item = FieldTarget(*item, address, static_cast<std::uint32_t>(lsb), static_cast<std::uint32_t>(width), field);
    if (call->vfCheckNoAssignedValue(true)) {
        // The observer is detached before the access and not put back afterwards.
        translator->SetObserver(nullptr);
        if (!translator->ReadItem(item)) return Fail(call, "HW Access Error(Read).", FailResult::kFalse);
        // The translator leaves what it read beside the value to send.
        call->vfSetResultInt(static_cast<std::int32_t>(item->GetValue2()));
        return true;
    }
    int value = 0;
    if (!call->vfGetAssignedInt(0, 0, &value)) return false;
    item->SetValue(static_cast<std::uint32_t>(value));
    translator->SetObserver(nullptr);
    // Check and send take only the item, so the value is stored in it first. A failed check stops
    // the send, but the item keeps the new value.
    if (!translator->CheckItem(item) || !translator->SendItem(item)) {
        return Fail(call, "HW Access Error(Write).", FailResult::kFalse);
    }
    call->vfSetResultBool(true);
    return true;
}

CMacroCategoryCmdSensor_SetSlaveAddress::CMacroCategoryCmdSensor_SetSlaveAddress(const VkrCommandContext& context)
    : CVkrMacroCommand("sensor", "set_slave_address", false, false, context.boardNamespace, context)
{
}

bool CMacroCategoryCmdSensor_SetSlaveAddress::vfRun(CMacroPropertyIF* call)
{
    const std::uint32_t count = call->vfCheckArgCount(1, 2);
    if (count == 0xFFFFFFFF) return false;
    reg::CPRICtrlCom* transport = Transport();
    if (transport == nullptr) return Fail(call, kNoTranslator, FailResult::kFalse);
    // Both start from the current addresses, so a call with one argument writes the sensor slave
    // back unchanged.
    int defaultSlave = static_cast<int>(transport->GetDefaultSlave());
    int sensorSlave = static_cast<int>(transport->GetSensorSlave());
    if (!call->vfGetArgInt(0, 0, 255, &defaultSlave) || (count >= 2 && !call->vfGetArgInt(1, 0, 65535, &sensorSlave))) {
        return false;
    }
    // Nothing is stored until both arguments have been read, so a bad second argument leaves both
    // addresses as they were.
    transport->SetDefaultSlave(static_cast<std::uint32_t>(defaultSlave));
    transport->SetSensorSlave(static_cast<std::uint32_t>(sensorSlave));
    return true;
}

CMacroCategoryCmdSensor_GetSlaveAddress::CMacroCategoryCmdSensor_GetSlaveAddress(const VkrCommandContext& context)
    : CVkrMacroCommand("sensor", "get_slave_address", true, false, context.boardNamespace, context)
{
}

bool CMacroCategoryCmdSensor_GetSlaveAddress::vfRun(CMacroPropertyIF* call)
{
    if (call->vfCheckArgCount(0, 0) == 0xFFFFFFFF) return false;
    reg::CPRICtrlCom* transport = Transport();
    if (transport == nullptr) return Fail(call, kNoTranslator, FailResult::kFalse);
    call->vfSetResultInt(static_cast<std::int32_t>(transport->GetSensorSlave()));
    return true;
}
