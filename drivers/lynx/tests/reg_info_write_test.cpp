/*
 * Checks what RegInfoManager::WriteReg sends over the simulated board's I2C bus and what it leaves
 * in the sensor registers. Each test loads a register table from a CSV fixture, presets registers
 * where their old bits matter, writes a field by name and compares the status with the log, the
 * traffic or the register contents. The load has to come first, since a write with no table
 * entries is refused.
 */
#include "lynx/RegInfoManager.h"

#include "lynx_board_rig.h"
#include "tq/usb/sim_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

constexpr const char* kRegInfoWriteMask = "LYNXRegInfoManager";

class RegInfoWriteTest : public lynx::testing::LynxBoardTest
{
protected:
    // This initializer runs during construction, before SetUp, so the base class constructor must
    // already have created m_usbModule.
    RegInfoManager m_manager{m_usbModule.get()};
};

TEST_F(RegInfoWriteTest, AFieldAcrossTwoRegistersReadsAndWritesBoth)
{
    ASSERT_EQ(m_manager.LoadRegInfo(lynx::testing::Fixture("reginfo/field_4_to_11.csv")), ONI_STATUS_OK);
    m_board->set_sensor_register(0x0100, 0x0F);
    m_board->set_sensor_register(0x0101, 0xF0);
    MarkTraffic();
    // The field starts at bit 4 of 0x0100, so the low nibble of 0xA5 lands in that register's high
    // nibble (0x0F becomes 0x5F) and the high nibble in the low half of 0x0101 (0xF0 becomes
    // 0xFA). Both reads come before the first write.
    EXPECT_EQ(m_manager.WriteReg("HTRIM", 0xA5), ONI_STATUS_OK);
    EXPECT_THAT(I2cTraffic(), ElementsAre("R 1A 0100 0F", "R 1A 0101 F0", "W 1A 0100 5F", "W 1A 0101 FA"));
}

struct MergeCase
{
    std::uint8_t old;
    std::uint8_t written;
};

class BitMergeTest : public RegInfoWriteTest, public ::testing::WithParamInterface<MergeCase>
{
};

TEST_P(BitMergeTest, OnlyTheFieldsBitsChange)
{
    const auto path = lynx::testing::Fixture("reginfo/bits_1_to_2.csv");
    ASSERT_EQ(m_manager.LoadRegInfo(path), ONI_STATUS_OK);
    m_board->set_sensor_register(0x3004, GetParam().old);
    EXPECT_EQ(m_manager.WriteReg("BITS_1_2", 0x3), ONI_STATUS_OK);
    EXPECT_EQ(m_board->sensor_register(0x3004), GetParam().written);
}

// The value 3 shifted to bits 1 and 2 is 0x06. Starting from 0x00 shows that no other bit gets
// set, and starting from 0xFF that none gets cleared.
INSTANTIATE_TEST_SUITE_P(Registers, BitMergeTest, ::testing::Values(MergeCase{0xFF, 0xFF}, MergeCase{0x00, 0x06}));

struct RefusalCase
{
    const char* file;
    const char* name;
    OniStatus status;
    const char* message;
};

class WriteRefusalTest : public RegInfoWriteTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(WriteRefusalTest, RefusesWithoutBusTraffic)
{
    const RefusalCase& c = GetParam();
    ASSERT_EQ(m_manager.LoadRegInfo(lynx::testing::Fixture(c.file)), ONI_STATUS_OK);
    // Marked after the load, so the empty traffic below speaks for WriteReg alone.
    MarkTraffic();
    EXPECT_EQ(m_manager.WriteReg(c.name, 1), c.status);
    EXPECT_EQ(Messages(kRegInfoWriteMask).back(), c.message);
    EXPECT_THAT(I2cTraffic(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, WriteRefusalTest,
                         ::testing::Values(RefusalCase{"reginfo/header_only.csv", "ANALOG_GAIN",
                                                       ONI_STATUS_BAD_PARAMETER, "RegInfo not set"},
                                           RefusalCase{"reginfo/full_line.csv", nullptr, ONI_STATUS_BAD_PARAMETER,
                                                       "regName is NULL"},
                                           RefusalCase{"reginfo/full_line.csv", "analog_gain", ONI_STATUS_BAD_PARAMETER,
                                                       "Register [analog_gain] not found"}));

TEST_F(RegInfoWriteTest, AFailedTransferStopsTheWrite)
{
    ASSERT_EQ(m_manager.LoadRegInfo(lynx::testing::Fixture("reginfo/field_4_to_11.csv")), ONI_STATUS_OK);
    m_board->set_sensor_register(0x0100, 0x0F);
    // Makes the read of the old byte fail, so the write ends before anything is merged or sent.
    m_board->fail_command(0x24, 0x11, 1);
    EXPECT_EQ(m_manager.WriteReg("HTRIM", 0xFF), ONI_STATUS_ERROR);
    EXPECT_EQ(Messages(kRegInfoWriteMask).back(), "Register Read Error. Address = 0x0100");
    EXPECT_EQ(m_board->sensor_register(0x0100), 0x0F);

    // Now the read succeeds and the write fails. The logged 0xFF is the merged register byte, 0x0F
    // with its high nibble filled, not the field value.
    m_board->fail_command(0x22, 0x11, 1);
    EXPECT_EQ(m_manager.WriteReg("HTRIM", 0xFF), ONI_STATUS_ERROR);
    EXPECT_EQ(Messages(kRegInfoWriteMask).back(), "Register Write Error. Address = 0x0100  Value = 0xFF");
    EXPECT_EQ(m_board->sensor_register(0x0100), 0x0F);
}

TEST_F(RegInfoWriteTest, AFailedSecondByteKeepsTheFirstWritten)
{
    ASSERT_EQ(m_manager.LoadRegInfo(lynx::testing::Fixture("reginfo/field_4_to_11.csv")), ONI_STATUS_OK);
    m_board->set_sensor_register(0x0100, 0x0F);
    m_board->set_sensor_register(0x0101, 0xF0);
    std::uint8_t selected = 0;
    // Done before the fault is added, so this read's own packets stay out of the count to four.
    ASSERT_TRUE(m_usbModule->SensorRead(0x0100, &selected));
    // Two reads, then the writes of 0x0100 and 0x0101: the fourth packet fails.
    tq::usb::fault fault;
    fault.match = {m_path, tq::usb::transfer_kind::bulk_out, 0x03, std::nullopt, 4};
    tq::usb::sim_bus::instance().faults().add(fault);
    EXPECT_EQ(m_manager.WriteReg("HTRIM", 0xA5), ONI_STATUS_ERROR);
    EXPECT_EQ(Messages(kRegInfoWriteMask).back(), "Register Write Error. Address = 0x0101  Value = 0xFA");
    // There is no rollback: the first register keeps its new byte although the call reports an
    // error.
    EXPECT_EQ(m_board->sensor_register(0x0100), 0x5F);
    EXPECT_EQ(m_board->sensor_register(0x0101), 0xF0);
}

}  // namespace
