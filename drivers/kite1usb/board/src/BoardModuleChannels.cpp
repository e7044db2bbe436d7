/*
 * Tracks which DVI channel, FPGA address and logical channel are selected, and sends a selection
 * record only when the cached value differs. KiteF1 boards work through the DVI channel and
 * m_f1Channel, other kinds through m_channel and the FPGA address. SaveChannel parks the current
 * channel and RestoreChannel brings it back. Several methods take m_boardLock and then call others
 * that take it again, so the lock must be re-entrant.
 */
#include <algorithm>
#include <iterator>

#include "BoardRecords.h"
#include "kite1usb/BoardModule.h"

namespace {

constexpr CBoardModule::u8 kFpgaAddressCommand = 0x38;
constexpr CBoardModule::u32 kExtensionFpga = 0x11;
constexpr CBoardModule::u32 kRestorableAddresses[] = {0, 1, 2, 3, 4, 16, 17, 19, 21, 23};

}  // namespace

bool CBoardModule::FPGACmdSelDviChannel(u32 channel)
{
    CLocalCriticalSection2 hold(m_boardLock);
    // Other kinds, the channel already selected and numbers outside 1 to 4 return true with
    // nothing sent.
    if (GetBoardType() != kKiteF1 || channel == m_currentDviChannel || channel < 1 || channel > 4) return true;
    const u32 lane = channel - 1;
    // With mode 0, alternate 1 and channel 3, the lane is 2, so 0x3D goes out with 2 and 14,
    // followed by 0xC8 with 2, 1 and 2. The second record is sent only if the first succeeds.
    const bool ok = (m_dviChannelMode == 1 ? FPGACmdSendWait(Rec(0x3D, lane | 0x08, 0))
                                           : FPGACmdSendWait(Rec(0x3D, lane, m_dviAlternate == 1 ? 14 : 0))) &&
                    FPGACmdSendWait(Rec(0xC8, 0x02, 0x01, lane));
    // Updated only after both records succeed, so a failed selection is tried again on the next
    // call.
    if (ok) m_currentDviChannel = channel;
    return ok;
}

// Sends without consulting the cached addresses, even if the same one is already selected.
bool CBoardModule::FPGACmdWriteFpgaAddr(u8 address)
{
    return FPGACmdSendWait(Rec(kFpgaAddressCommand, address));
}

bool CBoardModule::FPGACmdSetFpgaAddr(u32 channel)
{
    CLocalCriticalSection2 hold(m_boardLock);
    const u32 kind = GetBoardType();
    if (!IsMainGroupBoard(kind) || kind == kKiteF1 || channel == m_currentChannelAddr || channel < 1 || channel > 4) {
        return true;
    }
    // Channels count from 1 and addresses from 0, so channel 4 selects address 3.
    const bool ok = FPGACmdSendWait(Rec(kFpgaAddressCommand, channel - 1));
    if (ok) m_currentChannelAddr = channel;
    return ok;
}

bool CBoardModule::SelectFpgaAddress(u32 address)
{
    CLocalCriticalSection2 hold(m_boardLock);
    if (m_currentFpgaAddr == address) return true;
    m_currentFpgaAddr = address;
    return SendRecord(Rec(kFpgaAddressCommand, address));
}

bool CBoardModule::SelectExtFpgaAddr()
{
    return SelectFpgaAddress(kExtensionFpga);
}

bool CBoardModule::SelectExtFpgaAddrB()
{
    return SelectFpgaAddress(kExtensionFpga);
}

bool CBoardModule::SelectExtFpgaAddrC()
{
    return SelectFpgaAddress(kExtensionFpga);
}

bool CBoardModule::SelectMainFpgaAddr()
{
    return SelectFpgaAddress(0);
}

// An address that is already current succeeds without a look at the list. Any other must be
// listed, or the call returns false and sends nothing.
bool CBoardModule::RestoreFpgaAddr(u32 address)
{
    CLocalCriticalSection2 hold(m_boardLock);
    if (address == m_currentFpgaAddr) return true;
    if (std::find(std::begin(kRestorableAddresses), std::end(kRestorableAddresses), address) ==
        std::end(kRestorableAddresses)) {
        return false;
    }
    return SelectFpgaAddress(address);
}

bool CBoardModule::SetF1Channel(u32 channel)
{
    CLocalCriticalSection2 hold(m_boardLock);
    if (GetBoardType() != kKiteF1) return true;
    m_f1Channel = channel;
    // Channel 0 is only stored, which is how SaveChannel parks a KiteF1 board without switching
    // its DVI channel.
    if (channel != 0) FPGACmdSelDviChannel(channel);
    return true;
}

CBoardModule::u32 CBoardModule::GetF1Channel()
{
    CLocalCriticalSection2 hold(m_boardLock);
    return m_f1Channel;
}

bool CBoardModule::SetChannel(u32 channel)
{
    CLocalCriticalSection2 hold(m_boardLock);
    if (GetBoardType() == kKiteF1) return true;
    m_channel = channel;
    // 0 and 255 are stored without an address selection: 0 is the reset value and 255 the parked
    // state set by SaveChannel.
    if (channel != 0 && channel != 255) FPGACmdSetFpgaAddr(channel);
    return true;
}

CBoardModule::u32 CBoardModule::GetChannel()
{
    CLocalCriticalSection2 hold(m_boardLock);
    return m_channel;
}

// There is one save slot for KiteF1 and one for the other kinds, so save and restore pairs must
// not nest: a second save would overwrite channel 2 with 255. Outside KiteF1, channel 0 returns
// false and is not parked, and RestoreChannel then leaves the channel alone.
bool CBoardModule::SaveChannel()
{
    CLocalCriticalSection2 hold(m_boardLock);
    if (GetBoardType() == kKiteF1) {
        m_savedF1Channel = m_f1Channel;
        return SetF1Channel(0);
    }
    m_savedChannel = m_channel;
    if (m_savedChannel == 0) return false;
    return SetChannel(255);
}

bool CBoardModule::RestoreChannel()
{
    CLocalCriticalSection2 hold(m_boardLock);
    if (GetBoardType() == kKiteF1) return SetF1Channel(m_savedF1Channel);
    if (m_savedChannel != 0) return SetChannel(m_savedChannel);
    return true;
}

bool CBoardModule::IsSupported(u32 feature)
{
    return m_capability->IsSupported(feature);
}

CBoardModule::u32 CBoardModule::GetBoardType()
{
    return m_boardType;
}

bool CBoardModule::IsUsb3Board()
{
    const u32 kind = GetBoardType();
    return (kind >= kKiteF1 && kind <= kKite3) || kind == kHbusb30 || kind == kMeridianCam;
}

// Resets fields only and sends nothing, so the cached selections hold only if the board itself is
// in the matching state. With m_currentDviChannel at 1, a request for DVI channel 1 sends no
// record, whereas m_currentChannelAddr at 0 lets the next request for channels 1 to 4 through. The
// board type, legacy output select and monitor enable keep their values.
bool CBoardModule::ResetSettings()
{
    CLocalCriticalSection2 hold(m_boardLock);
    m_meridianTarget = 5;
    std::fill(m_portControl, m_portControl + 3, 0);
    const u8 flags[8] = {1, 1, 1, 1, 1, 1, 0, 0};
    std::copy(std::begin(flags), std::end(flags), m_portFlags);
    std::fill(std::begin(m_outputOptions), std::end(m_outputOptions), 0);
    m_slvsec = SlvsecFields{};
    m_b8FirstValue = 0;
    const u16 crop[8] = {0, 0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF};
    std::copy(std::begin(crop), std::end(crop), m_crop);
    m_f1Channel = 1;
    m_currentDviChannel = 1;
    m_channel = 0;
    m_currentChannelAddr = 0;
    m_savedF1Channel = 1;
    m_savedChannel = 0;
    m_dviChannelMode = 0;
    m_busy = 0;
    m_b4Select = 0;
    m_b4Value = 2;
    m_dviAlternate = 0;
    m_currentFpgaAddr = 0;
    m_bridgeResetFlag = 0;
    m_commandWait = 0;
    return true;
}

void CBoardModule::SetLegacyOutputSelect(u32 value)
{
    m_legacyOutputSelect = value;
}

CBoardModule::u32 CBoardModule::GetLegacyOutputSelect()
{
    return m_legacyOutputSelect;
}

void CBoardModule::SetMonitorEnable(u32 value)
{
    m_monitorEnable = value;
}

CBoardModule::u32 CBoardModule::GetMonitorEnable()
{
    return m_monitorEnable;
}

bool CBoardModule::QueryUnsupported1(u8* out)
{
    if (out != nullptr) *out = 0;
    return false;
}

bool CBoardModule::QueryUnsupported2(u8* out)
{
    return QueryUnsupported1(out);
}

bool CBoardModule::UnsupportedOp1()
{
    return false;
}

bool CBoardModule::UnsupportedOp2()
{
    return false;
}
