#include "kite1usb/BoardModule.h"

// The transport's operations; those that talk to the board hold the board
// lock for the call.

// Not under the board lock: the grabber's read waits up to its time-out for
// a frame, and every other call would wait behind it. The transport
// serialises bulk reads itself.
bool CBoardModule::BulkRead(u8* buffer, std::int32_t length, u32 timeoutMs)
{
    if (!m_usb) return false;
    return m_usb->SeqBulkRead(buffer, length, timeoutMs);
}

bool CBoardModule::BulkWrite(const u8* buffer, std::int32_t length, u32 timeoutMs)
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->SeqBulkWrite(buffer, length, timeoutMs);
}

CBoardModule::u32 CBoardModule::GetCpuResetValue()
{
    return m_usb ? m_usb->GetCpuResetValue() : 0;
}

bool CBoardModule::FindDevicePath(const std::string& instanceId)
{
    return m_usb && m_usb->FindDevicePath(instanceId);
}

bool CBoardModule::SelectDevicePath(const std::string& devicePath)
{
    return m_usb && m_usb->SelectDevicePath(devicePath);
}

bool CBoardModule::AddOpenRef()
{
    return m_usb && m_usb->AddOpenRef();
}

void CBoardModule::ReleaseOpenRef()
{
    if (m_usb) m_usb->ReleaseOpenRef();
}

bool CBoardModule::ResetFIFO()
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->ResetFIFO();
}

bool CBoardModule::ResetCPU(u32 value)
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->ResetCPU(value);
}

bool CBoardModule::SetTransferBit(u32 value)
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->SetTransferBit(value);
}

bool CBoardModule::StatusRead(u8* status)
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->StatusRead(status);
}

bool CBoardModule::GetFirmwareVersion(std::string& text)
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->FWVersion(text);
}

CBoardModule::u32 CBoardModule::GetTransferBit()
{
    return m_usb ? m_usb->GetTransferBit() : 0;
}

void CBoardModule::SetLegacyFirmwareMode(u32 mode)
{
    if (m_usb) m_usb->SetLegacyFirmwareMode(mode);
}

bool CBoardModule::IsLegacyFirmware()
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->IsLegacyFirmware(GetBoardType() != kKiteF1);
}

bool CBoardModule::ResetEPpipe(u32 pipe)
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->ResetEPpipe(pipe);
}
