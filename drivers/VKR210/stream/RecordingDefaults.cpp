/*
 * Carries out the recording and playback macros directly through board registers.
 * RunRecordingDefault finds the board kind, wraps the access in BoardRegisters and hands the macro
 * to GarnetDefault or CobaltDefault. Arguments such as playback_frame come from the panel's
 * integer variables, and counts and states go back into them; the return value tells only whether
 * the steps succeeded. The first failed access ends a macro, and writes made before it are not
 * undone.
 */
#include "stream/RecordingDefaults.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "access/RegisterAccess.h"
#include "board/CAutoEnterLeave.h"
#include "board/CDLLCALL.h"
#include "oniutil/log.h"
#include "panel/CDialogInput.h"
#include "tq/clock.h"

namespace {

// Cobalt registers: enable bits, clear registers, playback, and per channel
// n the frame count and the frame to play (four bytes each, LSB first).
constexpr std::uint32_t kCobaltEnable = 0x40280;
constexpr std::uint32_t kCobaltClear[] = {0x40283, 0x40282, 0x40281};
constexpr std::uint32_t kCobaltPlayback = 0x40284;
constexpr std::uint32_t kCobaltSensorEnable = 0x40004;
// Each channel takes four bytes, so channel 2 counts at 0x402A8. Channels must stay within 0 to 3:
// a channel 4 would land on 0x402B0, the first play frame register.
constexpr std::uint32_t CobaltCount(std::uint32_t n) { return 0x402A0 + 4 * n; }
constexpr std::uint32_t CobaltPlayFrame(std::uint32_t n) { return 0x402B0 + 4 * n; }

// Garnet registers.
constexpr std::uint32_t kGarnetClearHigh = 0x4100B;
constexpr std::uint32_t kGarnetClearLow = 0x4100A;
constexpr std::uint32_t kGarnetCommand = 0x41010;
constexpr std::uint32_t kRecordingGarnetStatus = 0x41011;
constexpr std::uint32_t kGarnetPlayFrame = 0x41012;
constexpr std::uint32_t kGarnetCount = 0x4101A;
constexpr std::uint8_t kRecordingGarnetReset = 0x08;
constexpr std::uint8_t kGarnetRecord = 0x01;
constexpr std::uint8_t kGarnetStop = 0x03;
// Contains the kGarnetPlaying bit, which RecState later looks for in the command register.
constexpr std::uint8_t kGarnetPlay = 0x43;
constexpr std::uint8_t kGarnetPlaying = 0x40;
// The board answers a command within this time or never.
constexpr auto kGarnetPollLimit = std::chrono::seconds(5);
constexpr auto kGarnetPollPause = std::chrono::milliseconds(1);

// Values of record_state. RecState stores exactly one of them, never a combination.
constexpr std::uint32_t kStreaming = 1;
constexpr std::uint32_t kRecording = 2;
constexpr std::uint32_t kRecorded = 4;
constexpr std::uint32_t kPlayback = 8;

// Channel 2 gives "record_count_2". The 13 fixed characters, an int of up to 11 and the terminator
// fit in the 32 bytes.
std::string CountVariable(std::uint32_t channel)
{
    char name[32];
    std::snprintf(name, sizeof name, "record_count_%01d", static_cast<int>(channel));
    return name;
}

// Turns register bytes into integers and reaches the panel's variables for the two board routines.
// The constructor dereferences the panel and Read dereferences the board, so neither may be null
// when a macro runs.
class BoardRegisters
{
public:
    explicit BoardRegisters(RegisterAccess& access)
        : access_(access), panel_(*access.GetDialogInput()), slave_(access.Config().BoardSlave())
    {
    }

    // Sends the lowest byte first: 0x1234 with two bytes goes out as 0x34, 0x12. The buffer limits
    // bytes to 4, and WriteRegister's 0 becomes true here.
    bool Write(std::uint32_t address, std::uint32_t value, std::uint32_t bytes = 1)
    {
        std::uint8_t data[4];
        for (std::uint32_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(value >> (8 * i));
        return access_.WriteRegister(slave_, address, data, bytes) == 0;
    }

    // Puts the bytes together in the order Write sends them. A failed read returns before *value
    // is touched.
    bool Read(std::uint32_t address, std::uint32_t* value, std::uint32_t bytes = 1)
    {
        std::uint8_t data[4] = {};
        if (!access_.GetBoard()->ReadBoardData(slave_, address, data, bytes)) return false;
        *value = 0;
        for (std::uint32_t i = 0; i < bytes; ++i) *value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
        return true;
    }

    int Variable(const char* name)
    {
        // The 0 stands as the answer when the panel stores nothing here.
        int value = 0;
        panel_.GetIntVariable(name, &value);
        return value;
    }

    void SetVariable(const std::string& name, std::uint32_t value)
    {
        panel_.SetIntVariable(name, static_cast<int>(value));
    }

    // Channels present, from the low four bits of the sensor enable register.
    bool EnabledChannels(std::uint32_t* mask)
    {
        if (!Read(kCobaltSensorEnable, mask)) return false;
        *mask &= 0x0F;
        return true;
    }

    // Polls the status register until `bit` is set, for 5 s of project time.
    bool PollStatus(std::uint8_t bit)
    {
        const auto deadline = tq::clock::now() + kGarnetPollLimit;
        for (;;) {
            std::uint32_t status = 0;
            if (!Read(kRecordingGarnetStatus, &status)) return false;
            if ((status & bit) != 0) return true;
            // The deadline is tested after the read, so the status is looked at least once however
            // late the call is. A failed read ends the wait at once.
            if (tq::clock::now() >= deadline) return false;
            tq::clock::sleep_for(kGarnetPollPause);
        }
    }

private:
    RegisterAccess& access_;
    CDialogInput& panel_;
    const std::uint32_t slave_;
};

// Runs a macro on a board with up to four channels, where enable bits 0 to 3 stand for recording
// on channels 0 to 3.
bool CobaltDefault(RecordingMacro macro, BoardRegisters& board)
{
    std::uint32_t enabled = 0;
    std::uint32_t bits = 0;
    switch (macro) {
        case RecordingMacro::RecStart:
            // Clearing and zeroing the counts of the present channels come first; the record bits
            // are set last, so recording starts from clean counters.
            for (const std::uint32_t reg : kCobaltClear) {
                if (!board.Write(reg, 0xFF)) return false;
            }
            if (!board.EnabledChannels(&enabled)) return false;
            for (std::uint32_t n = 0; n < 4; ++n) {
                if ((enabled >> n & 1) != 0 && !board.Write(CobaltCount(n), 0, 4)) return false;
            }
            // recording_ch is a bit mask, not a channel number: 0x5 starts channels 0 and 2. The
            // OR keeps the bits that are already set.
            return board.Read(kCobaltEnable, &bits) &&
                   board.Write(kCobaltEnable, bits | static_cast<std::uint32_t>(board.Variable("recording_ch")));
        case RecordingMacro::RecStop:
            // Only the four record bits are cleared, so 0x35 becomes 0x30. This comes before the
            // counts are read, so that they are taken with recording off.
            if (!board.Read(kCobaltEnable, &bits) || !board.Write(kCobaltEnable, bits & ~0x0Fu)) return false;
            if (!board.EnabledChannels(&enabled)) return false;
            for (std::uint32_t n = 0; n < 4; ++n) {
                if ((enabled >> n & 1) == 0) continue;
                std::uint32_t count = 0;
                if (!board.Read(CobaltCount(n), &count, 4)) return false;
                board.SetVariable(CountVariable(n), count);
            }
            return true;
        case RecordingMacro::PlayStart: {
            // The mask keeps the channel within the four register places: 5 becomes 1.
            const auto channel = static_cast<std::uint32_t>(board.Variable("playback_ch")) & 3;
            // The frame has to be in place before playback is switched on. Channel 2 writes 0x21
            // to the playback register: bit 0 turns it on and bits 4 and 5 hold the channel, as
            // RecState decodes them.
            return board.Write(CobaltPlayFrame(channel), static_cast<std::uint32_t>(board.Variable("playback_frame")),
                               4) &&
                   board.Write(kCobaltPlayback, channel * 16 + 1);
        }
        case RecordingMacro::PlayStop:
            // Stopping playback also drops the record bits and zeroes the counts, so RecState then
            // reports a present channel as streaming, not as recorded.
            if (!board.Write(kCobaltPlayback, 0)) return false;
            if (!board.Read(kCobaltEnable, &bits) || !board.Write(kCobaltEnable, bits & ~0x0Fu)) return false;
            if (!board.EnabledChannels(&enabled)) return false;
            for (std::uint32_t n = 0; n < 4; ++n) {
                if ((enabled >> n & 1) != 0 && !board.Write(CobaltCount(n), 0, 4)) return false;
            }
            return true;
        case RecordingMacro::RecCount: {
            std::uint32_t count = 0;
            const auto channel = static_cast<std::uint32_t>(board.Variable("record_count_ch")) & 3;
            if (!board.Read(CobaltCount(channel), &count, 4)) return false;
            board.SetVariable("record_count", count);
            return true;
        }
        case RecordingMacro::RecState: {
            const auto channel = static_cast<std::uint32_t>(board.Variable("record_state_ch")) & 3;
            std::uint32_t playback = 0;
            std::uint32_t count = 0;
            if (!board.Read(kCobaltEnable, &bits) || !board.Read(kCobaltPlayback, &playback) ||
                !board.Read(CobaltCount(channel), &count, 4)) {
                return false;
            }
            // Playback of this channel wins over recording, and recording over a count that is not
            // zero. For channel 1 with count 10, enable 0x02 gives kRecording, enable 0 gives
            // kRecorded, and playback 0x11 gives kPlayback in both cases.
            const bool recording = (bits >> channel & 1) != 0;
            std::uint32_t state = recording ? kRecording : kStreaming;
            if ((playback & 1) != 0 && (playback >> 4 & 3) == channel) {
                state = kPlayback;
            } else if (count != 0 && !recording) {
                state = kRecorded;
            }
            board.SetVariable("record_state", state);
            return true;
        }
    }
    return false;
}

// The count is the register value plus one, so 29 is reported as 30 and the result is never 0.
bool GarnetCount(BoardRegisters& board, std::uint32_t* count)
{
    std::uint32_t raw = 0;
    if (!board.Read(kGarnetCount, &raw, 2)) return false;
    *count = raw + 1;
    return true;
}

// Runs a macro on the single-sensor board, which is driven by command codes and answers through a
// status register.
bool GarnetDefault(RecordingMacro macro, BoardRegisters& board)
{
    std::uint32_t count = 0;
    switch (macro) {
        case RecordingMacro::RecStart:
            // The chain stops at the first failure, so the record command goes out only after the
            // clears and the reset were written. The poll can then hold the caller for about five
            // seconds.
            return board.Write(kGarnetClearHigh, 0x1F) && board.Write(kGarnetClearLow, 0xFF) &&
                   board.Write(kGarnetCommand, kRecordingGarnetReset) && board.Write(kGarnetCommand, kGarnetRecord) &&
                   board.PollStatus(0x01);
        case RecordingMacro::RecStop:
            // The count is read only once status bit 0x04 confirms the stop. It is stored as
            // record_count_0, the one channel here.
            if (!board.Write(kGarnetCommand, kGarnetStop) || !board.PollStatus(0x04) || !GarnetCount(board, &count)) {
                return false;
            }
            board.SetVariable(CountVariable(0), count);
            return true;
        case RecordingMacro::PlayStart: {
            const auto frame = static_cast<std::uint32_t>(board.Variable("playback_frame"));
            // The frame goes out as two single bytes, low first: 300 is 0x012C, so 0x2C and then
            // 0x01. Bits above 16 are dropped, and the play command follows last.
            return board.Write(kGarnetPlayFrame, frame & 0xFF) && board.Write(kGarnetPlayFrame + 1, frame >> 8 & 0xFF) &&
                   board.Write(kGarnetCommand, kGarnetPlay);
        }
        case RecordingMacro::PlayStop:
            return board.Write(kGarnetCommand, 0x00) && board.Write(kGarnetCommand, kRecordingGarnetReset);
        case RecordingMacro::RecCount:
            if (!GarnetCount(board, &count)) return false;
            board.SetVariable("record_count", count);
            return true;
        case RecordingMacro::RecState: {
            std::uint32_t command = 0;
            std::uint32_t status = 0;
            if (!board.Read(kGarnetCommand, &command) || !board.Read(kRecordingGarnetStatus, &status)) return false;
            // Unlike on Cobalt, the recorded bits win over the recording bit: status 0x01 gives
            // kRecording, while 0x05 gives kRecorded. The play bit in the command register beats
            // both.
            std::uint32_t state = (status & 0x01) != 0 ? kRecording : kStreaming;
            if ((command & kGarnetPlaying) != 0) {
                state = kPlayback;
            } else if ((status & 0x06) != 0) {
                state = kRecorded;
            }
            board.SetVariable("record_state", state);
            return true;
        }
    }
    return false;
}

}  // namespace

const char* RecordingMacroName(RecordingMacro macro)
{
    switch (macro) {
        case RecordingMacro::RecStart:
            return "RecStart";
        case RecordingMacro::RecStop:
            return "RecStop";
        case RecordingMacro::PlayStart:
            return "PlayStart";
        case RecordingMacro::PlayStop:
            return "PlayStop";
        case RecordingMacro::RecCount:
            return "RecCount";
        case RecordingMacro::RecState:
            return "RecState";
    }
    return "";
}

bool RunRecordingDefault(RecordingMacro macro, RegisterAccess& access)
{
    xnLogVerbose(access.Config().logMasks.propertyDeviceRec, "Default implementation for %s is called",
                 RecordingMacroName(macro));
    // These checks must come before BoardRegisters is built, because its constructor dereferences
    // the panel.
    if (access.GetDialogInput() == nullptr || access.GetBoard() == nullptr) return false;
    bool garnet = false;
    {
        // The board lock covers only the question of the board kind and is released before the
        // macro, so this function does not hold it through a long status poll.
        CAutoEnterLeave board(access.GetBoard()->BoardLock());
        garnet = access.GetBoard()->IsGarnet();
    }
    BoardRegisters board(access);
    return garnet ? GarnetDefault(macro, board) : CobaltDefault(macro, board);
}
