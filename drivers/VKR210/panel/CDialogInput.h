#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/VkrBoardConfig.h"
#include "winlayer/CDialog.h"
#include "winlayer/CString.h"

class CDLLCALL;
class CDialogGrab;
class CDialogRegister;
class CGrab;
class CRegisterTranslator;
class ExposureControl;
class ExposureSpec;

// The request of CDialogInput::common_SensorRegCtrl.
struct SensorRegRequest
{
    std::uint32_t rw;           // 0 read, 1 write
    std::uint32_t address;
    std::uint32_t length;       // bit count of the field
    std::uint32_t lsb;          // lowest bit of the field
    std::uint32_t value;        // written, or filled by a read
    std::uint32_t addressMode;  // 1..16: channel addressing
    std::uint32_t channel;
};

// The input panel of one opened device, without a window: the gain and
// shutter profiles per target, index and channel and the sensor
// register writes they make; the current channel; the focus state; the
// integer variables that macros share. It owns the grab and register panels.
//
// Every operation takes the device's recursive mutex, which OpenNI2 calls,
// icf loads and macro runs hold around their whole work; commands of a
// running macro re-enter it on the same thread.
class CDialogInput : public CDialog
{
public:
    static constexpr std::uint32_t kTemplateId = 101;
    static constexpr int kTargetCount = 2;  // 0 gain, 1 exposure (shutter)
    static constexpr int kIndexCount = 4;
    // Focus macros may be assigned to the channels of a 16-bit mask.
    static constexpr std::uint32_t kFocusMacroPlaces = 16;
    static constexpr std::uint32_t kAddressModeNone = 0;
    // Button kind and move positions of the driver's own focus moves.
    static constexpr std::uint32_t kFocusButtonMove = 5;
    static constexpr std::uint32_t kFocusToMaximum = 0x7FFFFFFF;
    static constexpr std::uint32_t kFocusToMinimum = 0x80000000;

    CDialogInput(const VkrBoardConfig& config, std::recursive_mutex& deviceLock, CDLLCALL& board,
                 std::shared_ptr<CRegisterTranslator> translator, CGrab* grabber);
    ~CDialogInput() override;

    // Creates the grab and register panels; true when both exist.
    bool CreatePanels();
    // Address mode and channel 0; every exposure profile, focus macro, focus
    // position and focus range gone.
    void ClearAll();

    // Exposure values. `index` is 0-based (the macros' index minus one).
    bool SetValue(int target, int index, std::uint32_t channel, double value);
    bool GetValue(int target, int index, std::uint32_t channel, double* value);
    bool GetMinValue(int target, int index, std::uint32_t channel, double* value);
    bool GetMaxValue(int target, int index, std::uint32_t channel, double* value);
    // True when the table place holds an exposure profile for the channel.
    bool HasExposureProfile(int target, int index, std::uint32_t channel);
    // Installs the exposure profile for the channel, creating the table place
    // when empty; the place owns it and deletes the one it replaces. False for
    // a target, index or channel outside the table, or no profile.
    bool InstallExposureProfile(int target, int index, std::uint32_t channel, std::unique_ptr<ExposureSpec> profile);
    // Reads the exposure profile named by `algorithm` from `file` into
    // [target][index - 1]: on Cobalt for every channel of the mask, on Garnet
    // for the one channel the mask value names. False with the reason in
    // `errorText` (the last channel's on Cobalt).
    bool LoadExposureInfo(int target, int index, std::uint32_t channelMask, const char* algorithm, const char* file,
                          CString& errorText);
    // One channel's profile; nothing changes on failure.
    bool LoadExposureSpec(int target, int index, std::uint32_t channel, const char* algorithm, const char* file,
                          CString& errorText);
    std::uint32_t GetAddressMode();
    void SetAddressMode(std::uint32_t mode);

    // Sensor registers through the loaded register information.
    bool WriteSensorField(std::uint32_t address, std::uint32_t lsb, std::uint32_t length, std::uint32_t value,
                          std::uint32_t channel);
    bool common_SensorRegCtrl(SensorRegRequest& request);

    bool SetChannel(std::uint32_t channel);
    std::uint32_t GetChannel();

    bool SetIntVariable(const std::string& name, int value);
    bool GetIntVariable(const std::string& name, int* value);
    void ClearIntVariables();

    // Focus.
    bool SetFocusMacro(const CString& path, std::uint32_t channel);
    CString GetFocusMacro(std::uint32_t channel);
    bool RunFocusControl(std::uint32_t buttonKind, std::uint32_t movePosition, std::uint32_t channel,
                         CString& errorText);
    bool SetFocusMaxPosition(int channel, int position);
    bool SetFocusMinPosition(int channel, int position);
    bool GetFocusMaxPosition(int channel, int* position);
    bool GetFocusMinPosition(int channel, int* position);
    // The channel's current focus position; false outside the channels.
    bool GetCurrentFocusPosition(std::uint32_t channel, std::uint32_t* position);
    bool SetCurrentFocusPosition(std::uint32_t channel, std::uint32_t position);
    std::uint32_t GetFocusButtonKind();
    std::uint32_t GetFocusMovePosition();

    CDialogGrab* GetGrabPanel() const { return m_grabPanel.get(); }
    CDialogRegister* GetRegisterPanel() const { return m_registerPanel.get(); }
    CGrab* GetGrabber() const { return m_grabber; }
    CDLLCALL& GetBoard() const { return m_board; }
    const VkrBoardConfig& GetConfig() const { return m_config; }
    std::recursive_mutex& GetDeviceLock() const { return m_deviceLock; }
    // What the macro commands are handed.
    std::shared_ptr<CRegisterTranslator>* GetTranslatorPointer() { return &m_translator; }

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    // The state of a freshly made panel.
    void Reset();
    // The control at [target][index], or null.
    ExposureControl* ControlAt(int target, int index) const;
    // The channel's exposure profile at [target][index], or null.
    ExposureSpec* ProfileAt(int target, int index, std::uint32_t channel) const;
    bool LimitOf(int target, int index, std::uint32_t channel, bool upper, double* value);
    void RestoreValue(ExposureControl& control, std::uint32_t channel, double value);
    bool GetFocusEnd(const std::map<int, int>& ends, const char* which, int channel, int* position);
    // Builds, loads and runs the focus macro; fills the error text on failure.
    bool RunFocusMacro(const CString& path, CString& errorText);

    const VkrBoardConfig& m_config;
    std::recursive_mutex& m_deviceLock;
    CDLLCALL& m_board;
    std::unique_ptr<CDialogRegister> m_registerPanel;
    std::unique_ptr<CDialogGrab> m_grabPanel;
    CGrab* m_grabber;
    std::shared_ptr<CRegisterTranslator> m_translator;
    std::unique_ptr<ExposureControl> m_exposureTable[kTargetCount][kIndexCount];
    std::uint32_t m_addressMode = kAddressModeNone;
    std::vector<CString> m_focusMacroPaths;
    std::uint32_t m_currentChannel = 0;
    std::uint32_t m_focusButtonKind = 0;
    std::uint32_t m_focusMovePosition = 0;
    // Set while a focus macro runs: a focus macro that starts another focus
    // run (focus.init, a focus move) would recurse without end.
    bool m_focusRunning = false;
    std::array<std::uint32_t, kVkrMaxChannels> m_currentFocusPosition{};
    std::map<int, int> m_focusMaxPositions;
    std::map<int, int> m_focusMinPositions;
    std::map<std::string, int> m_intVariables;
};
