/*
 * Checks the module's ways to a serial slave: direct I2C requests, the three-wire read and the
 * bridge behind the FPGA. On a KITE-F1, slave 0x72 sits behind four DVI channels, so an access may
 * have to select a channel first and return to the earlier one; a bridge write does the same with
 * the FPGA address. The tests compare register contents, the records the board took and the
 * selection left at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BoardFixture.h"

namespace {

using kite_board_testing::PluggedBoard;
using kite_board_testing::SelectDvi;
using kite_testing::Record;
namespace kind = sim::kite_kind;

constexpr std::uint8_t kF1Sensor = 0x72;

TEST(KiteBoardSerial, KiteF1WritesSlave72OnEveryDviChannelAndReturns)
{
    PluggedBoard plugged(kind::f1);
    auto& kite = *plugged.kite.board;
    ASSERT_TRUE(plugged.board.SetF1Channel(3));
    ASSERT_TRUE(plugged.board.SetF1Channel(0));  // all four; DVI channel 3 stays selected
    kite.clear_events();
    ASSERT_TRUE(plugged.board.I2CWrite16(kF1Sensor, 0x3007, 0x5A));
    for (std::uint8_t channel = 1; channel <= 4; ++channel) EXPECT_EQ(kite.sensor_register(0x3007, channel), 0x5A);
    std::vector<sim::kite_record> expected;
    for (std::uint8_t channel : {1, 2, 3, 4, 3}) {
        const auto select = SelectDvi(channel);
        expected.insert(expected.end(), select.begin(), select.end());
    }
    // Five selections of two records each: one for each of the four writes, then the return to
    // channel 3.
    EXPECT_EQ(kite.records(), expected);
    EXPECT_EQ(kite.dvi_channel(), 3);
}

TEST(KiteBoardSerial, KiteF1ReadsSlave72FromTheSelectedChannel)
{
    PluggedBoard plugged(kind::f1);
    auto& kite = *plugged.kite.board;
    // The value names its channel, so 0x44 can only come from channel 4.
    for (std::uint8_t channel = 1; channel <= 4; ++channel) kite.set_sensor_register(0x0010, channel * 0x11, channel);
    ASSERT_TRUE(plugged.board.SetF1Channel(0));
    EXPECT_EQ(plugged.board.I2CRead16(kF1Sensor, 0x0010), 0x11);  // all: channel 1
    ASSERT_TRUE(plugged.board.SetF1Channel(2));
    ASSERT_TRUE(plugged.board.SetF1Channel(4));
    kite.clear_events();
    EXPECT_EQ(plugged.board.I2CRead16(kF1Sensor, 0x0010), 0x44);
    // Channel 4 is already selected, so the read sends no select record.
    EXPECT_TRUE(kite.records().empty());
    // A read error still selects the channel before again.
    ASSERT_TRUE(plugged.board.SetF1Channel(0));
    kite.fail_i2c(kF1Sensor);
    kite.clear_events();
    EXPECT_THROW(plugged.board.I2CRead16(kF1Sensor, 0x0010), EUSBModuleException);
    // The read had moved from channel 4 to channel 1 before it failed.
    EXPECT_EQ(kite.dvi_channel(), 4);
}

TEST(KiteBoardSerial, KiteF1StopsAtTheFirstFailedChannel)
{
    PluggedBoard plugged(kind::f1);
    auto& kite = *plugged.kite.board;
    ASSERT_TRUE(plugged.board.SetF1Channel(0));
    kite.set_sensor_register(0x20, 0, 2);
    kite.fail_i2c(kF1Sensor);
    EXPECT_FALSE(plugged.board.I2CWrite(kF1Sensor, 0x20, 7));
    // Channel 1 is written first, and its failure ends the write.
    EXPECT_EQ(kite.dvi_channel(), 1);
}

TEST(KiteBoardSerial, OtherSlavesAndKindsTakeOneRequest)
{
    PluggedBoard plugged(kind::kite2);
    auto& kite = *plugged.kite.board;
    const std::uint8_t slave = kite.sensor_slave();
    ASSERT_TRUE(plugged.board.I2CWrite(slave, 0x12, 0x34));
    EXPECT_EQ(plugged.board.I2CRead(slave, 0x12), 0x34);
    // The first two bytes are the register, high byte first, and the third is its value, so 0x77
    // goes to 0x0100. The control call below sends only the first two and reads one byte back.
    const std::uint8_t bytes[3] = {0x01, 0x00, 0x77};
    ASSERT_TRUE(plugged.board.I2CTransfer(slave, bytes, 3));
    EXPECT_EQ(kite.sensor_register(0x0100), 0x77);
    std::uint8_t read = 0;
    ASSERT_TRUE(plugged.board.I2CControl(slave, 2, 1, bytes, &read));
    EXPECT_EQ(read, 0x77);
    EXPECT_TRUE(kite.records().empty());
}

TEST(KiteBoardSerial, ThreeWireReadReturnsTheByteAsReceived)
{
    PluggedBoard plugged(kind::kite2);
    auto& kite = *plugged.kite.board;
    kite.set_sensor_register(0x0312, 0x81);
    std::uint8_t out = 0;
    ASSERT_TRUE(plugged.board.FPGACmdSPIRead(&out, 0x83, 0x12, 0x01));
    EXPECT_EQ(out, 0x81);
    // The argument bytes go out with their bits reversed: 0x83 (1000 0011) becomes 0xC1 (1100
    // 0001), 0x12 becomes 0x48 and 0x01 becomes 0x80.
    EXPECT_EQ(kite.records(), std::vector<sim::kite_record>{Record(0x65, 0xC1, 0x48, 0, 0x80)});

    PluggedBoard legacy(kind::kite1);
    out = 9;
    // On a KITE1 the call reports success but sends no record and leaves the output at 9.
    EXPECT_TRUE(legacy.board.FPGACmdSPIRead(&out, 0x83, 0x12, 0x01));
    EXPECT_EQ(out, 9);
    EXPECT_TRUE(legacy.kite.board->records().empty());
}

TEST(KiteBoardSerial, BridgeWritesReachTheSensorAndRestoreTheAddress)
{
    PluggedBoard plugged(kind::kite2);
    auto& kite = *plugged.kite.board;
    const std::uint8_t slave = kite.sensor_slave();
    ASSERT_TRUE(plugged.board.FPGACmdOC_I2CWrite(slave, 0x3007, 0x5A));
    EXPECT_EQ(kite.sensor_register(0x3007), 0x5A);
    ASSERT_TRUE(plugged.board.SelectExtFpgaAddr());
    kite.clear_events();
    ASSERT_TRUE(plugged.board.FPGACmdOC_I2CWrite8(slave, 0x40, 0x01));
    // The bridge's address 0x11 is already selected, so there is no select before the record and
    // no return after it.
    EXPECT_EQ(kite.records(), std::vector<sim::kite_record>{Record(0x66, 0x83, slave, 0x40, 0x01)});
    EXPECT_EQ(kite.fpga_address(), 0x11);
}

TEST(KiteBoardSerial, FailedBridgeRecordStillRestoresTheAddress)
{
    PluggedBoard plugged(kind::kite2);
    auto& kite = *plugged.kite.board;
    plugged.kite.FailRequests(0xF5, 3, 2);  // every try of the first bridge record
    EXPECT_FALSE(plugged.board.FPGACmdOC_I2CWrite(0x34, 0x3007, 0x5A));
    // The bus outlives this test and no fixture clears it here, so the faults must go before the
    // next test runs.
    tq::usb::sim_bus::instance().faults().clear();
    // Only the selections arrived: 0x11 for the bridge, then back to 0.
    EXPECT_EQ(kite.records(), (std::vector<sim::kite_record>{Record(0x38, 0x11), Record(0x38, 0x00)}));
    EXPECT_EQ(kite.fpga_address(), 0);
}

}  // namespace
