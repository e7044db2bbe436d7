/*
 * Loads register definition files into one translator slot and sends that slot to the device. The
 * commands share the slot: one fills it, one sends whatever it holds, and the multi-channel one
 * replaces its content and sends it in a single call. That last command also changes board
 * registers for the duration of the send, so its order matters: keep the old values, write the new
 * ones, load, send, put back.
 */
#include "commands/system_def.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RegisterTranslator/PRICtrlCom.h"
#include "RegisterTranslator/RegisterTranslator.h"
#include "access/RegisterAccess.h"
#include "board/CDLLCALL.h"
#include "panel/CDialogInput.h"
#include "panel/CDialogRegister.h"

namespace {

constexpr std::int32_t kDefinitionSlot = 0;

// The register panel's ALL SEND of definition slot 0; its result as the
// panel holds it, which other threads may poll meanwhile.
bool SendAll(CDialogInput& panel, reg::CRegisterTranslator& translator)
{
    CDialogRegister& registerPanel = *panel.GetRegisterPanel();
    registerPanel.BeginSend();
    translator.SetObserver(nullptr);
    registerPanel.EndSend(translator.SendDefinition(kDefinitionSlot));
    return registerPanel.GetSendResult();
}

bool LoadDefinition(reg::CRegisterTranslator& translator, const std::string& path)
{
    return translator.LoadDefinition(path.c_str(), reg::kDefinitionTable, kDefinitionSlot);
}

// One board register byte that a send changes and puts back afterwards.
// Only a value that was read is put back.
class BorrowedRegister
{
public:
    // Reads the current value at once, so the object must be created before anything else changes
    // the register. If the read fails, nothing is kept; Set still writes, but Restore then does
    // nothing.
    BorrowedRegister(CDLLCALL& board, std::uint32_t slave, std::uint32_t address) : m_board(board), m_address(address)
    {
        std::uint8_t kept = 0;
        if (board.ReadBoardData(slave, address, &kept, 1)) m_kept = kept;
    }
    void Set(std::uint8_t value) { m_board.WriteBoardData(m_address, &value, 1); }
    // An explicit call instead of a destructor: objects can be moved as their vector grows without
    // writing to the board, and the caller decides the order. In return, each path after Set has
    // to reach this call.
    void Restore()
    {
        if (m_kept) m_board.WriteBoardData(m_address, &*m_kept, 1);
    }

private:
    CDLLCALL& m_board;
    std::uint32_t m_address;
    std::optional<std::uint8_t> m_kept;
};

}  // namespace

CMacroCategoryCmdSystem_DefLoad::CMacroCategoryCmdSystem_DefLoad(CDialogInput& panel,
                                                                 std::shared_ptr<CRegisterTranslator>* translator)
    : CVkrMacroCommand("system", "def_load", false, false, panel.GetConfig().macroNamespace, panel, translator)
{
}

bool CMacroCategoryCmdSystem_DefLoad::vfRun(CMacroPropertyIF* call)
{
    std::string path;
    if (call->vfCheckArgCount(1, 1) == kBadArgCount || !call->vfCheckNoAssignedValue(false) ||
        !ReadFileArgument(call, 0, "filename name null string.", path)) {
        return false;
    }
    return LoadDefinition(*Translator(), path) || Fail(call, "Def Load Err.");
}

CMacroCategoryCmdSystem_DefSend::CMacroCategoryCmdSystem_DefSend(CDialogInput& panel,
                                                                 std::shared_ptr<CRegisterTranslator>* translator)
    : CVkrMacroCommand("system", "def_send", false, false, panel.GetConfig().macroNamespace, panel, translator)
{
}

bool CMacroCategoryCmdSystem_DefSend::vfRun(CMacroPropertyIF* call)
{
    if (call->vfCheckArgCount(0, 0) == kBadArgCount || !call->vfCheckNoAssignedValue(false)) return false;
    // Sends what the slot holds at this moment, whether def_load or def_multi_send put it there.
    return SendAll(Panel(), *Translator());
}

CMacroCategoryCmdSystem_DefMultiSend::CMacroCategoryCmdSystem_DefMultiSend(
    CDialogInput& panel, std::shared_ptr<CRegisterTranslator>* translator)
    : CVkrMacroCommand("system", "def_multi_send", false, false, panel.GetConfig().macroNamespace, panel, translator)
{
}

bool CMacroCategoryCmdSystem_DefMultiSend::vfRun(CMacroPropertyIF* call)
{
    const VkrBoardConfig& config = Panel().GetConfig();
    const std::uint32_t count = call->vfCheckArgCount(1, 3);
    if (count == kBadArgCount || !call->vfCheckNoAssignedValue(false)) return false;
    std::string path;
    int mask = 0;
    int slave = 0;
    if (!ReadFileArgument(call, 0, "filename is null string.", path) ||
        !ReadOptionalInt(call, count, 1, 0, config.allChannelMask, mask) ||
        !ReadOptionalInt(call, count, 2, 0, kMaxSlaveAddress, slave)) {
        return false;
    }
    // An explicit slave address is refused without channels to apply it to.
    if (mask == 0 && count > 2) return Fail(call, "Parameters are illegal.");
    if (count <= 2) {
        reg::CPRICtrlCom& transport = *Transport();
        // The table is indexed by the mask itself, not by a channel number: mask 5 takes entry 5.
        // With mask 0 the default slave is taken, but no register is borrowed below.
        slave = static_cast<int>(mask != 0 ? transport.GetSlaveTable(1)[mask] : transport.GetDefaultSlave());
    }

    // The board's channel slave registers, then the channel selection when
    // several channels receive the one send.
    CDLLCALL& board = Panel().GetBoard();
    std::vector<BorrowedRegister> channelSlaves;
    std::optional<BorrowedRegister> selection;
    // With no channel or a slave of 0 the board registers stay untouched, and the file is simply
    // loaded and sent.
    if (mask != 0 && slave != 0) {
        for (std::uint32_t channel = 0; channel < config.channelCount; ++channel) {
            if ((mask & (1 << channel)) == 0) continue;
            channelSlaves.emplace_back(board, config.BoardSlave(), config.channelSlaveRegisters[channel]);
            // The register takes the slave address without its lowest bit: 0x34 is written as
            // 0x1A.
            channelSlaves.back().Set(static_cast<std::uint8_t>(slave >> 1));
        }
        // A single channel needs no selection. For several, the whole mask is written, so channels
        // 0 and 2 give 5.
        if (channelSlaves.size() > 1) {
            selection.emplace(board, config.BoardSlave(), RegisterAccess::kFlexChannelRegister);
            selection->Set(static_cast<std::uint8_t>(mask));
        }
    }

    reg::CRegisterTranslator& translator = *Translator();
    bool sent = LoadDefinition(translator, path);
    // A failed load must not return early, because the borrowed registers still have to be put
    // back below.
    if (!sent) {
        call->vfAddError("Def Load Err.");
    } else {
        if (!channelSlaves.empty()) {
            // Set between load and send, so that it applies to the definition just loaded and is
            // in place when the send starts.
            translator.SetHighAddress(ChannelsHighAddress(static_cast<std::uint32_t>(mask)), reg::kDefinitionTable,
                                      kDefinitionSlot);
        }
        sent = SendAll(Panel(), translator);
    }
    // The channel selection first, then the channels in ascending order.
    if (selection) selection->Restore();
    for (BorrowedRegister& channelSlave : channelSlaves) channelSlave.Restore();
    return sent;
}
