#include <gtest/gtest.h>

#include "host.h"
#include "sim/sensor_files.h"
#include "sim/spi_master.h"

namespace sim {
namespace {

using testing::power_up;
using testing::read_bytes;
using testing::select;
using testing::write_bytes;

// A module of the family with its sensor file's sensor, powered, its sensor
// selected, as the rack plugs it.
class spi_module {
 public:
  explicit spi_module(std::string_view family_name = "tq720a") {
    const auto& family = *find_family(family_name);
    module_ = std::make_shared<module>("sim-module://spi", family, std::move(*find_image(family.default_image)),
                                       plug_options{}, sensor_file_description(family.sensor_type));
    registers_ = *spi_master_registers_of(sensor_file_map(family.sensor_type));
    power_up(*module_);
    select(*module_, 0, module_->sensor_slave());
  }

  module& get() { return *module_; }
  const spi_master_registers& registers() const { return registers_; }

  // A 32-bit sensor register, big-endian as the sensor holds it.
  std::uint32_t write_register(std::uint32_t address, std::uint32_t value) {
    return write_bytes(*module_, bridge::window_bus0 + address,
                       {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
  }
  std::uint32_t read_register(std::uint32_t address) {
    const auto answer = read_bytes(*module_, bridge::window_bus0 + address, 4);
    EXPECT_EQ(answer.status, status_ok);
    std::uint32_t value = 0;
    for (const auto byte : answer.bytes) value = (value << 8) | byte;
    return value;
  }

  // Places the command word and starts the transfer as the camera does;
  // returns the receive word.
  std::uint32_t transfer(std::uint32_t command_word) {
    EXPECT_EQ(write_register(registers_.transmit_word, command_word), status_ok);
    EXPECT_EQ(write_register(registers_.general_enable, 1u << 16), status_ok);
    EXPECT_EQ(write_register(registers_.start_trigger, (1u << 16) | spi_start_bit), status_ok);
    return read_register(registers_.receive_word);
  }

 private:
  std::shared_ptr<module> module_;
  spi_master_registers registers_;
};

std::vector<std::uint8_t> device_bytes(module& m, std::uint8_t first, std::size_t n) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < n; ++i) bytes.push_back(m.spi_register(static_cast<std::uint8_t>((first + i) % 128)));
  return bytes;
}

TEST(spi_master, sits_behind_the_sensor_files_registers_with_buffers_at_their_own_address) {
  for (const auto* family : {"tq720a", "tq280", "tq590a"}) {
    const auto& map = sensor_file_map(find_family(family)->sensor_type);
    const auto registers = spi_master_registers_of(map);
    ASSERT_TRUE(registers) << family;
    EXPECT_EQ(registers->general_enable, map.at("general_enable").address) << family;
    EXPECT_EQ(registers->transmit_word, map.at("general_tx_buf").address) << family;
    EXPECT_EQ(registers->start_trigger, map.at("general_sttrig").address) << family;
    EXPECT_EQ(registers->receive_word, map.at("general_rx_buf").address) << family;

    spi_module m(family);
    EXPECT_EQ(m.transfer(0x02401100), 0u) << family;  // write 0x11 at 0x40
    EXPECT_EQ(m.transfer(0x02C00000), 0x11000000u) << family;
  }
  // A buffer field at another start bit puts its word elsewhere.
  sensor_map map = sensor_file_map("tq720");
  for (auto& field : map.registers) {
    if (field.name == "general_rx_buf") field.lsb = 0;
  }
  EXPECT_EQ(spi_master_registers_of(map)->receive_word, map.at("general_rx_buf").address + 3);
  map.registers.erase(std::find_if(map.registers.begin(), map.registers.end(),
                                   [](const auto& field) { return field.name == "general_sttrig"; }));
  EXPECT_FALSE(spi_master_registers_of(map));
}

// Transfers in order on one module: what the device holds after each and
// what the receive word shows (a write leaves it as the last read left it).
TEST(spi_master, transfers_write_and_read_the_device_registers_in_transfer_order) {
  struct step {
    const char* what;
    std::uint32_t command_word;
    std::uint8_t first;
    std::vector<std::uint8_t> device;  // from `first` on, after the step
    std::uint32_t receive_word;
  };
  const std::vector<step> steps{
      {"two bytes, least significant first", 0x03203412, 0x20, {0x34, 0x12, 0x00}, 0},
      {"one byte", 0x0222AB00, 0x22, {0xAB}, 0},
      {"read four", 0x05A00000, 0x20, {0x34, 0x12, 0xAB, 0x00}, 0x3412AB00},
      {"read two, rest of the word 0", 0x03A10000, 0x20, {0x34, 0x12}, 0x12AB0000},
      {"read none", 0x01A00000, 0x20, {0x34}, 0},
      {"count 1 writes nothing", 0x01205500, 0x20, {0x34}, 0},
      {"count 0 writes nothing", 0x00205566, 0x20, {0x34, 0x12}, 0},
      {"a count past the word writes the two it holds", 0x06306677, 0x30, {0x66, 0x77, 0x00}, 0},
      {"a read past four fills the word", 0x09B00000, 0x30, {0x66, 0x77}, 0x66770000},
      {"writes wrap at 128, the receive word kept", 0x037F0102, 0x7F, {0x01, 0x02, 0x00}, 0x66770000},
      {"reads wrap at 128", 0x05FF0000, 0x7F, {0x01, 0x02, 0x00}, 0x01020000},
  };
  spi_module m;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(m.transfer(s.command_word), s.receive_word);
    EXPECT_EQ(device_bytes(m.get(), s.first, s.device.size()), s.device);
  }
}

// Only a write that leaves the start trigger's bit 24 set starts a transfer,
// and the journal keeps it beside that write.
TEST(spi_master, each_started_transfer_is_journaled_with_the_write_that_started_it) {
  spi_module m;
  const auto& registers = m.registers();
  m.write_register(registers.transmit_word, 0x02405A00);
  m.write_register(registers.start_trigger, 1u << 16);  // bit 24 clear: nothing
  EXPECT_EQ(m.get().spi_register(0x40), 0);
  m.get().journal().clear();
  EXPECT_EQ(m.transfer(0x02405A00), 0u);
  EXPECT_EQ(m.transfer(0x02C00000), 0x5A000000u);

  const auto transfers = m.get().journal().transfers();
  ASSERT_EQ(transfers.size(), 8u);
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const bool trigger = transfers[i].command == command::write &&
                         transfers[i].apb_address == bridge::window_bus0 + registers.start_trigger;
    EXPECT_EQ(transfers[i].spi.has_value(), trigger) << i;
  }
  EXPECT_EQ(m.get().journal().spi_transfers(),
            (std::vector<spi_transfer>{{command::write, 0x40, {0x5A}}, {command::read, 0x40, {0x5A}}}));
}

TEST(spi_master, busy_reads_set_only_while_the_fault_holds_it_and_blocks_transfers) {
  spi_module m;
  const auto enable = m.registers().general_enable;
  const auto busy = [&] { return (m.read_register(enable) & spi_busy_bit) != 0; };
  // The master finishes at once: a busy bit written reads clear, the other bits as written.
  m.write_register(enable, spi_busy_bit | (1u << 16));
  EXPECT_EQ(m.read_register(enable), 1u << 16);

  m.get().hold_spi_busy(spi_busy_fault::for_reads(2));
  EXPECT_EQ(m.transfer(0x02407700), 0u);
  EXPECT_EQ(m.get().spi_register(0x40), 0) << "a trigger while busy starts nothing";
  EXPECT_TRUE(busy());
  EXPECT_TRUE(busy());
  EXPECT_FALSE(busy());
  EXPECT_EQ(m.read_register(enable), 1u << 16);
  EXPECT_TRUE(m.get().journal().spi_transfers().empty());

  m.get().hold_spi_busy(spi_busy_fault::for_good());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(busy());
  m.get().clear_faults();
  EXPECT_FALSE(busy());
  m.transfer(0x02407700);
  EXPECT_EQ(m.get().spi_register(0x40), 0x77);
}

// The device starts from the sensor file's reset values (0 where it names
// none) and returns to them when the sensor powers down.
TEST(spi_master, device_registers_reset_at_sensor_power_down) {
  spi_module m;
  const auto& map = sensor_file_map("tq720");
  const auto reset = map.spi_reset_values();
  EXPECT_EQ(reset[0x7F], 0x72);
  EXPECT_EQ(reset[0x10], 0x05);
  EXPECT_EQ(m.get().spi_register(0x7F), 0x72);
  EXPECT_EQ(m.get().spi_register(0x00), 0x00);
  m.transfer(0x037F1122);
  EXPECT_EQ(device_bytes(m.get(), 0x7F, 2), (std::vector<std::uint8_t>{0x11, 0x22}));
  testing::write_u32(m.get(), bridge::power_register, 0);
  EXPECT_EQ(device_bytes(m.get(), 0x7F, 2), (std::vector<std::uint8_t>{0x72, 0x00}));
  EXPECT_EQ(m.get().spi_register(0x10), 0x05);
}

}  // namespace
}  // namespace sim
