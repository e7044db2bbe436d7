/*
 * Checks the byte layout and write order of register images, the byte order of I2C writes, and the
 * loading of sensor maps. The image and bus tests work on values built in place. The parameterised
 * suite loads the map of every listed sensor from the data folder and checks the fields named
 * here. The last fixture writes small JSON files to a temporary path and compares the loader's
 * error text with the field at fault.
 */
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/register_image.h"
#include "sim/sensor_bus.h"
#include "sim/sensor_map.h"
#include "source_paths.h"

namespace sim {
namespace {

TEST(register_image, fields_are_big_endian_and_share_bytes_with_byte_writes) {
  register_image image({{0x0828, 0x80000000}});
  // Only the low half changes, so the top bit set at construction must survive.
  ASSERT_TRUE(image.write_field(0x0828, 0, 15, 0x0F01));
  EXPECT_EQ(image.read_register(0x0828), 0x80000F01u);
  EXPECT_EQ(image.read_byte(0x0828), 0x80);
  EXPECT_EQ(image.read_byte(0x082B), 0x01);
  // Offset 2 holds bits 8..15, so 0x0F becomes 0x10 and the low half reads 0x1001, while bit 31
  // stays set.
  image.write_byte(0x082A, 0x10);  // the second-lowest byte of the register
  EXPECT_EQ(image.read_field(0x0828, 0, 15), 0x1001u);
  EXPECT_EQ(image.read_field(0x0828, 31, 31), 1u);
  ASSERT_TRUE(image.write_field(0x0828, 0, 31, 0x12345678));
  EXPECT_EQ(image.read_register(0x0828), 0x12345678u);
}

TEST(register_image, a_field_outside_the_register_touches_nothing) {
  register_image image;
  // The cases are a reversed range, an msb just past the register, and a range wholly beyond it.
  for (const auto& [lsb, msb] : {std::pair{4u, 3u}, {0u, 32u}, {40u, 45u}}) {
    EXPECT_FALSE(image.write_field(0x10, lsb, msb, 0xFFFFFFFF)) << lsb << ".." << msb;
  }
  // A refused write must not use up a serial number either.
  EXPECT_EQ(image.write_count(), 0u);
  EXPECT_EQ(image.read_register(0x10), 0u);
  EXPECT_EQ(image.read_field(0x10, 4, 3), 0u);
}

TEST(register_image, the_last_write_of_each_register_is_known) {
  register_image image;
  image.write_field(0x08, 0, 0, 1);
  image.write_field(0x10, 0, 15, 640);
  // This third write touches only the last byte of 0x08..0x0B, yet it must make that register
  // newer than 0x10, written second.
  image.write_byte(0x0B, 0);  // inside the register at 0x08
  EXPECT_GT(image.last_write(0x08), image.last_write(0x10));
  EXPECT_EQ(image.last_write(0x20), 0u);
}

// An I2C write goes out least significant byte first (as the USB control
// object sends it); a size above 4 repeats the value's bytes.
TEST(sensor_bus, i2c_writes_land_least_significant_byte_first) {
  struct write_case {
    std::uint8_t slave;
    unsigned value_size;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<write_case> cases{
      {0x60, 1, {0x44}},
      {0x60, 2, {0x44, 0x33}},
      {sensor_bus::sensor_alias_slave, 4, {0x44, 0x33, 0x22, 0x11}},
      {0x60, 6, {0x44, 0x33, 0x22, 0x11, 0x44, 0x33}},
  };
  // Every case gets a fresh bus, so bytes left by an earlier write cannot hide a missing one.
  for (const auto& [slave, value_size, bytes] : cases) {
    sensor_bus bus;
    bus.i2c_write(slave, 0x0828, 0x11223344, value_size);
    // at() throws if the write created no image for the slave, where operator[] would quietly add
    // an empty one.
    const auto& image = slave == sensor_bus::sensor_alias_slave ? bus.sensor : bus.devices.at(slave);
    std::vector<std::uint8_t> landed;
    for (std::uint32_t offset = 0; offset < bytes.size(); ++offset) {
      landed.push_back(image.read_byte(0x0828 + offset));
    }
    EXPECT_EQ(landed, bytes) << value_size << " bytes to slave " << int{slave};
    EXPECT_EQ(image.read_byte(0x0828 + value_size), 0) << "nothing beyond the value";
  }
  // Into a big-endian sensor register a 4-byte write lands byte-reversed.
  sensor_bus bus;
  // The bytes go out as 01 0F 00 00 and are read back most significant first, giving 0x010F0000.
  bus.i2c_write(sensor_bus::sensor_alias_slave, 0x0828, 0x0F01, 4);
  EXPECT_EQ(bus.sensor.read_register(0x0828), 0x010F0000u);
  EXPECT_TRUE(bus.devices.empty());
}

// The parameter is the sensor name, which serves both as the file name and as the expected
// "sensor" entry.
class sensor_map_files : public ::testing::TestWithParam<const char*> {};

TEST_P(sensor_map_files, describe_what_sequences_and_the_sensor_need) {
  const auto map = load_sensor_map(sensor_map_file(TQ_DATA_SOURCE_DIR, GetParam()));
  EXPECT_EQ(map.sensor, GetParam());
  for (const auto* name : {"tagid", "tagid_toggle", "integ_clk", "frame_length_line", "frame_su_line",
                           "line_length_clk", "streaming", "width", "height", "component_count", "uframe_count",
                           "dutof_mode", "stream_type", "status_ready", "sync_mode", "mod_freq_u0",
                           "phase_step_u0_c0"}) {
    EXPECT_NE(map.find(name), nullptr) << name;
  }
  // A start at bit 31 leaves room for just that one bit.
  EXPECT_EQ(map.at("tagid_toggle").lsb, 31u);
  // The integration field must be at least 17 bits wide, so it can hold counts above 65535.
  EXPECT_GE(map.at("integ_clk").msb - map.at("integ_clk").lsb + 1, 17u);
  EXPECT_EQ(map.find("tagid32") != nullptr, std::string(GetParam()) == "tq590");
  // This has to be an ASSERT: the lines below index the first device and would read past an empty
  // list.
  ASSERT_EQ(map.devices.size(), 1u);
  EXPECT_NE(map.devices[0].find("drive_current"), nullptr);
  EXPECT_NE(map.devices[0].find("illum_enable"), nullptr);
  // Comparing addresses shows that the lookup returns the map's own entry and not a copy.
  EXPECT_EQ(map.find_device(map.devices[0].slave), &map.devices[0]);
  // The SPI master: whole-word control registers, and two buffers whose
  // start bit 24 makes their word the register itself.
  for (const auto* name : {"general_enable", "general_bidir_3wio", "general_sttrig"}) {
    // Stopping here reports the missing name, where at() would throw instead.
    ASSERT_NE(map.find(name), nullptr) << name;
    EXPECT_EQ(map.at(name).lsb, 0u) << name;
    EXPECT_EQ(map.at(name).msb, 31u) << name;
  }
  for (const auto* name : {"general_tx_buf", "general_rx_buf"}) {
    ASSERT_NE(map.find(name), nullptr) << name;
    EXPECT_EQ(map.at(name).lsb, 24u) << name;
    EXPECT_EQ(map.at(name).msb, 31u) << name;
  }
  // The reset image starts ready and not streaming.
  register_image image(map.reset_values());
  const auto& ready = map.at(map.ready_field);
  const auto& streaming = map.at(map.streaming_field);
  // The role fields are resolved through the map, so this holds whatever name or position a sensor
  // gives them.
  EXPECT_EQ(image.read_field(ready.address, ready.lsb, ready.msb), 1u);
  EXPECT_EQ(image.read_field(streaming.address, streaming.lsb, streaming.msb), 0u);
}

INSTANTIATE_TEST_SUITE_P(families, sensor_map_files, ::testing::Values("tq720", "tq280", "tq590"));

// Each test writes its JSON to one path, which is removed afterwards whether the test passed or
// not.
class broken_sensor_map : public ::testing::Test {
 protected:
  std::filesystem::path path_ = std::filesystem::path(::testing::TempDir()) / "broken_sensor_map.json";
  void TearDown() override { std::filesystem::remove(path_); }

  // Wraps the given register list in an otherwise valid document and returns the loader's message,
  // or "loaded" on success. The text is pasted in raw, so a caller may append further top-level
  // members after the list.
  std::string error_of(const std::string& registers) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(path_) << R"({"sensor": "x", "ready_field": "a", "streaming_field": "a", "sync_field": "a",
                              "devices": [], "registers": )"
                         << registers << "}";
    try {
      load_sensor_map(path_);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "loaded";
  }
};

TEST_F(broken_sensor_map, names_the_field_that_is_wrong) {
  const std::string field = R"({"name": "a", "address": "0x10", "msb": 7, "lsb": 0, "reset": 0, "meaning": "m"})";
  EXPECT_EQ(error_of("[" + field + "]"), "loaded");
  // Each entry breaks one rule and names the text its error must contain. Reset 16 needs five bits
  // where 0..3 has four, -1 is no unsigned number, and the second field's 4..9 meets the first
  // one's 0..7.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"([{"name": "a", "address": "0x10", "msb": 32, "lsb": 0, "reset": 0, "meaning": "m"}])", "msb"},
      {R"([{"name": "a", "address": "0x10", "msb": 3, "lsb": 4, "reset": 0, "meaning": "m"}])", "lsb"},
      {R"([{"name": "a", "address": "0x1g", "msb": 3, "lsb": 0, "reset": 0, "meaning": "m"}])", "address"},
      {R"([{"name": "a", "address": "0x10", "msb": 3, "lsb": 0, "reset": 16, "meaning": "m"}])", "reset"},
      {R"([{"name": "a", "address": "0x10", "msb": 3, "lsb": 0, "reset": -1, "meaning": "m"}])", "reset"},
      {R"([{"name": "a", "address": "0x10", "msb": 3, "lsb": 0, "reset": 0}])", "meaning"},
      {"[" + field + R"(, {"name": "b", "address": "0x10", "msb": 9, "lsb": 4, "reset": 0, "meaning": "m"}])",
       "overlaps a"},
      {"{}", "registers"},
  };
  for (const auto& [registers, named] : cases) {
    const auto error = error_of(registers);
    EXPECT_NE(error.find(named), std::string::npos) << registers << " gave: " << error;
    EXPECT_NE(error.find(path_.string()), std::string::npos) << error;
  }
  // The unclosed list makes the whole document unparsable, so the error names the file as such and
  // no field.
  EXPECT_NE(error_of("[").find("(file)"), std::string::npos);
}

// The SPI device section is optional; its registers are bytes 0..127.
TEST_F(broken_sensor_map, checks_the_spi_device_registers) {
  const std::string registers = R"([{"name": "a", "address": "0x10", "msb": 7, "lsb": 0, "reset": 0, "meaning": "m"}])";
  // Relies on error_of pasting its argument unchanged: the section follows the register list, and
  // error_of adds the document's closing brace.
  const auto spi = [&](const std::string& field) {
    return error_of(registers + R"(, "spi_device": {"registers": [)" + field + "]}");
  };
  // Address 0x7F is the last one allowed. Reset 9 in bits 4..7 becomes 0x90 in the byte, and 0x00,
  // which no field names, stays 0.
  EXPECT_EQ(spi(R"({"name": "d", "address": "0x7F", "msb": 7, "lsb": 4, "reset": 9, "meaning": "m"})"), "loaded");
  // error_of leaves its file in place until the next call or TearDown, so it can be loaded again
  // here.
  EXPECT_EQ(load_sensor_map(path_).spi_reset_values()[0x7F], 0x90);
  EXPECT_EQ(load_sensor_map(path_).spi_reset_values()[0x00], 0x00);
  // 0x80 is 128, the first address past the array.
  EXPECT_NE(spi(R"({"name": "d", "address": "0x80", "msb": 7, "lsb": 0, "reset": 0, "meaning": "m"})")
                .find("spi_device.registers.d.address: is larger than 127"),
            std::string::npos);
  // SPI registers are 8 bits wide, so msb 8 is refused although a sensor register would accept it.
  EXPECT_NE(spi(R"({"name": "d", "address": "0x10", "msb": 8, "lsb": 0, "reset": 0, "meaning": "m"})").find("msb"),
            std::string::npos);
  // This rewrites the file without the section before the load below looks at it.
  EXPECT_EQ(error_of(registers), "loaded");
  EXPECT_TRUE(load_sensor_map(path_).spi_device.empty());
}

}  // namespace
}  // namespace sim
