/*
 * Builds and tears down the input panel's state and keeps its plain settings: address mode,
 * current channel and named integers. The constructor only sets starting values; the grab and
 * register panels stay null until CreatePanels runs. The constructor and Reset work without the
 * device mutex; the other methods hold it, and since it is recursive, one can call another.
 */
#include "panel/CDialogInput.h"

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "exposure/exposure_control.h"
#include "oniutil/log.h"
#include "panel/CDialogGrab.h"
#include "panel/CDialogRegister.h"

CDialogInput::CDialogInput(const VkrBoardConfig& config, std::recursive_mutex& deviceLock, CDLLCALL& board,
                           std::shared_ptr<CRegisterTranslator> translator, CGrab* grabber)
    : CDialog(kTemplateId),
      m_config(config),
      m_deviceLock(deviceLock),
      m_board(board),
      m_grabber(grabber),
      m_translator(std::move(translator))
{
    Reset();
}

CDialogInput::~CDialogInput()
{
    Lock hold(m_deviceLock);
    ClearAll();
    ClearIntVariables();
    // The register panel was given the address of m_translator, which is declared after it and
    // would be destroyed first, so the panel is released here explicitly.
    m_registerPanel.reset();
    m_grabPanel.reset();
}

bool CDialogInput::CreatePanels()
{
    Lock hold(m_deviceLock);
    m_grabPanel = std::make_unique<CDialogGrab>(nullptr, m_grabber);
    m_registerPanel = std::make_unique<CDialogRegister>(&m_translator);
    return m_grabPanel && m_registerPanel;
}

void CDialogInput::Reset()
{
    m_addressMode = kAddressModeNone;
    m_currentChannel = 0;
    m_focusMacroPaths.clear();
    m_currentFocusPosition.fill(0);
}

// Leaves the integer variables alone, which is why the destructor clears them separately; the
// panels and the translator also stay.
void CDialogInput::ClearAll()
{
    Lock hold(m_deviceLock);
    m_addressMode = kAddressModeNone;
    m_currentChannel = 0;
    for (auto& target : m_exposureTable) {
        for (auto& control : target) control.reset();
    }
    m_focusMacroPaths.clear();
    m_focusMaxPositions.clear();
    m_focusMinPositions.clear();
    m_currentFocusPosition.fill(0);
}

bool CDialogInput::SetChannel(std::uint32_t channel)
{
    Lock hold(m_deviceLock);
    // A refused channel leaves the current one as it was.
    if (!m_config.IsValidChannel(channel)) {
        xnLogError(m_config.logMasks.dialogInput, "Invalid range channel: ch=%d", static_cast<int>(channel));
        return false;
    }
    m_currentChannel = channel;
    return true;
}

std::uint32_t CDialogInput::GetChannel()
{
    Lock hold(m_deviceLock);
    return m_currentChannel;
}

bool CDialogInput::SetIntVariable(const std::string& name, int value)
{
    Lock hold(m_deviceLock);
    m_intVariables[name] = value;
    return true;
}

bool CDialogInput::GetIntVariable(const std::string& name, int* value)
{
    Lock hold(m_deviceLock);
    const auto found = m_intVariables.find(name);
    // An unknown name returns false and leaves the caller's value untouched.
    if (found == m_intVariables.end() || value == nullptr) return false;
    *value = found->second;
    return true;
}

void CDialogInput::ClearIntVariables()
{
    Lock hold(m_deviceLock);
    m_intVariables.clear();
}

std::uint32_t CDialogInput::GetAddressMode()
{
    Lock hold(m_deviceLock);
    return m_addressMode;
}

void CDialogInput::SetAddressMode(std::uint32_t mode)
{
    Lock hold(m_deviceLock);
    m_addressMode = mode;
}
