/*
 * Exercises the sensor commands from macro text down to the simulated sensor's registers and the
 * data table. The register tests write a register information file, let a prelude choose the
 * control type and load that file, and then read or write fields. The other tests cover the chip
 * id read bit, the files that fill the chip id table and the slave address. State lives in the
 * fixture's tables and board, so loops over several macros set or clear it between rounds.
 */
#include "KiteMacroTest.h"
#include "source_paths.h"

namespace {

// The control type has to come before load_info, which refuses a register file without one. 0x201
// selects I2C and 0x300 SPI.
constexpr const char* kI2cPrelude = "com.control(0x201)\nsystem.load_info(\"regs.csv\")\n";
constexpr const char* kSpiPrelude = "com.control(0x300)\nsystem.load_info(\"regs.csv\")\n";

// One macro with its expected message and the byte left in the sensor. The byte is checked for
// refused macros too, so a write that reports an error but still reaches the sensor fails.
struct RegisterCase
{
    const char* name;
    std::string macro;
    std::string error;  // empty: the run succeeds
    std::uint16_t address;
    std::uint8_t sensorByte;  // the simulated sensor's register afterwards
};

// Shows that the loaded field description decides what is sent. Writing 0xFF to 0x3002 leaves
// 0xF0, as the low four bits are read-only, and writing 5 at LSB 4 with length 4 leaves 5 << 4 =
// 0x50.
TEST_F(KiteMacroTest, SensorRegisterChecksFieldsBeforeTheSensor)
{
    Plug();
    Write("regs.csv", kRegisterInfo);
    const std::string i2c = kI2cPrelude;
    const RegisterCase cases[] = {
        {"value above the field", i2c + "sensor.register(0x3000) = 0x1FF",
         "The value of the write data is out of range. (0h-FFh)", 0x3000, 0},
        {"byte write masks read-only bits", i2c + "sensor.register(0x3002) = 0xFF", "", 0x3002, 0xF0},
        {"field write", i2c + "sensor.register(0x3002, 4, 4) = 5", "", 0x3002, 0x50},
        {"no field at the bits", i2c + "x = sensor.register(0x3006, 4, 4)",
         "Can't find register information. Address, length or LSB is invalid.", 0x3006, 0},
        {"write-only read", i2c + "x = sensor(0x3008)", "This register is write only register.", 0x3008, 0},
        {"read-only field", i2c + "sensor.register(0x3002, 0, 4) = 1",
         "Address, length or LSB is invalid, or this register can't write.", 0x3002, 0},
        {"read-only byte", i2c + "sensor(0x300A) = 1", "This register is read only register.", 0x300A, 0},
        {"nothing loaded", "sensor(0x3000) = 1", "don't loading register information.", 0x3000, 0},
        {"burst in SPI has no effect", std::string(kSpiPrelude) + "sensor.burst_mode(1)\nsensor(0x30) = 0x12", "",
         0x0030, 0x12},
        {"wider address refused", i2c + "sensor(0x13000) = 1", "out of range", 0x3000, 0},
    };
    for (const RegisterCase& c : cases) {
        // Starts each row from zero, so a byte written by an earlier row at the same address can't
        // be taken for this row's result.
        board->set_sensor_register(c.address, 0);
        EXPECT_TRUE(HasMessage(Run(c.macro), c.error)) << c.name;
        EXPECT_EQ(board->sensor_register(c.address), c.sensorByte) << c.name;
        // The row with nothing loaded relies on this: it has no prelude, and register information
        // left from the row before would let its write through.
        infoTable.Clear();
    }
}

// In I2C, burst mode holds the write back: the sensor register stays 0 while the data table has
// 0x12. The SPI row in the test above sets the same mode and its write still reaches the sensor.
TEST_F(KiteMacroTest, BurstModeInI2cKeepsWritesInTheTable)
{
    Plug();
    Write("regs.csv", kRegisterInfo);
    EXPECT_TRUE(Run(std::string(kI2cPrelude) + "sensor.burst_mode(1)\nsensor(0x3000) = 0x12").empty());
    EXPECT_EQ(board->sensor_register(0x3000), 0);
    EXPECT_EQ(dataTable.GetRegisterVal(std::uint16_t{0x3000}), 0x12);
}

TEST_F(KiteMacroTest, SensorRegisterReadsTheSensor)
{
    Plug();
    Write("regs.csv", kRegisterInfo);
    board->set_sensor_register(0x3000, 0x5A);
    board->set_sensor_register(0x3002, 0xA3);
    // Macro values are carried out through system.variable, which the test can read back once the
    // run is over.
    EXPECT_TRUE(Run(std::string(kI2cPrelude) + "x = sensor(0x3000)\nsystem.variable(\"KITE_BYTE\") = x\n"
                                               "y = sensor.register(0x3002, 4, 4)\nsystem.variable(\"KITE_FIELD\") = y")
                    .empty());
    EXPECT_EQ(Variable("KITE_BYTE"), 0x5A);
    // The field is shifted down to bit 0: 0xA3 at LSB 4 with length 4 gives 0xA.
    EXPECT_EQ(Variable("KITE_FIELD"), 0xA);
}

// The old bit and the chip id table are cleared before the argument is judged. That is why
// argument 0, which reports an error, still leaves the bit at 0 instead of the 5 set beforehand,
// and why the table is empty in both cases.
TEST_F(KiteMacroTest, ChipIdReadBitClearsFirst)
{
    Plug();
    const std::pair<std::string, std::uint8_t> cases[] = {{"sensor.chip_id_read_bit(0)", 0},
                                                          {"sensor.chip_id_read_bit(0x80)", 0x80}};
    for (const auto& [macro, bit] : cases) {
        dataTable.SetChipIdReadBit(5);
        dataTable.AddCID(1, 2);
        const auto errors = Run(macro);
        EXPECT_EQ(errors.empty(), bit != 0) << macro;
        EXPECT_EQ(dataTable.GetChipIdReadBit(), bit) << macro;
        EXPECT_FALSE(dataTable.HasCIDTable()) << macro;
    }
}

// Covers the ways a chip id file is refused, then a good load, and then what a load that fails
// halfway leaves behind.
TEST_F(KiteMacroTest, ChipIdTableFiles)
{
    Plug();
    // Read as hexadecimal, 100 is one past the largest byte. The next file has a key with no value
    // after it.
    Write("wide.ini", "[CID]\nNumber=1\nSet1=100,01\n");
    Write("short.ini", "[CID]\nNumber=1\nSet1=0A\n");
    // The content is well formed, so the extension is the ground for refusal.
    Write("table.txt", "[CID]\nNumber=1\nSet1=1,2\n");
    // Makes folder.ini a directory: the path exists and the extension fits, but there is no
    // content to read.
    Write("folder.ini/inside", "");
    const std::string fixtures = KITE_CHIP_ID_FIXTURES;
    const std::pair<std::string, std::string> cases[] = {
        {fixtures + "/duplicated_category.ini", "The key( a ) is duplicated."},
        {"wide.ini", "File content is wrong."},
        {"short.ini", "File content is wrong."},
        {fixtures + "/too_many.ini", "File content is wrong."},
        {"folder.ini", "File content is wrong."},
        {"table.txt", "Unsupported extension."},
        {"missing.ini", "file not exist. : " + (folder / "missing.ini").string()},
        {"", "filename is null string."},
    };
    for (const auto& [file, error] : cases) {
        EXPECT_TRUE(HasMessage(Run("sensor.chip_id_read_bit(\"" + file + "\")"), error)) << file;
    }
    ASSERT_TRUE(Run("sensor.chip_id_read_bit(\"" + fixtures + "/sim_cid.ini\")").empty());
    EXPECT_EQ(dataTable.GetCID(0x00), 0x2Au);
    EXPECT_EQ(dataTable.GetCID(0x01), 0x2Bu);  // quoted tokens
    // Loading is not undone on error: entries taken before the duplicate key remain, so a failed
    // run doesn't mean an unchanged table.
    ASSERT_FALSE(Run("sensor.chip_id_read_bit(\"" + fixtures + "/duplicated_category.ini\")").empty());
    EXPECT_EQ(dataTable.GetCID(0x0A), 0x01u);  // the entry before the duplicate stays
    EXPECT_TRUE(HasMessage(Run("sensor.chip_id_read_bit(1.5)"),
                           "sensor.chip_id_read_bit() argument error. (argument[0] type isn't supported)"));
}

TEST_F(KiteMacroTest, SlaveAddressGoesToTheDataTable)
{
    Plug();
    EXPECT_TRUE(Run("sensor.set_slave_address(0x36)").empty());
    EXPECT_EQ(dataTable.GetSlaveAddress(), 0x36);
    // One past the largest byte, so it is refused and not cut down to 0.
    EXPECT_TRUE(HasMessage(Run("sensor.set_slave_address(0x100)"), "out of range"));
}

}  // namespace
