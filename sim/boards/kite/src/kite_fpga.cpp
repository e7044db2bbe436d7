/*
 * Interprets the command records the host writes and answers its fetches from tables kept per FPGA
 * address. Two records set the context for what follows: 0x38 selects the FPGA address and 0x3D
 * the DVI channel, and later fetches, DVI writes and sensor accesses use whichever is in force.
 * Some commands need several steps: a 0xCA record must come before its bulk page, and a serial
 * bridge transfer is gathered over several records before it runs. Sensor and I2C effects go to
 * the bus model and capture control to the frame source. Protocol mistakes by the host are
 * reported through the anomaly callback.
 */
#include "kite_fpga.h"

#include <algorithm>
#include <string>

#include "kite_frame_source.h"
#include "kite_i2c_bus.h"
#include "tq/usb/sim_bus.h"

namespace sim {

namespace {

// Each byte of a three-wire record travels with its bit order reversed.
std::uint8_t reversed(std::uint8_t b) {
  std::uint8_t r = 0;
  // Bit i moves to bit 7 - i, so 0xA0 becomes 0x05. Applying it twice gives the original byte.
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

// A bridge record's control byte combines both: 0x84 marks the last record of a four-byte
// transfer.
constexpr std::uint8_t bridge_last = 0x80;
constexpr std::uint8_t bridge_count_mask = 0x7F;
constexpr std::size_t bridge_bytes_per_record = 3;
constexpr std::uint8_t dvi_page_target = 2;

bool is_interface_mode(std::uint8_t command) {
  return (command >= 0x41 && command <= 0x47) || command == kite_command::interface_mode_ext;
}

bool is_channel_address(std::uint8_t address) {
  return address >= kite_address::first_channel && address <= kite_address::last_channel;
}

std::uint16_t word(std::uint8_t high, std::uint8_t low) { return static_cast<std::uint16_t>(high << 8 | low); }

}  // namespace

kite_fpga::kite_fpga(const kite_board_options& options, kite_i2c_bus& i2c, kite_frame_source& frames,
                     anomaly_reporter anomaly)
    : i2c_(i2c), frames_(frames), anomaly_(std::move(anomaly)) {
  // The channels start with identical answers; the probe address gets none here and so answers
  // zeros.
  set_channel_answer(kite_command::board_kind, {options.kind, 0, 0, 0});
  set_channel_answer(kite_command::rtl_version, options.rtl);
  set_channel_answer(kite_command::fpga_version, {options.fpga_version[0], options.fpga_version[1], 0, 0});
  if (options.gs_extension) set_answer(kite_address::extension, kite_command::rtl_version, {'I', 'S', 'A', 'S'});
}

void kite_fpga::set_answer(std::uint8_t fpga_address, std::uint8_t command, std::array<std::uint8_t, 4> data) {
  answers_[fpga_address][command] = data;
}

// An address or command without an entry answers four zeros with a good status. Lookups use
// find(), so asking never adds an entry.
std::array<std::uint8_t, 4> kite_fpga::answer(std::uint8_t fpga_address, std::uint8_t command) const {
  const auto table = answers_.find(fpga_address);
  if (table == answers_.end()) return {};
  const auto found = table->second.find(command);
  return found == table->second.end() ? std::array<std::uint8_t, 4>{} : found->second;
}

void kite_fpga::set_channel_answer(std::uint8_t command, std::array<std::uint8_t, 4> data) {
  // The 8-bit counter ends only because the last channel is below 255.
  for (std::uint8_t a = kite_address::first_channel; a <= kite_address::last_channel; ++a) set_answer(a, command, data);
}

void kite_fpga::fail_fetch(std::uint8_t command, std::optional<std::uint8_t> fpga_address) {
  // Faults add up until they are cleared; an empty address matches every address.
  fetch_faults_.emplace_back(command, fpga_address);
}

void kite_fpga::note(kite_fpga_event::kind what, const kite_record& record, std::uint8_t status) {
  // With the journal off no events are kept, so long runs do not grow the list. last_record() and
  // interface_mode() still work, as apply() stores those separately.
  if (!tq::usb::sim_bus::instance().journal().enabled()) return;
  events_.push_back({what, fpga_address_, dvi_channel_, record, status});
}

std::optional<kite_record> kite_fpga::last_record(std::uint8_t command) const {
  const auto found = last_records_.find(command);
  if (found == last_records_.end()) return std::nullopt;
  return found->second;
}

std::map<std::uint16_t, std::uint8_t> kite_fpga::dvi_image(std::uint8_t fpga_address, std::uint8_t dvi_channel) const {
  const auto found = dvi_images_.find({fpga_address, dvi_channel});
  return found == dvi_images_.end() ? std::map<std::uint16_t, std::uint8_t>{} : found->second;
}

// Evaluates the fault list against the address in force now, not the one in force when the fault
// was set. Failed fetches are noted as events too, with their status.
kite_fpga::fetch_answer kite_fpga::fetch(std::uint8_t command) {
  fetch_answer a;
  const bool faulty = std::any_of(fetch_faults_.begin(), fetch_faults_.end(), [&](const auto& f) {
    return f.first == command && (!f.second || *f.second == fpga_address_);
  });
  if (faulty) {
    // What the failed read leaves in the reply: not data a host may use.
    a.data = {0xEE, 0xEE, 0xEE, 0xEE};
    a.status = kite_error_status;
  } else {
    a.data = answer(fpga_address_, command);
  }
  note(kite_fpga_event::kind::fetch, {command, a.data}, a.status);
  return a;
}

void kite_fpga::apply(const kite_record& r) {
  // Noted before the record takes effect, so a 0x38 record carries the address that was in force
  // before it.
  note(kite_fpga_event::kind::record, r);
  last_records_[r.command] = r;
  if (is_interface_mode(r.command)) interface_mode_ = r;
  switch (r.command) {
    case kite_command::select_fpga_address:
      fpga_address_ = r.p[0];
      break;
    case kite_command::select_dvi_channel:
      // Only the low two bits count, giving channels 1 to 4: parameter 2 selects channel 3, and 4
      // wraps to channel 1.
      dvi_channel_ = static_cast<std::uint8_t>((r.p[0] & 0x03) + 1);
      break;
    case kite_command::capture_control:
      // Capture control sent while the extension or probe address is selected has no effect on the
      // frames, though the record is still noted.
      if (is_channel_address(fpga_address_)) capture(r.p[0]);
      break;
    case kite_command::three_wire:
      three_wire(r);
      break;
    case kite_command::bridge_i2c:
    case kite_command::bridge_spi:
      if (fpga_address_ == kite_address::extension) bridge(r);
      break;
    case kite_command::bulk_target:
      // Keeps only the page start: parameters 0x12 and 0x34 give 0x1200. Other targets leave a
      // pending page as it was.
      if (r.p[0] == dvi_page_target) pending_page_ = word(r.p[2], r.p[3]) & 0xFF00;
      break;
    case kite_command::dvi_write:
      write_dvi(word(r.p[0], r.p[1]), r.p[2]);
      break;
    case kite_command::dvi_write16:
      // The low byte comes last in the record but goes to the lower address: {0xC9, 0x01, 0x10,
      // 0xAB, 0xCD} puts 0xCD at 0x0110 and 0xAB at 0x0111.
      write_dvi(word(r.p[0], r.p[1]), r.p[3]);
      write_dvi(static_cast<std::uint16_t>(word(r.p[0], r.p[1]) + 1), r.p[2]);
      break;
    default:
      break;
  }
}

void kite_fpga::capture(std::uint8_t code) {
  switch (code) {
    case kite_capture::one_frame:
      frames_.arm(kite_capture_mode::one_frame);
      break;
    case kite_capture::continuous:
      frames_.arm(kite_capture_mode::continuous);
      break;
    case kite_capture::stop:
      frames_.arm(kite_capture_mode::idle);
      break;
    case kite_capture::drop_buffered:
      frames_.drop();
      break;
    default:
      anomaly_("capture control code " + std::to_string(code) + " unknown");
      break;
  }
}

void kite_fpga::write_dvi(std::uint16_t address, std::uint8_t value) {
  // Creates the image on its first write; registers never written are absent from it rather than
  // 0.
  dvi_images_[{fpga_address_, dvi_channel_}][address] = value;
}

void kite_fpga::take_page(std::span<const std::uint8_t> bytes) {
  // Each 0xCA record covers one page, since the pending address is cleared after use. Without one
  // the data is reported and dropped.
  if (!pending_page_) {
    anomaly_("DVI page without a 0xCA record before it");
    return;
  }
  note(kite_fpga_event::kind::dvi_page,
       {kite_command::bulk_target, {dvi_page_target, 0, static_cast<std::uint8_t>(*pending_page_ >> 8), 0}});
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    write_dvi(static_cast<std::uint16_t>(*pending_page_ + i), bytes[i]);
  }
  pending_page_.reset();
}

// {0x65, category, register, value, chip id}, each reversed; a category
// with the read bit latches the register for command 0x6B instead.
void kite_fpga::three_wire(const kite_record& r) {
  // The category becomes the high byte of the 16-bit sensor address and the register the low byte.
  // The chip id in the last parameter is not looked at.
  const auto category = reversed(r.p[0]);
  const auto reg = reversed(r.p[1]);
  if ((category & three_wire_read_bit_) != 0) {
    const auto address = word(static_cast<std::uint8_t>(category & ~three_wire_read_bit_), reg);
    // The sensor is read now, not at the fetch, so a later change of the register does not show in
    // the 0x6B answer. The read bit is masked out first: with the default bit, category 0x81 and
    // register 0x02 read address 0x0102.
    set_answer(fpga_address_, kite_command::three_wire_answer, {i2c_.sensor_byte(address, dvi_channel_), 0, 0, 0});
    return;
  }
  i2c_.set_sensor_byte(word(category, reg), reversed(r.p[2]), dvi_channel_);
}

// Records carry three bytes each; the control byte is the transfer's count,
// with bit 7 on its last record.
void kite_fpga::bridge(const kite_record& r) {
  const auto count = static_cast<std::size_t>(r.p[0] & bridge_count_mask);
  // Switching between I2C and SPI in mid-transfer discards the bytes gathered so far, and the new
  // record starts a fresh transfer.
  if (bridge_command_ && *bridge_command_ != r.command) {
    anomaly_("serial bridge transfer cut off by another command");
    bridge_bytes_.clear();
  }
  bridge_command_ = r.command;
  bridge_bytes_.insert(bridge_bytes_.end(), r.p.begin() + 1, r.p.end());
  if ((r.p[0] & bridge_last) == 0) {
    // Once the count is reached, the record should have carried the last flag. This is only
    // reported; gathering goes on until a record has the flag.
    if (bridge_bytes_.size() >= count) anomaly_("serial bridge records beyond their count");
    return;
  }
  // Up to two padding bytes are allowed: a count of 4 takes two records, six bytes, of which the
  // last two are ignored. Testing count against the size first keeps the unsigned subtraction from
  // wrapping.
  if (count == 0 || count > bridge_bytes_.size() || bridge_bytes_.size() - count >= bridge_bytes_per_record) {
    anomaly_("serial bridge count " + std::to_string(count) + " unlike its " + std::to_string(bridge_bytes_.size()) +
             " bytes");
  } else {
    run_bridge_transfer(r.command, std::span(bridge_bytes_).first(count));
  }
  bridge_command_.reset();
  bridge_bytes_.clear();
}

// I2C: slave, then an 8-bit register and one byte, or a 16-bit register and
// bytes. SPI: an 8-bit register and one byte, a 16-bit register and one
// byte, or a chip id, a 16-bit register and bytes.
void kite_fpga::run_bridge_transfer(std::uint8_t command, std::span<const std::uint8_t> bytes) {
  if (command == kite_command::bridge_i2c) {
    if (bytes.size() < 3) {
      anomaly_("serial bridge I2C write without register and data");
      return;
    }
    const auto slave = bytes[0];
    // The length alone tells the register width: three bytes mean an 8-bit register and one value,
    // four or more a 16-bit register with data after it.
    if (bytes.size() == 3) {
      i2c_.write(slave, bytes[1], bytes[2], dvi_channel_);
    } else {
      i2c_.write_run(slave, word(bytes[1], bytes[2]), bytes.subspan(3), dvi_channel_);
    }
    return;
  }
  if (bytes.size() < 2) {
    anomaly_("serial bridge SPI write without register and data");
    return;
  }
  std::uint16_t address = 0;
  std::span<const std::uint8_t> data;
  if (bytes.size() == 2) {
    address = bytes[0];
    data = bytes.subspan(1);
  } else if (bytes.size() == 3) {
    address = word(bytes[0], bytes[1]);
    data = bytes.subspan(2);
  } else {
    // Skips the chip id in byte 0: four bytes 00 01 02 55 write 0x55 to register 0x0102.
    address = word(bytes[1], bytes[2]);
    data = bytes.subspan(3);
  }
  for (std::size_t i = 0; i < data.size(); ++i) {
    // SPI data goes straight into the sensor's register file on the active DVI channel, at
    // consecutive addresses that wrap at 16 bits.
    i2c_.set_sensor_byte(static_cast<std::uint16_t>(address + i), data[i], dvi_channel_);
  }
}

}  // namespace sim
