/*
 * Shared ground for the driver's macro commands: access to the input panel's configuration and
 * current translator, and helpers that record an error and give false for the command to return.
 * AddressCurrentChannel builds on CurrentChannel, which reports through Fail. These helpers leave
 * the statement's result unchanged, so a command that wants it false sets that itself.
 */
#include "commands/VkrMacroCommand.h"

#include <cstdio>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "board/CDLLCALL.h"
#include "panel/CDialogInput.h"
#include "sextant/CMacroPropertyIF.h"

CVkrMacroCommand::CVkrMacroCommand(const char* category, const char* property, bool canAssignSource,
                                   bool canAssignDestination, const char* nameSpace, const VkrCommandContext& context)
    : CMacroCategoryBase(category, property, canAssignSource, canAssignDestination, nameSpace),
      m_inputPanel(context.inputPanel),
      m_translator(context.translator)
{
}

CVkrMacroCommand::CVkrMacroCommand(const char* category, const char* property, bool canAssignSource,
                                   bool canAssignDestination, const char* nameSpace, CDialogInput& panel,
                                   std::shared_ptr<CRegisterTranslator>* translator)
    : CMacroCategoryBase(category, property, canAssignSource, canAssignDestination, nameSpace),
      m_inputPanel(&panel),
      m_translator(translator)
{
}

const VkrBoardConfig& CVkrMacroCommand::Config() const
{
    return m_inputPanel->GetConfig();
}

reg::CRegisterTranslator* CVkrMacroCommand::Translator() const
{
    // Null covers two cases: no pointer address was given, as the second constructor allows, or
    // the pointer it names is empty at this moment.
    return m_translator != nullptr && *m_translator ? (*m_translator)->m_translator : nullptr;
}

reg::CPRICtrlCom* CVkrMacroCommand::Transport() const
{
    return m_translator != nullptr && *m_translator ? (*m_translator)->m_transport : nullptr;
}

bool Fail(CMacroPropertyIF* call, const char* message, FailResult result)
{
    call->vfAddError(message);
    if (result == FailResult::kFalse) call->vfSetResultBool(false);
    return false;
}

bool CurrentChannel(CMacroPropertyIF* call, CDialogInput& panel, std::uint32_t& channel)
{
    const VkrBoardConfig& config = panel.GetConfig();
    // `channel` is stored before the check, so on false it holds the rejected number. With 4
    // channels the message reads "(0 - 3)".
    channel = panel.GetChannel();
    if (config.IsValidChannel(channel)) return true;
    char message[64];
    std::snprintf(message, sizeof message, "channel number is invalid. (0 - %d)",
                  static_cast<int>(config.channelCount) - 1);
    return Fail(call, message);
}

bool AddressCurrentChannel(CMacroPropertyIF* call, CDialogInput& panel, std::uint32_t kept, std::uint32_t& address)
{
    if (panel.GetBoard().IsGarnet() || (address >> 24) != 0 || !CDLLCALL::IsSensorSlaveAddress(address)) return true;
    std::uint32_t channel = 0;
    if (!CurrentChannel(call, panel, channel)) return false;
    // With `kept` 0xFFFF, a sensor address 0x00343012 becomes the channel byte followed by
    // 0x003012: the slave bits 23..16 are dropped.
    address = (VkrBoardConfig::ChannelByte(channel) << 24) | (address & kept);
    return true;
}
