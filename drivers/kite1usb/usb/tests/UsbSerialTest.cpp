/*
 * Checks I2CControl and SPIControl down to the setup packets and data they put on the bus. The
 * fixture connects the module to a simulated board, and the tests read the bus journal afterwards
 * to see how many 0xFA stages ran and what each carried. An out stage comes first; an in stage
 * follows for SPI, and for I2C when bytes are to be read. Refused lengths must leave the journal
 * empty.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kite1usb/USBModule.h"
#include "kite1usb_testing/PluggedKite.h"
#include "oniutil_testing/capture_log_writer.h"

namespace {

using kite_testing::PluggedKite;

struct KiteUsbSerial : ::testing::Test
{
    KiteUsbSerial()
    {
        xnLogSetMaskMinSeverity("KiteUsbModule", XN_LOG_VERBOSE);
        EXPECT_TRUE(usb.SelectDevicePath(kite.path));
    }
    // Each stage is one journal entry, so the size tells how many stages ran and index 0 is the
    // out stage.
    std::vector<tq::usb::journal_entry> PassThroughs() const
    {
        return tq::usb::sim_bus::instance().journal().control_requests(0xFA, kite.path);
    }

    oniutil::testing::CaptureLogWriter log;
    PluggedKite kite;
    CUSBModule usb;
};

TEST_F(KiteUsbSerial, LengthsAboveSixtyAreRefusedWithoutTransfer)
{
    // Larger than the 61 bytes named below, so even a length accepted by mistake would stay inside
    // the array.
    std::uint8_t data[64] = {};
    EXPECT_FALSE(usb.I2CControl(0x20, 61, 0, data, nullptr));
    EXPECT_FALSE(usb.I2CControl(0x20, 1, 61, data, data));
    EXPECT_FALSE(usb.SPIControl(61, 0, data, nullptr));
    EXPECT_FALSE(usb.SPIControl(0, 61, nullptr, data));
    EXPECT_TRUE(PassThroughs().empty());
}

// A write-only transfer has no in stage: its out stage decides, whatever the
// slave address echoed in the data stage.
TEST_F(KiteUsbSerial, WriteOnlyI2CSucceedsOnItsOutStage)
{
    const std::uint8_t slave = kite.board->sensor_slave();
    const std::uint8_t bytes[3] = {0x30, 0x07, 0x5A};
    ASSERT_TRUE(usb.I2CControl(slave, 3, 0, bytes, nullptr));
    const auto stages = PassThroughs();
    ASSERT_EQ(stages.size(), 1u);
    // Index 3 is three bytes written and none read; length 64 is the 4-byte header plus room for
    // 60 data bytes.
    EXPECT_EQ(stages[0].setup, (tq::usb::setup_packet{0x40, 0xFA, 0xC800, 3, 64}));
    // Seven bytes are the header, which starts with the slave address, and the three data bytes:
    // register 0x3007, high byte first, then its value.
    EXPECT_EQ(std::vector<std::uint8_t>(stages[0].data.begin(), stages[0].data.begin() + 7),
              (std::vector<std::uint8_t>{slave, 0, 0, 0, 0x30, 0x07, 0x5A}));
    EXPECT_EQ(kite.board->sensor_register(0x3007), 0x5A);
}

TEST_F(KiteUsbSerial, I2CReadBackThroughBothStages)
{
    const std::uint8_t slave = kite.board->sensor_slave();
    kite.board->set_sensor_register(0x0100, 0x11);
    kite.board->set_sensor_register(0x0101, 0x22);
    const std::uint8_t address[2] = {0x01, 0x00};
    // The 0xEE fill makes it visible if more than the two requested bytes are copied back.
    std::uint8_t read[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(usb.I2CControl(slave, 2, 2, address, read));
    EXPECT_EQ(read[0], 0x11);
    EXPECT_EQ(read[1], 0x22);
    EXPECT_EQ(read[2], 0xEE);  // nothing past the read length
    const auto stages = PassThroughs();
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_EQ(stages[0].setup.index, 0x0202);
    // 0xC0 marks the in direction, and the index now holds the read length alone, 2 in the high
    // byte.
    EXPECT_EQ(stages[1].setup, (tq::usb::setup_packet{0xC0, 0xFA, 0xC800, 0x0200, 64}));
}

TEST_F(KiteUsbSerial, NonZeroResponseCodeFails)
{
    kite.board->set_pass_through_code(0x05);
    const std::uint8_t address[2] = {0x01, 0x00};
    std::uint8_t read[2] = {};
    EXPECT_FALSE(usb.I2CControl(kite.board->sensor_slave(), 2, 2, address, read));
    // Nothing is read back, yet the code is noticed, because SPI fetches a response even for a
    // plain write.
    EXPECT_FALSE(usb.SPIControl(2, 0, address, nullptr));
    EXPECT_EQ(log.MessagesOf("KiteUsbModule"),
              (std::vector<std::string>{"CUSBModule::I2CControl response error (code:05h).",
                                        "CUSBModule::SPIControl response error (code:05h)."}));
}

TEST_F(KiteUsbSerial, SpiAlwaysHasBothStages)
{
    const std::uint8_t bytes[2] = {0x81, 0x00};
    ASSERT_TRUE(usb.SPIControl(2, 0, bytes, nullptr));
    const auto stages = PassThroughs();
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_EQ(stages[0].setup.value, 0xC801);
    // SPI has no slave address, so the first header byte is zero.
    EXPECT_EQ(stages[0].data[0], 0);
    EXPECT_EQ(stages[1].setup.request_type, 0xC0);
}

}  // namespace
