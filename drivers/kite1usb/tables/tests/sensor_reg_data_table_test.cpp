/*
 * Checks a sensor register table that caches register bytes and can pass reads and writes on to a
 * sensor on a simulated board. Addresses have to be added before they can be used, and the last
 * argument of a read or write tells whether the device is involved or the cache alone. For device
 * access, the interface mode, the bridge mode and the chip id settings choose the route. The tests
 * compare the cached values and flags with the board's registers, its command records and the last
 * log text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb_testing/kite_sim_test.h"

namespace {

constexpr const char* kSensorTableMask = "KiteSensorRegDataTable";

// Mirrors the bit order, as the expected 0x65 records need: 0x12 becomes 0x48 and 0x34 becomes
// 0x2C.
std::uint8_t Reversed(std::uint8_t byte)
{
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) result = static_cast<std::uint8_t>(result | ((byte >> bit) & 1) << (7 - bit));
    return result;
}

// Plugs a default board before each test, so tests can use the board at once; the interface mode
// is left for the test to set.
class SensorRegDataTableTest : public KiteSimTest
{
protected:
    void SetUp() override { Plug(); }

    // Returns an empty string when nothing was logged, so a comparison fails cleanly instead of
    // reading back() of an empty vector.
    std::string LastMessage() const
    {
        const auto messages = Messages(kSensorTableMask);
        return messages.empty() ? std::string() : messages.back();
    }

    CSensorRegDataTable table{&module};
};

TEST_F(SensorRegDataTableTest, StartsAndResetsToItsDefaults)
{
    EXPECT_EQ(table.GetIfMode(), 255u);
    EXPECT_EQ(table.GetSlaveAddress(), 0x20);
    // The settings are moved away from their defaults first, otherwise the checks after Reset
    // would prove nothing.
    table.SetIfMode(SENSOR_IF_I2C);
    table.SetSlaveAddress(0x36);
    table.Set3wChipID(2);
    table.SetChipIdReadBit(0x80);
    table.SetWriteWait(7);
    table.AddCID(0x12, 0x40);
    table.AddRegister(0x3000, 0, 8);
    ASSERT_TRUE(table.Reset());
    EXPECT_EQ(table.GetIfMode(), 255u);
    EXPECT_EQ(table.GetSlaveAddress(), 0x20);
    EXPECT_EQ(table.Get3wChipID(), 0);
    EXPECT_FALSE(table.IsChipIdReadBitSet());
    EXPECT_FALSE(table.HasCIDTable());
    EXPECT_FALSE(table.ReadRegister(0x3000, false)) << "the cache is empty again";
    EXPECT_EQ(table.GetWriteWait(), 7u) << "the write wait survives a reset";
}

TEST_F(SensorRegDataTableTest, AddRegisterCachesTheBytesOfAField)
{
    table.AddRegister(0x10, 0, 8);
    // Bits 6 to 9 reach into a second byte, so 0x20 and 0x21 are cached but not 0x22. A cache-only
    // read serves as the test for whether an address is known.
    table.AddRegister(0x20, 6, 4);
    table.AddRegister(0xFFFF, 4, 8);
    EXPECT_TRUE(table.ReadRegister(0x10, false));
    EXPECT_FALSE(table.ReadRegister(0x11, false));
    EXPECT_TRUE(table.ReadRegister(0x21, false));
    EXPECT_FALSE(table.ReadRegister(0x22, false));
    EXPECT_TRUE(table.ReadRegister(0xFFFF, false));
    EXPECT_FALSE(table.ReadRegister(0x0000, false)) << "no wrap past the last address";
    EXPECT_EQ(LastMessage(), "Failed to find register address in data table: iAddress=[0x0]");
}

TEST_F(SensorRegDataTableTest, CidTableKeepsTheFirstChipId)
{
    EXPECT_TRUE(table.AddCID(0x12, 0x40));
    // A second entry for the same key is refused and the first value stays; an unknown key yields
    // 0xFFFFFFFF.
    EXPECT_FALSE(table.AddCID(0x12, 0x41));
    EXPECT_EQ(table.GetCID(0x12), 0x40u);
    EXPECT_EQ(table.GetCID(0x13), 0xFFFFFFFFu);
    table.ClearCIDTable();
    EXPECT_FALSE(table.HasCIDTable());
}

TEST_F(SensorRegDataTableTest, I2CReadsAndWritesReachTheSensor)
{
    table.SetIfMode(SENSOR_IF_I2C);
    table.AddRegister(0x3000, 0, 16);
    board->set_sensor_register(0x3000, 0x5A);

    table.SetDeviceReadEnable(0);
    // The call still succeeds while device reads are off, so the return value alone does not show
    // that the sensor was read; IsValid does.
    EXPECT_TRUE(table.ReadRegister(0x3000, true));
    EXPECT_EQ(table.IsValid(0x3000), 0) << "no device read while reads are disabled";

    table.SetDeviceReadEnable(1);
    EXPECT_TRUE(table.ReadRegister(0x3000, true));
    EXPECT_EQ(table.GetRegisterVal(0x3000), 0x5A);
    EXPECT_EQ(table.IsValid(0x3000), 1);
    EXPECT_EQ(table.IsUpdated(0x3000), 0);

    EXPECT_TRUE(table.WriteRegister(0x3001, 0xA5, true));
    EXPECT_EQ(board->sensor_register(0x3001), 0xA5);
    EXPECT_EQ(table.IsValid(0x3001), 1);
    // A cache-only write leaves the sensor at 0xA5 and marks the byte as updated, whereas a device
    // read leaves that mark at 0.
    EXPECT_TRUE(table.WriteRegister(0x3001, 0xA6, false));
    EXPECT_EQ(board->sensor_register(0x3001), 0xA5);
    EXPECT_EQ(table.IsUpdated(0x3001), 1);
}

TEST_F(SensorRegDataTableTest, I2CErrorsAreCaughtAndKeepTheCache)
{
    table.SetIfMode(SENSOR_IF_I2C);
    table.AddRegister(0x3000, 0, 8);
    ASSERT_TRUE(table.WriteRegister(0x3000, 0x11, false));
    // 0x20 is the table's default slave address, so this makes its transfers fail.
    board->fail_i2c(0x20);
    EXPECT_FALSE(table.ReadRegister(0x3000, true));
    EXPECT_EQ(LastMessage(), "Failed to I2CRead16");
    EXPECT_FALSE(table.WriteRegister(0x3000, 0x22, true));
    EXPECT_EQ(LastMessage(), "Failed to I2CWrite16: addr=[0x3000]");
    // Neither failure may touch the cache: 0x22 is not stored because the device did not accept
    // it.
    EXPECT_EQ(table.GetRegisterVal(0x3000), 0x11);
}

TEST_F(SensorRegDataTableTest, SpiReadNeedsAReadPath)
{
    table.SetIfMode(SENSOR_IF_SPI);
    table.AddRegister(0x1234, 0, 8);
    board->set_sensor_register(0x1234, 0x77);

    EXPECT_TRUE(table.ReadRegister(0x1234, true)) << "no read bit, no CID table: the cache answers";
    EXPECT_TRUE(board->records().empty());
    EXPECT_EQ(table.IsValid(0x1234), 0);

    // The read bit is merged into the high address byte: 0x12 with 0x80 gives 0x92, which goes out
    // bit-reversed as 0x49.
    table.SetChipIdReadBit(0x80);
    ASSERT_TRUE(table.ReadRegister(0x1234, true));
    EXPECT_EQ(board->records(), std::vector<sim::kite_record>{Record(0x65, Reversed(0x92), Reversed(0x34), 0, 0)});
    EXPECT_EQ(table.GetRegisterVal(0x1234), 0x77);

    table.SetChipIdReadBit(0);
    // The CID table is searched by the high address byte. An entry for 0x13 does not serve address
    // 0x1234, and since the table is no longer empty, the read fails instead of falling back to
    // the cache.
    table.AddCID(0x13, 0x92);
    EXPECT_FALSE(table.ReadRegister(0x1234, true));
    EXPECT_EQ(LastMessage(), "Can't find CID in data table. iAddress=0x1234");
    // The entry maps 0x12 to 0x92, so the record is the same as the one made with the read bit.
    table.AddCID(0x12, 0x92);
    board->clear_events();
    EXPECT_TRUE(table.ReadRegister(0x1234, true));
    EXPECT_EQ(board->records(), std::vector<sim::kite_record>{Record(0x65, Reversed(0x92), Reversed(0x34), 0, 0)});

    table.Set3wChipID(1);
    board->clear_events();
    EXPECT_TRUE(table.ReadRegister(0x1234, true)) << "a three-wire chip id has no read path";
    EXPECT_TRUE(board->records().empty());
}

TEST_F(SensorRegDataTableTest, SpiWriteIsAThreeWireRecord)
{
    table.SetIfMode(SENSOR_IF_SPI);
    table.AddRegister(0x1234, 0, 8);
    ASSERT_TRUE(table.WriteRegister(0x1234, 0x5A, true));
    // Address and value are bit-reversed one by one; 0x5A reads the same in both directions, so
    // the value byte looks unchanged.
    EXPECT_EQ(board->records(),
              std::vector<sim::kite_record>{Record(0x65, Reversed(0x12), Reversed(0x34), Reversed(0x5A), 0)});
    EXPECT_EQ(board->sensor_register(0x1234), 0x5A);
}

TEST_F(SensorRegDataTableTest, BridgeWritesGoThroughTheExtensionFpgaAndWait)
{
    table.SetIfMode(SENSOR_IF_I2C);
    table.AddRegister(0x3007, 0, 8);
    table.SetBridgeMode(1);
    EXPECT_EQ(module.GetBridgeResetFlag(), 1);
    // The wait is measured on the project clock, which the fixture speeds up, so 50 ms here pass
    // in a fraction of that real time.
    table.SetWriteWait(50);
    const auto start = tq::clock::now();
    ASSERT_TRUE(table.WriteRegister(0x3007, 0x5A, true));
    EXPECT_GE(tq::clock::now() - start, std::chrono::milliseconds(50));
    // The two 0x38 records enclose the transfer, so the selection returns to 0x00 after the write.
    // Between them go the slave address 0x20, the register address 0x3007 and the value.
    const std::vector<sim::kite_record> expected{Record(0x38, 0x11), Record(0x66, 0x04, 0x20, 0x30, 0x07),
                                                 Record(0x66, 0x84, 0x5A, 0, 0), Record(0x38, 0x00)};
    EXPECT_EQ(board->records(), expected);
    EXPECT_EQ(board->sensor_register(0x3007), 0x5A);

    board->clear_events();
    EXPECT_TRUE(table.ReadRegister(0x3007, true)) << "no device reads behind the bridge";
    EXPECT_TRUE(board->records().empty());

    // Mode 7 is unknown, so the write fails and the cache keeps 0x5A from the earlier write.
    table.SetIfMode(7);
    EXPECT_FALSE(table.WriteRegister(0x3007, 0x01, true));
    EXPECT_EQ(LastMessage(), "Failed to WriteRegister(A) Unknown sensor control type: ifMode=[7]");
    EXPECT_EQ(table.GetRegisterVal(0x3007), 0x5A);
}

TEST_F(SensorRegDataTableTest, UnknownInterfaceModeFailsDeviceAccess)
{
    // No mode is set here, so the table still has its initial 255, which device access refuses.
    table.AddRegister(0x10, 0, 8);
    EXPECT_FALSE(table.ReadRegister(0x10, true));
    EXPECT_EQ(LastMessage(), "Failed to FPGACmdSPIRead(A): Unknown sensor control type");
    EXPECT_FALSE(table.WriteRegister(0x10, 1, true));
    EXPECT_EQ(LastMessage(), "Failed to WriteRegister(A): Unknown sensor control type");
    EXPECT_TRUE(table.WriteRegister(0x10, 1, false)) << "the cache alone needs no interface";
}

// One field write with the cached bytes before and after it; both lists have the same length in
// the cases below.
struct FieldWriteCase
{
    std::uint8_t bitPos, bitLength;
    std::uint32_t value;
    std::uint8_t msbFirst;
    std::vector<std::uint8_t> before, after;  // cached bytes from address 0x40
};

class SensorFieldWrite : public SensorRegDataTableTest, public testing::WithParamInterface<FieldWriteCase>
{
};

TEST_P(SensorFieldWrite, ReadModifyWriteKeepsTheOtherBits)
{
    const auto& c = GetParam();
    // Sizes the cached range from the number of bytes, for instance 32 bits for four bytes.
    table.AddRegister(0x40, 0, static_cast<std::uint8_t>(8 * c.before.size()));
    for (std::size_t i = 0; i < c.before.size(); ++i) {
        ASSERT_TRUE(table.WriteRegister(static_cast<std::uint16_t>(0x40 + i), c.before[i], false));
    }
    ASSERT_TRUE(table.WriteRegister(0x40, static_cast<std::int8_t>(c.bitPos), c.bitLength, c.value, c.msbFirst, false));
    for (std::size_t i = 0; i < c.after.size(); ++i) {
        EXPECT_EQ(table.GetRegisterVal(static_cast<std::uint16_t>(0x40 + i)), c.after[i]) << i;
    }
    // Reading the field back with the same byte order must return the value that was written.
    EXPECT_EQ(table.GetRegisterVal(0x40, c.bitPos, c.bitLength, c.msbFirst), c.value);
}

// In the first case 0x1F shifted by 3 is 0xF8, and the kept 0x05 makes 0xFD. In the last, 0xAB
// shifted by 4 is 0x0AB0: the low byte keeps its lower 0xF and becomes 0xBF, the high byte keeps
// its upper 0xF and becomes 0xFA. The two middle cases with 0x03C0 differ in byte order alone.
INSTANTIATE_TEST_SUITE_P(Fields, SensorFieldWrite,
                         testing::Values(FieldWriteCase{3, 5, 0x1F, 0, {0x05}, {0xFD}},
                                         FieldWriteCase{6, 4, 0xF, 1, {0x00, 0x00}, {0x03, 0xC0}},
                                         FieldWriteCase{6, 4, 0xF, 0, {0x00, 0x00}, {0xC0, 0x03}},
                                         FieldWriteCase{0, 32, 0x12345678, 1, {0, 0, 0, 0}, {0x12, 0x34, 0x56, 0x78}},
                                         FieldWriteCase{4, 8, 0xAB, 0, {0x0F, 0xF0}, {0xBF, 0xFA}}));

TEST_F(SensorRegDataTableTest, FieldWriteToTheDeviceReadsFirstAndWritesEveryByte)
{
    table.SetIfMode(SENSOR_IF_I2C);
    table.AddRegister(0x3000, 0, 16);
    board->set_sensor_register(0x3000, 0x81);
    board->set_sensor_register(0x3001, 0x7E);
    // The cache was not filled beforehand, so the kept bits can come from the sensor alone:
    // clearing bits 4 to 11 turns 0x81 into 0x01 and 0x7E into 0x70.
    ASSERT_TRUE(table.WriteRegister(0x3000, 4, 8, 0x00, 0, true));
    EXPECT_EQ(board->sensor_register(0x3000), 0x01);
    EXPECT_EQ(board->sensor_register(0x3001), 0x70);
}

TEST_F(SensorRegDataTableTest, FieldRangesAreRefusedWithTheirTexts)
{
    // Caches five bytes, so the calls fail because of their ranges and not because an address is
    // missing.
    table.AddRegister(0x40, 0, 40);
    struct Case
    {
        std::int8_t bitPos;
        std::uint8_t bitLength;
        std::uint32_t value;
        const char* message;
    };
    // Position and length are also checked together: 4 + 30 and 2 + 32 both give 34, above 32, and
    // use the length text. A 4-bit field holds at most 15, so 16 is refused.
    const Case cases[] = {
        {8, 1, 0, "CSensorRegDataTable::WriteRegister(B) BitPos is out of range. (0-7)"},
        {-1, 1, 0, "CSensorRegDataTable::WriteRegister(B) BitPos is out of range. (0-7)"},
        {0, 0, 0, "CSensorRegDataTable::WriteRegister(B) bitLength is out of range. (1-32)"},
        {0, 33, 0, "CSensorRegDataTable::WriteRegister(B) bitLength is out of range. (1-32)"},
        {4, 30, 0, "CSensorRegDataTable::WriteRegister(B) bitLength is out of range. (1-32)"},
        {0, 4, 16, "CSensorRegDataTable::WriteRegister(B) value is out of range. (00h-Fh)"},
        {2, 32, 0, "CSensorRegDataTable::WriteRegister(B) bitLength is out of range. (1-32)"},
    };
    for (const auto& c : cases) {
        // Device access is requested with no interface mode set, yet the range text is what gets
        // logged, so the ranges are checked before the interface.
        EXPECT_FALSE(table.WriteRegister(0x40, c.bitPos, c.bitLength, c.value, 0, true)) << c.message;
        EXPECT_EQ(LastMessage(), c.message);
    }
    EXPECT_TRUE(board->records().empty());
    EXPECT_EQ(table.IsValid(0x40), 0);

    EXPECT_EQ(table.GetRegisterVal(0x40, 8, 1, 0), 0u);
    EXPECT_EQ(LastMessage(), "CSensorRegDataTable::GetRegisterVal(B) BitPos is out of range. (0-7)");
    EXPECT_EQ(table.GetRegisterVal(0x40, 4, 30, 0), 0u);
    EXPECT_EQ(LastMessage(), "CSensorRegDataTable::GetRegisterVal(B) bitLength is out of range. (1-32)");
    EXPECT_FALSE(table.ReadRegister(0x40, 8, 1, 0, true));
    EXPECT_EQ(LastMessage(), "Failed to ReadRegister: BitPos is out of range(0-7): bitPos=[8]");
    EXPECT_FALSE(table.ReadRegister(0x40, 4, 30, 0, true));
    EXPECT_EQ(LastMessage(), "Failed to ReadRegister: bitLength is out of range. (1-32): bitLength=[30]");
}

TEST_F(SensorRegDataTableTest, FieldPastTheLastAddressIsNotCached)
{
    table.AddRegister(0xFFFF, 0, 8);
    // Address 0 is cached on purpose: if the field wrapped past 0xFFFF, its second byte would be
    // found there and the write would succeed.
    table.AddRegister(0x0000, 0, 8);
    ASSERT_TRUE(table.WriteRegister(0xFFFF, 0x00, false));
    EXPECT_FALSE(table.WriteRegister(0xFFFF, 4, 8, 0x11, 0, false));
    EXPECT_EQ(LastMessage(), "CSensorRegDataTable::WriteRegister(B) Can't find register address in data table.");
    EXPECT_EQ(table.IsValid(0x0000), 0);
}

TEST_F(SensorRegDataTableTest, FieldReadWithMaskUpdateKeepsTheOtherCachedBits)
{
    table.SetIfMode(SENSOR_IF_I2C);
    table.AddRegister(0x50, 0, 16);
    ASSERT_TRUE(table.WriteRegister(0x50, 0xFF, false));
    ASSERT_TRUE(table.WriteRegister(0x51, 0xFF, false));
    // With the fourth argument at 1, the bits of the field alone are taken from the sensor; with
    // 0, as in the read below, the whole byte is replaced.
    ASSERT_TRUE(table.ReadRegister(0x50, 6, 4, 1, true));
    EXPECT_EQ(table.GetRegisterVal(0x50), 0x3F) << "bits 6 and 7 from the sensor (0)";
    EXPECT_EQ(table.GetRegisterVal(0x51), 0xFC) << "bits 0 and 1 from the sensor (0)";
    ASSERT_TRUE(table.ReadRegister(0x50, 6, 4, 0, true));
    EXPECT_EQ(table.GetRegisterVal(0x50), 0x00);
}

TEST_F(SensorRegDataTableTest, ReadAllStopsAtTheFirstFailure)
{
    table.SetIfMode(SENSOR_IF_I2C);
    table.AddRegister(0x10, 0, 24);
    board->set_sensor_register(0x10, 1);
    // Limits the fault to 0x11, the middle of the three cached addresses. 0x10 is read before it,
    // and 0x12 stays invalid because the loop has already stopped.
    board->fail_i2c(0x20, 0x11);
    EXPECT_FALSE(table.ReadAllRegisters());
    EXPECT_EQ(table.GetRegisterVal(0x10), 1);
    EXPECT_EQ(table.IsValid(0x12), 0);
    board->clear_faults();
    EXPECT_TRUE(table.ReadAllRegisters());
}

}  // namespace
