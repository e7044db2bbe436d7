/*
 * Controls recording and playback in the board's memory as a small state machine: streaming,
 * recording, recorded, playback and back to streaming. Each request takes the device lock,
 * requires a running capture, checks state and channel where they matter, passes its arguments
 * through the input panel's integer variables and runs a board macro. state_, recordedChannels_
 * and playbackChannel_ change only after the macro succeeded, except in ResetDeviceRecState.
 * Starting or ending a playback usually stops and restarts the stream around the macro.
 */
#include "stream/VkrPropertyDeviceRec.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "access/RegisterAccess.h"
#include "oniutil/log.h"
#include "panel/CDialogInput.h"
#include "stream/VkrImageStream.h"
#include "tq/win32/path_text.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace {

constexpr const char* kStartRecord = "VkrPropertyDeviceRec::StartRecord";
constexpr const char* kStopRecord = "VkrPropertyDeviceRec::StopRecord";
constexpr const char* kStartPlayback = "VkrPropertyDeviceRec::StartPlayback";
constexpr const char* kStopPlayback = "VkrPropertyDeviceRec::StopPlayback";
constexpr const char* kGetRecordCount = "VkrPropertyDeviceRec::GetRecordCount";
constexpr const char* kGetRecordState = "VkrPropertyDeviceRec::GetRecordState";
constexpr const char* kReset = "VkrPropertyDeviceRec::ResetDeviceRecState";

// Copies bytes instead of casting, because the caller's buffer need not be aligned for a 32-bit
// value.
std::uint32_t ReadU32(const void* data, std::size_t offset = 0)
{
    std::uint32_t value = 0;
    std::memcpy(&value, static_cast<const char*>(data) + offset, sizeof(value));
    return value;
}

void WriteU32(void* data, std::size_t offset, std::uint32_t value)
{
    std::memcpy(static_cast<char*>(data) + offset, &value, sizeof(value));
}

}  // namespace

VkrPropertyDeviceRec::VkrPropertyDeviceRec(RegisterAccess& access, VkrImageStream& stream,
                                           const VkrBoardConfig& config)
    : VkrProperty(0, config.logMasks.property),
      access_(access),
      stream_(stream),
      config_(config),
      mask_(config.logMasks.propertyDeviceRec)
{
}

bool VkrPropertyDeviceRec::IsCapturing(const char* refusal)
{
    if (stream_.IsCapturing()) return true;
    xnLogError(mask_, "%s", refusal);
    return false;
}

// The states are tested as bits, so `allowed` can combine several and each state must keep a bit
// of its own.
bool VkrPropertyDeviceRec::IsStateIn(std::uint32_t allowed, const char* where)
{
    if ((state_ & allowed) != 0) return true;
    xnLogError(mask_, "Invalid state @ %s", where);
    return false;
}

// Turns a one-channel mask into its index: 0x4 gives 2. Zero, several bits (0x5) or an index the
// board doesn't have give -1.
int VkrPropertyDeviceRec::ChannelIndex(std::uint32_t channel) const
{
    if (!std::has_single_bit(channel)) return -1;
    const int index = std::countr_zero(channel);
    return config_.IsValidChannel(index) ? index : -1;
}

// Accepts exactly one valid channel that is enabled now. `recorded` also demands that the last
// recording included it; GetRecordState passes false, as it may be asked before anything was
// recorded.
bool VkrPropertyDeviceRec::CheckChannel(std::uint32_t channel, bool recorded, const char* where)
{
    if (ChannelIndex(channel) < 0) {
        xnLogError(mask_, "Invalid channel 0x%X @ %s", channel, where);
        return false;
    }
    if ((channel & access_.GetSensorEnableMask()) == 0) {
        xnLogError(mask_, "Channel 0x%X is disabled @ %s", channel, where);
        return false;
    }
    if (recorded && (channel & recordedChannels_) == 0) {
        xnLogError(mask_, "Channel 0x%X is not recorded @ %s", channel, where);
        return false;
    }
    return true;
}

bool VkrPropertyDeviceRec::RunBoardMacro(RecordingMacro macro)
{
    const std::string relative =
        std::string("..\\..\\icfs\\") + config_.boardName + "\\Common\\" + RecordingMacroName(macro) + ".ism";
    std::error_code error;
    const std::string path = tq::win32::join_path(access_.DriverFolder(), relative);
    // With the error_code overload a file system error doesn't throw; exists() then returns false
    // and the board's default sequence runs, as for a missing file.
    if (!std::filesystem::exists(tq::win32::native_path(path), error)) return RunRecordingDefault(macro, access_);
    return access_.RunMacro(relative, true, false);
}

// Runs the macro, with the stream stopped around it when `restart` is set. The capture is started
// again even if the macro failed, so a failed request doesn't leave the stream stopped; the
// failure is still returned.
bool VkrPropertyDeviceRec::RunRestarting(RecordingMacro macro, bool restart, const char* where)
{
    // Must be set before stop(), since StopCapture reads it to decide whether to reset the
    // recording state.
    restarting_ = restart;
    if (restart) stream_.stop();
    const bool ran = RunBoardMacro(macro);
    if (!restart) return ran;
    restarting_ = false;
    if (stream_.RestartCapture() != ONI_STATUS_OK) {
        xnLogError(mask_, "Failed to Re-Capture %s", where);
        return false;
    }
    return ran;
}

// Passes the channel's index in one panel variable and fetches the answer from another after the
// macro. The channel must have passed CheckChannel, or the index would be -1.
bool VkrPropertyDeviceRec::Query(RecordingMacro macro, const char* channelVariable, std::uint32_t channel,
                                 const char* resultVariable, const char* where, void* data, std::size_t resultOffset)
{
    CDialogInput& panel = *access_.GetDialogInput();
    panel.SetIntVariable(channelVariable, ChannelIndex(channel));
    if (!RunBoardMacro(macro)) return false;
    int result = 0;
    if (!panel.GetIntVariable(resultVariable, &result)) {
        // A missing result variable is only a warning: the call still succeeds and the field in
        // `data` keeps the caller's value.
        xnLogWarning(mask_, "No Misc key '%s' @ %s", resultVariable, where);
    } else {
        WriteU32(data, resultOffset, static_cast<std::uint32_t>(result));
    }
    return true;
}

OniStatus VkrPropertyDeviceRec::StartRecord(const void* data, int size)
{
    const OniStatus status = CheckDirect(data, size, sizeof(std::uint32_t), nullptr);
    if (status != ONI_STATUS_OK) return status;
    std::lock_guard lock(access_.DeviceLock());
    if (!IsCapturing("Couldn't start recording (capture has not been started)")) return ONI_STATUS_OUT_OF_FLOW;
    // A new recording may replace a finished one, but not interrupt a running recording or a
    // playback.
    if (!IsStateIn(kDeviceRecStreaming | kDeviceRecRecorded, kStartRecord)) return ONI_STATUS_ERROR;
    const std::uint32_t mask = ReadU32(data);
    if (mask == 0) {
        xnLogError(mask_, "Invalid channel 0x%X @ %s", mask, kStartRecord);
        return ONI_STATUS_ERROR;
    }
    const std::uint32_t enabled = access_.GetSensorEnableMask();
    // Unlike the other requests this one takes several channels at once. With 0x3 enabled, 0x5 is
    // refused because 0x5 & ~0x3 leaves 0x4.
    if ((mask & ~enabled) != 0) {
        xnLogError(mask_, "Channel 0x%X include disable channel: 0x%X @ %s", mask, ~enabled, kStartRecord);
        return ONI_STATUS_ERROR;
    }
    access_.GetDialogInput()->SetIntVariable("recording_ch", static_cast<int>(mask));
    if (!RunBoardMacro(RecordingMacro::RecStart)) return ONI_STATUS_ERROR;
    recordedChannels_ = mask;
    state_ = kDeviceRecRecording;
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyDeviceRec::StopRecord(const void*, int)
{
    std::lock_guard lock(access_.DeviceLock());
    if (!IsCapturing("Couldn't stop recording (capture has not been started)")) return ONI_STATUS_OUT_OF_FLOW;
    if (!IsStateIn(kDeviceRecRecording, kStopRecord)) return ONI_STATUS_ERROR;
    if (!RunBoardMacro(RecordingMacro::RecStop)) return ONI_STATUS_ERROR;
    state_ = kDeviceRecRecorded;
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyDeviceRec::StartPlayback(const void* data, int size)
{
    const OniStatus status = CheckDirect(data, size, sizeof(RecordPlaybackParam), nullptr);
    if (status != ONI_STATUS_OK) return status;
    // Copied out as a whole, so that the fields can be read whatever the alignment of the caller's
    // buffer.
    RecordPlaybackParam param;
    std::memcpy(&param, data, sizeof(param));
    std::lock_guard lock(access_.DeviceLock());
    if (!IsCapturing("Couldn't start playback (capture has not been started)")) return ONI_STATUS_OUT_OF_FLOW;
    if (!IsStateIn(kDeviceRecRecorded | kDeviceRecPlayback, kStartPlayback)) return ONI_STATUS_ERROR;
    if (!CheckChannel(param.channel, true, kStartPlayback)) return ONI_STATUS_ERROR;
    CDialogInput& panel = *access_.GetDialogInput();
    const int index = ChannelIndex(param.channel);
    char name[32];
    std::snprintf(name, sizeof name, "record_count_%d", index);
    int recorded = 0;
    if (!panel.GetIntVariable(name, &recorded)) {
        xnLogWarning(mask_, "No Misc key 'record_count_%d' @ %s", index, kStartPlayback);
    } else if (static_cast<std::int64_t>(recorded) <= static_cast<std::int64_t>(param.frame)) {
        xnLogError(mask_, "Frame number %d is not recorded @ %s", static_cast<int>(param.frame), kStartPlayback);
        return ONI_STATUS_ERROR;
    }
    panel.SetIntVariable("playback_ch", index);
    panel.SetIntVariable("playback_frame", static_cast<int>(param.frame));
    // Moving to another frame of the channel already playing needs just the macro; the first
    // playback or a change of channel restarts the stream.
    const bool restart = !(param.channel == playbackChannel_ && state_ == kDeviceRecPlayback);
    if (!RunRestarting(RecordingMacro::PlayStart, restart, kStartPlayback)) return ONI_STATUS_ERROR;
    state_ = kDeviceRecPlayback;
    playbackChannel_ = param.channel;
    return ONI_STATUS_OK;
}

// Also accepted after a recording that was never played, in which case the stream isn't restarted.
// Either way the recorded channels are forgotten, so a further playback needs a new recording.
OniStatus VkrPropertyDeviceRec::StopPlayback(const void*, int)
{
    std::lock_guard lock(access_.DeviceLock());
    if (!IsCapturing("Couldn't stop playback (capture has not been started)")) return ONI_STATUS_OUT_OF_FLOW;
    if (!IsStateIn(kDeviceRecRecorded | kDeviceRecPlayback, kStopPlayback)) return ONI_STATUS_ERROR;
    if (!RunRestarting(RecordingMacro::PlayStop, state_ == kDeviceRecPlayback, kStopPlayback)) {
        return ONI_STATUS_ERROR;
    }
    state_ = kDeviceRecStreaming;
    recordedChannels_ = 0;
    playbackChannel_ = 0;
    return ONI_STATUS_OK;
}

OniStatus VkrPropertyDeviceRec::GetRecordCount(void* data, int* size)
{
    const OniStatus status = CheckAtLeast(data, size, STREAM_PROPERTY_RECORD_COUNT, mask_);
    if (status != ONI_STATUS_OK) return status;
    // The record is both input and output: the caller fills in the channel, and Query writes the
    // count beside it.
    const std::uint32_t channel = ReadU32(data, offsetof(RecordCountParam, channel));
    std::lock_guard lock(access_.DeviceLock());
    if (!IsCapturing("Couldn't get record count (capture has not been started)")) return ONI_STATUS_OUT_OF_FLOW;
    if (!IsStateIn(kDeviceRecRecording | kDeviceRecRecorded | kDeviceRecPlayback, kGetRecordCount)) {
        return ONI_STATUS_ERROR;
    }
    if (!CheckChannel(channel, true, kGetRecordCount)) return ONI_STATUS_ERROR;
    if (!Query(RecordingMacro::RecCount, "record_count_ch", channel, "record_count", kGetRecordCount, data,
               offsetof(RecordCountParam, count))) {
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

// Allowed in every state. The record gets two answers: the board's own state from the macro and,
// after it succeeded, this object's state_.
OniStatus VkrPropertyDeviceRec::GetRecordState(void* data, int* size)
{
    const OniStatus status = CheckAtLeast(data, size, STREAM_PROPERTY_RECORD_STATE, mask_);
    if (status != ONI_STATUS_OK) return status;
    const std::uint32_t channel = ReadU32(data, offsetof(RecordStateParam, channel));
    std::lock_guard lock(access_.DeviceLock());
    if (!IsCapturing("Couldn't get record state (capture has not been started)")) return ONI_STATUS_OUT_OF_FLOW;
    if (!CheckChannel(channel, false, kGetRecordState)) return ONI_STATUS_ERROR;
    if (!Query(RecordingMacro::RecState, "record_state_ch", channel, "record_state", kGetRecordState, data,
               offsetof(RecordStateParam, state))) {
        return ONI_STATUS_ERROR;
    }
    WriteU32(data, offsetof(RecordStateParam, deviceRecState), state_);
    return ONI_STATUS_OK;
}

// Called when a capture really stops. The fields are cleared whatever PlayStop answers, so the
// next capture begins in the streaming state; when already streaming, no macro runs.
OniStatus VkrPropertyDeviceRec::ResetDeviceRecState()
{
    std::lock_guard lock(access_.DeviceLock());
    if (state_ == kDeviceRecStreaming) return ONI_STATUS_OK;
    xnLogVerbose(mask_, "Reset to streaming state @ %s", kReset);
    RunBoardMacro(RecordingMacro::PlayStop);
    state_ = kDeviceRecStreaming;
    recordedChannels_ = 0;
    playbackChannel_ = 0;
    return ONI_STATUS_OK;
}
