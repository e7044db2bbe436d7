/*
 * Checks the control requests of CUSBModule against a simulated board: retries, FPGA records, I2C
 * helpers, firmware version, CPU reset and status. The fixture plugs the board and selects its
 * path, so a test begins with a usable module. It then sets registers or faults on the board,
 * makes the call, and compares the result and output bytes with what the board, the bus journal or
 * the log recorded. Time is measured on the scaled tq::clock, so the waits of the module cost
 * little real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "kite1usb/USBModule.h"
#include "kite1usb_testing/PluggedKite.h"
#include "oniutil_testing/capture_log_writer.h"
#include "tq/clock.h"

namespace {

using kite_testing::PluggedKite;
using namespace std::chrono_literals;

struct KiteUsbRequests : ::testing::Test
{
    KiteUsbRequests()
    {
        // With the mask fully open, a comparison of the whole message list also shows that nothing
        // else was logged.
        xnLogSetMaskMinSeverity("KiteUsbModule", XN_LOG_VERBOSE);
        EXPECT_TRUE(usb.SelectDevicePath(kite.path));
    }
    // The faults belong to the bus instance shared by the whole process, so one left unused could
    // hit a later test.
    ~KiteUsbRequests() override { tq::usb::sim_bus::instance().faults().clear(); }

    tq::clock::scoped_scale fast{0.001};
    oniutil::testing::CaptureLogWriter log;
    PluggedKite kite;
    CUSBModule usb;
};

TEST_F(KiteUsbRequests, ThreeFailedTriesWaitThreeRetriesAndFail)
{
    kite.FailRequests(0xF2, 3);
    // Filled with nonzero bytes so that the clearing done by the failed read can be seen.
    std::uint8_t data[4] = {9, 9, 9, 9};
    const auto start = tq::clock::now();
    EXPECT_FALSE(usb.ReadFPGA(0x30, data));
    EXPECT_GE(tq::clock::now() - start, 300ms);
    EXPECT_EQ(kite.Requests(0xF2), 3u);
    EXPECT_EQ(data[0], 0);  // never stale bytes
    const auto messages = log.MessagesOf("KiteUsbModule");
    // Each of the three tries logs an error line and a retry line, and the closing line makes 3 *
    // 2 + 1 = 7.
    ASSERT_EQ(messages.size(), 7u);
    // rfind from position 0 compares the start of the line, which leaves the platform's error code
    // open.
    EXPECT_EQ(messages[0].rfind("CUSBModule::SeqVendorOrClass() : USB Control error. error. code=[", 0), 0u);
    EXPECT_EQ(messages[1], "CUSBModule::SeqVendorOrClass() : Retry. error.");
    EXPECT_EQ(messages[6], "CUSBModule::SeqVendorOrClass() : Retrying failed. error.");
}

TEST_F(KiteUsbRequests, OneFailedTryThenSuccess)
{
    kite.FailRequests(0xF2, 1);
    std::uint8_t data[4] = {};
    EXPECT_TRUE(usb.ReadFPGA(0x30, data));
    EXPECT_EQ(data[0], 3);  // a KITE2
    EXPECT_EQ(kite.Requests(0xF2), 2u);
}

TEST_F(KiteUsbRequests, ReadFpgaStatus0x11FailsWithZeroedBytes)
{
    kite.board->fail_fetch(0x30);
    std::uint8_t data[4] = {7, 7, 7, 7};
    EXPECT_FALSE(usb.ReadFPGA(0x30, data));
    EXPECT_EQ((std::array<std::uint8_t, 4>{data[0], data[1], data[2], data[3]}), (std::array<std::uint8_t, 4>{}));
    // Unlike ReadFPGA, which clears its output on failure, WriteReadFPGA leaves the caller's byte
    // as it was.
    std::uint8_t out = 5;
    EXPECT_FALSE(usb.WriteReadFPGA(0x20, 0x30, 1, 2, 3, &out));
    EXPECT_EQ(out, 5);

    // The status read keeps its own rule: the transfer's result and the status.
    std::uint8_t status = 0;
    std::uint8_t kept[4] = {1, 2, 3, 4};
    // True means here that the transfer went through. The caller must look at the status as well,
    // since at 0x11 the bytes keep their old values.
    EXPECT_TRUE(usb.ReadFPGAWithStatus(0x30, kept, &status));
    EXPECT_EQ(status, 0x11);
    EXPECT_EQ(kept[0], 1);
    kite.board->clear_faults();
    status = 0;
    EXPECT_TRUE(usb.ReadFPGAWithStatus(0x30, kept, &status));
    EXPECT_EQ(kept[0], 3);
    EXPECT_EQ(status, 0);
}

TEST_F(KiteUsbRequests, WriteFpgaSendsTheRecordAndHandsBackP0)
{
    std::uint8_t out = 0;
    ASSERT_TRUE(usb.WriteFPGA(0x64, 0x02, 0x01, 0x00, 0x07, &out));
    // P0 is the first parameter after the register number 0x64, here 0x02.
    EXPECT_EQ(out, 0x02);
    const std::uint8_t params[4] = {0xF1, 0, 31, 0};
    ASSERT_TRUE(usb.WriteFPGAParams(0x64, params));
    const auto records = kite.board->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], kite_testing::Record(0x64, 0x02, 0x01, 0x00, 0x07));
    EXPECT_EQ(records[1], kite_testing::Record(0x64, 0xF1, 0, 31, 0));
    const auto setup = tq::usb::sim_bus::instance().journal().control_requests(0xF5, kite.path).back().setup;
    // 0x40 marks a vendor request from host to device. Value and index are zero because the record
    // travels in the 64-byte data stage.
    EXPECT_EQ(setup, (tq::usb::setup_packet{0x40, 0xF5, 0, 0, 64}));
}

TEST_F(KiteUsbRequests, I2CReadThrowsAndI2CWriteFailsOnDeviceError)
{
    const std::uint8_t slave = kite.board->sensor_slave();
    kite.board->set_sensor_register(0x12, 0x5A);
    EXPECT_EQ(usb.I2CRead(slave, 0x12), 0x5A);
    EXPECT_TRUE(usb.I2CWrite16(slave, 0x3007, 0xA5));
    EXPECT_EQ(usb.I2CRead16(slave, 0x3007), 0xA5);

    kite.board->fail_i2c(slave);
    // The reads return the register value itself, so failure has to come as an exception, while
    // the writes report it as false.
    EXPECT_THROW(usb.I2CRead(slave, 0x12), EUSBModuleException);
    EXPECT_THROW(usb.I2CRead16(slave, 0x3007), EUSBModuleException);
    EXPECT_FALSE(usb.I2CWrite(slave, 0x12, 1));
    EXPECT_FALSE(usb.I2CWrite16(slave, 0x12, 1));
    const std::string line = "CI2CRead::vfGetReadBuffer() : Buff[1] is ERR_I2C_MULTIM. error.";
    // Four calls fail above, yet the line appears three times, so a failed call does not always
    // log it.
    EXPECT_EQ(log.MessagesOf("KiteUsbModule"), (std::vector<std::string>{line, line, line}));
}

TEST_F(KiteUsbRequests, FirmwareVersionTextAndLegacyFirmware)
{
    struct Case
    {
        std::uint8_t major;
        std::uint8_t minor;
        const char* text;
        bool legacy;
    };
    // The minor number is padded to three digits, so 5 reads as 005. Within major 6 the hundreds
    // make no difference in these cases: 5 and 105 are legacy, 6 and 106 are not.
    for (const auto& c : {Case{5, 120, "5.120", true}, Case{6, 5, "6.005", true}, Case{6, 105, "6.105", true},
                          Case{6, 6, "6.006", false}, Case{6, 106, "6.106", false}, Case{7, 0, "7.000", false}}) {
        SCOPED_TRACE(c.text);
        kite.board->set_firmware_version(c.major, c.minor);
        std::string text;
        ASSERT_TRUE(usb.FWVersion(text));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(usb.IsLegacyFirmware(true), c.legacy);
    }
    // Taken after the loop, whose version queries may themselves send requests. Modes 1 and 2
    // override the argument, and mode 0 with false answers false without asking.
    const auto requests = kite.Requests(0xF3);
    usb.SetLegacyFirmwareMode(1);
    EXPECT_TRUE(usb.IsLegacyFirmware(false));
    usb.SetLegacyFirmwareMode(2);
    EXPECT_FALSE(usb.IsLegacyFirmware(true));
    usb.SetLegacyFirmwareMode(0);
    EXPECT_FALSE(usb.IsLegacyFirmware(false));
    EXPECT_EQ(kite.Requests(0xF3), requests);  // none of these asked the board
}

TEST_F(KiteUsbRequests, ResetCpuWaitsAndRecordsAndTransferBit)
{
    // The value reported before a first SetTransferBit.
    EXPECT_EQ(usb.GetTransferBit(), 65535u);
    const auto start = tq::clock::now();
    ASSERT_TRUE(usb.ResetCPU(0x1234));
    EXPECT_GE(tq::clock::now() - start, 2000ms);
    EXPECT_EQ(usb.GetCpuResetValue(), 0x1234u);
    EXPECT_EQ(kite.board->cpu_reset_value(), 0x1234);
    ASSERT_TRUE(usb.SetTransferBit(1));
    EXPECT_EQ(usb.GetTransferBit(), 1u);
    EXPECT_EQ(kite.board->transfer_bit(), 1);
    ASSERT_TRUE(usb.ResetFIFO());
    EXPECT_EQ(kite.board->fifo_resets(), 1u);
    kite.board->set_status_byte(0x42);
    std::uint8_t status = 0;
    ASSERT_TRUE(usb.StatusRead(&status));
    EXPECT_EQ(status, 0x42);
}

// A refused request restarts nothing: no wait for the CPU. The clock runs
// slow, so the wait would stand out whatever the machine's load.
TEST_F(KiteUsbRequests, FailedResetCpuDoesNotWait)
{
    // Replaces the fixture's fast scale for this test: 2000 ms on the clock would now take 20 s of
    // real time.
    const tq::clock::scoped_scale slow{10.0};
    // One failure is enough to fail this request, whereas a 0xF2 read survives one by trying
    // again.
    kite.FailRequests(0xF6, 1);
    const auto start = tq::clock::now();
    EXPECT_FALSE(usb.ResetCPU(0x1234));
    EXPECT_LT(tq::clock::now() - start, 2000ms);
}

TEST_F(KiteUsbRequests, FailedStatusReadGivesZero)
{
    kite.board->set_status_byte(0x42);
    kite.FailRequests(0xF9, 3);
    // Starts at 9 so that the zero can be neither a leftover nor the 0x42 set on the board.
    std::uint8_t status = 9;
    EXPECT_FALSE(usb.StatusRead(&status));
    EXPECT_EQ(status, 0);
}

}  // namespace
