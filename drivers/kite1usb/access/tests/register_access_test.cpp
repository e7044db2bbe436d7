/*
 * Checks register reads and writes through the access layer against a simulated board: argument
 * limits first, then transfers in which single bytes fail, then a round trip and the version
 * texts. The range cases run each argument set through both a read and a write and expect the same
 * status. Tests that use sensor registers call UseSensorI2C first, then compare status, buffer and
 * board registers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "access_fixture.h"

namespace {

struct RangeCase
{
    bool sensorI2C;
    std::uint32_t slave;
    std::uint32_t address;
    std::uint32_t count;
    OniStatus status;
};

class RegisterRangeTest : public AccessTest, public testing::WithParamInterface<RangeCase>
{
};

TEST_P(RegisterRangeTest, ChecksArgumentsBeforeAnyTransfer)
{
    const RangeCase c = GetParam();
    if (c.sensorI2C) UseSensorI2C();
    // No count in the table exceeds 256, so the buffer covers each case even if a check were to
    // let it through.
    std::vector<std::uint8_t> buffer(256);
    EXPECT_EQ(access.ReadRegister(c.slave, c.address, buffer.data(), c.count), c.status);
    EXPECT_EQ(access.WriteRegister(c.slave, c.address, buffer.data(), c.count), c.status);
}

// The last byte must still fit the address width: 0xF0 + 16 - 1 = 0xFF passes with 8-bit
// addresses, while 17 bytes would end at 0x100. With 16-bit addresses the same edge lies at 0xFFF0
// + 16 - 1 = 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RegisterRangeTest,
    testing::Values(RangeCase{false, 0x20, 0x00, 256, ONI_STATUS_BAD_PARAMETER},
                    RangeCase{false, 0x20, 0x00, 0, ONI_STATUS_BAD_PARAMETER},
                    RangeCase{false, 0x100, 0x00, 1, ONI_STATUS_BAD_PARAMETER},
                    RangeCase{true, 0x20, 0x10000, 1, ONI_STATUS_BAD_PARAMETER},
                    RangeCase{false, 0x20, 0xF0, 16, ONI_STATUS_OK},
                    RangeCase{false, 0x20, 0xF0, 17, ONI_STATUS_BAD_PARAMETER},
                    RangeCase{true, 0x20, 0xFFF0, 16, ONI_STATUS_OK},
                    RangeCase{true, 0x20, 0xFFF0, 17, ONI_STATUS_BAD_PARAMETER},
                    // Another slave than the sensor's takes 8-bit addresses.
                    RangeCase{true, 0x21, 0xF0, 17, ONI_STATUS_BAD_PARAMETER}));

TEST_F(AccessTest, NullBufferIsRefused)
{
    EXPECT_EQ(access.ReadRegister(0x20, 0, nullptr, 1), ONI_STATUS_BAD_PARAMETER);
    EXPECT_EQ(access.WriteRegister(0x20, 0, nullptr, 1), ONI_STATUS_BAD_PARAMETER);
}

// Every byte is tried; one that failed fails the whole, and only the bytes
// read land in the buffer.
TEST_F(AccessTest, ReadWithOneGoodTransferFails)
{
    UseSensorI2C();
    board->set_sensor_register(0x3012, 0x5A);
    for (std::uint16_t reg : {0x3010, 0x3011, 0x3013}) board->fail_i2c(sim::kite_sensor_slave, reg);

    // The 0xEE filler shows which positions the read left alone; only 0x3012, at index 2, can be
    // read.
    std::array<std::uint8_t, 4> buffer{0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(access.ReadRegister(0x20, 0x3010, buffer.data(), 4), ONI_STATUS_ERROR);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{0xEE, 0xEE, 0x5A, 0xEE}));
}

TEST_F(AccessTest, WriteWithOneFailedTransferStillWritesTheOthers)
{
    UseSensorI2C();
    board->fail_i2c(sim::kite_sensor_slave, 0x3001);
    const std::array<std::uint8_t, 3> data{0x11, 0x22, 0x33};
    EXPECT_EQ(access.WriteRegister(0x20, 0x3000, data.data(), 3), ONI_STATUS_ERROR);
    EXPECT_EQ(board->sensor_register(0x3000), 0x11);
    // 0x3002 comes after the failed 0x3001, so this value proves that the write went on.
    EXPECT_EQ(board->sensor_register(0x3002), 0x33);
}

TEST_F(AccessTest, WrittenBytesReadBack)
{
    UseSensorI2C();
    const std::array<std::uint8_t, 2> data{0xA1, 0xB2};
    // An ASSERT, since reading back means nothing when the write failed.
    ASSERT_EQ(access.WriteRegister(0x20, 0x4000, data.data(), 2), ONI_STATUS_OK);
    std::array<std::uint8_t, 2> back{};
    EXPECT_EQ(access.ReadRegister(0x20, 0x4000, back.data(), 2), ONI_STATUS_OK);
    EXPECT_EQ(back, data);
}

TEST_F(AccessTest, VersionTexts)
{
    std::string rtl, fpga;
    EXPECT_TRUE(access.GetRTLVersion(rtl));
    EXPECT_EQ(rtl, "2.30V");
    EXPECT_TRUE(access.GetFPGAVersion(fpga));
    EXPECT_FALSE(fpga.empty());
}

}  // namespace
