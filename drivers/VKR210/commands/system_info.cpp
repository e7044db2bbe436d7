/*
 * Serves the macro commands that tell the register translator which information files, slave
 * addresses and master/slave combinations to use. Each vfRun first checks the argument count, then
 * reads and range-checks the arguments, and touches the translator or transport only after that,
 * so a call with a rejected argument changes nothing there. Both load commands go through
 * LoadInformation, which fills one slot and then marks the panel as loaded. In the commands that
 * take a target kind, 0 to 2, the kind decides how the channel mask is used: as a whole, channel
 * by channel or as a table index.
 */
#include "commands/system_info.h"

#include <bit>
#include <cstdint>
#include <string>

#include "RegisterTranslator/PRICtrlCom.h"
#include "RegisterTranslator/RegisterTranslator.h"
#include "commands/info_slots.h"
#include "panel/CDialogInput.h"
#include "panel/CDialogRegister.h"

namespace {

constexpr int kMaxSlot = 0xFF;
constexpr int kMaxTargetNumber = 0xFF;
constexpr int kMaxTargetKind = 2;

// Loads an information file into `slot`, the register panel's shown list
// emptied first.
bool LoadInformation(CDialogInput& panel, reg::CRegisterTranslator& translator, const std::string& path,
                     std::int32_t slot, CMacroPropertyIF* call)
{
    CDialogRegister& registerPanel = *panel.GetRegisterPanel();
    // The rows go before the load is tried, so a failed load leaves the shown list empty while the
    // loaded flag keeps its earlier value.
    registerPanel.GetRegisterList().m_rows.clear();
    if (!translator.LoadDefinition(path.c_str(), reg::kInformationTable, slot)) {
        return Fail(call, "Failed to load def file.");
    }
    registerPanel.SetInformationLoaded(true);
    return true;
}

// A text argument that must not be empty.
const char* ReadTargetName(CMacroPropertyIF* call, std::uint32_t position)
{
    const char* name = call->vfGetArgString(position);
    // Only an empty name gets its message here. A null from vfGetArgString is passed on as it is,
    // so callers have the one null test for both cases.
    if (name != nullptr && *name == '\0') {
        Fail(call, "target name null string.");
        return nullptr;
    }
    return name;
}

}  // namespace

CMacroCategoryCmdSystem_LoadInfo::CMacroCategoryCmdSystem_LoadInfo(CDialogInput& panel,
                                                                   std::shared_ptr<CRegisterTranslator>* translator)
    : CVkrMacroCommand("system", "load_info", false, false, panel.GetConfig().macroNamespace, panel, translator)
{
}

bool CMacroCategoryCmdSystem_LoadInfo::vfRun(CMacroPropertyIF* call)
{
    const std::uint32_t count = call->vfCheckArgCount(1, 2);
    if (count == kBadArgCount || !call->vfCheckNoAssignedValue(false)) return false;
    std::string path;
    int slot = 0;
    if (!ReadFileArgument(call, 0, "filename name null string.", path) ||
        !ReadOptionalInt(call, count, 1, 0, kMaxSlot, slot)) {
        return false;
    }
    return LoadInformation(Panel(), *Translator(), path, slot, call);
}

CMacroCategoryCmdSystem_LoadMultiInfo::CMacroCategoryCmdSystem_LoadMultiInfo(
    CDialogInput& panel, std::shared_ptr<CRegisterTranslator>* translator)
    : CVkrMacroCommand("system", "load_multi_info", false, false, panel.GetConfig().macroNamespace, panel, translator)
{
}

bool CMacroCategoryCmdSystem_LoadMultiInfo::vfRun(CMacroPropertyIF* call)
{
    const VkrBoardConfig& config = Panel().GetConfig();
    // At least five arguments: any further ones are ignored.
    if (call->vfCheckArgCount(5, 0xFFFFFFFF) == kBadArgCount || !call->vfCheckNoAssignedValue(false)) return false;
    std::string path;
    int mask = 0;
    int kind = 0;
    int number = 0;
    if (!ReadFileArgument(call, 0, "file name null string.", path) ||
        !call->vfGetArgInt(1, 0, config.allChannelMask, &mask) || !call->vfGetArgInt(2, 0, kMaxTargetKind, &kind)) {
        return false;
    }
    const char* name = ReadTargetName(call, 3);
    if (name == nullptr || !call->vfGetArgInt(4, 0, kMaxTargetNumber, &number)) return false;

    reg::CRegisterTranslator& translator = *Translator();
    const auto channels = static_cast<std::uint32_t>(mask);
    // Counts the channels in the mask: 0x5 has two bits set and makes LoadMultiInfo get 1 as its
    // last argument, while 0x4 or 0 makes it get 0.
    const bool several = std::popcount(channels) > 1;
    // Kind 0 finds its slot by target name and number, so two targets can have files of their own
    // whatever the mask says. Kinds 1 and 2 compute it from kind and mask alone; name and number
    // then matter only to LoadMultiInfo below.
    const std::int32_t slot =
        kind == 0 ? NamedInfoSlot(translator.FindInfoSlot(true, name, static_cast<std::uint32_t>(number)),
                                  Transport()->GetVariant().firstNamedSlot)
                  : static_cast<std::int32_t>(ChannelInfoSlot(static_cast<std::uint32_t>(kind), channels,
                                                               config.channelCount));
    // The file has to be in the slot before its addresses can be moved and the slot tied to its
    // target. On failure neither step runs.
    if (!LoadInformation(Panel(), translator, path, slot, call)) return false;
    // Kind 0 and an empty mask name no channel to move to, so the addresses stay as the file gave
    // them.
    if (kind != 0 && channels != 0) {
        translator.SetHighAddress(ChannelsHighAddress(channels), reg::kInformationTable, slot);
    }
    translator.LoadMultiInfo(static_cast<std::uint32_t>(slot), channels, static_cast<std::uint32_t>(kind), name,
                             static_cast<std::uint32_t>(number), several ? 1 : 0);
    return true;
}

CMacroCategoryCmdSystem_SetCombination::CMacroCategoryCmdSystem_SetCombination(
    CDialogInput& panel, std::shared_ptr<CRegisterTranslator>* translator)
    : CVkrMacroCommand("system", "set_combination", false, false, panel.GetConfig().macroNamespace, panel, translator)
{
}

bool CMacroCategoryCmdSystem_SetCombination::vfRun(CMacroPropertyIF* call)
{
    const VkrBoardConfig& config = Panel().GetConfig();
    const std::uint32_t count = call->vfCheckArgCount(4, 5);
    if (count == kBadArgCount || !call->vfCheckNoAssignedValue(false)) return false;
    int master = 0;
    int mask = 0;
    int kind = 0;
    if (!call->vfGetArgInt(0, 0, 1, &master) || !call->vfGetArgInt(1, 0, config.allChannelMask, &mask) ||
        !call->vfGetArgInt(2, 0, kMaxTargetKind, &kind)) {
        return false;
    }
    const char* name = ReadTargetName(call, 3);
    if (name == nullptr) return false;
    // The fifth argument is fetched only when it was given; with four, the second name is an empty
    // text and not null, so the null test below catches only a failed read.
    const char* second = count > 4 ? call->vfGetArgString(4) : "";
    if (second == nullptr) return false;

    reg::CRegisterTranslator& translator = *Translator();
    bool accepted = true;
    // The second argument of SetCombination changes meaning with the kind. For mask 0x5, kind 0
    // makes one call with the whole mask 5, while kinds 1 and 2 make two calls, with the channel
    // numbers 0 and 2.
    if (kind == 0) {
        accepted = translator.SetCombination(master, static_cast<std::uint32_t>(mask), 0, name, second);
    } else {
        // The loop ends at the first refused channel, and the channels set before it are not put
        // back. An empty mask makes no call and counts as accepted.
        for (std::uint32_t channel = 0; channel < config.channelCount && accepted; ++channel) {
            if ((mask & (1 << channel)) != 0) {
                accepted = translator.SetCombination(master, channel, static_cast<std::uint32_t>(kind), name, second);
            }
        }
    }
    return accepted || Fail(call, "Master-Slave is bad combination.");
}

CMacroCategoryCmdSystem_SetSlaveAddress::CMacroCategoryCmdSystem_SetSlaveAddress(
    CDialogInput& panel, std::shared_ptr<CRegisterTranslator>* translator)
    : CVkrMacroCommand("system", "set_slave_address", false, false, panel.GetConfig().macroNamespace, panel,
                       translator)
{
}

bool CMacroCategoryCmdSystem_SetSlaveAddress::vfRun(CMacroPropertyIF* call)
{
    if (call->vfCheckArgCount(3, 3) == kBadArgCount || !call->vfCheckNoAssignedValue(false)) return false;
    int mask = 0;
    int slave = 0;
    int kind = 0;
    // The mask is bounded by the board's largest channel mask because it serves as a table index
    // further down.
    if (!call->vfGetArgInt(0, 0, Panel().GetConfig().allChannelMask, &mask) ||
        !call->vfGetArgInt(1, 0, kMaxSlaveAddress, &slave) || !call->vfGetArgInt(2, 0, kMaxTargetKind, &kind)) {
        return false;
    }
    reg::CPRICtrlCom& transport = *Transport();
    const auto value = static_cast<std::uint32_t>(slave);
    // Kind 0 sets the one default slave and leaves the mask unused, though it must still be in
    // range.
    if (kind == 0) {
        transport.SetDefaultSlave(value);
    } else if (kind == 1) {
        transport.SetSensorSlave(value);
        // The table is indexed by the whole mask, not by channel: mask 0x3 writes entry 3 and
        // leaves entries 1 and 2 alone. To cover single channels too, the command has to be run
        // once for each of their masks.
        transport.GetSlaveTable(1)[static_cast<std::size_t>(mask)] = value;
    } else {
        transport.SetSecondSlave(value);
        transport.GetSlaveTable(2)[static_cast<std::size_t>(mask)] = value;
    }
    return true;
}
