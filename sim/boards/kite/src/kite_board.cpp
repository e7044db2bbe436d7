/*
 * Answers the host's USB requests and the tests' calls for one simulated board, passing most of
 * the work to three parts it owns: an FPGA model, an I2C bus and a frame source. Control requests
 * are dispatched by request code, bulk OUT data becomes DVI pages for the FPGA, and bulk IN reads
 * come from the frame source. One mutex guards the state shared by the host side and the test
 * side, and the private request handlers run with it already held by control(). The FPGA model
 * keeps references to the other two parts, so it is built last. Request 0xFA is the one request
 * that spans two transfers, with its result stored in between.
 */
#include "sim/kite_board.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "kite_fpga.h"
#include "kite_frame_source.h"
#include "kite_i2c_bus.h"
#include "tq/usb/interface_classes.h"

namespace sim {

namespace {

using tq::usb::bulk_answer;
using tq::usb::control_answer;
using tq::usb::setup_packet;
using tq::usb::vendor_in;
using tq::usb::vendor_out;

// Size of each reply built by reply(), however few bytes carry meaning.
constexpr std::size_t data_stage = 64;
// A command byte and four parameter bytes; a write request with fewer bytes stalls.
constexpr std::size_t record_size = 5;

namespace request {
constexpr std::uint8_t read_fpga = 0xF2;
constexpr std::uint8_t firmware = 0xF3;
constexpr std::uint8_t transfer_bit = 0xF4;
constexpr std::uint8_t write_fpga = 0xF5;
constexpr std::uint8_t reset_cpu = 0xF6;
constexpr std::uint8_t i2c_write16 = 0xF7;
constexpr std::uint8_t i2c_read16 = 0xF8;
constexpr std::uint8_t status = 0xF9;
constexpr std::uint8_t pass_through = 0xFA;
constexpr std::uint8_t i2c_write8 = 0xFB;
constexpr std::uint8_t i2c_read8 = 0xFC;
constexpr std::uint8_t reset_fifo = 0xFD;
}  // namespace request

// Big-endian, as the data size answer needs it: 640 x 480 x 2 = 614400 = 0x00096000 becomes {0x00,
// 0x09, 0x60, 0x00}.
std::array<std::uint8_t, 4> be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// Packs width and height into one answer: 640 and 480 become {0x02, 0x80, 0x01, 0xE0}.
std::array<std::uint8_t, 4> two_be16(std::uint16_t a, std::uint16_t b) {
  return {static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b >> 8),
          static_cast<std::uint8_t>(b)};
}

// Pads with zeros to the full data stage. The head must not exceed 64 bytes, as the copy has no
// bound of its own; the longest one used here has five.
std::vector<std::uint8_t> reply(std::initializer_list<std::uint8_t> head) {
  std::vector<std::uint8_t> data(data_stage, 0);
  std::copy(head.begin(), head.end(), data.begin());
  return data;
}

std::uint8_t high(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t low(std::uint16_t v) { return static_cast<std::uint8_t>(v); }

}  // namespace

// The firmware bytes are read from options_, not from the parameter, which has been moved from by
// then. This relies on options_ being declared before firmware_ in the class.
kite_board::kite_board(kite_board_options options)
    : options_(std::move(options)), firmware_{options_.firmware_major, options_.firmware_minor} {
  // The bus reports its accesses through this callback, which turns success into journal status 0
  // and failure into 1. It captures this, so the bus must not outlive the board.
  i2c_ = std::make_unique<kite_i2c_bus>(
      options_, [this](bool read, std::uint8_t slave, std::uint16_t reg, std::vector<std::uint8_t> bytes, bool ok) {
        journal_i2c(read, slave, reg, std::move(bytes), ok ? 0 : 1);
      });
  frames_ = std::make_unique<kite_frame_source>(options_);
  // Takes references to the bus and the frame source, so both must exist before this line.
  fpga_ = std::make_unique<kite_fpga>(options_, *i2c_, *frames_,
                                      [this](std::string text) { journal_anomaly(std::move(text)); });
  // The two geometry answers are set here rather than in the FPGA's constructor; set_image_size()
  // and set_data_size() later read them back as the current geometry.
  fpga_->set_channel_answer(kite_command::data_size, be32(default_data_size(options_)));
  fpga_->set_channel_answer(kite_command::image_size, two_be16(options_.width, options_.height));
}

// Defined here because the header only forward-declares the three parts, and unique_ptr needs
// their complete types to delete them.
kite_board::~kite_board() = default;

// ---- descriptors and requests ---------------------------------------------

tq::usb::device_descriptors kite_board::descriptors() const {
  // Built from options_ alone, which is const, so no lock is taken.
  tq::usb::device_descriptors d;
  d.vendor_id = kite_vendor_id;
  d.product_id = options_.product_id;
  d.bcd_device = 0x0100;
  d.serial = options_.serial;
  d.speed =
      options_.speed.value_or(options_.kind == kite_kind::kite3 ? tq::usb::usb_speed::super : tq::usb::usb_speed::high);
  // The USB maximum bulk packet size: 1024 bytes at super speed, 512 at high speed.
  const std::uint16_t packet = d.speed == tq::usb::usb_speed::super ? 1024 : 512;
  d.endpoints.push_back({bulk_in_endpoint, tq::usb::transfer_type::bulk, packet, 0});
  d.endpoints.push_back({bulk_out_endpoint, tq::usb::transfer_type::bulk, packet, 0});
  if (options_.interrupt_in) d.endpoints.push_back({interrupt_in_endpoint, tq::usb::transfer_type::interrupt, 64, 4});
  if (options_.foreign_endpoint) {
    d.endpoints.push_back({foreign_endpoint, tq::usb::transfer_type::isochronous, packet, 1});
  }
  return d;
}

// Takes the lock for the whole request, so a request's effects appear to the test API as one step.
// Only vendor requests in either direction are handled.
control_answer kite_board::control(const setup_packet& setup, std::span<const std::uint8_t> out_data) {
  std::lock_guard lock(mutex_);
  const bool in = setup.request_type == vendor_in;
  if (!in && setup.request_type != vendor_out) return control_answer::stall();
  return vendor_request(setup, out_data);
}

// Requests in the direction the transport uses; anything else stalls.
control_answer kite_board::vendor_request(const setup_packet& setup, std::span<const std::uint8_t> out_data) {
  const bool in = setup.is_in();
  switch (setup.request) {
    case request::read_fpga: {
      if (!in) break;
      // The command travels in the high byte of wValue, so 0x3000 fetches command 0x30. The answer
      // depends on the FPGA address selected earlier by a 0x38 record.
      const auto a = fpga_->fetch(high(setup.value));
      return control_answer::ok(reply({a.data[0], a.data[1], a.data[2], a.data[3], a.status}));
    }
    case request::firmware:
      if (!in) break;
      return control_answer::ok(reply({firmware_[0], firmware_[1]}));
    case request::transfer_bit:
      if (in) break;
      transfer_bit_ = setup.value;
      return control_answer::ok();
    case request::write_fpga: {
      // A wrong direction or a short record leaves the switch and ends in the stall below, before
      // any state has changed. Bytes after the fifth are ignored.
      if (in || out_data.size() < record_size) break;
      fpga_->apply({out_data[0], {out_data[1], out_data[2], out_data[3], out_data[4]}});
      notify();  // capture control may have armed a frame
      return control_answer::ok();
    }
    case request::reset_cpu:
      if (in) break;
      cpu_reset_value_ = setup.value;
      return control_answer::ok();
    case request::i2c_write16:
    case request::i2c_read16:
    case request::i2c_write8:
    case request::i2c_read8:
      // The I2C writes are IN requests too: their data is packed into wValue and wIndex, and the
      // data stage brings back the status.
      if (!in) break;
      return i2c_request(setup);
    case request::status:
      if (!in) break;
      return control_answer::ok(reply({status_byte_}));
    case request::pass_through:
      return pass_through(setup, out_data);
    case request::reset_fifo:
      if (in) break;
      ++fifo_resets_;
      // Uses the same drop() as the 0x22 capture code and a reset of the bulk IN pipe.
      frames_->drop();
      return control_answer::ok();
    default:
      break;
  }
  return control_answer::stall();
}

control_answer kite_board::i2c_request(const setup_packet& setup) {
  const auto slave = high(setup.value);
  // The DVI channel in force goes with each access, since on a KITE-F1 each channel has its own
  // sensor register file.
  const auto dvi = fpga_->dvi_channel();
  switch (setup.request) {
    case request::i2c_write16:
      // The register is wIndex and the value the low byte of wValue: wValue 0xA205 with wIndex
      // 0x0010 writes 0x05 to register 0x0010 of slave 0xA2.
      return control_answer::ok(
          reply({i2c_->write(slave, setup.index, low(setup.value), dvi) ? std::uint8_t{0} : kite_error_status}));
    case request::i2c_write8:
      // Here the low byte of wValue is the register, and the value sits in the high byte of
      // wIndex: wValue 0x2010 with wIndex 0x0500 writes 0x05 to register 0x10 of slave 0x20.
      return control_answer::ok(
          reply({i2c_->write(slave, low(setup.value), high(setup.index), dvi) ? std::uint8_t{0} : kite_error_status}));
    default: {
      const std::uint16_t reg = setup.request == request::i2c_read16 ? setup.index : low(setup.value);
      const auto value = i2c_->read(slave, reg, dvi);
      // A read puts the value in byte 0 and the status in byte 1, while a write has its status in
      // byte 0. A failed read reports value 0.
      return control_answer::ok(reply({value.value_or(0), value ? std::uint8_t{0} : kite_error_status}));
    }
  }
}

// Stage 1 (out) carries the slave (I2C) or 0 (SPI) in byte 0 and the write
// data from byte 4, with wIndex = write length | read length << 8; the board
// runs the transfer then and answers it on stage 2 (in): response code,
// count in byte 3, data from byte 4. Both use a 16-bit register address
// first in the write data; a read follows on from it.
control_answer kite_board::pass_through(const setup_packet& setup, std::span<const std::uint8_t> out_data) {
  constexpr std::uint16_t i2c = 0xC800;
  constexpr std::uint16_t spi = 0xC801;
  // The 64-byte data stage less the four header bytes, so a full read still fits into the stored
  // reply.
  constexpr std::size_t limit = 60;
  constexpr std::size_t header = 4;
  if (setup.value != i2c && setup.value != spi) return control_answer::stall();
  if (setup.is_in()) {
    // Stage 2 without a stage 1 before it has nothing to return and answers the error status.
    auto answer = pass_through_reply_.empty() ? reply({kite_error_status}) : pass_through_reply_;
    // An injected code replaces only the response code; the count and data of the real transfer
    // stay as they were.
    if (pass_through_code_ != 0) answer[0] = pass_through_code_;
    // A result can be collected once; a second stage 2 in a row gets the error status.
    pass_through_reply_.clear();
    return control_answer::ok(std::move(answer));
  }
  const std::size_t write_length = low(setup.index);
  const std::size_t read_length = high(setup.index);
  pass_through_reply_ = reply({});
  // Bad lengths still complete stage 1 normally; the host learns of the error from stage 2. The
  // size check also guarantees that byte 0, read below as the slave, exists.
  if (write_length > limit || read_length > limit || out_data.size() < header + write_length) {
    pass_through_reply_[0] = kite_error_status;
    return control_answer::ok();
  }
  const auto data = out_data.subspan(header, write_length);
  const auto dvi = fpga_->dvi_channel();
  // SPI names no slave, so its transfers go to the sensor's.
  const std::uint8_t slave = setup.value == i2c ? out_data[0] : i2c_->sensor_slave();
  bool ok = true;
  std::uint16_t address = 0;
  if (data.size() >= 2) {
    address = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    ok = i2c_->write_run(slave, address, data.subspan(2), dvi);
    // The read starts after the written bytes: write data 00 10 AA BB puts two bytes at 0x0010 and
    // 0x0011, and the read begins at 0x0012. With no write data at all it begins at 0.
    address = static_cast<std::uint16_t>(address + data.size() - 2);
  } else if (!data.empty()) {
    ok = false;  // half a register address
  }
  // A view into the stored reply, so the read fills the answer in place; the vector must not be
  // resized while the view is in use.
  auto read_back = std::span(pass_through_reply_).subspan(header, read_length);
  if (ok && read_length > 0) ok = i2c_->read_run(slave, address, read_back, dvi);
  pass_through_reply_[0] = ok ? 0 : kite_error_status;
  // A failed transfer reports a count of 0, whatever length was asked for.
  pass_through_reply_[3] = ok ? static_cast<std::uint8_t>(read_length) : 0;
  return control_answer::ok();
}

// ---- bulk pipes ---------------------------------------------------------------

bulk_answer kite_board::bulk_in(std::uint8_t endpoint, std::span<std::uint8_t> buffer) {
  std::lock_guard lock(mutex_);
  // Other IN endpoints, such as the optional interrupt one, have nothing to send and answer NAK
  // rather than an error.
  if (endpoint != bulk_in_endpoint) return bulk_answer::nak();
  return frames_->read(buffer);
}

bulk_answer kite_board::bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  if (endpoint != bulk_out_endpoint) return bulk_answer::stall();
  // A page of the wrong size is journaled but still taken: a longer one is cut to 256 bytes and a
  // shorter one writes just what it has. The host sees its full length accepted either way.
  if (data.size() != dvi_page_size) journal_anomaly("DVI page of " + std::to_string(data.size()) + " bytes");
  fpga_->take_page(data.first(std::min(data.size(), dvi_page_size)));
  return bulk_answer::data(data.size());
}

void kite_board::reset_pipe(std::uint8_t endpoint) {
  std::lock_guard lock(mutex_);
  if (endpoint == bulk_in_endpoint) frames_->drop();
}

// ---- test API -------------------------------------------------------------

void kite_board::set_board_kind(std::uint8_t kind, bool only_at_probe) {
  std::lock_guard lock(mutex_);
  // Exactly one side names the board: with only_at_probe the four channels answer 0 and the probe
  // address the kind, otherwise the reverse.
  fpga_->set_channel_answer(kite_command::board_kind, {only_at_probe ? std::uint8_t{0} : kind, 0, 0, 0});
  fpga_->set_answer(kite_address::probe, kite_command::board_kind, {only_at_probe ? kind : std::uint8_t{0}, 0, 0, 0});
}

void kite_board::set_answer(std::uint8_t fpga_address, std::uint8_t command, std::array<std::uint8_t, 4> data) {
  std::lock_guard lock(mutex_);
  fpga_->set_answer(fpga_address, command, data);
}

std::array<std::uint8_t, 4> kite_board::answer(std::uint8_t fpga_address, std::uint8_t command) const {
  std::lock_guard lock(mutex_);
  return fpga_->answer(fpga_address, command);
}

void kite_board::set_firmware_version(std::uint8_t major, std::uint8_t minor) {
  std::lock_guard lock(mutex_);
  firmware_ = {major, minor};
}

void kite_board::set_status_byte(std::uint8_t status) {
  std::lock_guard lock(mutex_);
  status_byte_ = status;
}

void kite_board::set_image_size(std::uint16_t width, std::uint16_t height) {
  std::lock_guard lock(mutex_);
  // The data size stays as it is, so going from 640 x 480 to 320 x 240 keeps 614400 bytes until
  // set_data_size() is called. It is read from the first channel's answer, so a set_answer() there
  // changes it too.
  const auto size = fpga_->answer(kite_address::first_channel, kite_command::data_size);
  fpga_->set_channel_answer(kite_command::image_size, two_be16(width, height));
  frames_->set_geometry(width, height,
                        static_cast<std::uint32_t>(size[0] << 24 | size[1] << 16 | size[2] << 8 | size[3]));
}

void kite_board::set_data_size(std::uint32_t bytes) {
  {
    std::lock_guard lock(mutex_);
    // Mirror image of set_image_size(): width and height come from the first channel's answer and
    // only the byte count is new.
    const auto size = fpga_->answer(kite_address::first_channel, kite_command::image_size);
    fpga_->set_channel_answer(kite_command::data_size, be32(bytes));
    frames_->set_geometry(static_cast<std::uint16_t>(size[0] << 8 | size[1]),
                          static_cast<std::uint16_t>(size[2] << 8 | size[3]), bytes);
  }
  // Called after the inner scope has released the mutex, so a bulk read it prompts does not find
  // the lock held here.
  notify();
}

void kite_board::set_frame_rate(std::optional<double> frames_per_second) {
  {
    std::lock_guard lock(mutex_);
    frames_->set_frame_rate(frames_per_second);
  }
  notify();
}

void kite_board::set_three_wire_read_bit(std::uint8_t bit) {
  std::lock_guard lock(mutex_);
  fpga_->set_three_wire_read_bit(bit);
}

std::uint8_t kite_board::fpga_address() const {
  std::lock_guard lock(mutex_);
  return fpga_->fpga_address();
}

std::uint8_t kite_board::dvi_channel() const {
  std::lock_guard lock(mutex_);
  return fpga_->dvi_channel();
}

std::vector<kite_fpga_event> kite_board::events() const {
  std::lock_guard lock(mutex_);
  return fpga_->events();
}

std::vector<kite_record> kite_board::records() const {
  std::lock_guard lock(mutex_);
  std::vector<kite_record> out;
  // Reads the FPGA's list directly; calling events() would lock the non-recursive mutex a second
  // time.
  for (const auto& e : fpga_->events()) {
    if (e.what == kite_fpga_event::kind::record) out.push_back(e.record);
  }
  return out;
}

void kite_board::clear_events() {
  std::lock_guard lock(mutex_);
  fpga_->clear_events();
}

std::optional<kite_record> kite_board::last_record(std::uint8_t command) const {
  std::lock_guard lock(mutex_);
  return fpga_->last_record(command);
}

std::optional<kite_record> kite_board::interface_mode() const {
  std::lock_guard lock(mutex_);
  return fpga_->interface_mode();
}

std::optional<std::uint16_t> kite_board::cpu_reset_value() const {
  std::lock_guard lock(mutex_);
  return cpu_reset_value_;
}

std::optional<std::uint16_t> kite_board::transfer_bit() const {
  std::lock_guard lock(mutex_);
  return transfer_bit_;
}

std::uint64_t kite_board::fifo_resets() const {
  std::lock_guard lock(mutex_);
  return fifo_resets_;
}

kite_capture_mode kite_board::capture_mode() const {
  std::lock_guard lock(mutex_);
  return frames_->mode();
}

std::uint64_t kite_board::frames_sent() const {
  std::lock_guard lock(mutex_);
  return frames_->frames_sent();
}

std::map<std::uint16_t, std::uint8_t> kite_board::dvi_image(std::uint8_t fpga_address, std::uint8_t dvi_channel) const {
  std::lock_guard lock(mutex_);
  return fpga_->dvi_image(fpga_address, dvi_channel);
}

std::vector<std::uint8_t> kite_board::eeprom(std::uint16_t address, std::size_t count) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> bytes(count);
  // The address wraps at 16 bits, so a range running past 0xFFFF goes on at 0.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = i2c_->eeprom_byte(static_cast<std::uint16_t>(address + i));
  return bytes;
}

void kite_board::set_eeprom(std::uint16_t address, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    i2c_->set_eeprom_byte(static_cast<std::uint16_t>(address + i), bytes[i]);
}

std::uint8_t kite_board::sensor_register(std::uint16_t address, std::uint8_t dvi_channel) const {
  std::lock_guard lock(mutex_);
  return i2c_->sensor_byte(address, dvi_channel);
}

void kite_board::set_sensor_register(std::uint16_t address, std::uint8_t value, std::uint8_t dvi_channel) {
  std::lock_guard lock(mutex_);
  i2c_->set_sensor_byte(address, value, dvi_channel);
}

std::uint8_t kite_board::sensor_slave() const { return i2c_->sensor_slave(); }

void kite_board::fail_fetch(std::uint8_t command, std::optional<std::uint8_t> fpga_address) {
  std::lock_guard lock(mutex_);
  fpga_->fail_fetch(command, fpga_address);
}

void kite_board::fail_i2c(std::uint8_t slave, std::optional<std::uint16_t> reg) {
  std::lock_guard lock(mutex_);
  i2c_->fail(slave, reg);
}

void kite_board::set_pass_through_code(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  pass_through_code_ = code;
}

void kite_board::short_frame(std::size_t length, std::uint64_t k) {
  std::lock_guard lock(mutex_);
  frames_->short_frame(length, k);
}

// Removes injected faults only; answers, firmware version, status byte and register contents keep
// their values.
void kite_board::clear_faults() {
  std::lock_guard lock(mutex_);
  fpga_->clear_faults();
  i2c_->clear_faults();
  frames_->clear_faults();
  pass_through_code_ = 0;
}

}  // namespace sim
