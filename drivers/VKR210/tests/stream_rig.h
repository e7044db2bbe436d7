#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "access_rig.h"
#include "icf/ZvDeviceInfo.h"
#include "oniutil_testing/guarded_stream_services.h"
#include "stream/VkrImageStream.h"

namespace vkr_test {

// What a test keeps of one delivered frame.
struct DeliveredFrame
{
    int dataSize = 0;
    int stride = 0;
    int width = 0;
    int height = 0;
    int frameIndex = 0;
    std::uint64_t timestamp = 0;
    OniVideoMode videoMode{};
    std::vector<std::uint8_t> head;  // the first bytes of the data
};

// The device's stream on an access rig, its icf record made by hand (640 x
// 480 unless the options say otherwise, the pixel format asked, colour
// pattern "RGrGbB"), OpenNI2's services as guarded frames, and the frames
// the stream delivers.
class StreamRig
{
public:
    static constexpr std::size_t kHeadBytes = 64;

    explicit StreamRig(sim::vkr_board_options options = {}, int pixelFormat = ONI_PIXEL_FORMAT_GRAY16,
                       const VkrBoardConfig& config = kVkr210Board);
    ~StreamRig();

    AccessRig& Access() { return *m_access; }
    VkrImageStream& Stream() { return *m_stream; }
    oniutil::testing::GuardedStreamServices& Services() { return m_services; }

    // As OpenNI2 starts a stream: the required size first, its frames sized so.
    OniStatus Start();
    // Waits (bounded, never a timing assertion) until `count` more frames came.
    bool WaitForFrames(std::size_t count);
    std::vector<DeliveredFrame> Frames() const;

    template <class T>
    OniStatus Set(int id, const T& value)
    {
        return m_stream->setProperty(id, &value, static_cast<int>(sizeof(T)));
    }
    template <class T>
    OniStatus Get(int id, T& value)
    {
        int size = static_cast<int>(sizeof(T));
        return m_stream->getProperty(id, &value, &size);
    }

private:
    static void OnFrame(oni::driver::StreamBase* stream, OniFrame* frame, void* cookie);

    std::unique_ptr<AccessRig> m_access;
    // Whole 640 x 480 frames need more real time than the access rig's clock
    // leaves the client library's geometry probe.
    std::unique_ptr<tq::clock::scoped_scale> m_clock;
    ZvDeviceInfo_t m_icf{};
    ZvDeviceInfo_t* m_icfSlot = &m_icf;
    oniutil::testing::GuardedStreamServices m_services;
    std::unique_ptr<VkrImageStream> m_stream;

    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<DeliveredFrame> m_frames;
};

// The plug-in library and its functions.
std::string TestIspLibrary();

}  // namespace vkr_test
