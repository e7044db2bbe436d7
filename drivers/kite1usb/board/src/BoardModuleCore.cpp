/*
 * Sends commands to the board's FPGA through m_usb and decides which channels receive them.
 * Command tests the gate against the board kind and hands its records to SendRoute, whose routes
 * lead to a single send or to Broadcast; both end in FPGACmdSend. Selecting a channel changes
 * state that later sends depend on, so helpers that switch it hold m_boardLock for the whole
 * exchange. FPGACmdSend takes the same lock again inside them, so the lock must allow re-entry by
 * the thread that owns it.
 */
#include <new>

#include "BoardRecords.h"
#include "kite1usb/BoardModule.h"
#include "tq/clock.h"

// The nothrow new leaves m_usb null when memory runs out, which is why the transport calls below
// test it and return false.
CBoardModule::CBoardModule()
    : m_usb(new (std::nothrow) CUSBModule), m_capability(std::make_unique<BoardCapability>(this))
{
}

CBoardModule::~CBoardModule() = default;

void CBoardModule::Sleep(u32 milliseconds)
{
    // Zero skips the clock call altogether, so a command wait of 0 adds no pause.
    if (milliseconds > 0) tq::clock::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CBoardModule::CommandWait()
{
    Sleep(m_commandWait);
}

void CBoardModule::SetCommandWait(u32 milliseconds)
{
    m_commandWait = milliseconds;
}

CBoardModule::u32 CBoardModule::CurrentKind()
{
    return m_capability->Refresh();
}

bool CBoardModule::Applies(Gate gate)
{
    // Read ahead of the switch, so the capability is refreshed for Gate::All as well.
    const u32 kind = CurrentKind();
    switch (gate) {
        case Gate::All:
            return true;
        case Gate::Main:
            return IsMainGroupBoard(kind);
        case Gate::MainAnd17:
            return IsMainGroupBoard(kind) || kind == kHbusb30;
        case Gate::MainExceptF1:
            return IsMainGroupBoard(kind) && kind != kKiteF1;
        case Gate::NotMain:
            return !IsMainGroupBoard(kind);
        case Gate::Trio:
            return kind == kKite2 || kind == kKiteF1 || kind == kKite3;
        case Gate::F1:
            return kind == kKiteF1;
        case Gate::Mini:
            return IsMiniFamilyBoard(kind);
        case Gate::MeridianCam:
            return kind == kMeridianCam;
    }
    return false;
}

bool CBoardModule::FPGACmdSend(u8 command, u8 p0, u8 p1, u8 p2, u8 p3, u8* status)
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    // The local byte lets callers pass a null status. A non-null status is written even when the
    // send fails, and then holds 0 unless the transport changed it.
    u8 sent = 0;
    const bool ok = m_usb->WriteFPGA(command, p0, p1, p2, p3, &sent);
    if (status != nullptr) *status = sent;
    return ok;
}

bool CBoardModule::FPGACmdFetch(u8 command, u8* data)
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->ReadFPGA(command, data);
}

bool CBoardModule::FPGACmdSendFetch(u8 command, u8 fetchCommand, u8 p1, u8 p2, u8 p3, u8* out)
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->WriteReadFPGA(command, fetchCommand, p1, p2, p3, out);
}

bool CBoardModule::FPGACmdWrite(u8 command, const u8* params)
{
    if (!m_usb || params == nullptr) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->WriteFPGAParams(command, params);
}

bool CBoardModule::FPGACmdReadWithStatus(u8 address, u8* data, u8* status)
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->ReadFPGAWithStatus(address, data, status);
}

// The pause follows a failed fetch too. Called on its own, this sleeps after the lock is released;
// under a caller's lock the board stays held during the pause.
bool CBoardModule::FPGACmdFetchWait(u8 command, u8* data)
{
    const bool ok = FPGACmdFetch(command, data);
    CommandWait();
    return ok;
}

bool CBoardModule::SendRecord(const FpgaCommandRecord& record)
{
    const auto& p = record.param;
    return FPGACmdSend(record.command, p[0], p[1], p[2], p[3], nullptr);
}

bool CBoardModule::FPGACmdSendWait(const FpgaCommandRecord& record)
{
    const bool ok = SendRecord(record);
    CommandWait();
    return ok;
}

bool CBoardModule::FPGACmdSendAll(u8 command, u8 p0, u8 p1, u8 p2, u8 p3, u8* status)
{
    return Broadcast(Rec(command, p0, p1, p2, p3), status, false);
}

bool CBoardModule::FPGACmdSendAllSlow(u8 command, u8 p0, u8 p1, u8 p2, u8 p3, u8* status)
{
    return Broadcast(Rec(command, p0, p1, p2, p3), status, true);
}

// The record on every selected channel: the four DVI channels of a KITE-F1
// with channel 0, the four FPGA addresses of other kinds with channel 255.
// The lock is held throughout, so no other thread's record lands between a
// selection and its record.
bool CBoardModule::Broadcast(const FpgaCommandRecord& record, u8* status, bool slow)
{
    CLocalCriticalSection2 hold(m_boardLock);
    const u32 kind = GetBoardType();
    const auto& p = record.param;
    const auto send = [&] { return FPGACmdSend(record.command, p[0], p[1], p[2], p[3], status); };
    if (kind == kKiteF1 && m_f1Channel == 0) {
        bool ok = true;
        for (u32 channel = 1; channel <= 4; ++channel) {
            FPGACmdSelDviChannel(channel);
            // The slow form adds 100 ms after the select and 200 ms after the command wait, at
            // least 1.2 s over four channels. The branch for other kinds ignores it.
            if (slow) Sleep(100);
            ok = send();
            if (!ok) return false;
            CommandWait();
            if (slow) Sleep(200);
        }
        return ok;
    }
    if (kind != kKiteF1 && m_channel == 255) {
        bool ok = true;
        // Bounded by the channel count and by 4: a count of 2 sends to addresses 1 and 2, and a
        // count of 0 sends nothing and returns true.
        for (u32 channel = 1; channel <= m_channelCount && channel <= 4; ++channel) {
            FPGACmdSetFpgaAddr(channel);
            ok = send();
            if (!ok) return false;
            CommandWait();
        }
        return ok;
    }
    const bool ok = send();
    CommandWait();
    return ok;
}

// Route A differs from B on a KITE-F1, where A sends once to the current selection and B can fan
// out. L1 also sends once there, but goes to FPGA address 1 on other kinds.
bool CBoardModule::SendRoute(Route route, const FpgaCommandRecord& record)
{
    const auto& p = record.param;
    const bool f1 = GetBoardType() == kKiteF1;
    switch (route) {
        case Route::F:
            return FPGACmdSendWait(record);
        case Route::A:
            return f1 ? FPGACmdSendWait(record) : Broadcast(record, nullptr, false);
        case Route::B:
            return Broadcast(record, nullptr, false);
        case Route::S:
            return FPGACmdSendAllSlow(record.command, p[0], p[1], p[2], p[3], nullptr);
        case Route::L1:
            return f1 ? FPGACmdSendWait(record) : FPGACmdSendChannel(1, record);
    }
    return false;
}

bool CBoardModule::Command(Gate gate, Route route, std::initializer_list<FpgaCommandRecord> records,
                           bool argumentsValid)
{
    // A kind outside the gate counts as success and is tested first, so bad arguments are reported
    // just on kinds that would have used them.
    if (!Applies(gate)) return true;
    if (!argumentsValid) return false;
    // Records go out in list order up to the first failure; those already sent are not undone.
    for (const auto& record : records) {
        if (!SendRoute(route, record)) return false;
    }
    return true;
}

// Runs step at another FPGA address and then selects the remembered one again, whether or not step
// succeeded. The caller must hold m_boardLock, as both callers here do, or another thread's record
// could reach the temporary address. The result is that of step alone.
template <class Step>
bool CBoardModule::AtFpgaAddr(u32 address, Step step)
{
    const u32 remembered = m_currentChannelAddr;
    FPGACmdSetFpgaAddr(address);
    const bool ok = step();
    FPGACmdSetFpgaAddr(remembered);
    return ok;
}

bool CBoardModule::FetchChannel1(u8 command, u8* data)
{
    CLocalCriticalSection2 hold(m_boardLock);
    if (GetBoardType() == kKiteF1 || m_channel == 0) return FPGACmdFetchWait(command, data);
    return AtFpgaAddr(1, [&] { return FPGACmdFetchWait(command, data); });
}

// Unlike Command, an excluded kind gives false here, so a caller cannot tell it from a failed
// fetch.
bool CBoardModule::FetchGated(Gate gate, u8 command, u8* data)
{
    return Applies(gate) && FPGACmdFetchWait(command, data);
}

bool CBoardModule::FPGACmdSendChannel(u32 channel, const FpgaCommandRecord& record)
{
    // Channel 0 means the address selected now, so nothing is switched or restored.
    if (channel == 0) return FPGACmdSendWait(record);
    CLocalCriticalSection2 hold(m_boardLock);
    return AtFpgaAddr(channel, [&] { return FPGACmdSendWait(record); });
}

bool CBoardModule::FPGACmdSendF1Lane(u32 dviChannel, const FpgaCommandRecord& record)
{
    CLocalCriticalSection2 hold(m_boardLock);
    // Must be read before the select below, since it names the channel to return to.
    const u32 remembered = m_currentDviChannel;
    FPGACmdSelDviChannel(dviChannel);
    const bool ok = FPGACmdSendWait(record);
    FPGACmdSelDviChannel(remembered);
    return ok;
}

bool CBoardModule::FPGACmdRawRead(const u8* command, u8* d0, u8* d1, u8* d2, u8* d3)
{
    if (command == nullptr) return false;
    // Fetched into a local array so that the caller's bytes stay untouched on failure; null
    // outputs are skipped.
    u8 data[4] = {};
    const bool ok = FPGACmdFetchWait(*command, data);
    if (!ok) return false;
    u8* outs[4] = {d0, d1, d2, d3};
    for (int i = 0; i < 4; ++i) {
        if (outs[i] != nullptr) *outs[i] = data[i];
    }
    return true;
}

bool CBoardModule::FPGACmdRawWrite(const u8* command, const u8* p0, const u8* p1, const u8* p2, const u8* p3)
{
    if (command == nullptr || p0 == nullptr || p1 == nullptr || p2 == nullptr || p3 == nullptr) return false;
    return FPGACmdSendWait(Rec(*command, *p0, *p1, *p2, *p3));
}
