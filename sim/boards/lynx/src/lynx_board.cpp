/*
 * Plays a USB board that starts in boot mode or running its firmware. control() passes boot loader
 * requests to load(), and an accepted entry request leads to firmware mode, either by a deadline
 * that settle_mode() checks or by a thread that plugs the board in again. In firmware mode
 * bulk_out() turns a packet into a queued reply through answer(), and bulk_in() hands out replies
 * and frames. Register writes reach write_fpga(), where the preview register starts and stops the
 * frame source. mutex_ guards the shared state: the private helpers expect it held, except
 * reenumerate(), which must run without it.
 */
#include "sim/lynx_board.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "lynx_frame_source.h"
#include "tq/usb/sim_bus.h"

namespace sim {

namespace {

using tq::usb::bulk_answer;
using tq::usb::control_answer;
using tq::usb::setup_packet;
using tq::usb::vendor_out;

// Covers the whole 16-bit address range, so i2c() can index either register space without a range
// check.
constexpr std::size_t register_space = 0x10000;
constexpr std::uint8_t fpga_bus = 0;
constexpr std::uint8_t sensor_bus = 3;
constexpr std::uint16_t sensor_value_a = 100;
constexpr std::uint16_t sensor_value_b = 1000;

namespace packet_command {
constexpr std::uint8_t firmware_version = 0x00;
constexpr std::uint8_t set_fpga_slave = 0x20;
constexpr std::uint8_t write16 = 0x22;
constexpr std::uint8_t read16 = 0x24;
constexpr std::uint8_t select_target = 0x31;
}  // namespace packet_command

// High byte first: 0x03, 0xE8 gives 1000. Needs at + 1 inside the packet.
std::uint16_t be16(const std::array<std::uint8_t, lynx_packet_size>& p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}

// Pads to two digits, so 5 becomes 0x05; the buffer has room for all eight digits of a 32-bit
// value.
std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace

// The other members are initialised from options_, not from the moved-from parameter, so options_
// must be declared before them. The setters later change these copies and leave options_ alone.
lynx_board::lynx_board(lynx_board_options options)
    : options_(std::move(options)),
      mode_(options_.in_firmware_mode ? lynx_mode::firmware : lynx_mode::boot),
      refuse_entry_(options_.refuse_entry),
      firmware_version_(options_.firmware_version),
      width_(options_.width),
      height_(options_.height),
      markers_(options_.markers),
      sensor_slave_(options_.sensor_slave),
      fpga_registers_(register_space, 0),
      sensor_registers_(register_space, 0),
      frames_(std::make_unique<lynx_frame_source>(options_.pixels_untouched)) {
  fpga_registers_[model().fpga_version_register] = options_.fpga_version;
  // Code 6 is stored as 0x18, which start_frames() shifts back to 6 and reads as 16 bits.
  fpga_registers_[model().bit_depth_register] = static_cast<std::uint8_t>(options_.bit_depth_code << 2);
  write_le32(model().frame_period_register, options_.frame_period);
}

lynx_board::~lynx_board() {
  if (!reenumeration_.joinable()) return;
  // The re-enumeration may hold the last owner when the bus let go first.
  if (reenumeration_.get_id() == std::this_thread::get_id()) {
    // A thread cannot join itself, and destroying a std::thread that is still joinable ends the
    // program.
    reenumeration_.detach();
  } else {
    reenumeration_.join();
  }
}

// ---- USB -------------------------------------------------------------------

tq::usb::device_descriptors lynx_board::descriptors() const {
  tq::usb::device_descriptors d;
  d.vendor_id = lynx_vendor_id;
  d.product_id = model().product_id;
  d.bcd_device = 0x0100;
  d.serial = options_.serial;
  d.speed = tq::usb::usb_speed::high;
  d.endpoints = {{lynx_command_out, tq::usb::transfer_type::bulk, 512, 0},
                 {lynx_reply_in, tq::usb::transfer_type::bulk, 512, 0},
                 {lynx_frame_in, tq::usb::transfer_type::bulk, 512, 0}};
  return d;
}

control_answer lynx_board::control(const setup_packet& setup, std::span<const std::uint8_t> out_data) {
  // Stalls unless the request is the loader's own and the board is in boot mode, so loading ends
  // once a restart has begun.
  control_answer answer = control_answer::stall();
  bool leaving = false;
  {
    std::lock_guard lock(mutex_);
    settle_mode();
    if (mode_ == lynx_mode::boot && setup.request_type == vendor_out && setup.request == lynx_load_request) {
      answer = load(setup, out_data);
      // A board that took the entry request restarts; one that re-enumerates
      // leaves the bus for it.
      leaving = options_.reenumerate && mode_ == lynx_mode::restarting;
    }
  }
  // Off the lock: the bus tells the board it left, which takes the lock.
  if (leaving) reenumerate();
  return answer;
}

// Data go into the load memory; a request without data is the entry
// request, taken only after data and unless refused.
control_answer lynx_board::load(const setup_packet& setup, std::span<const std::uint8_t> data) {
  // The index carries the high half: index 0x4000 with value 0 is address 0x40000000.
  const auto address = static_cast<std::uint32_t>(setup.index) << 16 | setup.value;
  if (data.size() > lynx_load_chunk) return control_answer::stall();
  if (data.empty()) {
    // A refused entry request changes nothing: it is not counted and leaves entry_address_ as it
    // was.
    if (refuse_entry_ || load_memory_.empty()) return control_answer::stall();
    ++load_requests_;
    entry_address_ = address;
    start_restart();
    return control_answer::ok();
  }
  ++load_requests_;
  // Looks for a run that ends exactly where these data start. 4096 bytes at 0x10000 end at
  // 0x11000, so a chunk for 0x11000 is appended to them and the map keeps one entry.
  const auto joined = std::find_if(load_memory_.begin(), load_memory_.end(),
                                   [&](const auto& run) { return run.first + run.second.size() == address; });
  if (joined != load_memory_.end()) {
    joined->second.insert(joined->second.end(), data.begin(), data.end());
  } else {
    // Starts a new run, or replaces the contents of one that already begins at this address.
    load_memory_[address].assign(data.begin(), data.end());
  }
  return control_answer::ok();
}

void lynx_board::start_restart() {
  mode_ = lynx_mode::restarting;
  firmware_at_ = tq::clock::now() + options_.restart_delay;
}

// No timer ends the restart: the mode changes when somebody looks after the deadline, so code that
// tests mode_ calls this first. With re-enumeration the thread changes the mode instead and the
// deadline is ignored.
void lynx_board::settle_mode() const {
  if (mode_ == lynx_mode::restarting && !options_.reenumerate && tq::clock::now() >= firmware_at_) {
    mode_ = lynx_mode::firmware;
  }
}

// The controller answers the entry request and leaves the bus at once, so
// the host sees it gone before the request returns, however busy the host;
// it comes back running the firmware under the same serial, so under the
// same path.
void lynx_board::reenumerate() {
  // Assigning to a std::thread that is still joinable would end the program, so the thread of an
  // earlier restart is waited for. That thread locks mutex_, so joining it with the lock held
  // could deadlock.
  if (reenumeration_.joinable()) reenumeration_.join();
  auto& bus = tq::usb::sim_bus::instance();
  {
    std::lock_guard lock(mutex_);
    // Tells unplugged() that this departure is no power loss; otherwise it would put the board
    // back into boot mode. The flag is cleared right after, so a later unplug counts as one again.
    reenumerating_ = true;
  }
  bus.unplug(path());
  {
    std::lock_guard lock(mutex_);
    reenumerating_ = false;
  }
  // The weak pointer lets the board be destroyed during the delay, in which case the thread ends
  // without plugging anything. weak_from_this() yields a usable pointer only if a shared_ptr owns
  // the board.
  reenumeration_ = std::thread([weak = weak_from_this(), delay = options_.restart_delay] {
    tq::clock::sleep_for(delay);
    const auto self = weak.lock();
    if (self == nullptr) return;
    {
      std::lock_guard lock(self->mutex_);
      // Set before plug(), so the host finds the firmware running as soon as the board is back,
      // and under a lock that is released before the bus is called.
      self->mode_ = lynx_mode::firmware;
    }
    tq::usb::sim_bus::instance().plug(self);
  });
}

void lynx_board::unplugged() {
  std::lock_guard lock(mutex_);
  if (reenumerating_) return;
  // Power is gone: the controller comes back in boot mode.
  mode_ = lynx_mode::boot;
  // The host has to select a target again before its next register access. Registers other than
  // the preview register keep their values.
  selected_ = target::none;
  replies_.clear();
  frames_->stop();
  // Written directly because the frames are already stopped; a 2 left here would claim that
  // preview is still on.
  fpga_registers_[model().preview_register] = 0;
}

bulk_answer lynx_board::bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  settle_mode();
  if (endpoint != lynx_command_out || mode_ != lynx_mode::firmware) return bulk_answer::stall();
  // A packet of the wrong length is noted but still answered; answer() pads it with zeros or cuts
  // it to 512 bytes.
  if (data.size() != lynx_packet_size) journal_anomaly("command packet of " + std::to_string(data.size()) + " bytes");
  replies_.push_back(answer(data));
  notify();
  return bulk_answer::data(data.size());
}

bulk_answer lynx_board::bulk_in(std::uint8_t endpoint, std::span<std::uint8_t> buffer) {
  std::lock_guard lock(mutex_);
  settle_mode();
  // Not ready rather than an error: a host reading in boot mode runs into its timeout.
  if (mode_ != lynx_mode::firmware) return bulk_answer::nak();
  if (endpoint == lynx_frame_in) return frames_->read(buffer);
  if (endpoint != lynx_reply_in || replies_.empty()) return bulk_answer::nak();
  // A buffer shorter than 512 bytes gets the head of the reply, and the rest is lost with the pop
  // below.
  const auto n = std::min(buffer.size(), lynx_packet_size);
  std::copy_n(replies_.front().begin(), n, buffer.begin());
  replies_.pop_front();
  return bulk_answer::data(n);
}

void lynx_board::reset_pipe(std::uint8_t endpoint) {
  std::lock_guard lock(mutex_);
  // Drops unread replies, so the next one read belongs to a command sent after the reset.
  if (endpoint == lynx_reply_in) replies_.clear();
  // The next read then begins a new frame with its header instead of going on in the middle of the
  // old one.
  if (endpoint == lynx_frame_in && frames_->running()) frames_->restart();
}

// ---- command packets ---------------------------------------------------------

std::array<std::uint8_t, lynx_packet_size> lynx_board::answer(std::span<const std::uint8_t> data) {
  // Byte 2 is the command. For register access byte 3 is the bus, byte 4 the slave, bytes 5 and 6
  // the address, high byte first, and byte 7 the data to write. The reply starts as zeros, so
  // status byte 3 stays 0 on success.
  std::array<std::uint8_t, lynx_packet_size> p{};
  std::copy_n(data.begin(), std::min(data.size(), p.size()), p.begin());
  std::array<std::uint8_t, lynx_packet_size> reply{};
  // Asked before the switch, so a command that is made to fail has no effect on the board.
  std::optional<std::uint8_t> detail = injected_failure(p[2]);
  if (!detail) {
    switch (p[2]) {
      case packet_command::firmware_version:
        reply[5] = firmware_version_;
        break;
      case packet_command::set_fpga_slave:
        // Any address is accepted here; a wrong one shows up at the next FPGA access, when i2c()
        // compares it.
        fpga_slave_ = p[4];
        break;
      case packet_command::select_target: {
        const auto a = be16(p, 6);
        const auto b = be16(p, 8);
        // All zeros select the FPGA. The sensor needs its model's target byte and both values: for
        // LYNX301 byte 4 is 1 and bytes 6 to 9 are 00 64 03 E8. Anything else fails and keeps the
        // earlier selection.
        if (p[4] == 0 && a == 0 && b == 0) {
          selected_ = target::fpga;
        } else if (p[4] == model().sensor_target && a == sensor_value_a && b == sensor_value_b) {
          selected_ = target::sensor;
        } else {
          detail = lynx_detail::bad_selection;
        }
        break;
      }
      case packet_command::read16:
      case packet_command::write16: {
        const auto value = i2c(p[2] == packet_command::read16, p[3], p[4], be16(p, 5), p[7]);
        if (value)
          reply[5] = *value;
        else
          detail = lynx_detail::no_target;
        break;
      }
      default:
        detail = lynx_detail::unknown_command;
        break;
    }
  }
  if (detail) {
    reply[3] = lynx_failure_status;
    reply[4] = *detail;
  }
  return reply;
}

std::optional<std::uint8_t> lynx_board::injected_failure(std::uint8_t command) {
  const auto fault = std::find_if(command_faults_.begin(), command_faults_.end(),
                                  [&](const command_fault& f) { return f.command == command; });
  if (fault == command_faults_.end()) return std::nullopt;
  // Copied first, because the erase below invalidates the iterator.
  const auto detail = fault->detail;
  // A count of 2 fails two commands and then removes the fault; a count that starts at 0 lasts
  // until clear_faults().
  if (fault->left != 0 && --fault->left == 0) command_faults_.erase(fault);
  return detail;
}

std::optional<std::uint8_t> lynx_board::i2c(bool read, std::uint8_t bus, std::uint8_t slave, std::uint16_t address,
                                            std::uint8_t data) {
  // Bus, selected target and slave address must all match, so a host that skips the selection gets
  // an error even with the right address.
  const bool fpga = bus == fpga_bus && selected_ == target::fpga && slave == fpga_slave_;
  const bool sensor = bus == sensor_bus && selected_ == target::sensor && slave == sensor_slave_;
  if (!fpga && !sensor) {
    journal_anomaly("I2C on bus " + std::to_string(bus) + " to slave " + hex(slave) + " without its target selected");
    // A failed access is journaled too, without data and with 1 instead of 0 as its last argument.
    journal_i2c(read, slave, address, {}, 1);
    return std::nullopt;
  }
  auto& space = fpga ? fpga_registers_ : sensor_registers_;
  if (!read) {
    if (fpga)
      write_fpga(address, data);
    else
      space[address] = data;
  }
  // A write answers with the byte it was given, not with one read back.
  const auto value = read ? space[address] : data;
  journal_i2c(read, slave, address, {value}, 0);
  return value;
}

// ---- FPGA --------------------------------------------------------------------

void lynx_board::write_fpga(std::uint16_t address, std::uint8_t value) {
  // Stored before the preview check, so the register shows what was written even if no frames can
  // start.
  fpga_registers_[address] = value;
  if (address != model().preview_register) return;
  const bool on = value == lynx_preview_on;
  // Writing 2 again while frames flow does not restart them; new settings need preview off and on.
  if (on && !frames_->running()) start_frames();
  if (!on && frames_->running()) frames_->stop();
  notify();
}

void lynx_board::write_le32(std::uint16_t address, std::uint32_t value) {
  // Least significant byte first: 1000000 (0x000F4240) is stored as 40 42 0F 00.
  for (int i = 0; i < 4; ++i) fpga_registers_[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Takes a snapshot of size, depth, markers and period, so later changes to them wait for the next
// start.
void lynx_board::start_frames() {
  lynx_frame_geometry geometry;
  geometry.width = width_;
  geometry.height = height_;
  geometry.bits = lynx_bits_of_code(fpga_registers_[model().bit_depth_register] >> 2 & 0x07);
  geometry.markers = markers_;
  // Without a sample size no frame can be laid out, so the frame source is left as it was.
  if (geometry.bits == 0) {
    journal_anomaly("preview on with bit-depth code 0: no frames");
    return;
  }
  std::uint32_t period = 0;
  // Widened before the shift, since a byte promoted to int could overflow when moved up by 24
  // bits.
  for (int i = 0; i < 4; ++i) period |= std::uint32_t{fpga_registers_[model().frame_period_register + i]} << (8 * i);
  frames_->start(geometry, period);
}

// ---- test API ----------------------------------------------------------------

lynx_mode lynx_board::mode() const {
  std::lock_guard lock(mutex_);
  settle_mode();
  return mode_;
}

void lynx_board::set_firmware_version(std::uint8_t version) {
  std::lock_guard lock(mutex_);
  firmware_version_ = version;
}

void lynx_board::set_fpga_version(std::uint8_t version) {
  std::lock_guard lock(mutex_);
  fpga_registers_[model().fpga_version_register] = version;
}

void lynx_board::set_image_size(std::uint16_t width, std::uint16_t height) {
  std::lock_guard lock(mutex_);
  width_ = width;
  height_ = height;
}

void lynx_board::set_bit_depth_code(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  auto& reg = fpga_registers_[model().bit_depth_register];
  // 0xE3 clears bits 2..4 and keeps the others: 0x18 with code 2 becomes 0x08.
  reg = static_cast<std::uint8_t>((reg & 0xE3) | (code & 0x07) << 2);
}

void lynx_board::set_frame_period(std::uint32_t period) {
  {
    std::lock_guard lock(mutex_);
    write_le32(model().frame_period_register, period);
    // A running stream is started again to take the new period at once, which drops the frame
    // being sent and picks up any changed size, depth or markers.
    if (frames_->running()) start_frames();
  }
  notify();
}

void lynx_board::set_markers(bool on) {
  std::lock_guard lock(mutex_);
  markers_ = on;
}

void lynx_board::set_sensor_slave(std::uint8_t slave) {
  std::lock_guard lock(mutex_);
  sensor_slave_ = slave;
}

std::uint8_t lynx_board::fpga_register(std::uint16_t address) const {
  std::lock_guard lock(mutex_);
  return fpga_registers_[address];
}

void lynx_board::set_fpga_register(std::uint16_t address, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  // Goes the same way as a host write, so setting the preview register starts or stops frames, but
  // needs no selection and leaves no I2C journal entry.
  write_fpga(address, value);
}

std::uint8_t lynx_board::sensor_register(std::uint16_t address) const {
  std::lock_guard lock(mutex_);
  return sensor_registers_[address];
}

void lynx_board::set_sensor_register(std::uint16_t address, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  sensor_registers_[address] = value;
}

std::uint8_t lynx_board::fpga_slave() const {
  std::lock_guard lock(mutex_);
  return fpga_slave_;
}

// Returns a copy, which the caller can examine without the lock.
std::map<std::uint32_t, std::vector<std::uint8_t>> lynx_board::load_memory() const {
  std::lock_guard lock(mutex_);
  return load_memory_;
}

std::optional<std::uint32_t> lynx_board::entry_address() const {
  std::lock_guard lock(mutex_);
  return entry_address_;
}

// Counts accepted requests, data and entry alike; stalled ones are left out.
std::uint64_t lynx_board::load_requests() const {
  std::lock_guard lock(mutex_);
  return load_requests_;
}

void lynx_board::set_refuse_entry(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_entry_ = refuse;
}

std::uint64_t lynx_board::frames_made() const {
  std::lock_guard lock(mutex_);
  return frames_->made();
}

std::uint64_t lynx_board::frames_dropped() const {
  std::lock_guard lock(mutex_);
  return frames_->dropped();
}

// A times of 0 keeps the fault until clear_faults(). Among faults for the same command the one
// added first is used up first.
void lynx_board::fail_command(std::uint8_t command, std::uint8_t detail, std::uint64_t times) {
  std::lock_guard lock(mutex_);
  command_faults_.push_back({command, detail, times});
}

void lynx_board::corrupt_headers(lynx_header_fault fault, std::uint64_t frames) {
  std::lock_guard lock(mutex_);
  frames_->corrupt_headers(fault, frames);
}

void lynx_board::truncate_frame(std::size_t length, std::uint64_t k) {
  std::lock_guard lock(mutex_);
  frames_->truncate_frame(length, k);
}

void lynx_board::clear_faults() {
  std::lock_guard lock(mutex_);
  command_faults_.clear();
  frames_->clear_faults();
  // Also lifts a refusal that came from the options.
  refuse_entry_ = false;
}

}  // namespace sim
