/*
 * Runs the bulk reads and writes of CUSBModule against a simulated board and checks pipe requests,
 * received bytes, error codes and log lines. A test first plugs a board with a chosen frame size
 * and selects its path, since the fixture starts with no board. Capture is then started with a
 * WriteFPGA, except where the test wants a silent board. Faults are set before the transfer that
 * is to meet them, and the error code is read after the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "kite1usb/USBModule.h"
#include "kite1usb_testing/PluggedKite.h"
#include "oniutil_testing/capture_log_writer.h"
#include "tq/clock.h"
#include "tq/win32/handles.h"

namespace {

using kite_testing::PluggedKite;
using namespace std::chrono_literals;

// Fills a buffer before the read, so that a byte written past the requested length shows up.
constexpr std::uint8_t kGuard = 0xA5;

// A row is 500 pixels of two bytes, hence the division by 1000: 7000000 bytes give 7000 rows and
// 4096 give 4. Sizes below 1000 still get one row, and data_size holds the exact byte count.
sim::kite_board_options FreeRunning(std::uint32_t dataSize)
{
    sim::kite_board_options options;
    options.width = 500;
    options.height = static_cast<std::uint16_t>(std::max<std::uint32_t>(1, dataSize / 1000));
    options.data_size = dataSize;
    options.frame_rate.reset();
    return options;
}

struct KiteUsbBulk : ::testing::Test
{
    // Every log mask starts closed: the errors these tests read must not
    // depend on an earlier test of the program having opened it.
    KiteUsbBulk() { xnLogSetMaskMinSeverity("KiteUsbModule", XN_LOG_ERROR); }

    // May be called again within a test: the new board replaces the old one and usb is pointed at
    // its path. A failed ASSERT here leaves this helper, not the calling test, which runs on but
    // is marked as failed.
    void Plug(std::uint32_t dataSize)
    {
        kite = std::make_unique<PluggedKite>(FreeRunning(dataSize));
        ASSERT_TRUE(usb.SelectDevicePath(kite->path));
        ASSERT_TRUE(usb.WriteFPGA(0x86, 0x20, 0, 0, 0, nullptr));  // continuous capture
    }

    // Waits on tq::clock shrink a thousandfold: a 500 ms time-out takes about half a millisecond
    // of real time.
    tq::clock::scoped_scale fast{0.001};
    oniutil::testing::CaptureLogWriter log;
    std::unique_ptr<PluggedKite> kite;
    // Declared after kite and therefore destroyed before it, so the module goes while its board
    // still exists.
    CUSBModule usb;
};

TEST_F(KiteUsbBulk, ReadLengthsRoundUpAndSplitIntoChunks)
{
    struct Case
    {
        std::int32_t length;
        std::vector<std::size_t> pipeReads;
    };
    // 7000000 bytes go out as two chunks of 3072000, and the remaining 856000 are rounded up to
    // 856064. A length of zero succeeds without a pipe request.
    for (const auto& c :
         {Case{1000, {1024}}, Case{0, {}}, Case{1024, {1024}}, Case{7000000, {3072000, 3072000, 856064}}}) {
        SCOPED_TRACE(c.length);
        Plug(std::max<std::int32_t>(c.length, 1024));
        // The 64 spare bytes cover the largest rounding in the table, 856064 - 856000 = 64, so
        // padding copied to the caller would hit a guard byte.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.length) + 64, kGuard);
        ASSERT_TRUE(usb.SeqBulkRead(buffer.data(), c.length, 1000));
        EXPECT_EQ(kite->BulkInRequests(), c.pipeReads);
        // The caller's bytes are the frame, the bytes after them untouched.
        EXPECT_TRUE(std::all_of(buffer.begin() + c.length, buffer.end(), [](auto b) { return b == kGuard; }));
        if (c.length >= 1000) {
            EXPECT_EQ(buffer[4], 2);       // pixel 2 of frame 0, after the counter
            // 499 is 0x01F3 and pixels are stored low byte first, so its high byte lies at 2 * 499
            // + 1 = 999.
            EXPECT_EQ(buffer[999], 0x01);  // high byte of pixel 499
        }
    }
}

TEST_F(KiteUsbBulk, NegativeLengthIsRefusedWithoutTransfer)
{
    Plug(1024);
    std::uint8_t buffer[16];
    EXPECT_FALSE(usb.SeqBulkRead(buffer, -1, 1000));
    EXPECT_EQ(tq::win32::GetLastError(), tq::win32::ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(kite->BulkInRequests().empty());
}

TEST_F(KiteUsbBulk, ShortFrameFailsTheReadWithItsOwnError)
{
    Plug(4096);
    kite->board->short_frame(2048);
    std::vector<std::uint8_t> buffer(4096);
    EXPECT_FALSE(usb.SeqBulkRead(buffer.data(), 4096, 1000));
    EXPECT_EQ(tq::win32::GetLastError(), tq::win32::ERROR_INVALID_DATA);
    EXPECT_EQ(log.MessagesOf("KiteUsbModule"),
              std::vector<std::string>{"CUSBModule::SeqBulkRead() : Short read. (2048/4096)"});
}

// A board that sends no padding: a frame of 1000 bytes arrives whole in a
// transfer of 1024 asked, and one cut before its end still fails.
TEST_F(KiteUsbBulk, UnpaddedFrameIsReadWholeAndAShorterOneFails)
{
    // Built by hand because Plug takes just a frame size and cannot set unpadded.
    auto options = FreeRunning(1000);
    options.unpadded = true;
    kite = std::make_unique<PluggedKite>(options);
    ASSERT_TRUE(usb.SelectDevicePath(kite->path));
    ASSERT_TRUE(usb.WriteFPGA(0x86, 0x20, 0, 0, 0, nullptr));
    std::vector<std::uint8_t> buffer(1064, kGuard);
    ASSERT_TRUE(usb.SeqBulkRead(buffer.data(), 1000, 1000));
    EXPECT_EQ(kite->BulkInRequests(), std::vector<std::size_t>{1024});
    EXPECT_EQ(buffer[4], 2);       // pixel 2 of frame 0, after the counter
    EXPECT_EQ(buffer[999], 0x01);  // high byte of pixel 499
    EXPECT_TRUE(std::all_of(buffer.begin() + 1000, buffer.end(), [](auto b) { return b == kGuard; }));
    EXPECT_TRUE(log.MessagesOf("KiteUsbModule").empty());

    kite->board->short_frame(999);
    EXPECT_FALSE(usb.SeqBulkRead(buffer.data(), 1000, 1000));
    EXPECT_EQ(tq::win32::GetLastError(), tq::win32::ERROR_INVALID_DATA);
    // The message counts against the rounded request of 1024, while success is judged by the
    // caller's 1000 bytes: 1000 of 1024 passed above, 999 fails here.
    EXPECT_EQ(log.MessagesOf("KiteUsbModule"),
              std::vector<std::string>{"CUSBModule::SeqBulkRead() : Short read. (999/1024)"});
}

TEST_F(KiteUsbBulk, NotArmedTimesOutAfterThePipeTimeOut)
{
    // Plugged without the capture command that Plug sends, so no frame arrives and the read runs
    // into its 500 ms limit.
    kite = std::make_unique<PluggedKite>(FreeRunning(4096));
    ASSERT_TRUE(usb.SelectDevicePath(kite->path));
    std::vector<std::uint8_t> buffer(4096);
    const auto start = tq::clock::now();
    EXPECT_FALSE(usb.SeqBulkRead(buffer.data(), 4096, 500));
    EXPECT_GE(tq::clock::now() - start, 500ms);
    EXPECT_EQ(tq::win32::GetLastError(), tq::win32::ERROR_SEM_TIMEOUT);
}

// The board leaves as the read starts: the read fails with its error line,
// and the device is closed again (the next transfer opens it anew).
TEST_F(KiteUsbBulk, UnplugDuringReadFailsItAndReleasesTheDevice)
{
    Plug(4096);
    kite->AddFault(tq::usb::transfer_kind::bulk_in, tq::usb::fault_action::unplug);
    std::vector<std::uint8_t> buffer(4096);
    EXPECT_FALSE(usb.SeqBulkRead(buffer.data(), 4096, 10000));
    EXPECT_EQ(tq::win32::GetLastError(), tq::win32::ERROR_DEVICE_NOT_CONNECTED);
    const auto messages = log.MessagesOf("KiteUsbModule");
    ASSERT_FALSE(messages.empty());
    // 48F is 1167, ERROR_DEVICE_NOT_CONNECTED, printed in hexadecimal.
    EXPECT_EQ(messages.back(), "CUSBModule::SeqBulkRead() : USB Control error. error. code=[48F]");
    tq::usb::sim_bus::instance().plug(kite->board);
    // Counted after the board is back and before the next request, so the one extra open below
    // proves that the failed read had closed the device.
    const auto opens = kite->BackendOpens();
    EXPECT_TRUE(usb.ResetFIFO());
    EXPECT_EQ(kite->BackendOpens(), opens + 1);
}

TEST_F(KiteUsbBulk, WriteGoesOutInOneChunkWithItsLogLines)
{
    Plug(1024);
    // The fixture opened the mask for errors alone, which would hide the two lines expected here.
    xnLogSetMaskMinSeverity("KiteUsbModule", XN_LOG_VERBOSE);
    std::vector<std::uint8_t> page(256);
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(usb.SeqBulkWrite(page.data(), 256, 10000));
    EXPECT_EQ(log.MessagesOf("KiteUsbModule"),
              (std::vector<std::string>{"BulkWriteSize(nBytes:256)(Left:256)",
                                        "BulkWriteData(pTempBuff:0x00,0x01,0x02,0x03)"}));
}

TEST_F(KiteUsbBulk, ShortWriteFails)
{
    Plug(1024);
    kite->AddFault(tq::usb::transfer_kind::bulk_out, tq::usb::fault_action::short_transfer, 100);
    std::vector<std::uint8_t> page(256);
    EXPECT_FALSE(usb.SeqBulkWrite(page.data(), 256, 10000));
    // Code D is 13, ERROR_INVALID_DATA: a short write gives the same code as a short read but is
    // logged with the general error text.
    EXPECT_EQ(log.MessagesOf("KiteUsbModule"),
              std::vector<std::string>{"CUSBModule::SeqBulkWrite() : USB Control error. error. code=[D]"});
}

}  // namespace
