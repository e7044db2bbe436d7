#pragma once

#include <string>
#include <vector>

#include "access_rig.h"

class CDialogInput;
namespace reg {
class CPRICtrlCom;
class CRegisterTranslator;
}  // namespace reg

namespace vkr_test {

// A device's register access on a simulated board, running macro texts
// with the driver's commands and showing what reached the board.
class CommandRig
{
public:
    explicit CommandRig(sim::vkr_board_options options = {}, const VkrBoardConfig& config = kVkr210Board);

    // Writes the text as a macro file of the Common folder and runs it as a
    // plain macro (no icf load).
    bool Run(const std::string& text, const std::string& name = "test.mac");
    // A file of the Common folder with this text; its path.
    std::string WriteCommon(const std::string& name, const std::string& text);
    // True when a message logged since the last Run started holds `text`.
    bool MacroError(const std::string& text) const;
    // The board's I2C transactions since the last ClearJournal.
    std::vector<std::string> Journal() const;
    void ClearJournal();
    // The client library's own log.
    std::string ClientLog() const;

    CDialogInput& Panel();
    reg::CRegisterTranslator& Translator();
    reg::CPRICtrlCom& Transport();

    AccessRig rig;

private:
    std::size_t m_firstMessage = 0;
};

}  // namespace vkr_test
