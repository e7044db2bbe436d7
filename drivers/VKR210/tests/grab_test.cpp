// The frame grabber against simulated VKR210 and VKR610 boards through the driver host
// and the client library, loaded from a driver folder as the plug-in loads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "../../../kernel/tests/driver_fixture.h"
#include "binding/DllApi.h"
#include "board/CDLLCALL.h"
#include "board_param.h"
#include "client_library_fixtures.h"
#include "devpipe/devpipe_frame.h"
#include "devpipe/devpipe_ioctl.h"
#include "grab/CGrab.h"
#include "oniutil_testing/capture_log_writer.h"
#include "test_environment.h"
#include "tq/clock.h"

// What the tests reach inside the grabber: its hand-over lock, to hold the
// callback back, and its current buffer and frame queue, to put them in the
// states the callback and the raw mode must survive.
class CGrabTestAccess
{
public:
    static std::mutex& Lock(CGrab& grab) { return grab.m_lock; }
    static void*& CurrentBuffer(CGrab& grab) { return grab.m_current.data; }
    static bool FrameReady(CGrab& grab) { return grab.m_frameReady; }
    static std::vector<OniFrame*>& FrameQueue(CGrab& grab) { return grab.m_frameQueue; }
};

namespace {

using oniutil::testing::CaptureLogWriter;

// OpenNI2's stream services as the raw mode uses them: frames of a fixed
// size, counted until they come back.
class CountingStreamServices
{
public:
    explicit CountingStreamServices(int frameBytes) : m_frameBytes(frameBytes)
    {
        OniStreamServices& raw = m_services;
        raw.streamServices = this;
        raw.getDefaultRequiredFrameSize = [](void* self) {
            return static_cast<CountingStreamServices*>(self)->m_frameBytes;
        };
        raw.acquireFrame = [](void* self) { return static_cast<CountingStreamServices*>(self)->Acquire(); };
        raw.addFrameRef = [](void*, OniFrame*) {};
        raw.releaseFrame = [](void* self, OniFrame* frame) {
            static_cast<CountingStreamServices*>(self)->Release(frame);
        };
    }
    ~CountingStreamServices()
    {
        for (OniFrame* frame : m_out) Free(frame);
    }

    oni::driver::StreamServices* Services() { return &m_services; }
    std::size_t Outstanding() const { return m_out.size(); }

private:
    OniFrame* Acquire()
    {
        auto* frame = static_cast<OniFrame*>(std::calloc(1, sizeof(OniFrame)));
        frame->data = std::calloc(1, std::size_t(m_frameBytes));
        frame->dataSize = m_frameBytes;
        m_out.insert(frame);
        return frame;
    }
    void Release(OniFrame* frame)
    {
        ASSERT_EQ(m_out.erase(frame), 1u);
        Free(frame);
    }
    static void Free(OniFrame* frame)
    {
        std::free(frame->data);
        std::free(frame);
    }

    int m_frameBytes;
    oni::driver::StreamServices m_services{};
    std::set<OniFrame*> m_out;
};

// A Garnet board whose frames all carry one line frame number, as while it
// plays a recorded frame back.
class RepeatingGarnet final : public sim::vkr_board
{
public:
    static constexpr std::uint16_t kLineNumber = 0x1234;

    explicit RepeatingGarnet(sim::vkr_board_options options) : sim::vkr_board(sim::vkr210_config, options) {}

    tq::usb::bulk_answer bulk_in(std::uint8_t endpoint, std::span<std::uint8_t> buffer) override
    {
        auto answer = sim::vkr_board::bulk_in(endpoint, buffer);
        // A frame starts a read: its first line header's number is at words 6 and 7 of the pixels.
        if (answer.result == tq::usb::bulk_answer::kind::data && answer.length >= 28 &&
            std::memcmp(buffer.data(), "QUIL", 4) == 0) {
            const std::uint16_t number[2] = {0, kLineNumber};
            std::memcpy(buffer.data() + 12 + 12, number, sizeof(number));
        }
        return answer;
    }
};

// A driver folder holding the built client library and its ini, the
// library loaded from it, and a board of the configuration's kind (a VKR210
// unless named) on the bus.
class GrabTest : public ::testing::Test
{
protected:
    explicit GrabTest(const VkrBoardConfig& config = kVkr210Board) : m_config(config) {}

    void SetUp() override
    {
        m_folder.ShareClientInstances();
        ASSERT_TRUE(DllApi::Create(m_folder.DriverFolder(), m_config));
    }
    void TearDown() override
    {
        if (HasFailure()) {
            for (const auto& entry : m_log.Entries())
                std::printf("log %s: %s\n", entry.mask.c_str(), entry.message.c_str());
        }
        Unplug();
        DllApi::Destroy();
    }

    void Unplug()
    {
        if (m_grab) m_grab->FlushFrames(m_services ? m_services->Services() : nullptr);
        m_grab.reset();
        if (m_board) m_board->Close();
        m_board.reset();
        if (!m_path.empty()) devpipe_test::unplug_and_wait(m_path, m_config.interfaceGuid);
        m_path.clear();
    }

    void Plug(sim::vkr_board_options options)
    {
        Plug(std::make_shared<sim::vkr_board>(*vkr_test::BuildOf(m_config).board, options));
    }
    void Plug(std::shared_ptr<sim::vkr_board> board)
    {
        m_simBoard = std::move(board);
        m_path = devpipe_test::plug_and_wait(m_simBoard, m_config.interfaceGuid);
        m_board = std::make_unique<CDLLCALL>(0, m_folder.DriverFolder(), m_config);
        m_grab = std::make_unique<CGrab>(*m_board, m_config);
    }
    static sim::vkr_board_options Board(std::uint16_t width, std::uint16_t height)
    {
        sim::vkr_board_options options;
        options.width = width;
        options.height = height;
        return options;
    }

    // Receives one frame into `out` (sized to the output) in mode `mode`.
    bool Receive(std::vector<std::uint16_t>& out, FrameInfo& info, std::uint32_t& boardNumber, int mode = 1)
    {
        out.assign(std::size_t(m_grab->OutWidth()) * m_grab->OutHeight(), 0xEEEE);
        OniFrame* slot = nullptr;
        return m_grab->ReceiveFrame(out.data(), out.size() * 2, info, 5, boardNumber, mode, slot);
    }

    std::string LastGrabMessage() const
    {
        const auto messages = m_log.MessagesOf(m_config.logMasks.grab);
        return messages.empty() ? std::string() : messages.back();
    }

    // The board's pattern: pixel (x, y) of frame f is x + y * width + f.
    static std::uint16_t Pattern(std::uint32_t frame, int x, int y, int width)
    {
        return static_cast<std::uint16_t>(x + y * width + frame);
    }

    // The probe's and the reception's 5 s time-outs are 2.5 s of real time:
    // enough for a loaded machine under a sanitizer.
    const VkrBoardConfig& m_config;
    tq::clock::scoped_scale m_fastClock{0.5};
    vkr_test::TestEnvironment m_environment;
    // A copy of the library, whose retry reaches any free instance: other
    // processes may hold some.
    vkr_test::DriverFolderTree m_folder{vkr_test::SourceOf(m_config), vkr_test::DriverFolderTree::Library::Copy};
    CaptureLogWriter m_log;
    std::shared_ptr<sim::vkr_board> m_simBoard;
    std::string m_path;
    std::unique_ptr<CDLLCALL> m_board;
    std::unique_ptr<CGrab> m_grab;
    std::unique_ptr<CountingStreamServices> m_services;
};

// GrabTest once per board configuration: both are read the Cobalt way.
class GrabBoards : public GrabTest, public vkr_test::BoardParam
{
protected:
    GrabBoards() : GrabTest(Config()) {}
};

INSTANTIATE_TEST_SUITE_P(Boards, GrabBoards, ::testing::ValuesIn(vkr_test::kBoards), vkr_test::BoardName);

// The probe fixes the geometry from the setting; the copy crops at the
// offsets and pads with zeros.
TEST_P(GrabBoards, ProbeGeometryAndCroppedCopy)
{
    struct Case
    {
        int offsetX, offsetY, width, height, autoSize;
        int outWidth, outHeight, copyWidth, copyHeight;
    };
    const std::vector<Case> cases{
        {0, 0, 640, 480, 1, 640, 20, 640, 20},    // auto size: the source's
        {10, 4, 640, 480, 1, 630, 16, 630, 16},   // auto size less the offsets, at least 16
        {700, 0, 640, 480, 1, 16, 20, 0, 20},     // offsetX clamped to the source width: rows all zero
        {8, 2, 40, 30, 0, 40, 30, 40, 18},        // the setting's size, cut to what the source holds
        {-5, -1, 640, 480, 1, 640, 20, 640, 20},  // negative offsets count as 0
    };
    Plug(Board(640, 20));
    m_grab->SetSortSwitches(false, false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offsetX << "," << c.offsetY << " " << c.width << "x" << c.height);
        GrabSetting setting;
        setting.offsetX = c.offsetX;
        setting.offsetY = c.offsetY;
        setting.width = c.width;
        setting.height = c.height;
        setting.autoSize = c.autoSize;
        m_grab->SetGrabSetting(setting);
        ASSERT_TRUE(m_grab->DoBeforeMonitor(5, true, 1, nullptr));
        EXPECT_EQ(m_grab->SourceWidth(), 640);
        EXPECT_EQ(m_grab->SourceHeight(), 20);
        EXPECT_EQ(m_grab->OutWidth(), c.outWidth);
        EXPECT_EQ(m_grab->OutHeight(), c.outHeight);
        EXPECT_EQ(m_grab->CopyWidth(), c.copyWidth);
        EXPECT_EQ(m_grab->CopyHeight(), c.copyHeight);
        EXPECT_EQ(m_grab->BitDepth(), 16);
        EXPECT_FALSE(m_grab->IsCapturing());

        ASSERT_TRUE(m_grab->StartMonitor(false, 1, nullptr));
        std::vector<std::uint16_t> out;
        FrameInfo info;
        std::uint32_t boardNumber = 0;
        ASSERT_TRUE(Receive(out, info, boardNumber));
        EXPECT_EQ(info.signature, 0x4C495551u);  // "QUIL"
        EXPECT_EQ(info.size, 640u | 20u << 16);
        const int offsetX = std::clamp(c.offsetX, 0, 640);
        const int offsetY = std::clamp(c.offsetY, 0, 20);
        std::vector<std::uint16_t> expected(out.size(), 0);
        for (int y = 0; y < c.copyHeight; ++y) {
            for (int x = 0; x < c.copyWidth; ++x) {
                expected[y * c.outWidth + x] = Pattern(info.frameNumber, x + offsetX, y + offsetY, 640);
            }
        }
        EXPECT_EQ(out, expected);
        ASSERT_TRUE(m_grab->FlushFrames(nullptr));
    }
}

// The bit depth masks every pixel; an output too large for the caller's
// buffer is refused.
TEST_P(GrabBoards, BitDepthMaskAndShortDestination)
{
    Plug(Board(64, 20));
    m_grab->SetSortSwitches(false, false, false);
    GrabSetting setting;
    setting.bitDepth = 4;
    m_grab->SetGrabSetting(setting);
    ASSERT_TRUE(m_grab->DoBeforeMonitor(5, true, 1, nullptr));
    ASSERT_TRUE(m_grab->StartMonitor(false, 1, nullptr));
    std::vector<std::uint16_t> out;
    FrameInfo info;
    std::uint32_t boardNumber = 0;
    ASSERT_TRUE(Receive(out, info, boardNumber));
    for (int i = 0; i < 64 * 20; ++i) ASSERT_EQ(out[i], Pattern(info.frameNumber, i, 0, 64) & 0xF) << i;

    OniFrame* slot = nullptr;
    EXPECT_FALSE(m_grab->ReceiveFrame(out.data(), out.size() * 2 - 1, info, 5, boardNumber, 1, slot));
    EXPECT_FALSE(m_grab->ReceiveFrame(out.data(), out.size() * 2, info, 0, boardNumber, 1, slot));
    EXPECT_EQ(LastGrabMessage(), "Failed to recieve frame data.");
}

// Cobalt: the board's counter is the trailer word after the footer, bit 31
// inverted, also when the library pads the frame with escape bytes.
TEST_P(GrabBoards, CobaltBoardFrameNumberFromTheTrailer)
{
    struct Case
    {
        std::uint16_t width, height;
        bool deadbeef;
        std::optional<std::uint32_t> counterWord;  // set on the board; empty: its frame counter's
        std::optional<std::uint32_t> expected;     // empty: the header's frame number
    };
    // 222 x 23: 2n + 28 = 10240 bytes, a whole multiple of the pipe's packets.
    const Case cases[] = {
        {64, 20, false, {}, {}},
        {222, 23, false, {}, {}},
        {64, 20, true, {}, 0xFFFFFFFF},
        {64, 20, false, 0x80000005, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << (c.deadbeef ? " deadbeef" : "") << " word "
                                          << std::hex << c.counterWord.value_or(0));
        auto options = Board(c.width, c.height);
        options.deadbeef_trailer = c.deadbeef;
        Plug(options);
        m_simBoard->set_trailer_counter(c.counterWord);
        m_grab->SetSortSwitches(false, false, false);
        ASSERT_TRUE(m_grab->DoBeforeMonitor(5, true, 1, nullptr));
        const bool escaped = devpipe_frame_length(std::uint64_t{c.width} * c.height) % 1024 == 0;
        EXPECT_EQ(m_grab->GetFrameBufferSize(),
                  devpipe_frame_length(std::uint64_t{c.width} * c.height) + (escaped ? 4 : 0));
        ASSERT_TRUE(m_grab->StartMonitor(false, 1, nullptr));
        for (int i = 0; i < 3; ++i) {
            std::vector<std::uint16_t> out;
            FrameInfo info;
            std::uint32_t boardNumber = 0;
            ASSERT_TRUE(Receive(out, info, boardNumber));
            EXPECT_EQ(boardNumber, c.expected.value_or(info.frameNumber));
            EXPECT_EQ(info.boardFrameNumber, boardNumber);
        }
        Unplug();
    }
}

// Garnet: the board's number comes from the line headers, once the same
// line number shows twice and the board reports its own number of it.
TEST_F(GrabTest, GarnetFrameNumberFromTheBoardsOffset)
{
    struct Case
    {
        bool repeating;
        std::uint8_t control;
        std::uint32_t expected;  // from the second frame on
    };
    const std::vector<Case> cases{
        {true, 0x43, 7},            // playing back: bit 6, the board's number at 0x41012
        {true, 0x03, 0xFFFFFFFF},   // bit 6 clear: the board tells no number
        {false, 0x43, 0xFFFFFFFF},  // line numbers that advance never ask the board
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.repeating << " " << int(c.control));
        auto options = Board(64, 4);
        options.garnet = true;
        options.line_layout = sim::line_layout_options{false, 0};
        options.layout_channels = 2;
        auto board = c.repeating ? std::make_shared<RepeatingGarnet>(options)
                                 : std::make_shared<sim::vkr_board>(sim::vkr210_config, options);
        board->set_register_value(CGrab::kFrameNumberControlRegister, c.control, 1);
        board->set_register_value(CGrab::kFrameNumberOffsetRegister, 7, 2);
        Plug(board);
        m_grab->SetSortSwitches(true, true, false);
        ASSERT_TRUE(m_grab->DoBeforeMonitor(5, true, 0, nullptr));
        ASSERT_TRUE(m_grab->StartMonitor(false, 0, nullptr));
        std::vector<std::uint16_t> out;
        FrameInfo info;
        std::uint32_t boardNumber = 0;
        ASSERT_TRUE(Receive(out, info, boardNumber, 0));
        EXPECT_EQ(boardNumber, 0xFFFFFFFFu);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(Receive(out, info, boardNumber, 0));
            EXPECT_EQ(boardNumber, c.expected);
        }
        Unplug();
    }
}

// Modes 0 and 3 sort the channels of the board's line layout one below the
// other; mode 3 also drops the frame-start and frame-end packets and the
// framing words. The automatic size is at least 16 rows: 8 sorted rows, 8 zero.
TEST_P(GrabBoards, SortedModesStackTheChannels)
{
    struct Case
    {
        int mode;
        bool stripFraming;
        int outWidth, outHeight;
    };
    for (const Case c : {Case{3, true, 64, 16}, Case{0, false, 70, 16}}) {
        SCOPED_TRACE(c.mode);
        auto options = Board(64, 4);
        options.line_layout = sim::line_layout_options{true, 0};
        options.layout_channels = 2;
        Plug(options);
        m_grab->SetSortSwitches(true, true, c.stripFraming);
        ASSERT_TRUE(m_grab->DoBeforeMonitor(5, true, c.mode, nullptr));
        EXPECT_EQ(m_grab->ChannelCount(), 2);
        EXPECT_EQ(m_grab->OutWidth(), c.outWidth);
        EXPECT_EQ(m_grab->OutHeight(), c.outHeight);
        ASSERT_TRUE(m_grab->StartMonitor(false, c.mode, nullptr));
        std::vector<std::uint16_t> out;
        FrameInfo info;
        std::uint32_t boardNumber = 0;
        ASSERT_TRUE(Receive(out, info, boardNumber, c.mode));
        if (c.mode == 3) {
            std::vector<std::uint16_t> expected(out.size());
            for (int row = 0; row < 8; ++row) {
                for (int x = 0; x < 64; ++x) expected[row * 64 + x] = Pattern(info.frameNumber, x, row % 4, 64);
            }
            EXPECT_EQ(out, expected);
        }
        Unplug();
    }
}

// A probe that sees no frame in time fails with the time-out in ms.
TEST_P(GrabBoards, ProbeTimeOut)
{
    Plug(Board(64, 20));
    // The size probe of the library takes the first frame; none follows.
    m_simBoard->break_frames(sim::vkr_frame_fault::dropped, 2, std::nullopt);
    EXPECT_FALSE(m_grab->DoBeforeMonitor(5, true, 1, nullptr));
    EXPECT_EQ(LastGrabMessage(), "DoBeforeMonitor() timeout occured: 5000[ms]");
}

// The size probe and the wait for the first frame wait on the board, which a
// faster clock does not hasten: both hold at a clock far too fast for it.
TEST_P(GrabBoards, ProbeUnderAClockFarFasterThanTheBoard)
{
    Plug(Board(64, 20));
    tq::clock::scoped_scale flatOut(1e-6);
    EXPECT_TRUE(m_grab->DoBeforeMonitor(5, true, 1, nullptr)) << LastGrabMessage();
    EXPECT_EQ(m_grab->SourceWidth(), 64);
}

// So does the wait for each frame that follows.
TEST_P(GrabBoards, ReceptionUnderAClockFarFasterThanTheBoard)
{
    Plug(Board(64, 20));
    ASSERT_TRUE(m_grab->DoBeforeMonitor(5, true, 1, nullptr)) << LastGrabMessage();
    ASSERT_TRUE(m_grab->StartMonitor(false, 1, nullptr));
    tq::clock::scoped_scale flatOut(1e-6);
    std::vector<std::uint16_t> out;
    FrameInfo info;
    std::uint32_t boardNumber = 0;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Receive(out, info, boardNumber)) << i << " " << LastGrabMessage();
}

// Frames completed while the callback is held back: the newest is
// delivered, the older ones go back to the library and the drop is logged.
TEST_P(GrabBoards, OlderFramesOfOneCallbackAreDropped)
{
    // Frames 20 ms of real time apart, so each callback before the held
    // one fetches a single frame.
    auto options = Board(64, 20);
    options.frame_rate = 5.0;
    Plug(options);
    m_grab->SetSortSwitches(false, false, false);
    GrabSetting setting;
    setting.bufferCount = 4;
    m_grab->SetGrabSetting(setting);
    ASSERT_TRUE(m_grab->DoBeforeMonitor(5, true, 1, nullptr));
    ASSERT_TRUE(m_grab->StartMonitor(false, 1, nullptr));
    {
        // A callback waits for the lock with one frame while the other
        // three posted buffers complete behind it.
        std::lock_guard lock(CGrabTestAccess::Lock(*m_grab));
        tq::clock::sleep_for(std::chrono::seconds(1));
    }
    // Every buffer came back: the capture goes on with the whole pool.
    std::vector<std::uint16_t> out;
    FrameInfo info;
    std::uint32_t boardNumber = 0;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Receive(out, info, boardNumber));
    // The held callback took one frame, or more when it ran late on a busy
    // machine; either way a callback took several and kept only the newest.
    const auto messages = m_log.MessagesOf(m_config.logMasks.grab);
    const auto dropsOlder = [](const std::string& message) {
        int got = 0;
        int dropped = 0;
        return std::sscanf(message.c_str(), "Got %d frames by callback. (Dropped %d frame)", &got, &dropped) == 2 &&
               got >= 2 && dropped == got - 1;
    };
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), dropsOlder)) << ::testing::PrintToString(messages);
}

// A callback that finds no current buffer posts its frames back: none is
// lost, and frames flow again once there is one. The buffer goes once a
// frame is waiting in it, so that the receiver's wake-up for that frame is
// there to go stale.
TEST_P(GrabBoards, CallbackWithoutCurrentBufferLosesNothing)
{
    Plug(Board(64, 20));
    m_grab->SetSortSwitches(false, false, false);
    ASSERT_TRUE(m_grab->DoBeforeMonitor(5, true, 1, nullptr));
    ASSERT_TRUE(m_grab->StartMonitor(false, 1, nullptr));
    void* current = nullptr;
    for (;;) {
        {
            std::lock_guard lock(CGrabTestAccess::Lock(*m_grab));
            if (CGrabTestAccess::FrameReady(*m_grab)) {
                std::swap(current, CGrabTestAccess::CurrentBuffer(*m_grab));
                break;
            }
        }
        tq::clock::sleep_for(std::chrono::milliseconds(10));
    }
    const auto made = m_simBoard->frames_made();
    while (m_simBoard->frames_made() < made + 10) tq::clock::sleep_for(std::chrono::milliseconds(10));
    {
        std::lock_guard lock(CGrabTestAccess::Lock(*m_grab));
        CGrabTestAccess::CurrentBuffer(*m_grab) = current;
    }
    std::vector<std::uint16_t> out;
    FrameInfo info;
    std::uint32_t boardNumber = 0;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Receive(out, info, boardNumber)) << i;
}

// The raw mode hands over the library's filled buffer in an OpenNI2 frame;
// a frame the queue lost track of fails that reception only, and every
// frame comes back at the end.
TEST_P(GrabBoards, RawModeSwapsFramesAndLosesNone)
{
    Plug(Board(64, 20));
    m_grab->SetSortSwitches(false, false, false);
    ASSERT_TRUE(m_grab->DoBeforeMonitor(5, true, 2, nullptr));
    const auto bufferSize = int(m_grab->GetFrameBufferSize());
    EXPECT_EQ(bufferSize, 64 * 20 * 2 + 28);

    CountingStreamServices tooSmall(bufferSize - 1);
    EXPECT_FALSE(m_grab->StartMonitor(false, 2, tooSmall.Services()));
    EXPECT_TRUE(m_grab->FlushFrames(tooSmall.Services()));
    EXPECT_EQ(tooSmall.Outstanding(), 0u);

    m_services = std::make_unique<CountingStreamServices>(bufferSize);
    auto* services = m_services->Services();
    ASSERT_TRUE(m_grab->StartMonitor(false, 2, services));
    EXPECT_EQ(m_services->Outstanding(), 3u);
    const auto receive = [&](OniFrame*& slot) {
        FrameInfo info;
        std::uint32_t boardNumber = 0;
        slot = services->acquireFrame();
        return m_grab->ReceiveFrame(nullptr, 0, info, 5, boardNumber, 2, slot);
    };
    for (int i = 0; i < 5; ++i) {
        OniFrame* frame = nullptr;
        ASSERT_TRUE(receive(frame));
        devpipe_frame_header header;
        std::memcpy(&header, frame->data, sizeof(header));
        EXPECT_EQ(std::memcmp(header.signature, "QUIL", 4), 0);
        EXPECT_EQ(header.width, 64);
        const auto* pixels = reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(frame->data) + 12);
        EXPECT_EQ(pixels[65], Pattern(header.frame_number, 1, 1, 64));
        services->releaseFrame(frame);
    }

    // The current buffer's frame is missing from the queue.
    OniFrame* kept = nullptr;
    {
        std::lock_guard lock(CGrabTestAccess::Lock(*m_grab));
        auto& queue = CGrabTestAccess::FrameQueue(*m_grab);
        void* current = CGrabTestAccess::CurrentBuffer(*m_grab);
        const auto at = std::find_if(queue.begin(), queue.end(), [&](OniFrame* f) { return f->data == current; });
        ASSERT_NE(at, queue.end());
        kept = *at;
        queue.erase(at);
    }
    OniFrame* fresh = nullptr;
    while (true) {
        FrameInfo info;
        std::uint32_t boardNumber = 0;
        fresh = services->acquireFrame();
        OniFrame* slot = fresh;
        if (!m_grab->ReceiveFrame(nullptr, 0, info, 5, boardNumber, 2, slot)) {
            EXPECT_EQ(slot, fresh);
            services->releaseFrame(slot);
            break;
        }
        services->releaseFrame(slot);
    }
    EXPECT_EQ(LastGrabMessage(), "Failed to search frame buffer");
    {
        std::lock_guard lock(CGrabTestAccess::Lock(*m_grab));
        CGrabTestAccess::FrameQueue(*m_grab).push_back(kept);
    }
    for (int i = 0; i < 5; ++i) {
        OniFrame* frame = nullptr;
        if (receive(frame) || frame != nullptr) services->releaseFrame(frame);
    }
    ASSERT_TRUE(m_grab->FlushFrames(services));
    EXPECT_EQ(m_services->Outstanding(), 0u);
}

}  // namespace

namespace {

// A board that goes away mid-stream: reception fails, the stop returns and
// every frame comes back.
TEST_P(GrabBoards, UnplugMidStreamGivesEveryFrameBack)
{
    Plug(Board(64, 20));
    m_grab->SetSortSwitches(false, false, false);
    ASSERT_TRUE(m_grab->DoBeforeMonitor(5, true, 2, nullptr));
    m_services = std::make_unique<CountingStreamServices>(int(m_grab->GetFrameBufferSize()));
    auto* services = m_services->Services();
    ASSERT_TRUE(m_grab->StartMonitor(false, 2, services));
    const auto receive = [&] {
        FrameInfo info;
        std::uint32_t boardNumber = 0;
        OniFrame* slot = services->acquireFrame();
        const bool received = m_grab->ReceiveFrame(nullptr, 0, info, 1, boardNumber, 2, slot);
        services->releaseFrame(slot);
        return received;
    };
    ASSERT_TRUE(receive());
    devpipe_test::unplug_and_wait(m_path, m_config.interfaceGuid);
    m_path.clear();
    bool received = true;
    for (int i = 0; i < 20 && received; ++i) received = receive();
    EXPECT_FALSE(received);
    EXPECT_EQ(LastGrabMessage(), "Failed to recieve frame data.");
    m_grab->FlushFrames(services);
    EXPECT_FALSE(m_grab->IsCapturing());
    EXPECT_EQ(m_services->Outstanding(), 0u);
}

// A stop whose request fails twice leaves the board streaming: the stop
// reports the failure, the grabber no longer counts as capturing, every
// frame comes back, and the next start streams again, in both buffer kinds.
TEST_P(GrabBoards, StopFailedTwiceThenTheNextStartStreams)
{
    Plug(Board(64, 20));
    m_grab->SetSortSwitches(false, false, false);
    ASSERT_TRUE(m_grab->DoBeforeMonitor(5, true, 2, nullptr));
    m_services = std::make_unique<CountingStreamServices>(int(m_grab->GetFrameBufferSize()));
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        auto* services = mode == 2 ? m_services->Services() : nullptr;
        const auto receive = [&] {
            FrameInfo info;
            std::uint32_t boardNumber = 0;
            if (mode != 2) {
                std::vector<std::uint16_t> out;
                return Receive(out, info, boardNumber);
            }
            OniFrame* slot = services->acquireFrame();
            const bool received = m_grab->ReceiveFrame(nullptr, 0, info, 5, boardNumber, 2, slot);
            services->releaseFrame(slot);
            return received;
        };
        ASSERT_TRUE(m_grab->StartMonitor(false, mode, services));
        ASSERT_TRUE(receive());
        m_simBoard->fail_request(DEVPIPE_REQUEST_STOP, tq::usb::fault_action::fail, 2);
        EXPECT_FALSE(m_grab->FlushFrames(services));
        EXPECT_EQ(LastGrabMessage(), "Capture stopped by closing the board after its stop failed");
        EXPECT_FALSE(m_grab->IsCapturing());
        EXPECT_EQ(m_services->Outstanding(), 0u);

        ASSERT_TRUE(m_grab->StartMonitor(false, mode, services));
        EXPECT_TRUE(m_grab->IsCapturing());
        EXPECT_TRUE(receive());
        EXPECT_TRUE(m_grab->FlushFrames(services));
        EXPECT_EQ(m_services->Outstanding(), 0u);
    }
}

}  // namespace
