/*
 * Turns a register address and a channel mask into the address that reaches the selected sensor.
 * The upper bits come from the HiAddress settings, which InitHiAddress refreshes by running the
 * HiAddress macro or, when that file does not exist, by deriving defaults from a board register.
 * Both routes leave their results in the input panel's integer variables, from which
 * ReadHiAddressVariables copies them. Unless the settings are marked fixed, this refresh is
 * repeated whenever a non-zero channel's address or the sensor mask is requested.
 */
#include <bit>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "access/RegisterAccess.h"
#include "board/CAutoEnterLeave.h"
#include "board/CDLLCALL.h"
#include "oniutil/log.h"
#include "panel/CDialogInput.h"
#include "tq/win32/path_text.h"
#include "vocabulary/capture_records.h"

namespace {

// The Cobalt boards' channel windows and the flexible window.
constexpr std::uint32_t kCobaltHiAddressFirst = 0x2100;
constexpr std::uint32_t kCobaltHiAddressStep = 0x100;
constexpr std::uint32_t kCobaltHiAddressFlex = 0x2800;
constexpr std::uint32_t kDefaultHiAddressLength = 16;

std::string ChannelVariable(const char* format, std::uint32_t channel)
{
    char name[32];
    std::snprintf(name, sizeof name, format, static_cast<int>(channel));
    return name;
}

}  // namespace

int RegisterAccess::FormChannelAddress(const RegisterReadParam& record, std::uint32_t* address)
{
    return FormAddress(record.apbAddr, record.channel, false, address);
}

int RegisterAccess::FormChannelAddress(const RegisterWriteParam& record, std::uint32_t* address)
{
    return FormAddress(record.apbAddr, record.channel, true, address);
}

// `channel` is a bit mask, not an index: 0x4 selects channel 2, and 0x3 selects channels 0 and 1
// together. The output is zeroed first, so a refused call leaves 0 there.
int RegisterAccess::FormAddress(std::uint32_t apbAddr, std::uint32_t channel, bool isWrite, std::uint32_t* address)
{
    Lock hold(m_deviceLock);
    const char* mask = m_config.logMasks.registerAccess;
    *address = 0;
    // No channel selected: the address passes through as it is, without loading any settings.
    if (channel == 0) {
        *address = apbAddr;
        return 0;
    }
    if (!m_hiAddressFixed && !InitHiAddress()) {
        xnLogError(mask, "Failed to initialize HiAddress");
        return 1;
    }
    // Every selected bit must belong to an enabled sensor among the low eight. With an enable mask
    // of 0x3, a channel of 0x4 or 0x5 is refused.
    if ((channel & ~(m_hiAddress.sensorEnableMask & 0xFF)) != 0) {
        xnLogError(mask, "Disable channel is selected");
        return 1;
    }
    std::uint32_t hi = 0;
    std::uint32_t length = 0;
    const auto index = static_cast<std::uint32_t>(std::countr_zero(channel));
    // A single channel has a window of its own. Other masks need the flexible window, which is
    // open to writes only.
    if (std::has_single_bit(channel) && index < m_config.channelCount) {
        hi = m_hiAddress.hiAddress[index];
        length = m_hiAddress.hiAddressLength[index];
    } else if (!isWrite) {
        xnLogError(mask, "Flexible channel for read is not supported");
        return 1;
    } else if (m_hiAddress.flexEnable == 0) {
        xnLogError(mask, "Flexible channel is not enabled");
        return 1;
    } else {
        // Nothing is lost in the narrowing, because the enable check above refused bits beyond the
        // low eight.
        const auto channels = static_cast<std::uint8_t>(channel);
        // The board must be told which channels the flexible window stands for before an address
        // in it is handed out.
        if (WriteRegister(m_config.BoardSlave(), kFlexChannelRegister, &channels, 1) != 0) return 1;
        hi = m_hiAddress.hiAddressFlex;
        length = m_hiAddress.hiAddressFlexLength;
    }
    // `length` is the number of low bits kept from the register address. With hi 0x2100, length 16
    // and apbAddr 0x1234, the mask is 0xFFFF and the result 0x21001234. Shifting a 32-bit value by
    // 32 or more is undefined in C++, hence the separate case for the mask.
    const std::uint32_t low = length >= 32 ? 0xFFFFFFFFu : (1u << length) - 1;
    *address = (hi << (length % 32)) | (apbAddr & low);
    return 0;
}

bool RegisterAccess::InitHiAddress()
{
    Lock hold(m_deviceLock);
    std::string folder = m_driverFolder;
    while (!folder.empty() && tq::win32::is_separator(folder.back())) folder.pop_back();
    // Trailing separators were stripped above, so exactly one stands between the folder and the
    // macro name.
    const std::string path = folder + "\\" + m_config.hiAddressMacro;
    std::error_code error;
    if (!std::filesystem::exists(tq::win32::native_path(path), error)) {
        if (!RunDefaultHiAddress()) return false;
    } else if (!RunMacro(path, true, false)) {
        xnLogError(m_config.logMasks.registerAccess, "Failed to Load Macro %s", tq::win32::shown_path(path).c_str());
        return false;
    }
    // Read into a copy: a half-read set must never address the sensors.
    HiAddressSettings settings = m_hiAddress;
    ReadHiAddressVariables(settings);
    m_hiAddress = settings;
    return true;
}

// A variable the panel doesn't have is logged and its field keeps the value it came in with, here
// the previous setting.
void RegisterAccess::ReadHiAddressVariables(HiAddressSettings& settings)
{
    auto read = [&](const std::string& name, std::uint32_t& field) {
        int value = 0;
        if (!m_inputPanel || !m_inputPanel->GetIntVariable(name, &value)) {
            xnLogWarning(m_config.logMasks.registerAccess, "No Misc key '%s'", name.c_str());
            return;
        }
        field = static_cast<std::uint32_t>(value);
    };
    // The enable mask is read first because the loop depends on it: a mask of 0x5 reads channels 0
    // and 2 and leaves the entries of the others alone.
    read("sensor_enable_ch", settings.sensorEnableMask);
    for (std::uint32_t n = 0; n < m_config.channelCount; ++n) {
        if ((settings.sensorEnableMask & (1u << n)) == 0) continue;
        read(ChannelVariable("hiaddress_ch%01d", n), settings.hiAddress[n]);
        read(ChannelVariable("hiaddress_ch%01d_len", n), settings.hiAddressLength[n]);
    }
    read("flex_enable", settings.flexEnable);
    read("hiaddress_flex", settings.hiAddressFlex);
    read("hiaddress_flex_len", settings.hiAddressFlexLength);
}

bool RegisterAccess::RunDefaultHiAddress()
{
    xnLogVerbose(m_config.logMasks.registerAccess, "Default implementation for HiAddress is called");
    if (!m_inputPanel || !m_board || !m_board->CheckBoardOpen()) return false;
    bool garnet = false;
    {
        // The board lock covers only this query and is released before the register read below.
        CAutoEnterLeave board(m_board->BoardLock());
        garnet = m_board->IsGarnet();
    }
    std::uint8_t byte = 0;
    const std::uint32_t reg = garnet ? kGarnetHiAddressRegister : kCobaltEnableRegister;
    if (!m_board->ReadBoardData(m_config.BoardSlave(), reg, &byte, 1)) return false;
    CDialogInput& panel = *m_inputPanel;
    if (garnet) {
        panel.SetIntVariable("sensor_enable_ch", 1);
        // The register holds half the window number: a byte of 0x15 gives 0x2A, which with a
        // 16-bit length puts the sensor at 0x2A0000.
        panel.SetIntVariable("hiaddress_ch0", byte * 2);
        panel.SetIntVariable("hiaddress_ch0_len", kDefaultHiAddressLength);
        return true;
    }
    panel.SetIntVariable("sensor_enable_ch", static_cast<int>(byte & m_config.allChannelMask));
    for (std::uint32_t n = 0; n < m_config.channelCount; ++n) {
        // Channel 0 gets 0x2100, channel 1 gets 0x2200, and so on, whether or not its sensor is
        // enabled.
        panel.SetIntVariable(ChannelVariable("hiaddress_ch%01d", n),
                             static_cast<int>(kCobaltHiAddressFirst + n * kCobaltHiAddressStep));
    }
    for (std::uint32_t n = 0; n < m_config.channelCount; ++n) {
        panel.SetIntVariable(ChannelVariable("hiaddress_ch%01d_len", n), kDefaultHiAddressLength);
    }
    // With this at 0, FormAddress refuses multi-channel writes, although the window's address is
    // filled in below.
    panel.SetIntVariable("flex_enable", 0);
    panel.SetIntVariable("hiaddress_flex", kCobaltHiAddressFlex);
    panel.SetIntVariable("hiaddress_flex_len", kDefaultHiAddressLength);
    return true;
}

void RegisterAccess::SetHiAddressFixed(bool fixed)
{
    Lock hold(m_deviceLock);
    // While this is set, address forming and the sensor mask use the stored settings without
    // running the macro again.
    m_hiAddressFixed = fixed;
    xnLogVerbose(m_config.logMasks.registerAccess, "HiAddress setting has been fixed");
}

bool RegisterAccess::IsHiAddressFixed()
{
    Lock hold(m_deviceLock);
    return m_hiAddressFixed;
}

std::uint32_t RegisterAccess::GetSensorEnableMask()
{
    Lock hold(m_deviceLock);
    if (!m_hiAddressFixed && !InitHiAddress()) {
        xnLogError(m_config.logMasks.registerAccess, "Failed to initialize HiAddress");
    }
    // After a failed refresh this is the last mask that was loaded, or 0 if there has been none.
    return m_hiAddress.sensorEnableMask;
}

HiAddressSettings RegisterAccess::GetHiAddressSettings()
{
    Lock hold(m_deviceLock);
    // Unlike GetSensorEnableMask, this returns the stored settings without refreshing them.
    return m_hiAddress;
}
