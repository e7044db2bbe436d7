/*
 * Runs tq720_usb_control against a simulated module through OpenNI2 and judges it by three things:
 * what it returns, what the module's registers hold, and which transfers the module's journal
 * recorded. The fixture's open() plugs a module and builds the control on its URI; tests then
 * power it up, often clear the journal, make the calls under test and compare the transfers that
 * follow. Faults added to the module make chosen transfers fail, and a log capture picks up
 * messages. The selection tests extend the same fixture with a slave already selected, so that a
 * cached selection shows up as no traffic at all.
 */
#include <msgpack.hpp>

#include <algorithm>

#include "device/tq720_usb_control.h"
#include "sim_module_fixture.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

using sim::bridge::window_bus0;
using sim::bridge::window_bus1;

constexpr std::uint32_t sensor_register = 0x0100;

class usb_control_test : public testing::sim_module_fixture {
 protected:
  // The enumerator's settings: 4096-byte EEPROM, sensor slave as the module
  // places it, production at 0, calibration at 64.
  std::unique_ptr<tq720_usb_control> open(std::string_view image = {}, std::uint64_t eeprom_size = 4096) {
    // Plugging comes first: it sets uri_, which both the constructor and module() use on the next
    // line, and it starts OpenNI2.
    plug("tq720a", image);
    return std::make_unique<tq720_usb_control>(uri_, eeprom_size, module()->sensor_slave(), 0, 64);
  }
  std::size_t transfers() const { return module()->journal().transfers().size(); }
  // Lists the journal's writes as address and value. Reads are left out, so the read half of a
  // field update does not show and one field change appears as one entry.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> writes() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> result;
    for (const auto& t : module()->journal().transfers()) {
      if (t.command != sim::command::write) continue;
      std::uint32_t value = 0;
      // Bytes are folded low byte first and anything past the fourth is ignored: 00 04 00 00
      // becomes 0x400.
      for (std::size_t i = 0; i < t.bytes.size() && i < 4; ++i) value |= std::uint32_t{t.bytes[i]} << (8 * i);
      result.emplace_back(t.apb_address, value);
    }
    return result;
  }
};

TEST_F(usb_control_test, unknown_path_fails_to_open_with_what_openni2_says) {
  // The plugged module is not the one opened; the call is here because plug() initializes OpenNI2,
  // so that the open fails for the unknown path and not for a library that has not started.
  plug();
  EXPECT_THROW(
      {
        try {
          tq720_usb_control control("sim-module://none/0", 4096, 0x10, 0, 64);
        } catch (const control_interface_error& e) {
          // The text is checked inside the inner catch and the exception is thrown again, so the
          // outer check still sees it and proves that it can be caught as a std::runtime_error.
          EXPECT_EQ(e.reason(), "DeviceOpen: Couldn't open device 'sim-module://none/0'");
          EXPECT_EQ(std::string(e.what()), "Failed to open control interface: " + e.reason());
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(usb_control_test, power_bits_go_in_order_and_enable_the_sensor) {
  auto control = open();
  ASSERT_TRUE(control->power_up());
  // The values add up because each step keeps the bits set before it: bit 10 gives 0x400, bit 11
  // makes it 0xC00, and bit 2 makes it 0xC04 after bit 1 has been set in the second register.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> up{{0x83060000, 0x400},
                                                                {0x83060000, 0xC00},
                                                                {0x83001124, 0x2},
                                                                {0x83060000, 0xC04}};
  EXPECT_EQ(writes(), up);
  EXPECT_TRUE(module()->sensor_enabled());

  module()->journal().clear();
  ASSERT_TRUE(control->power_down());
  // The reverse order, with the journal cleared so that the writes of power_up do not count.
  // Clearing bit 2 of 0xC04 leaves 0xC00, then bit 11 goes and leaves 0x400, then bit 10 leaves 0.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> down{{0x83060000, 0xC00},
                                                                  {0x83001124, 0x0},
                                                                  {0x83060000, 0x400},
                                                                  {0x83060000, 0x0}};
  EXPECT_EQ(writes(), down);
  EXPECT_FALSE(module()->sensor_enabled());

  // With each transfer failing, power_up stops at its first register read, and last_status() then
  // reports the status of that failed call.
  module()->add_fault(sim::transfer_fault::every_transfer());
  EXPECT_FALSE(control->power_up());
  EXPECT_EQ(control->last_status(), 1);
}

TEST_F(usb_control_test, firmware_version_from_the_driver_version) {
  auto control = open();
  // The bytes are maintenance, minor, major and a constant 1, so the expected array reads as a
  // driver version with major 2, minor 3 and maintenance 2.
  EXPECT_EQ(control->get_firmware_version(), (std::array<std::uint8_t, 4>{2, 3, 2, 1}));
}

TEST_F(usb_control_test, sensor_fields_land_big_endian) {
  auto control = open();
  ASSERT_TRUE(control->power_up());
  ASSERT_TRUE(control->write_sensor_register_field(sensor_register, 0, 31, 0x11223344));
  EXPECT_EQ(module()->sensor_register(sensor_register), 0x11223344u);
  // Replaces one byte in the middle: 0x33 in bits 8 to 15 becomes 0xAB and the other three bytes
  // stay. This fails if the old value is not turned into register order before the mask is
  // applied.
  ASSERT_TRUE(control->write_sensor_register_field(sensor_register, 8, 15, 0xAB));
  EXPECT_EQ(module()->sensor_register(sensor_register), 0x1122AB44u);
  std::uint32_t field = 0;
  ASSERT_TRUE(control->read_sensor_register_field(sensor_register, 16, 23, field));
  EXPECT_EQ(field, 0x22u);

  module()->journal().clear();
  ASSERT_TRUE(control->write_sensor_register_field(sensor_register, 0, 31, 1));
  const auto journal = module()->journal().transfers();
  // A single transfer needs two things: the sensor is still selected from the calls above, so no
  // selection is sent, and a 32-bit field skips the read.
  ASSERT_EQ(journal.size(), 1u) << "a whole register is written without reading it first";
  EXPECT_EQ(journal[0].bytes, (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

TEST_F(usb_control_test, addresses_follow_slave_and_bus) {
  auto control = open();
  ASSERT_TRUE(control->power_up());
  std::array<std::uint8_t, 4> bytes{};
  ASSERT_TRUE(control->select_slave(0x50, 2, 0));
  // Both selections are made before the journal is cleared, so that the three transfers counted
  // below are the register accesses alone.
  ASSERT_TRUE(control->select_slave(module()->sensor_slave(), 2, 1));
  module()->journal().clear();
  ASSERT_TRUE(control->read_register_bytes(0x80, 0x83060000, 4, bytes.data()));
  ASSERT_TRUE(control->read_register_bytes(0x50, 0x0, 2, bytes.data()));
  const std::array<std::uint8_t, 4> data{1, 2, 3, 4};
  ASSERT_TRUE(control->write_register_bytes(module()->sensor_slave(), 0x40, data.data(), 4, 1));
  const auto journal = module()->journal().transfers();
  ASSERT_EQ(journal.size(), 3u);
  // Slave 0x80 is addressed directly and its address goes out unchanged. The other two go through
  // a window, so the window base of their bus is added to the register address.
  EXPECT_EQ(journal[0].apb_address, 0x83060000u);
  EXPECT_EQ(journal[1].apb_address, window_bus0);
  EXPECT_EQ(journal[2].apb_address, window_bus1 + 0x40);

  tessera::testing::log_capture logs;
  EXPECT_FALSE(control->write_register_bytes(0x50, 0x40, data.data(), 4, 2));
  EXPECT_FALSE(control->select_slave(0x50, 2, 2));
  EXPECT_EQ(logs.texts(), (std::vector<std::string>{"unsupported channel 2", "unsupported channel 2"}));
  // The count is still 3, so bus 2 was refused before anything reached the module.
  EXPECT_EQ(module()->journal().transfers().size(), 3u);
}

// Counts that do not fit the data area or a 32-bit value, and fields with
// no mask, are refused before anything is sent.
TEST_F(usb_control_test, oversized_counts_and_maskless_fields_send_nothing) {
  auto control = open();
  ASSERT_TRUE(control->power_up());
  const auto before = transfers();
  std::vector<std::uint8_t> big(300);
  std::uint32_t value = 0;
  EXPECT_FALSE(control->read_register_bytes(0x80, 0x100, 257, big.data()));
  EXPECT_FALSE(control->write_register_bytes(0x80, 0x100, big.data(), 257, 0));
  EXPECT_FALSE(control->read_register_value(0x80, 0x100, 5, value));
  // The pairs are bits out of order, a top bit one past 31, and a field that starts in range but
  // ends outside it.
  for (const auto& [lsb, msb] : {std::pair<std::uint8_t, std::uint8_t>{8, 7}, {0, 32}, {31, 40}}) {
    EXPECT_FALSE(control->write_register_field(0xFF, 0x100, lsb, msb, 1));
    EXPECT_FALSE(control->write_sensor_register_field(0x100, lsb, msb, 1));
    EXPECT_FALSE(control->read_sensor_register_field(0x100, lsb, msb, value));
    EXPECT_FALSE(control->wait_register_value(0x100, lsb, msb, 1, 1.0f));
  }
  EXPECT_EQ(transfers(), before);
  // 256 bytes is the largest count allowed, which shows that the refusal of 257 above is the exact
  // limit.
  EXPECT_TRUE(control->read_register_bytes(0x80, 0x100, 256, big.data()));
}

// Starts its tests with slave 0x50 and mode bits 2 selected on bus 0 and nothing selected on bus
// 1. The select comes after power_up because power_up drops remembered selections.
class selection_cache_test : public usb_control_test {
 protected:
  void SetUp() override {
    usb_control_test::SetUp();
    control = open("tq720a_dual");
    ASSERT_TRUE(control->power_up());
    ASSERT_TRUE(control->select_slave(0x50, 2, 0));
  }
  // Whether selecting sends anything.
  bool sends(std::uint8_t slave, std::uint8_t mode_bits, std::uint8_t bus) {
    // select_slave returns true whether or not it had to write, so the transfer count is what
    // tells a remembered selection from a new one.
    const auto before = transfers();
    EXPECT_TRUE(control->select_slave(slave, mode_bits, bus));
    return transfers() != before;
  }
  std::unique_ptr<tq720_usb_control> control;
};

TEST_F(selection_cache_test, is_kept_per_bus_with_mode_bits) {
  EXPECT_FALSE(sends(0x50, 2, 0));
  EXPECT_TRUE(sends(0x50, 1, 0)) << "other mode bits";
  EXPECT_TRUE(sends(0x50, 1, 1)) << "other bus";
  // Selecting on bus 1 in between must not disturb what is remembered for bus 0.
  EXPECT_FALSE(sends(0x50, 1, 0));
  EXPECT_FALSE(sends(0x80, 2, 0)) << "the bridge needs no selection";
  // Slave 0x50 sits in bits 0 to 6 and mode bits 1 in bits 8 and 9, which gives 0x150. The call
  // for 0x80 left the register as it was.
  EXPECT_EQ(module()->bridge_register(sim::bridge::select_bus0), 0x150u);
  EXPECT_EQ(module()->bridge_register(sim::bridge::select_bus1), 0x150u);
}

TEST_F(selection_cache_test, is_forgotten_on_reopen_power_and_failures) {
  ASSERT_TRUE(control->reopen());
  EXPECT_TRUE(sends(0x50, 2, 0));
  ASSERT_TRUE(control->power_down());
  ASSERT_TRUE(control->power_up());
  EXPECT_TRUE(sends(0x50, 2, 0));

  // The fault hits the register read, and the select after it goes through. It has to send again
  // because a failed transfer drops the remembered selections.
  module()->add_fault(sim::transfer_fault::kth_transfer(1));
  std::array<std::uint8_t, 2> bytes{};
  EXPECT_FALSE(control->read_register_bytes(0x50, 0, 2, bytes.data()));
  EXPECT_TRUE(sends(0x50, 2, 0));
}

TEST_F(selection_cache_test, failed_select_is_not_remembered) {
  // The selection is stored after both of its writes succeed. Were it stored earlier, the second
  // select of 0x51 would send nothing and the bridge would stay on another slave.
  module()->add_fault(sim::transfer_fault::to_address(sim::bridge::select_bus0));
  EXPECT_FALSE(control->select_slave(0x51, 2, 0));
  module()->clear_faults();
  EXPECT_TRUE(sends(0x51, 2, 0));
}

TEST_F(usb_control_test, wait_meets_a_scripted_value_and_is_best_effort_on_time_out) {
  auto control = open();
  ASSERT_TRUE(control->power_up());
  // wait_register_value does not select the sensor itself, so the test does it first.
  ASSERT_TRUE(control->select_slave(control->sensor_slave(), 2, 0));
  // Bits 4 and 5 of these values are 0, 0, 1 and then 3, so the wait has to poll past the first
  // three before it sees the expected 3.
  module()->script_sensor_register(0x200, {{0, 0, 0x10}, 0x30});
  tessera::testing::log_capture logs;
  // The wait ends when the value is met; the bound only keeps a loaded machine from ending it early.
  EXPECT_TRUE(control->wait_register_value(0x200, 4, 5, 3, 60000.0f));
  EXPECT_TRUE(logs.texts().empty()) << "met before the time-out";

  EXPECT_TRUE(control->wait_register_value(0x200, 0, 7, 0x99, 0.05f));
  // A time-out still returns true and leaves just this warning, with 0x99 printed as 153 and the
  // last value read, 0x30, as 48. A failed read, tested next, returns false.
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "Register value not change for 0.05ms. [Expect:153 / Read:48]"));

  module()->add_fault(sim::transfer_fault::every_transfer());
  EXPECT_FALSE(control->wait_register_value(0x200, 0, 7, 0x30, 10.0f));
}

TEST_F(usb_control_test, views_cover_the_chip_and_read_to_their_last_byte) {
  auto control = open("tq720a_single", 2048);
  ASSERT_TRUE(control->power_up());
  EXPECT_EQ(control->get_eeprom_view(eeprom_view::type_raw).size(), 2048u);
  EXPECT_EQ(control->get_eeprom_view(eeprom_view::type_production_data).size(), 2048u);
  control->set_user_data_offset(48);
  EXPECT_EQ(control->get_eeprom_view(eeprom_view::type_user_data).offset(), 48u);
  EXPECT_THROW(control->get_eeprom_view(static_cast<eeprom_view>(4)), std::runtime_error);

  auto view = control->get_eeprom_view(eeprom_view::type_calibration_data);
  // 2048 bytes less the calibration offset of 64.
  EXPECT_EQ(view.size(), 1984u);
  std::vector<std::uint8_t> buffer(1985);
  EXPECT_THROW(view.read(buffer.data(), 1985), std::runtime_error);
  // The refused read of 1985 bytes must not have moved the position, or this one would no longer
  // fit. It ends exactly at the end of the view.
  ASSERT_TRUE(view.read(buffer.data(), 1984));
  EXPECT_EQ(view.position(), 1984u);
  EXPECT_THROW(view.read(buffer.data(), 1), std::runtime_error);

  const auto image = sim::find_image("tq720a_single")->roms[0].bytes;
  // The view begins at offset 64 of the chip, so its first byte is byte 64 of the ROM image.
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1984, image.begin() + 64));
}

TEST_F(usb_control_test, eeprom_reads_go_in_255_byte_chunks) {
  auto control = open();
  ASSERT_TRUE(control->power_up());
  module()->journal().clear();
  std::vector<std::uint8_t> buffer(600);
  ASSERT_TRUE(control->read_data(0, buffer.data(), buffer.size()));
  std::vector<std::uint32_t> counts;
  for (const auto& t : module()->journal().transfers()) {
    // The bus filter drops the 4-byte bridge reads that selecting the ROM causes, as the selection
    // was forgotten at power-up.
    if (t.bus == 0 && t.command == sim::command::read) counts.push_back(t.count);
  }
  // 600 bytes split into two full chunks of 255 and a rest of 90.
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{255, 255, 90}));
  const auto image = sim::find_image("tq720a_single")->roms[0].bytes;
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), image.begin()));
}

TEST_F(usb_control_test, scan_takes_only_rb_and_falls_back_to_0x50) {
  plug("tq280", "tq280_rc");
  // Built directly because open() plugs a tq720a. No probed address on this module answers with
  // 'R' and 'B', so the scan ends on its default.
  tq720_usb_control rc_only(uri_, 4096, 0x10, 0, 64);
  ASSERT_TRUE(rc_only.power_up());
  rc_only.scan_eeprom_slave_addresses();
  EXPECT_EQ(rc_only.rom_slave(), 0x50);
}

TEST_F(usb_control_test, sequence_with_a_mistyped_value_fails_without_escaping) {
  auto control = open();
  msgpack::sbuffer payload;
  msgpack::packer packer(payload);
  packer.pack_map(1);
  packer.pack(1);
  packer.pack_array(1);
  packer.pack_map(3);
  packer.pack(16), packer.pack(6);
  packer.pack(17), packer.pack(1);
  packer.pack(23), packer.pack(300);
  // The record is 'M', 'P', the payload size in four bytes with the low byte first, then the
  // payload. The payload here packs to 12 bytes, so the size bytes are 12, 0, 0, 0.
  std::vector<std::uint8_t> record{'M', 'P'};
  const auto size = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) record.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  record.insert(record.end(), payload.data(), payload.data() + payload.size());

  tessera::testing::log_capture logs;
  // An exception leaving the call would fail the test, so this checks that the error becomes a
  // false result and a log line.
  EXPECT_FALSE(control->run_sequence_from_memory(record));
  EXPECT_TRUE(logs.contains(spdlog::level::err, "runtime error has occurred"));
  EXPECT_FALSE(control->run_sequence_from_file("/nonexistent/sequence.bin"));
}

}  // namespace
}  // namespace tessera
