/*
 * Keeps the settings, sort switches, line-header state and own buffers of a grab on one board, and
 * the flag and event that tell a receiver about frames. The ready flag and the buffers change
 * under m_lock, while the settings and switches are stored without it. Destruction during a
 * capture ends that capture first.
 */
#include "grab/CGrab.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "binding/DllApi.h"

CGrab::CGrab(CDLLCALL& board, const VkrBoardConfig& config) : m_board(board), m_config(config) {}

CGrab::~CGrab()
{
    // The library's stop waits for a running callback and clears it, so
    // nothing calls into this object once it returns.
    if (m_capturing) DoAfterMonitor();
}

void CGrab::SetGrabSetting(const GrabSetting& setting)
{
    // A name with no terminator within kNameLength is not copied: the earlier one stays, while the
    // other fields are still taken over.
    const auto copyName = [](char(&to)[GrabSetting::kNameLength], const char(&from)[GrabSetting::kNameLength]) {
        if (strnlen(from, GrabSetting::kNameLength) < GrabSetting::kNameLength) std::memcpy(to, from, sizeof(to));
    };
    copyName(m_setting.name, setting.name);
    copyName(m_setting.memo1, setting.memo1);
    copyName(m_setting.memo2, setting.memo2);
    m_setting.offsetX = setting.offsetX;
    m_setting.offsetY = setting.offsetY;
    m_setting.width = setting.width;
    m_setting.height = setting.height;
    m_setting.bitDepth = setting.bitDepth;
    m_setting.autoSize = setting.autoSize;
    m_setting.timeoutSeconds = setting.timeoutSeconds;
    m_setting.bufferCount = setting.bufferCount;
    m_setting.transferLength = setting.transferLength;
    m_setting.pendingReads = setting.pendingReads;
}

void CGrab::SetSortSwitches(bool sortEnabled, bool stripLineHeader, bool stripPacketFraming)
{
    m_sortEnabled = sortEnabled;
    m_stripLineHeader = stripLineHeader;
    m_stripPacketFraming = stripPacketFraming;
}

void CGrab::Log(XnLogSeverity severity, const char* format, ...) const
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in it is not read as a format
    // again; longer messages are cut at 1023 characters.
    xnLogWrite(m_config.logMasks.grab, severity, __FILE__, __LINE__, "%s", text);
}

void CGrab::ResetFrameReady()
{
    std::lock_guard lock(m_lock);
    m_frameReady = false;
    m_frameEvent.reset();
}

void CGrab::WakeReceiver()
{
    // Sets the event but not m_frameReady, so a wait can end without a new frame.
    m_frameEvent.set();
}

void CGrab::ResetLineHeader()
{
    m_lineHeader.Reset();
}

int CGrab::ChannelCount() const
{
    return m_lineHeader.SortData().channelCount;
}

DllApi* CGrab::Api() const
{
    return DllApi::Get();
}

void CGrab::FreeBuffers()
{
    std::lock_guard lock(m_lock);
    // The current buffer is cleared before the storage is released, under the same lock.
    SetUnfilledCurrent(nullptr);
    m_ownBuffers.reset();
}
