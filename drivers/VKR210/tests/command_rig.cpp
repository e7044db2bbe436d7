/*
 * Runs macro texts on a simulated board and reports what they logged and what reached the bus. Run
 * marks the message count before it starts the macro, and MacroError searches only from that mark.
 * The I2C journal does not follow Run: it keeps growing over several runs until ClearJournal
 * empties it.
 */
#include "command_rig.h"

#include <algorithm>
#include <fstream>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "board_traces.h"

namespace vkr_test {

CommandRig::CommandRig(sim::vkr_board_options options, const VkrBoardConfig& config) : rig(options, config)
{
    ClearJournal();
}

std::string CommandRig::WriteCommon(const std::string& name, const std::string& text)
{
    const std::filesystem::path path = rig.CommonFolder() / name;
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before its path reaches the macro engine.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

bool CommandRig::Run(const std::string& text, const std::string& name)
{
    m_firstMessage = rig.Messages().size();
    return rig.Access().RunMacro(WriteCommon(name, text), false, false);
}

bool CommandRig::MacroError(const std::string& text) const
{
    const auto messages = rig.Messages();
    // The min keeps the start iterator within the list even if it now holds fewer messages than at
    // the mark.
    return std::any_of(messages.begin() + static_cast<std::ptrdiff_t>(std::min(m_firstMessage, messages.size())),
                       messages.end(), [&](const std::string& message) {
        return message.find(text) != std::string::npos;
    });
}

std::vector<std::string> CommandRig::Journal() const
{
    return I2cJournal(rig.BoardPath());
}

void CommandRig::ClearJournal()
{
    ClearI2cJournal();
}

std::string CommandRig::ClientLog() const
{
    return ClientLogIn(std::filesystem::current_path());
}

CDialogInput& CommandRig::Panel()
{
    return *rig.Access().GetDialogInput();
}

reg::CRegisterTranslator& CommandRig::Translator()
{
    return *rig.Access().GetTranslator()->m_translator;
}

reg::CPRICtrlCom& CommandRig::Transport()
{
    return *rig.Access().GetTranslator()->m_transport;
}

}  // namespace vkr_test
