#pragma once

#include <cstddef>
#include <cstdint>

#include "config/VkrBoardConfig.h"
#include "stream/RecordingDefaults.h"
#include "stream/VkrProperty.h"

class RegisterAccess;
class VkrImageStream;

// The driver's view of the board's recording.
enum DeviceRecState : std::uint32_t
{
    kDeviceRecStreaming = 1,
    kDeviceRecRecording = 2,
    kDeviceRecRecorded = 4,
    kDeviceRecPlayback = 8,
};

// The board's recording and playback as stream properties: every board
// action is a macro file of the board's common folder, or the board's own
// register sequence without one. All operations run under the device's
// lock; playback on another channel stops and restarts the stream.
class VkrPropertyDeviceRec final : public VkrProperty
{
public:
    VkrPropertyDeviceRec(RegisterAccess& access, VkrImageStream& stream, const VkrBoardConfig& config);

    OniStatus StartRecord(const void* data, int size);
    OniStatus StopRecord(const void* data, int size);
    OniStatus StartPlayback(const void* data, int size);
    OniStatus StopPlayback(const void* data, int size);
    OniStatus GetRecordCount(void* data, int* size);
    OniStatus GetRecordState(void* data, int* size);

    // Back to streaming when the board records or plays (PlayStop).
    OniStatus ResetDeviceRecState();
    bool IsRestarting() const { return restarting_; }
    std::uint32_t GetRecordedChannels() const { return recordedChannels_; }

private:
    bool IsCapturing(const char* refusal);
    bool IsStateIn(std::uint32_t allowed, const char* where);
    // The three checks of a channel argument: one bit, enabled, recorded.
    bool CheckChannel(std::uint32_t channel, bool recorded, const char* where);
    bool RunBoardMacro(RecordingMacro macro);
    // Stops the stream for a board action that changes what it sends, runs
    // it, and always restarts the stream it stopped.
    bool RunRestarting(RecordingMacro macro, bool restart, const char* where);
    // Runs a query macro for the channel index in `channelVariable` and
    // reads its result variable into `*result` (left as it is, with a
    // warning, when the macro set none).
    bool Query(RecordingMacro macro, const char* channelVariable, std::uint32_t channel, const char* resultVariable,
               const char* where, void* data, std::size_t resultOffset);
    // The channel index of a single channel bit, or -1.
    int ChannelIndex(std::uint32_t channel) const;

    RegisterAccess& access_;
    VkrImageStream& stream_;
    const VkrBoardConfig& config_;
    const char* const mask_;
    std::uint32_t state_ = kDeviceRecStreaming;
    std::uint32_t recordedChannels_ = 0;
    std::uint32_t playbackChannel_ = 0;
    bool restarting_ = false;
};
