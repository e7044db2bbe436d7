#pragma once

#include <cstdint>
#include <memory>

#include "sextant/CMacroCategoryBase.h"

class CDialogInput;
class CMacroPropertyIF;
class CRegisterTranslator;
struct VkrBoardConfig;
namespace reg {
class CPRICtrlCom;
class CRegisterTranslator;
}  // namespace reg

// What the registration hands every command of the driver.
struct VkrCommandContext
{
    CDialogInput* inputPanel;
    // The input panel's own shared pointer; its holder may be replaced
    // while the command lives, so the command reads it at each run.
    std::shared_ptr<CRegisterTranslator>* translator;
    bool icfLoad;
    // The configuration's namespace ("vkr210" or "vkr610").
    const char* boardNamespace;
};

// The namespace of the panel commands (exposure and focus), reached through
// the macro language's namespace selection.
inline constexpr const char* kPresetPanelNamespace = "PresetPanel";

// Base of the driver's commands: the input panel and the address of its
// translator pointer, neither owned.
class CVkrMacroCommand : public CMacroCategoryBase
{
protected:
    CVkrMacroCommand(const char* category, const char* property, bool canAssignSource, bool canAssignDestination,
                     const char* nameSpace, const VkrCommandContext& context);
    CVkrMacroCommand(const char* category, const char* property, bool canAssignSource, bool canAssignDestination,
                     const char* nameSpace, CDialogInput& panel,
                     std::shared_ptr<CRegisterTranslator>* translator = nullptr);

    CDialogInput& Panel() const { return *m_inputPanel; }
    const VkrBoardConfig& Config() const;
    // Null while the device has no translator.
    reg::CRegisterTranslator* Translator() const;
    reg::CPRICtrlCom* Transport() const;

private:
    CDialogInput* m_inputPanel;
    std::shared_ptr<CRegisterTranslator>* m_translator;
};

// What a failing command leaves as the statement's result.
enum class FailResult
{
    kUnchanged,
    kFalse,
};

// Records `message` on the call and gives false, for `return Fail(...)`;
// with FailResult::kFalse the statement's result becomes false as well.
bool Fail(CMacroPropertyIF* call, const char* message, FailResult result = FailResult::kUnchanged);

// The input panel's current channel; false, with "channel number is
// invalid. (0 - %d)" recorded, when it is not one of the board's.
bool CurrentChannel(CMacroPropertyIF* call, CDialogInput& panel, std::uint32_t& channel);

// The board forms a channel's sensor address from the channel byte in bits
// 31..24. On Cobalt, an address with bits 31..24 clear whose bits 23..16 name
// a sensor slave gets the current channel's byte and keeps the bits of
// `kept`; false as for CurrentChannel.
bool AddressCurrentChannel(CMacroPropertyIF* call, CDialogInput& panel, std::uint32_t kept, std::uint32_t& address);
