/*
 * Tests spi_write and spi_read directly on a USB control object, below the level of a camera. The
 * functions reach the SPI device through the sensor's master registers, which they look up by name
 * in a register map, so the tests vary the map as well as the arguments. The fixture plugs in a
 * simulated module, powers it up and clears its journal; the journal then tells which sensor
 * registers were touched and which SPI transfers reached the device. The tests cover byte order
 * and lengths, the exact register sequence, accepted map forms, each failure and the reset at
 * power-down.
 */
#include "camera/spi_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/module.h"
#include "sim_module_fixture.h"
#include "tessera/testing/log_capture.h"

namespace tessera {
namespace {

// The tq720 sensor's SPI master registers; both buffers at start bit 24, so
// that their word is the register itself.
constexpr std::uint32_t general_enable = 0x0900;
constexpr std::uint32_t bidir = 0x0904;
constexpr std::uint32_t tx_buf = 0x0908;
constexpr std::uint32_t sttrig = 0x090C;
constexpr std::uint32_t rx_buf = 0x0910;
constexpr std::uint8_t read_bit = 0x80;  // the device reads when the address has it

// The name of the first entry is a parameter because the tests try another accepted spelling and
// one that must not be found.
std::vector<register_definition_t> spi_map(std::string general_enable_name = "general_enable") {
  return {{std::move(general_enable_name), 0, general_enable, 0, 31},
          {"general_bidir_3wio", 0, bidir, 0, 31},
          {"general_tx_buf", 0, tx_buf, 24, 31},
          {"general_sttrig", 0, sttrig, 0, 31},
          {"general_rx_buf", 0, rx_buf, 24, 31}};
}

// Works on its own copy of the map, so calls can be nested to change several entries. Only the
// address and start bit change, the end bit stays; a name that is not in the map changes nothing.
std::vector<register_definition_t> with_entry(std::vector<register_definition_t> map, const std::string& name,
                                              std::uint32_t address, std::uint8_t lsb) {
  for (auto& entry : map) {
    if (entry.name == name) {
      entry.address = address;
      entry.lsb = lsb;
    }
  }
  return map;
}

class spi_access_test : public testing::sim_module_fixture {
 protected:
  void SetUp() override {
    plug();
    // Needs uri_ and the module, so it can only be made once plug() has run.
    control_ = std::make_unique<tq720_usb_control>(uri_, 4096, module()->sensor_slave(), 0, 64);
    ASSERT_TRUE(control_->power_up());
    // Power-up causes transfers of its own; they are dropped so that a test sees only what it does
    // itself.
    module()->journal().clear();
  }

  int write(std::uint32_t address, std::uint32_t value, std::uint8_t data_length,
            const std::vector<register_definition_t>& map = spi_map(), std::uint8_t address_length = 1) {
    return spi_write(*control_, map, address, address_length, value, data_length, &error_);
  }
  std::optional<std::uint32_t> read(std::uint32_t address, std::uint8_t data_length,
                                    const std::vector<register_definition_t>& map = spi_map(),
                                    std::uint8_t address_length = 1) {
    std::uint32_t value = 0xDEADBEEF;
    // A failure becomes an empty result and its code is not returned; tests find code and text in
    // error_.
    if (spi_read(*control_, map, address, address_length, value, data_length, &error_) != 0) return std::nullopt;
    return value;
  }
  std::vector<std::uint8_t> device(std::uint8_t first, std::size_t count) const {
    std::vector<std::uint8_t> bytes;
    // The device has 128 registers and runs on from the last to the first: two bytes from 0x7F are
    // registers 127 and 0.
    for (std::size_t i = 0; i < count; ++i)
      bytes.push_back(module()->spi_register(static_cast<std::uint8_t>((first + i) % 128)));
    return bytes;
  }
  // The sensor register accesses since the journal was cleared.
  std::vector<sim::transfer_record> sensor_accesses() const {
    auto transfers = module()->journal().transfers();
    // Keeps the transfers that went over a sensor bus, told by their bus field and not by their
    // address.
    std::erase_if(transfers, [](const sim::transfer_record& t) { return !t.bus.has_value(); });
    return transfers;
  }

  std::unique_ptr<tq720_usb_control> control_;
  tq720_error_details_t error_{};
};

TEST_F(spi_access_test, writes_and_reads_back_every_data_length) {
  struct written {
    std::uint8_t address;
    std::uint32_t value;
    std::uint8_t data_length;
    std::vector<std::uint8_t> device;  // from the address on, after the write
  };
  // The rows build on each other. Register 0x23 must still be 0 after the write to 0x22 and gets
  // its 0x02 from the next row, and the reads further down expect the sum of all of them.
  const std::vector<written> writes{
      {0x20, 0xBEEF, 2, {0xEF, 0xBE, 0x00}},  // least significant first
      {0x22, 0x1201, 1, {0x01, 0x00}},        // only the low byte
      {0x23, 0x02, 1, {0x02, 0x00}},          // beside the last
      {0x24, 0x77, 0, {0x00}},                // the address alone writes nothing
      {0x7F, 0x1122, 2, {0x22, 0x11}},        // wraps to register 0
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.address);
    module()->journal().clear();
    ASSERT_EQ(write(w.address, w.value, w.data_length), 0);
    EXPECT_EQ(error_.code, 0);
    EXPECT_STREQ(error_.message, "success");
    EXPECT_EQ(device(w.address, w.device.size()), w.device);
    const auto transfers = module()->journal().spi_transfers();
    // Holds for a length of 0 as well: the address is sent in one transfer that carries no data
    // bytes.
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].direction, sim::command::write);
    EXPECT_EQ(transfers[0].address, w.address);
    EXPECT_EQ(transfers[0].bytes.size(), w.data_length);
  }

  struct readback {
    std::uint8_t address;
    std::uint8_t data_length;
    std::uint32_t value;
  };
  // Reading four bytes from 0x20 collects EF, BE, 01 and 02 from three separate writes, lowest
  // address least significant, which gives 0x0201BEEF. Reading two from 0x7F wraps to register 0
  // and gives 0x1122.
  const std::vector<readback> reads{
      {0x20, 0, 0},          {0x20, 1, 0xEF},   {0x20, 2, 0xBEEF}, {0x20, 3, 0x01BEEF},
      {0x20, 4, 0x0201BEEF}, {0x7F, 2, 0x1122}, {0x10, 1, 0x05},  // a reset value of the sensor file
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(std::to_string(r.address) + " x " + std::to_string(r.data_length));
    module()->journal().clear();
    // An empty result never equals a number, so a failed read fails here too.
    EXPECT_EQ(read(read_bit | r.address, r.data_length), r.value);
    EXPECT_EQ(error_.code, 0);
    const auto transfers = module()->journal().spi_transfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].direction, sim::command::read);
    // The journal holds the address without the read bit: the call passes 0xA0 and the device sees
    // a read of 0x20.
    EXPECT_EQ(transfers[0].address, r.address);
    EXPECT_EQ(transfers[0].bytes.size(), r.data_length);
  }
}

// The registers in the order of the transfer, other bits of the control
// registers kept.
TEST_F(spi_access_test, places_the_command_word_and_starts_it_in_order) {
  // Both registers get bits outside the fields a transfer changes, so that a write which fails to
  // keep them shows in the sequence below.
  ASSERT_TRUE(control_->write_sensor_register_field(general_enable, 0, 31, 0x00010080));
  ASSERT_TRUE(control_->write_sensor_register_field(bidir, 0, 31, 0xAA00FF55));
  module()->journal().clear();
  ASSERT_EQ(write(0x20, 0xBEEF, 2), 0);

  struct access {
    sim::command command;
    std::uint32_t address;
    std::optional<std::uint32_t> written;
    bool operator==(const access&) const = default;
  };
  std::vector<access> seen;
  for (const auto& t : sensor_accesses()) {
    std::optional<std::uint32_t> value;
    if (t.command == sim::command::write) {
      value = 0;
      // The bytes of a sensor register write are journaled with the most significant first.
      for (const auto byte : t.bytes) value = (*value << 8) | byte;
    }
    // Taking off the window base gives addresses that compare with the constants at the top.
    seen.push_back({t.command, t.apb_address - sim::bridge::window_bus0, value});
  }
  // General enable is read once as 0x00010080, written with bit 16 cleared, and written back with
  // it set after the transmit word is in place. Bidirectional control changes only in bits 8 to
  // 15, from 0xFF to 0x03. The transmit word holds the address 0x20, then EF and BE, low byte
  // first. The trigger comes last and is the general enable word with bit 24 added; started
  // earlier, the transfer would go out before its data was there.
  const std::vector<access> expected{
      {sim::command::read, general_enable, std::nullopt}, {sim::command::read, bidir, std::nullopt},
      {sim::command::write, general_enable, 0x00000080},  {sim::command::write, bidir, 0xAA000355},
      {sim::command::write, tx_buf, 0x0320EFBE},          {sim::command::write, general_enable, 0x00010080},
      {sim::command::write, sttrig, 0x01010080},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(module()->journal().spi_transfers(),
            (std::vector<sim::spi_transfer>{{sim::command::write, 0x20, {0xEF, 0xBE}}}));
}

// Maps that reach the same registers: the other spelling of the general
// enable register, buffer fields at other start bits, an entry at address 0
// before the real one.
TEST_F(spi_access_test, finds_the_registers_in_every_form_of_the_map) {
  auto unset_first = spi_map();
  // The lookup has to pass over the entry with address 0 and go on to the real one of the same
  // name.
  unset_first.insert(unset_first.begin(), {"general_tx_buf", 0, 0, 24, 31});
  // A buffer field that starts below bit 24 is listed one byte lower for each eight bits. Start
  // bit 0 goes with 0x0908 - 3 = 0x0905 and start bit 8 with 0x0910 - 2 = 0x090E, and both lead to
  // the same registers as before.
  const std::vector<std::pair<const char*, std::vector<register_definition_t>>> maps{
      {"genaral_enable", spi_map("genaral_enable")},
      {"buffers at bits 0 and 8",
       with_entry(with_entry(spi_map(), "general_tx_buf", tx_buf - 3, 0), "general_rx_buf", rx_buf - 2, 8)},
      {"an entry at address 0 first", unset_first},
  };
  std::uint8_t value = 0x30;
  for (const auto& [what, map] : maps) {
    SCOPED_TRACE(what);
    // Each map writes a value of its own, 0x31, 0x32 and 0x33, so a value left by the previous map
    // cannot pass for a new one.
    ++value;
    ASSERT_EQ(write(0x40, value, 1, map), 0);
    EXPECT_EQ(module()->spi_register(0x40), value);
    EXPECT_EQ(read(read_bit | 0x40, 1, map), value);
  }
}

TEST_F(spi_access_test, refuses_with_the_code_and_text_of_each_failure) {
  // How far a failed call got.
  enum class reach { nothing, registers, transfer };
  struct call {
    bool is_read;
    std::uint8_t address_length;
    std::uint8_t data_length;
  };
  // Either fault may be absent; a row with empty braces runs on a module without faults.
  struct module_faults {
    std::optional<sim::spi_busy_fault> busy;
    std::optional<sim::transfer_fault> refused;
  };
  struct outcome {
    int code;
    const char* text;
    std::string error_log;  // empty: none expected
    reach reached;
  };
  struct failure {
    const char* what;
    call made;
    std::vector<register_definition_t> map;
    module_faults faults;
    outcome expected;
  };
  // These helpers take the address length first, whereas write() and read() of the fixture take
  // the data length first.
  const auto writing = [](std::uint8_t address_length, std::uint8_t data_length) {
    return call{false, address_length, data_length};
  };
  const auto reading = [](std::uint8_t address_length, std::uint8_t data_length) {
    return call{true, address_length, data_length};
  };
  // The sum is logged in full: 255 + 255 has to give 510 and not wrap around at eight bits.
  const auto too_long = [](unsigned bytes) {
    return outcome{-1, "the sum of addressLength and dataLength must be less than or equal to 3",
                   "number_of_bytes is " + std::to_string(bytes) + ", it is length error.", reach::nothing};
  };
  const outcome unregistered{-1, "spi registers are not registered.", "SPI register not registerd", reach::nothing};
  const auto not_ready = [](std::string error_log) {
    return outcome{-1, "spi is not ready", std::move(error_log), reach::registers};
  };
  const auto unreachable = [](const char* text, reach reached) { return outcome{-7, text, "", reached}; };
  // The constants are offsets within the sensor's register space, so the window base is added to
  // get the address the fault matches.
  const auto refusing = [](std::uint32_t address) {
    return module_faults{{}, sim::transfer_fault::to_address(sim::bridge::window_bus0 + address)};
  };
  // One busy answer is enough to fail a write or a read, since the calls are expected to give up
  // and not to try again.
  const module_faults busy_for_one_read{sim::spi_busy_fault::for_reads(1), {}};
  const module_faults busy_for_good{sim::spi_busy_fault::for_good(), {}};
  const auto read_over = "SPI register read length over.";

  // For a write, address and data bytes together may not exceed 3. A read counts only its address
  // bytes there, so 4 + 1 is reported as 4, and its data has a limit of 4 with a text of its own.
  // A map that lacks a needed register, or has it at address 0, is refused before any access. Only
  // an unreadable receive word fails after the transfer has run. Unreadable general enable and
  // bidirectional control give the same text.
  const std::vector<failure> failures{
      {"write 2 + 2", writing(2, 2), spi_map(), {}, too_long(4)},
      {"write 0 + 4", writing(0, 4), spi_map(), {}, too_long(4)},
      {"write 255 + 255", writing(255, 255), spi_map(), {}, too_long(510)},
      {"read, 4 address bytes", reading(4, 1), spi_map(), {}, too_long(4)},
      {"read of 5 bytes", reading(1, 5), spi_map(), {}, {-1, read_over, read_over, reach::nothing}},
      {"write without a map", writing(1, 1), {}, {}, unregistered},
      {"read without a map", reading(1, 1), {}, {}, unregistered},
      {"write, trigger at 0", writing(1, 1), with_entry(spi_map(), "general_sttrig", 0, 0), {}, unregistered},
      {"read, receive buffer at 0", reading(1, 1), with_entry(spi_map(), "general_rx_buf", 0, 24), {}, unregistered},
      {"write, another name", writing(1, 1), spi_map("general_enables"), {}, unregistered},
      {"write while busy", writing(1, 1), spi_map(), busy_for_one_read, not_ready("")},
      {"read while busy", reading(1, 1), spi_map(), busy_for_good, not_ready("")},
      {"read whose command meets a busy master", reading(1, 1), spi_map(), busy_for_one_read, not_ready("")},
      {"read, trigger at 0", reading(1, 1), with_entry(spi_map(), "general_sttrig", 0, 0), {}, unregistered},
      {"read, transmit word refused", reading(1, 1), spi_map(), refusing(tx_buf),
       unreachable("failed to set spi tx_data", reach::registers)},
      {"general enable unreadable", writing(1, 1), spi_map(), refusing(general_enable),
       unreachable("failed to get general enable", reach::registers)},
      {"bidirectional control unreadable", writing(1, 1), spi_map(), refusing(bidir),
       unreachable("failed to get general enable", reach::registers)},
      {"transmit word refused", writing(1, 1), spi_map(), refusing(tx_buf),
       unreachable("failed to set spi tx_data", reach::registers)},
      {"start trigger refused", writing(1, 1), spi_map(), refusing(sttrig),
       unreachable("failed to set sttrg", reach::registers)},
      {"receive word unreadable", reading(1, 1), spi_map(), refusing(rx_buf),
       unreachable("failed to get rx buffer", reach::transfer)},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    // Faults stay until cleared, so those of the previous row go first. The journal and the error
    // are reset as well; otherwise a stale message could pass for the answer of this row.
    module()->clear_faults();
    if (f.faults.busy) module()->hold_spi_busy(*f.faults.busy);
    if (f.faults.refused) module()->add_fault(*f.faults.refused);
    module()->journal().clear();
    error_ = {};
    testing::log_capture log;
    const auto& [is_read, address_length, data_length] = f.made;
    if (is_read) {
      // The helper hides the code of a failed read, so for reads it is checked only through error_
      // below.
      EXPECT_EQ(read(read_bit | 0x40, data_length, f.map, address_length), std::nullopt);
    } else {
      EXPECT_EQ(write(0x40, 0xAB, data_length, f.map, address_length), f.expected.code);
    }
    EXPECT_EQ(error_.code, f.expected.code);
    EXPECT_STREQ(error_.message, f.expected.text);
    // An empty text means the log is not examined, not that it has to be silent.
    if (!f.expected.error_log.empty()) {
      EXPECT_TRUE(log.contains(spdlog::level::err, f.expected.error_log));
    }
    // The two checks together pin the stage: nothing means no sensor access, registers means
    // sensor accesses but no SPI transfer, transfer means both.
    EXPECT_EQ(!sensor_accesses().empty(), f.expected.reached != reach::nothing);
    EXPECT_EQ(!module()->journal().spi_transfers().empty(), f.expected.reached == reach::transfer);
    EXPECT_EQ(module()->spi_register(0x40), 0) << "nothing written";
  }
}

TEST_F(spi_access_test, the_device_returns_to_its_reset_values_when_the_sensor_powers_down) {
  // The reset value 0x72 differs from both 0 and the 0x11 written next, so the last read can tell
  // a real reset from a cleared or a kept register.
  EXPECT_EQ(read(read_bit | 0x7F, 1), 0x72u);
  ASSERT_EQ(write(0x7F, 0x11, 1), 0);
  EXPECT_EQ(read(read_bit | 0x7F, 1), 0x11u);
  ASSERT_TRUE(control_->power_down());
  // The sensor has to be powered again before the device can be read, so the reset is seen only
  // after a full off and on cycle.
  ASSERT_TRUE(control_->power_up());
  EXPECT_EQ(read(read_bit | 0x7F, 1), 0x72u);
}

}  // namespace
}  // namespace tessera
