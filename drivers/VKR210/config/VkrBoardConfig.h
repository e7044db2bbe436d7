#pragma once

#include <array>
#include <cstdint>

#include "board/BoardAccess.h"
#include "tq/win32/guid.h"
#include "vocabulary/capture_data_sizes.h"
#include "vocabulary/capture_ids.h"

// Everything that tells the VKR210 build from the VKR610 build of the one
// driver code base. Each deliverable's driver object hands its own constant
// to every class it creates; nothing is compiled twice.

// How the board architecture is learnt after an open.
enum class VkrArchitectureRule : std::uint8_t
{
    ReadFromBoard,  // board register 0x10204: 0x300 Garnet, anything else Cobalt
    FixedCobalt,    // never read
};

// The log masks of the driver's classes.
struct VkrLogMasks
{
    const char* driver;             // "Vkr210Driver"
    const char* device;             // "Vkr210Device"
    const char* configManager;      // "Vkr210ConfigManager"
    const char* stream;             // "Vkr210Stream"
    const char* imageStream;        // "Vkr210ImageStream"
    const char* property;           // "Vkr210Property"
    const char* propertyVideoMode;  // "Vkr210PropertyVideoMode"
    const char* propertySensor;     // "Vkr210PropertySensor"
    const char* propertyImageProc;  // "Vkr210PropertyImageProc"
    const char* propertyDeviceRec;  // "Vkr210PropertyDeviceRec"; null where the board records nothing
    const char* registerAccess;     // "Vkr210RegisterAccess"
    const char* dllApi;             // "TarnVkr210DllApi"
    const char* dllCall;            // "TarnVkr210DllCall"
    const char* grab;               // "TarnVkr210GrabUSB3"
    const char* dialogInput;        // "TarnVkr210DialogInput"
};

// As OniVersion counts it.
struct VkrDriverVersion
{
    int major, minor, maintenance, build;
};

// The most channels any VKR board has: per-channel state is sized for it
// and bounded by the configuration's channel count.
inline constexpr std::uint32_t kVkrMaxChannels = 6;

struct VkrBoardConfig
{
    // Device-table name and the name of the board's icf folder.
    const char* boardName;
    std::uint16_t vendorId;
    const char* vendorName;
    std::uint16_t productId;
    tq::win32::GUID interfaceGuid;

    // The client library, relative to the driver folder.
    const char* clientLibrary;
    // Appended as it is to the driver folder: the client library's own ini.
    const char* clientIniPath;
    const char* clientIniSection;
    // Oldest accepted file version of the client library (API) and of the
    // USB driver (SYS).
    const char* requiredVersion;
    // Appended as it is to the driver folder: the driver's settings file.
    const char* settingsFile;

    const char* macroNamespace;
    // Relative to the driver folder.
    const char* hiAddressMacro;
    VkrLogMasks logMasks;
    VkrDriverVersion driverVersion;

    std::uint32_t channelCount;    // channels 0 .. channelCount - 1
    std::uint32_t allChannelMask;  // the largest channel-mask argument
    VkrBoardVariant variant;       // the board slave and the register model's tables

    VkrArchitectureRule architecture;
    std::uint32_t cobaltFpgaVersionRegister;

    bool hasRecording;   // the board's recording and playback
    bool hasFx3;         // CMD_FX3_PUT_CHARS and CMD_FX3_GET_CHARS
    bool hasBoardReset;  // CMD_BOARD_RESET
    // STREAM_PROPERTY_VALID_INDEX answers the channel-mask types 0x1301 to
    // 0x1303 (enabled masks, recorded channels).
    bool hasChannelMaskIndexTypes;
    // The capture thread passes the board's own frame number on (in its
    // log); the VKR610 passes none.
    bool passesBoardFrameNumber;

    // Cobalt burst-write engine: the register holding the burst's 7-bit
    // slave address, per channel.
    std::array<std::uint32_t, kVkrMaxChannels> burstSlaveRegisters;

    // Read only by the macro commands.
    // The board registers that hold each channel's sensor slave (7-bit) for
    // system.def_multi_send.
    std::array<std::uint32_t, kVkrMaxChannels> channelSlaveRegisters;
    // focus.assign_macro assigns to the channels of mask bits 0 .. focusMaskBits - 1.
    std::uint32_t focusMaskBits;

    // The commands `invoke` serves on this board.
    constexpr bool ServesCommand(int commandId) const
    {
        switch (commandId) {
            case CMD_FX3_PUT_CHARS:
            case CMD_FX3_GET_CHARS:
                return hasFx3;
            case CMD_BOARD_RESET:
                return hasBoardReset;
            default:
                return IsVkrCommandSupported(commandId);
        }
    }

    std::uint32_t BoardSlave() const { return variant.boardSlave; }
    bool IsValidChannel(std::int64_t channel) const { return channel >= 0 && channel < channelCount; }
    // Bits 31..24 of a channel-addressed register of `channel`.
    static constexpr std::uint32_t ChannelByte(std::uint32_t channel) { return 0x21 + channel; }
};
