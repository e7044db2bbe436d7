/*
 * Answers the control requests a host sends to the simulated board and gives tests their handles
 * on its registers and faults. A request enters at control, which refuses malformed ones, and
 * vendor_request either answers it from the board's own state or turns it into an I2C transaction
 * on the register space. An I2C write leaves its outcome for a later result request, and an I2C
 * read uses the address that an earlier address request stored. The mutex guards this state but is
 * released before a transaction runs, since a register hook may call back into the board.
 */
#include "sim/vkr_board.h"

#include <algorithm>
#include <stdexcept>

#include "devpipe/devpipe_ioctl.h"
#include "sim/mode_table.h"
#include "tq/usb/sim_bus.h"
#include "vkr_burst_engine.h"
#include "vkr_frame_fifo.h"
#include "vkr_register_space.h"

namespace sim {

namespace {

using tq::usb::bulk_answer;
using tq::usb::control_answer;

constexpr std::uint8_t bulk_out_endpoint = 0x01;
// Bytes of register_address[4] before the data of request 5.
constexpr std::size_t write_address_bytes = 4;

// Low byte first, the order of the register values and of the numeric answers: 0x00010203 in 4
// bytes becomes 03 02 01 00. The count must not exceed 8, as the shift would then pass the width
// of the value.
std::vector<std::uint8_t> le_bytes(std::uint64_t value, unsigned count) {
  std::vector<std::uint8_t> bytes(count);
  for (unsigned i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

// The journal tells a time-out from a non-acknowledge, while the write result the host reads is 1
// for both.
std::uint32_t journal_result(i2c_answer answer) {
  switch (answer) {
    case i2c_answer::ack:
      return 0;
    case i2c_answer::nack:
      return 1;
    case i2c_answer::timeout:
      return 102;
  }
  // Reached only by a value outside the enumerators, which counts as not acknowledged.
  return 1;
}

}  // namespace

vkr_board::vkr_board(const vkr_board_config& config, vkr_board_options options, std::shared_ptr<module> carried)
    : config_(config),
      options_(std::move(options)),
      module_(std::move(carried)),
      registers_(std::make_unique<vkr_register_space>(config_, module_, options_.fpga_version, options_.garnet)),
      fifo_(std::make_unique<vkr_frame_fifo>(options_.fifo_frames)),
      frame_rate_(options_.frame_rate),
      firmware_version_(options_.firmware_version),
      text_(DEVPIPE_TEXT_LENGTH, 0) {
  // The negated comparison also refuses NaN, which a test for "<= 0" would let through. Both
  // checks come before the module listener is added, because a throwing constructor never runs the
  // destructor that removes it.
  if (options_.frame_rate && !(*options_.frame_rate > 0)) throw std::invalid_argument("frame rate must be above 0");
  if (options_.fifo_frames == 0) throw std::invalid_argument("the frame FIFO must hold a frame");
  registers_->set_journal([this](const i2c_transaction& t) { journal(t); });
  burst_ = std::make_unique<vkr_burst_engine>(
      config_, [this](std::uint32_t channel, std::uint8_t slave, std::vector<std::uint8_t> bytes) {
        journal_i2c_burst(channel, slave, std::move(bytes));
      });
  // The Garnet option counts only on a board with an architecture register, so a VKR610 configured
  // with it still gets the Cobalt engine.
  burst_->install(*this, options_.garnet && config_.has_architecture_register);
  // Added last, so that a part delivered at once finds every member built. The callback holds a
  // plain pointer to this board, hence the removal in the destructor.
  if (module_) part_listener_ = module_->add_frame_listener([this](const frame_part& part) { take_part(part); });
}

vkr_board::~vkr_board() {
  // The module is shared and may outlive the board; the listener goes before any member that
  // take_part could use is destroyed.
  if (module_) module_->remove_frame_listener(part_listener_);
}

// ---- registers ------------------------------------------------------------

i2c_answer vkr_board::i2c_write(std::uint16_t slave, std::uint32_t address, std::span<const std::uint8_t> bytes) {
  return registers_->write(slave, address, bytes, *this);
}

i2c_answer vkr_board::i2c_read(std::uint16_t slave, std::uint32_t address, std::span<std::uint8_t> out) {
  return registers_->read(slave, address, out, *this);
}

void vkr_board::journal(const i2c_transaction& t) {
  journal_i2c(t.direction == command::read, t.slave, t.address, t.bytes, journal_result(t.result));
}

void vkr_board::set_register(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  registers_->set_bytes(address, bytes);
}

void vkr_board::set_register_value(std::uint32_t address, std::uint64_t value, unsigned bytes) {
  registers_->set_bytes(address, le_bytes(value, bytes));
}

std::vector<std::uint8_t> vkr_board::register_bytes(std::uint32_t address, std::size_t count) const {
  return registers_->bytes(address, count);
}

// The inverse of set_register_value: bytes 02 01 read as 0x0102. At most 8 bytes fit the result.
std::uint64_t vkr_board::register_value(std::uint32_t address, unsigned bytes) const {
  const auto raw = registers_->bytes(address, bytes);
  std::uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value |= std::uint64_t{raw[i]} << (8 * i);
  return value;
}

void vkr_board::add_register_hook(std::uint16_t slave, std::uint32_t first, std::uint32_t last, register_hook hook) {
  registers_->add_hook(slave, first, last, std::move(hook));
}

void vkr_board::add_i2c_fault(i2c_fault fault) { registers_->add_fault(fault); }

void vkr_board::clear_i2c_faults() { registers_->clear_faults(); }

void vkr_board::add_vkr217(std::uint16_t version) { registers_->add_vkr217(version); }

void vkr_board::set_burst_busy_reads(std::uint32_t reads) { burst_->set_busy_reads(reads); }

void vkr_board::break_burst_engine(bool never_finishes) { burst_->set_fault(never_finishes); }

// ---- vendor requests ------------------------------------------------------

tq::usb::device_descriptors vkr_board::descriptors() const {
  tq::usb::device_descriptors d;
  d.vendor_id = vkr_vendor_id;
  d.product_id = config_.product_id;
  d.bcd_device = 0x0100;
  d.serial = options_.serial;
  // Uses the same threshold as the ping answer, so the descriptor and the speed code agree: 1024
  // gives super speed and code 0, 512 gives high speed and code 1.
  d.speed = options_.max_packet_size >= 1024 ? tq::usb::usb_speed::super : tq::usb::usb_speed::high;
  if (options_.pipe0 != vkr_board_options::pipe::missing) {
    const bool in = options_.pipe0 == vkr_board_options::pipe::bulk_in;
    d.endpoints.push_back(
        {in ? bulk_in_endpoint : bulk_out_endpoint, tq::usb::transfer_type::bulk, options_.max_packet_size, 0});
  }
  return d;
}

control_answer vkr_board::control(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> out_data) {
  // The range check comes first, so the request type is looked up only for known request numbers.
  if (setup.request >= DEVPIPE_REQUEST_COUNT || setup.request_type != devpipe_request_type(setup.request)) {
    return control_answer::stall();
  }
  return vendor_request(setup, out_data);
}

control_answer vkr_board::vendor_request(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> out_data) {
  // wValue is the high half: value 0x0050 with index 0x0110 gives 0x00500110. The I2C address and
  // board reset requests use it.
  const std::uint32_t value_index = std::uint32_t{setup.value} << 16 | setup.index;
  switch (setup.request) {
    case DEVPIPE_REQUEST_START:
      start_streaming();
      return control_answer::ok();
    case DEVPIPE_REQUEST_STOP:
      stop_streaming();
      return control_answer::ok();
    case DEVPIPE_REQUEST_FIRMWARE: {
      std::lock_guard lock(mutex_);
      auto bytes = le_bytes(firmware_version_, DEVPIPE_FIRMWARE_LENGTH);
      // The minimum means a short answer can only cut the bytes, never pad them.
      if (short_firmware_) bytes.resize(std::min<std::size_t>(*short_firmware_, bytes.size()));
      return control_answer::ok(std::move(bytes));
    }
    case DEVPIPE_REQUEST_PUT_TEXT: {
      // wValue says how many of the text bytes count; the rest is zero.
      std::lock_guard lock(mutex_);
      const auto count = std::min<std::size_t>({setup.value, out_data.size(), DEVPIPE_TEXT_LENGTH});
      // Clearing first keeps the tail of a longer earlier text from showing behind a shorter new
      // one.
      std::fill(text_.begin(), text_.end(), 0);
      std::copy_n(out_data.begin(), count, text_.begin());
      return control_answer::ok();
    }
    case DEVPIPE_REQUEST_GET_TEXT: {
      std::lock_guard lock(mutex_);
      return control_answer::ok(text_);
    }
    case DEVPIPE_REQUEST_I2C_WRITE:
      return i2c_write_request(setup, out_data);
    case DEVPIPE_REQUEST_I2C_RESULT: {
      std::lock_guard lock(mutex_);
      // Reading the result does not clear it; it stands until the next write request, and is 0
      // before the first.
      return control_answer::ok(le_bytes(write_result_, DEVPIPE_I2C_RESULT_LENGTH));
    }
    case DEVPIPE_REQUEST_I2C_ADDRESS: {
      std::lock_guard lock(mutex_);
      // Reads do not advance this address, so repeated read requests start at the same place until
      // it is set again.
      read_address_ = value_index;
      return control_answer::ok();
    }
    case DEVPIPE_REQUEST_I2C_READ:
      return i2c_read_request(setup);
    case DEVPIPE_REQUEST_BOARD_RESET: {
      std::lock_guard lock(mutex_);
      // The value is only recorded for last_reset_value; registers and streaming carry on
      // unchanged.
      reset_value_ = value_index;
      return control_answer::ok();
    }
    case DEVPIPE_REQUEST_PING: {
      // The speed code, then 0.
      const std::uint32_t speed_code = options_.max_packet_size >= 1024 ? 0 : 1;
      return control_answer::ok(le_bytes(speed_code, DEVPIPE_PING_LENGTH));
    }
    default:
      return control_answer::stall();
  }
}

control_answer vkr_board::i2c_write_request(const tq::usb::setup_packet& setup, std::span<const std::uint8_t> data) {
  const std::size_t length = setup.value;
  // The data stage must hold the address and the declared data, so a length of 2 needs at least 6
  // bytes; bytes beyond that are ignored.
  if (length == 0 || length > DEVPIPE_I2C_DATA_LENGTH || data.size() < write_address_bytes + length) {
    journal_anomaly("I2C write of " + std::to_string(length) + " bytes with a data stage of " +
                    std::to_string(data.size()));
    std::lock_guard lock(mutex_);
    // The refused write still completes as a USB request; the host sees the failure only through
    // the result request.
    write_result_ = 1;
    return control_answer::ok();
  }
  std::uint32_t address = 0;
  // The address arrives high byte first, unlike the numeric answers: 00 50 01 10 is 0x00500110.
  for (std::size_t i = 0; i < write_address_bytes; ++i) address = address << 8 | data[i];
  // Called without the mutex, which is not recursive: a hook that calls a locking method such as
  // set_firmware_version would otherwise deadlock.
  const auto answer = i2c_write(setup.index, address, data.subspan(write_address_bytes, length));
  {
    std::lock_guard lock(mutex_);
    write_result_ = answer == i2c_answer::ack ? 0 : 1;
  }
  // Only a time-out shows in the transfer itself; after a non-acknowledge the request succeeds and
  // the stored result is 1.
  return answer == i2c_answer::timeout ? control_answer::nak() : control_answer::ok();
}

control_answer vkr_board::i2c_read_request(const tq::usb::setup_packet& setup) {
  const std::size_t length = setup.value;
  if (length == 0 || length > DEVPIPE_I2C_DATA_LENGTH) {
    journal_anomaly("I2C read of " + std::to_string(length) + " bytes");
    return control_answer::stall();
  }
  std::uint32_t address = 0;
  std::optional<std::uint16_t> short_read;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock so that the transaction below can run without it.
    address = read_address_;
    short_read = short_read_;
  }
  std::vector<std::uint8_t> bytes(length);
  switch (i2c_read(setup.index, address, bytes)) {
    case i2c_answer::ack:
      break;
    case i2c_answer::nack:
      // A read has no result request to report through, so a non-acknowledge has to stall the
      // transfer.
      return control_answer::stall();
    case i2c_answer::timeout:
      return control_answer::nak();
  }
  // Cut only after the transaction, so the slave and the journal still see the full length asked
  // for.
  if (short_read) bytes.resize(std::min<std::size_t>(*short_read, bytes.size()));
  return control_answer::ok(std::move(bytes));
}

void vkr_board::set_firmware_version(std::uint32_t version) {
  std::lock_guard lock(mutex_);
  firmware_version_ = version;
}

void vkr_board::set_short_answer(std::uint8_t request, std::optional<std::uint16_t> bytes) {
  std::lock_guard lock(mutex_);
  // Other request numbers change nothing.
  if (request == DEVPIPE_REQUEST_FIRMWARE) short_firmware_ = bytes;
  if (request == DEVPIPE_REQUEST_I2C_READ) short_read_ = bytes;
}

std::vector<std::uint8_t> vkr_board::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::optional<std::uint32_t> vkr_board::last_reset_value() const {
  std::lock_guard lock(mutex_);
  return reset_value_;
}

tq::usb::fault vkr_board::bus_fault() const {
  // An empty device would match every device on the bus.
  if (path().empty()) throw std::logic_error("bus faults need the board plugged");
  tq::usb::fault f;
  f.match.device = path();
  return f;
}

// The fault is handed to the bus and matches on this board's path and the request number.
// bus_fault throws before anything is added if the board is not plugged.
void vkr_board::fail_request(std::uint8_t request, tq::usb::fault_action action, std::uint64_t times) {
  auto f = bus_fault();
  f.match.kind = tq::usb::transfer_kind::control;
  f.match.request = request;
  f.action = action;
  f.times = times;
  tq::usb::sim_bus::instance().faults().add(f);
}

void vkr_board::unplug_at_read(std::uint64_t k) {
  auto f = bus_fault();
  f.match.kind = tq::usb::transfer_kind::bulk_in;
  // Limits the count to reads of the streaming pipe, so k = 1 is the next read there.
  f.match.endpoint = bulk_in_endpoint;
  f.match.position = k;
  f.action = tq::usb::fault_action::unplug;
  tq::usb::sim_bus::instance().faults().add(f);
}

}  // namespace sim
