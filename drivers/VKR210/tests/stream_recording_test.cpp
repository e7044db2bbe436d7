#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "panel/CDialogInput.h"
#include "sim/vkr_recording.h"
#include "stream_rig.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

namespace vkr_test {
namespace {

// A streaming stream on a recording board, and how often it was stopped (a
// playback that changes the stream stops and restarts it).
class RecordingRig
{
public:
    explicit RecordingRig(bool garnet, std::optional<std::uint32_t> polls = 1) : m_rig(Options(garnet))
    {
        sim::add_vkr_recording(m_rig.Access().Board(), {polls});
    }

    StreamRig& Rig() { return m_rig; }
    void Start()
    {
        ASSERT_EQ(m_rig.Start(), ONI_STATUS_OK);
        ASSERT_TRUE(m_rig.WaitForFrames(2));
    }
    int Stops()
    {
        const auto messages = m_rig.Access().Messages();
        return static_cast<int>(std::count(messages.begin(), messages.end(), "Color image capture stop"));
    }
    void SetVariable(const char* name, int value) { m_rig.Access().Access().GetDialogInput()->SetIntVariable(name, value); }
    OniStatus Play(std::uint32_t channel, std::uint32_t frame)
    {
        return m_rig.Set(STREAM_PROPERTY_PLAYBACK_START, RecordPlaybackParam{channel, frame});
    }
    OniStatus Record(std::uint32_t mask) { return m_rig.Set(STREAM_PROPERTY_RECORD_START, mask); }
    OniStatus StopRecord() { return m_rig.Stream().setProperty(STREAM_PROPERTY_RECORD_STOP, nullptr, 0); }
    OniStatus StopPlay() { return m_rig.Stream().setProperty(STREAM_PROPERTY_PLAYBACK_STOP, nullptr, 0); }
    // Records `mask` over a few frames; the count the board gives `channel`.
    std::uint32_t RecordFrames(std::uint32_t mask, std::uint32_t channel)
    {
        EXPECT_EQ(Record(mask), ONI_STATUS_OK);
        EXPECT_TRUE(m_rig.WaitForFrames(3));
        EXPECT_EQ(StopRecord(), ONI_STATUS_OK);
        RecordCountParam count{channel, 0};
        EXPECT_EQ(m_rig.Get(STREAM_PROPERTY_RECORD_COUNT, count), ONI_STATUS_OK);
        return count.count;
    }

private:
    static sim::vkr_board_options Options(bool garnet)
    {
        sim::vkr_board_options options;
        options.garnet = garnet;
        return options;
    }

    StreamRig m_rig;
};

// Cobalt defaults: recording two channels, the frame check against the
// recorded count, playback restarting the stream only for another channel,
// and StopPlayback forgetting the recording.
TEST(StreamRecordingTest, CobaltRecordingAndPlayback)
{
    RecordingRig rec(false);
    EXPECT_EQ(rec.Record(0x3), ONI_STATUS_OUT_OF_FLOW) << "not capturing yet";
    rec.Start();
    EXPECT_GE(rec.RecordFrames(0x3, 2), 1u);

    rec.SetVariable("record_count_1", 10);
    EXPECT_EQ(rec.Play(2, 10), ONI_STATUS_ERROR);
    EXPECT_TRUE(rec.Rig().Access().Logged("Frame number 10 is not recorded @ VkrPropertyDeviceRec::StartPlayback"));
    const int stops = rec.Stops();
    EXPECT_EQ(rec.Play(2, 9), ONI_STATUS_OK);
    EXPECT_EQ(rec.Stops(), stops + 1) << "playback began: the stream restarted";
    EXPECT_EQ(rec.Play(2, 3), ONI_STATUS_OK);
    EXPECT_EQ(rec.Stops(), stops + 1) << "the playing channel: no restart";
    rec.SetVariable("record_count_0", 10);
    EXPECT_EQ(rec.Play(1, 0), ONI_STATUS_OK);
    EXPECT_EQ(rec.Stops(), stops + 2) << "another channel restarts";
    EXPECT_TRUE(rec.Rig().Stream().IsCapturing());

    RecordStateParam state{1, 0, 0};
    ASSERT_EQ(rec.Rig().Get(STREAM_PROPERTY_RECORD_STATE, state), ONI_STATUS_OK);
    EXPECT_EQ(state.state, 8u);
    EXPECT_EQ(state.deviceRecState, 8u);

    ValidIndexList recorded{};
    recorded.indexType = 0x1302;
    ASSERT_EQ(rec.Rig().Get(STREAM_PROPERTY_VALID_INDEX, recorded), ONI_STATUS_OK);
    EXPECT_EQ(recorded.count, 2);
    ASSERT_EQ(rec.StopPlay(), ONI_STATUS_OK);
    ASSERT_EQ(rec.Rig().Get(STREAM_PROPERTY_VALID_INDEX, recorded), ONI_STATUS_OK);
    EXPECT_EQ(recorded.count, 0) << "the recorded mask is empty";
    EXPECT_EQ(rec.Play(1, 0), ONI_STATUS_ERROR);
    EXPECT_TRUE(rec.Rig().Access().Logged("Invalid state @ VkrPropertyDeviceRec::StartPlayback"));
    EXPECT_TRUE(rec.Rig().Stream().IsCapturing());
    rec.Rig().Stream().stop();
    EXPECT_EQ(rec.Rig().Services().GuardViolations(), 0);
}

// Garnet defaults: count from the board, and a board that never sets its
// status bit fails after the bound instead of hanging the call.
TEST(StreamRecordingTest, GarnetRecordingAndAStatusBitThatNeverComes)
{
    {
        RecordingRig rec(true);
        rec.Start();
        EXPECT_GE(rec.RecordFrames(0x1, 1), 1u);
        EXPECT_EQ(rec.Play(1, 0), ONI_STATUS_OK);
        ASSERT_TRUE(rec.Rig().WaitForFrames(2));
        rec.Rig().Stream().stop();
    }
    RecordingRig never(true, std::nullopt);
    never.Start();
    EXPECT_EQ(never.Record(0x1), ONI_STATUS_ERROR);
    EXPECT_TRUE(never.Rig().Stream().IsCapturing());
    never.Rig().Stream().stop();
}

// A playback macro that fails still leaves the stream it stopped running.
TEST(StreamRecordingTest, FailingPlaybackMacroRestartsTheStream)
{
    RecordingRig rec(false);
    rec.Rig().Access().InstallCommon("abort.ism", "PlayStart.ism");
    rec.Start();
    ASSERT_EQ(rec.Record(0x1), ONI_STATUS_OK);
    ASSERT_EQ(rec.StopRecord(), ONI_STATUS_OK);
    rec.SetVariable("record_count_0", 5);
    EXPECT_EQ(rec.Play(1, 0), ONI_STATUS_ERROR);
    EXPECT_TRUE(rec.Rig().Stream().IsCapturing());
    EXPECT_TRUE(rec.Rig().WaitForFrames(2));
    rec.Rig().Stream().stop();
}

}  // namespace
}  // namespace vkr_test
