#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "LynxSimTest.h"
#include "lynx/Grabber.h"

namespace {

using lynx_testing::FirmwareMode;
using lynx_testing::LynxSimTest;
using lynx_testing::PluggedLynx;

constexpr std::uint32_t kReadLength = 2'049'024;  // 1280 x 800 x 2 + 512, rounded up to 1024

// OpenNI2's frame services for one grabber: a pool of frame buffers of the
// required size, counting what was handed out and given back.
class FramePool
{
public:
    explicit FramePool(std::size_t bytes)
    {
        services.streamServices = this;
        services.acquireFrame = &Acquire;
        services.releaseFrame = &Release;
        for (std::size_t i = 0; i < kFrames; ++i) {
            buffers[i].resize(bytes);
            frames[i].data = buffers[i].data();
            frames[i].dataSize = static_cast<int>(bytes);
            free.push_back(&frames[i]);
        }
    }

    std::size_t Outstanding() const
    {
        std::lock_guard hold(lock);
        return kFrames - free.size();
    }
    std::size_t Acquired() const
    {
        std::lock_guard hold(lock);
        return acquired;
    }
    void GiveBack(OniFrame* frame) { Release(this, frame); }

    OniStreamServices services{};
    CEvent newFrame;
    LynxFrameSource source{&services, &newFrame};

private:
    static constexpr std::size_t kFrames = 8;

    static OniFrame* Acquire(void* self)
    {
        auto& pool = *static_cast<FramePool*>(self);
        std::lock_guard hold(pool.lock);
        if (pool.free.empty()) return nullptr;
        OniFrame* frame = pool.free.front();
        pool.free.pop_front();
        ++pool.acquired;
        return frame;
    }
    static void Release(void* self, OniFrame* frame)
    {
        auto& pool = *static_cast<FramePool*>(self);
        std::lock_guard hold(pool.lock);
        pool.free.push_back(frame);
    }

    OniFrame frames[kFrames]{};
    std::vector<std::uint8_t> buffers[kFrames];
    std::deque<OniFrame*> free;
    std::size_t acquired = 0;
    mutable std::mutex lock;
};

class LynxGrabber : public LynxSimTest
{
protected:
    void Plug(sim::lynx_board_options options, bool markers = false)
    {
        options.markers = markers;
        lynx = std::make_unique<PluggedLynx>(std::move(options));
        usb = lynx->Module();
        usb->SetMipiSofEof(markers);
        EXPECT_TRUE(usb->FpgaWrite(sim::lynx301_model.preview_register, sim::lynx_preview_on));
    }

    // Probes with an open reference held, as the stream does.
    bool Probe(CGrabber& grabber)
    {
        EXPECT_TRUE(usb->AddOpenRef());
        const bool probed = grabber.ProbeFrameGeometry();
        usb->ReleaseOpenRef();
        return probed;
    }

    std::size_t Count(const std::string& text) const
    {
        const auto messages = log.MessagesOf("LYNXGrabber");
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), text));
    }

    // Waits on the project clock until the next frame is kept, and takes it.
    static OniFrame* NextFrame(CGrabber& grabber, FramePool& pool)
    {
        // On the fast clock a pipe time-out is 3 ms of real time: enough tries
        // for a minute, so a slow (sanitized, loaded) build still sees its
        // first frame.
        for (int tries = 0; tries < 20000; ++tries) {
            if (!pool.newFrame.WaitSignal(lynx::kPipeTimeoutMs)) continue;
            pool.newFrame.Reset();
            if (OniFrame* frame = grabber.TakeLatestFrame()) return frame;
        }
        return nullptr;
    }

    std::unique_ptr<PluggedLynx> lynx;
    std::unique_ptr<CUSBModule> usb;
};

struct GeometryCase
{
    bool markers;
    std::int32_t receiveFrameMode;
    std::uint32_t height;
    std::uint32_t skipBytes;
    std::uint32_t extraBytes;
    std::uint32_t frameBytes;  // what one frame buffer receives
    std::uint32_t imageBytes;  // of which the image, without the padding
};

TEST_F(LynxGrabber, ProbeGivesTheGeometryWithAndWithoutMarkers)
{
    const GeometryCase cases[] = {
        {false, 3, 800, 0, 0, 2'048'512, 2'048'000},
        {true, 3, 800, 8, 0, 2'048'504, 2'048'000},
        {true, 1, 800, 0, 16, 2'048'512, 2'048'016},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "markers " << c.markers << " mode " << c.receiveFrameMode);
        Plug(FirmwareMode(), c.markers);
        CGrabber grabber(usb.get(), 16, nullptr, c.receiveFrameMode);
        ASSERT_TRUE(Probe(grabber));
        EXPECT_EQ(grabber.width, 1280u);
        EXPECT_EQ(grabber.height, c.height);
        EXPECT_EQ(grabber.readLength, kReadLength);
        EXPECT_EQ(grabber.skipBytes, c.skipBytes);
        EXPECT_EQ(grabber.extraBytes, c.extraBytes);
        EXPECT_EQ(grabber.FrameBytes(), c.frameBytes);
        EXPECT_EQ(grabber.ImageBytes(), c.imageBytes);
    }
}

TEST_F(LynxGrabber, MalformedHeadersFailTheProbe)
{
    struct Case
    {
        sim::lynx_header_fault fault;
        const char* message;
    };
    const Case cases[] = {
        {{std::nullopt, std::uint16_t{0}}, "[ERROR] Frame header invalid : FrameSize 2048000 line bytes 0"},
        {{std::uint32_t{0}, std::nullopt}, "[ERROR] Frame header invalid : FrameSize 0 line bytes 2560"},
        {{std::uint32_t{(256u << 20) + 1}, std::nullopt},
         "[ERROR] Frame header invalid : FrameSize 268435457 line bytes 2560"},
        {{std::uint32_t{100}, std::nullopt}, "[ERROR] Frame header invalid : FrameSize 100 line bytes 2560"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Plug(FirmwareMode());
        lynx->board->corrupt_headers(c.fault);
        CGrabber grabber(usb.get(), 16, nullptr, 3);
        EXPECT_FALSE(Probe(grabber));
        EXPECT_EQ(Count(c.message), 1u);
    }
}

// Frames are numbered from 0 at the start, the start marker is stripped,
// and a consumer that takes nothing for a while gets the newest frame from
// no more than three buffers. The board makes a frame at each read, so the
// first frame a consumer takes (the newest when it woke) is numbered by the
// board's frames since the start.
TEST_F(LynxGrabber, DeliversTheNewestFrameWithoutMarkers)
{
    auto options = FirmwareMode();
    options.frame_period = 0;
    Plug(options, true);
    FramePool pool(kReadLength);
    CGrabber grabber(usb.get(), 16, &pool.source, 3);
    ASSERT_TRUE(Probe(grabber));
    const std::uint64_t madeBefore = lynx->board->frames_made();
    ASSERT_TRUE(grabber.StartThread());
    OniFrame* first = NextFrame(grabber, pool);
    ASSERT_NE(first, nullptr);
    // Sample (0, 0) of the board's frame f is f: the buffer starts with it.
    const auto* data = static_cast<const std::uint8_t*>(first->data);
    const std::uint64_t boardFrame = data[0] | (data[1] << 8);
    ASSERT_GE(boardFrame, madeBefore);
    EXPECT_EQ(static_cast<std::uint64_t>(first->frameIndex), boardFrame - madeBefore);
    EXPECT_EQ(data[2], static_cast<std::uint8_t>(boardFrame + 1));
    pool.GiveBack(first);

    while (lynx->board->frames_made() < madeBefore + 20) tq::clock::sleep_for(std::chrono::milliseconds(5));
    OniFrame* newest = NextFrame(grabber, pool);
    ASSERT_NE(newest, nullptr);
    EXPECT_GT(newest->frameIndex, 2);
    EXPECT_LE(pool.Outstanding(), 3u);
    pool.GiveBack(newest);
    grabber.RequestStop();
    grabber.WaitThread();
    EXPECT_EQ(pool.Outstanding(), 0u);
}

// Frames of 8 x 4 samples: one 1024-byte transfer each, so a dropped header
// leaves nothing of its frame behind.
TEST_F(LynxGrabber, RepeatedFailuresGiveOneMessage)
{
    auto options = FirmwareMode();
    options.frame_period = 0;
    options.width = 8;
    options.height = 4;
    Plug(options);
    FramePool pool(LynxFrameHeader::kBlockSize);
    CGrabber grabber(usb.get(), 16, &pool.source, 3);
    ASSERT_TRUE(Probe(grabber));
    sim::lynx_header_fault bad;
    bad.bad_signature = true;
    lynx->board->corrupt_headers(bad, 20);
    ASSERT_TRUE(grabber.StartThread());
    OniFrame* frame = NextFrame(grabber, pool);  // the first good frame after the twenty
    ASSERT_NE(frame, nullptr);
    pool.GiveBack(frame);
    EXPECT_EQ(Count("[ERROR] pHedder->noUsed : XNYL  Error is not \"LYNX\""), 1u);

    // The board stops sending: every read times out, one message.
    ASSERT_TRUE(usb->FpgaWrite(sim::lynx301_model.preview_register, 0));
    const std::size_t failures = Count("Failed to TransferFrameData timeout");
    while (Count("Failed to TransferFrameData timeout") < failures + 3) {
        tq::clock::sleep_for(std::chrono::milliseconds(100));
    }
    grabber.RequestStop();
    grabber.WaitThread();
    EXPECT_EQ(Count("[ERROR] Frame data BulkReadNoneOpen Error (Hedder)"), 1u);
    EXPECT_EQ(pool.Outstanding(), 0u);
}

}  // namespace
