/*
 * Sets up a stream that tests can drive without OpenNI2 and collects what it delivers. The
 * constructor joins the board access, a hand-made icf record, the frame services and the callback;
 * Start then sizes the frames and starts the stream. Frames arrive through OnFrame, which stores a
 * short copy under m_lock and wakes WaitForFrames.
 */
#include "stream_rig.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "config/Vkr210Board.h"
#include "source_paths.h"

namespace vkr_test {

std::string TestIspLibrary()
{
    return VKR_TEST_ISP_LIBRARY;
}

StreamRig::StreamRig(sim::vkr_board_options options, int pixelFormat, const VkrBoardConfig& config)
    : m_access(std::make_unique<AccessRig>(options, config)), m_clock(std::make_unique<tq::clock::scoped_scale>(0.25))
{
    m_icf.has_mode = 1;
    m_icf.mode = {static_cast<OniPixelFormat>(pixelFormat), options.width, options.height, 30};
    std::strcpy(m_icf.color_pattern, "RGrGbB");
    m_stream = std::make_unique<VkrImageStream>(m_access->Access(), &m_icfSlot, config,
                                                DriverMessages(config.logMasks.device, nullptr));
    m_stream->setServices(&m_services.Services());
    m_stream->setNewFrameCallback(&OnFrame, this);
}

// The stream goes first, while the access, m_lock and m_arrived that it and its callback use still
// exist. Left to member order, the lock and the condition variable would be destroyed before the
// stream.
StreamRig::~StreamRig()
{
    m_stream.reset();
    m_clock.reset();
    m_access.reset();
}

OniStatus StreamRig::Start()
{
    m_services.SetRequiredFrameSize(m_stream->getRequiredFrameSize());
    return m_stream->start();
}

void StreamRig::OnFrame(oni::driver::StreamBase*, OniFrame* frame, void* cookie)
{
    auto& rig = *static_cast<StreamRig*>(cookie);
    DeliveredFrame delivered;
    delivered.dataSize = frame->dataSize;
    delivered.stride = frame->stride;
    delivered.width = frame->width;
    delivered.height = frame->height;
    delivered.frameIndex = frame->frameIndex;
    delivered.timestamp = frame->timestamp;
    delivered.videoMode = frame->videoMode;
    const auto* data = static_cast<const std::uint8_t*>(frame->data);
    // Keeps at most kHeadBytes, and fewer when the frame itself is shorter.
    delivered.head.assign(data, data + std::min<std::size_t>(kHeadBytes, static_cast<std::size_t>(frame->dataSize)));
    {
        std::lock_guard lock(rig.m_lock);
        rig.m_frames.push_back(std::move(delivered));
    }
    rig.m_arrived.notify_all();
}

bool StreamRig::WaitForFrames(std::size_t count)
{
    std::unique_lock lock(m_lock);
    // Counts from the frames already stored: with 5 there and a count of 2, it waits for 7. Frames
    // from before a restart stay in the list.
    const std::size_t target = m_frames.size() + count;
    return m_arrived.wait_for(lock, std::chrono::seconds(60), [&] { return m_frames.size() >= target; });
}

std::vector<DeliveredFrame> StreamRig::Frames() const
{
    std::lock_guard lock(m_lock);
    return m_frames;
}

}  // namespace vkr_test
