#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/VkrBoardConfig.h"

class CDLLCALL;
class CDialogInput;
class CGrab;
class CRegisterTranslator;
struct RegisterReadParam;
struct RegisterWriteParam;

// The HiAddress settings: which sensor channels are present and how a
// channel's register address is formed.
struct HiAddressSettings
{
    std::uint32_t sensorEnableMask = 0;  // bit n: sensor channel n present
    std::array<std::uint32_t, kVkrMaxChannels> hiAddress{};
    std::array<std::uint32_t, kVkrMaxChannels> hiAddressLength{};
    std::uint32_t flexEnable = 0;  // non-zero: several channels written at once
    std::uint32_t hiAddressFlex = 0;
    std::uint32_t hiAddressFlexLength = 0;
    bool operator==(const HiAddressSettings&) const = default;
};

// Binds one device to its board: owns the board access, the frame grabber,
// the register translator and the input panel, and runs macro files, writes
// registers with their dump lines, forms channel register addresses from the
// HiAddress settings and drives the focus.
//
// The device's recursive mutex lives here. It guards the HiAddress settings
// and every input-panel operation; the device's property calls, commands and
// icf loads and the stream's start take it around their work, and a macro run
// holds it for the whole run, so the run's commands re-enter it. Lock order:
// device mutex, register panel lock, transport lock, board lock.
class RegisterAccess
{
public:
    static constexpr std::uint32_t kFlexChannelRegister = 0x40010;
    static constexpr std::uint32_t kCobaltEnableRegister = 0x40004;
    static constexpr std::uint32_t kGarnetHiAddressRegister = 0x2654F;
    static constexpr int kExposureIndexCount = 4;

    RegisterAccess(const VkrBoardConfig& config, std::string driverFolder);
    ~RegisterAccess();
    RegisterAccess(const RegisterAccess&) = delete;
    RegisterAccess& operator=(const RegisterAccess&) = delete;

    bool Initialize(std::uint32_t deviceIndex);
    void Release();

    // Called once a macro file and its includes are read, before its run,
    // with the files read; false ends the run there, unrun.
    using BeforeRun = std::function<bool(const std::vector<std::string>& filesRead)>;

    // Runs a macro (or icf) file with the driver's commands. A relative path
    // is based on the driver folder (`relativeToModule`) or the current
    // directory.
    bool RunMacro(const std::string& path, bool relativeToModule, bool icfLoad, const BeforeRun& beforeRun = {});
    // Writes through the board access, then the dump lines; the transfer's
    // Win32 code.
    std::uint32_t WriteRegister(std::uint32_t slave, std::uint32_t address, const std::uint8_t* data,
                                std::uint32_t count);
    // Reads through the board access, in pieces as the write goes; the
    // transfer's Win32 code.
    std::uint32_t ReadRegister(std::uint32_t slave, std::uint32_t address, std::uint8_t* data, std::uint32_t count,
                               std::uint32_t timeoutMs);
    // Panels, grab setting and HiAddress settings back to their state
    // before an icf load.
    void ResetForIcfLoad();

    // 0 with the address of the record's channel, 1 refused.
    int FormChannelAddress(const RegisterReadParam& record, std::uint32_t* address);
    int FormChannelAddress(const RegisterWriteParam& record, std::uint32_t* address);

    // Reads the settings from the HiAddress macro, or from the board's
    // defaults without one. A failure keeps every previous value.
    bool InitHiAddress();
    void SetHiAddressFixed(bool fixed);
    bool IsHiAddressFixed();
    std::uint32_t GetSensorEnableMask();
    HiAddressSettings GetHiAddressSettings();

    // 0, or 4 for an index or channel out of range, 5 when nothing is loaded.
    int CheckGain(int index, int channel);
    int CheckExposure(int index, int channel);
    int CheckFocusFile(int channel);
    // 0, 1 on a failed move, 4 for a position outside the known range.
    int SetFocusPosition(int channel, int position);
    int MoveFocusToMaximum(int channel);
    int MoveFocusToMinimum(int channel);

    std::recursive_mutex& DeviceLock() { return m_deviceLock; }
    const VkrBoardConfig& Config() const { return m_config; }
    const std::string& DriverFolder() const { return m_driverFolder; }
    bool IsInitialized() const { return m_initialized; }
    CDLLCALL* GetBoard() const { return m_board.get(); }
    CGrab* GetGrabber() const { return m_grabber.get(); }
    CDialogInput* GetDialogInput() const { return m_inputPanel.get(); }
    const std::shared_ptr<CRegisterTranslator>& GetTranslator() const { return m_translator; }

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    int FormAddress(std::uint32_t apbAddr, std::uint32_t channel, bool isWrite, std::uint32_t* address);
    // The settings the macro or the defaults left in the integer variables.
    void ReadHiAddressVariables(HiAddressSettings& settings);
    bool RunDefaultHiAddress();
    int CheckExposureTarget(int target, int index, int channel);
    bool IsChannelInRange(int channel) const;
    int MoveFocus(int channel, std::uint32_t movePosition);
    int MoveFocusToEnd(int channel, bool maximum);
    // Why a run could not start; empty when it can. `resolved` is the path
    // the messages show.
    std::string ResolveMacroPath(const std::string& path, bool relativeToModule, std::string& resolved);

    const VkrBoardConfig& m_config;
    const std::string m_driverFolder;
    std::recursive_mutex m_deviceLock;
    // Made in this order, released in the reverse.
    std::unique_ptr<CDLLCALL> m_board;
    std::unique_ptr<CGrab> m_grabber;
    std::shared_ptr<CRegisterTranslator> m_translator;
    std::unique_ptr<CDialogInput> m_inputPanel;
    bool m_initialized = false;
    bool m_hiAddressFixed = false;
    HiAddressSettings m_hiAddress;
};
