/*
 * Gives access to a camera module's registers, power and EEPROM through two OpenNI2 commands, one
 * that reads register bytes and one that writes them. The calls are layered: fields are built on
 * 32-bit values, values on bytes, and EEPROM reads on bytes too. Slaves behind the bridge must be
 * selected before they are accessed, and select_slave remembers the selection for both buses to
 * save traffic. Public methods hold mutex_ and call one another while holding it, so it has to be
 * a mutex that the same thread can lock again. Failures are mostly returned as false, with the
 * library's status kept in last_status_.
 */
#include "device/tq720_usb_control.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "device/device_open_lock.h"
#include "device/library_threads.h"
#include "device/register_commands.h"
#include "tessera/log_manager.h"
#include "tq/clock.h"

namespace tessera {

namespace {

// This wait and wait_poll are slept on tq::clock, the clock that also measures the time-out in
// wait_register_value, so scaling that clock changes them together.
constexpr auto power_step = std::chrono::milliseconds(100);
constexpr auto wait_poll = std::chrono::milliseconds(1);
// Probed in this order by scan_eeprom_slave_addresses, so the earliest match wins if more than one
// chip would qualify.
constexpr std::array<std::uint8_t, 5> eeprom_candidates{0x50, 0x51, 0x52, 0x53, 0x56};

// Register maps come from bundles, so a field is checked before its mask is
// built: bits out of order or above 31 have no mask.
bool field_fits(std::uint8_t lsb, std::uint8_t msb) {
  if (msb >= lsb && msb <= 31) return true;
  log_error("invalid register field [lsb:{} msb:{}]", lsb, msb);
  return false;
}

// Gives the mask before it is shifted into place: bits 8 to 15 give 0xFF. The shift is done in 64
// bits because a field of 0 to 31 shifts by 32, which is undefined for a 32-bit value. Check the
// field with field_fits first.
std::uint32_t field_mask(std::uint8_t lsb, std::uint8_t msb) {
  return static_cast<std::uint32_t>((std::uint64_t{1} << (msb - lsb + 1)) - 1);
}

// The sensor's registers travel high byte first while the value methods fold the low byte first,
// so sensor values are swapped on their way in and out: 0x00000001 becomes 0x01000000.
std::uint32_t byte_reversed(std::uint32_t value) { return __builtin_bswap32(value); }

// The driver's text as one line (OpenNI2 indents the lines it adds), or the
// bare status when it gave none.
std::string open_failure_reason(int status, const char* extended) {
  std::string reason;
  // A null text is replaced by an empty one, since a string must not be built from a null pointer.
  std::istringstream lines(extended != nullptr ? extended : "");
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    if (!reason.empty()) reason += "; ";
    // Cuts blanks from both ends of the line. For "\tab\r" the first kept index is 1 and the last
    // is 2, so the length is 2 + 1 - 1 = 2. Lines that hold text are joined with "; ".
    reason += line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
  }
  return reason.empty() ? "OpenNI2 status " + std::to_string(status) : reason;
}

}  // namespace

tq720_usb_control::tq720_usb_control(std::string control_path, std::uint64_t eeprom_size, std::uint8_t sensor_slave,
                                     std::uint32_t production_offset, std::uint32_t calibration_offset)
    : eeprom_size_(eeprom_size),
      sensor_slave_(sensor_slave),
      production_offset_(production_offset),
      calibration_offset_(calibration_offset),
      control_path_(std::move(control_path)) {
  log_debug("[tq720_usb_control] device.open <{}>", control_path_);
  const auto failure = open_device();
  log_debug("[tq720_usb_control] device.open result:{}", last_status_);
  // Throwing here means that the destructor does not run, and that bind_callables is reached only
  // with an open device.
  if (failure) throw control_interface_error(*failure);
  bind_callables();
  log_debug("[tq720_usb_control] exit");
}

tq720_usb_control::~tq720_usb_control() { close_device(); }

// Returns nothing on success and the reason on failure; last_status_ is set in both cases. The
// constructor turns the reason into an exception, while reopen reduces it to false.
std::optional<std::string> tq720_usb_control::open_device() {
  std::optional<std::string> failure;
  last_status_ = library_call([this, &failure] {
    const std::lock_guard lock(device_open_lock());
    const auto status = device_.open(control_path_.c_str());
    // OpenNI2 keeps the driver's reason per thread, until its next call.
    if (status != openni::STATUS_OK) failure = open_failure_reason(status, openni::OpenNI::getExtendedError());
    return status;
  });
  return failure;
}

// Does nothing when no device is open, so it can follow a failed open. It takes the same lock as
// open_device, which keeps opens and closes from overlapping.
void tq720_usb_control::close_device() {
  library_call([this] {
    const std::lock_guard lock(device_open_lock());
    if (device_.isValid()) device_.close();
  });
}

// Makes the next select_slave on either bus write to the bridge again. Call it wherever the bridge
// may no longer hold what is remembered: after a reopen, a power change or a failed transfer.
void tq720_usb_control::forget_selections() { selected_.fill(std::nullopt); }

std::uint8_t tq720_usb_control::rom_slave() const {
  std::lock_guard lock(mutex_);
  return rom_slave_;
}

// The status of the latest library call that records one. A request refused by an argument check
// makes no call and leaves it unchanged, so a false result can come with a status of 0.
int tq720_usb_control::last_status() const {
  std::lock_guard lock(mutex_);
  return last_status_;
}

// Reads from a slave that the caller has already selected. There is no bus argument: a slave
// behind the bridge is read through the bus 0 window. On failure out is left untouched.
bool tq720_usb_control::read_register_bytes(std::uint8_t slave, std::uint32_t address, std::uint32_t count,
                                            std::uint8_t* out) {
  std::lock_guard lock(mutex_);
  if (count > kRegisterMaxBytes) {
    log_error("register read of {} bytes exceeds {}", count, kRegisterMaxBytes);
    return false;
  }
  RegisterReadParam param{};
  param.slaveAddr = command_slave_address;
  // Slaves below sensor_alias_slave appear in a window of the bridge's address space, so the
  // window base is added. For the others the address is already complete.
  param.apbAddr = slave < sensor_alias_slave ? address + window_base_bus0 : address;
  param.num = count;
  param.timeout = register_read_timeout_ms;
  param.channel = 0;
  last_status_ = library_call([&] { return device_.invoke(REGISTER_READ, &param, sizeof(param)); });
  if (last_status_ != 0) {
    log_error("Register read Failed {}", last_status_);
    // After a failed transfer the state of the bridge is unknown, so the next selection must be
    // sent again and not taken from the cache.
    forget_selections();
    return false;
  }
  std::copy_n(param.data, count, out);
  for (std::uint32_t i = 0; i < count; ++i) log_debug("Read register : 0x{:08x} = 0x{:02x}", param.apbAddr + i, out[i]);
  return true;
}

bool tq720_usb_control::write_register_bytes(std::uint8_t slave, std::uint32_t address, const std::uint8_t* bytes,
                                             std::uint64_t length, std::uint8_t bus) {
  std::lock_guard lock(mutex_);
  // Only buses 0 and 1 have a window. The check stands before the address is built, as any value
  // other than 0 would pick the bus 1 window there.
  if (bus > 1) {
    log_error("unsupported channel {}", bus);
    return false;
  }
  if (length > kRegisterMaxBytes) {
    log_error("register write of {} bytes exceeds {}", length, kRegisterMaxBytes);
    return false;
  }
  RegisterWriteParam param{};
  param.slaveAddr = command_slave_address;
  param.apbAddr = slave < sensor_alias_slave ? address + (bus == 0 ? window_base_bus0 : window_base_bus1) : address;
  // Points at the caller's buffer, which must stay valid until invoke returns.
  param.data = bytes;
  param.num = static_cast<std::uint32_t>(length);
  param.channel = 0;
  last_status_ = library_call([&] { return device_.invoke(REGISTER_WRITE, &param, sizeof(param)); });
  if (last_status_ != 0) {
    log_error("Register write Failed {}", last_status_);
    forget_selections();
    return false;
  }
  for (std::uint64_t i = 0; i < length; ++i)
    log_debug("Write register: 0x{:08x} = 0x{:02x}", param.apbAddr + i, bytes[i]);
  return true;
}

// Folds up to four bytes into a value, low byte first: 44 33 22 11 gives 0x11223344. If the read
// fails, out becomes 0 and the result is false; a count above 4 is refused and leaves out
// unchanged.
bool tq720_usb_control::read_register_value(std::uint8_t slave, std::uint32_t address, std::uint32_t count,
                                            std::uint32_t& out) {
  std::lock_guard lock(mutex_);
  if (count > 4) {
    log_error("register value of {} bytes exceeds 4", count);
    return false;
  }
  std::array<std::uint8_t, 4> bytes{};
  const bool ok = read_register_bytes(slave, address, count, bytes.data());
  out = 0;
  for (std::uint32_t i = 0; i < count; ++i) out += std::uint32_t{bytes[i]} << (8 * i);
  log_debug("{:x}", out);
  return ok;
}

bool tq720_usb_control::write_register_value(std::uint8_t slave, std::uint32_t address, std::uint32_t value,
                                             std::uint8_t count, std::uint8_t bus) {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> bytes(count);
  // The shift wraps at 32 because shifting a 32-bit value by its full width is undefined. With a
  // count above 4 the bytes of the value therefore repeat: byte 4 equals byte 0.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(value >> ((8 * i) % 32));
  return write_register_bytes(slave, address, bytes.data(), bytes.size(), bus);
}

bool tq720_usb_control::select_slave(std::uint8_t slave, std::uint8_t mode_bits, std::uint8_t bus) {
  std::lock_guard lock(mutex_);
  // These slaves are addressed directly and need no selection, so the bus is not even looked at.
  if (slave >= sensor_alias_slave) return true;
  if (bus > 1) {
    log_error("unsupported channel {}", bus);
    return false;
  }
  // Mode bits are cut to the two that the register field can hold, so that the comparison below
  // matches what was really written.
  const selection wanted{slave, static_cast<std::uint8_t>(mode_bits & 0x3)};
  auto& current = selected_[bus];
  if (current && current->slave == wanted.slave && current->mode_bits == wanted.mode_bits) return true;
  const auto reg = bus == 0 ? select_register_bus0 : select_register_bus1;
  // Cleared before the first write, because between the two writes the bridge holds neither the
  // old selection nor the new one.
  current.reset();
  // Both calls are read-modify-write, so a new selection costs four transfers. Slave 0x50 with
  // mode bits 1 puts 0x150 into the two fields.
  if (!write_register_field(bridge_slave, reg, 0, 6, slave) ||
      !write_register_field(bridge_slave, reg, 8, 9, mode_bits)) {
    forget_selections();
    return false;
  }
  selected_[bus] = wanted;
  return true;
}

// Changes bits lsb to msb of a 32-bit register and keeps the rest, going through bus 0. It does
// not select the slave; for the sensor, write_sensor_register_field does that first.
bool tq720_usb_control::write_register_field(std::uint8_t slave, std::uint32_t address, std::uint8_t lsb,
                                             std::uint8_t msb, std::uint32_t value) {
  std::lock_guard lock(mutex_);
  if (!field_fits(lsb, msb)) return false;
  const bool big_endian = slave == sensor_slave_;
  std::uint32_t updated = value;
  // After field_fits a difference of 31 can only mean bits 0 to 31. Nothing of the old value would
  // survive, so the read is skipped.
  if (msb - lsb != 31) {
    std::uint32_t old = 0;
    // Without the old value the other bits would be lost, so nothing is written.
    if (!read_register_value(slave, address, 4, old)) return false;
    if (big_endian) old = byte_reversed(old);
    const auto mask = field_mask(lsb, msb);
    // With 0x11223344 in the register, writing 0xAB to bits 8 to 15 clears 0x3300, adds 0xAB00 and
    // gives 0x1122AB44. Bits of value beyond the field's width are dropped.
    updated = (old & ~(mask << lsb)) | ((value & mask) << lsb);
  }
  if (big_endian) updated = byte_reversed(updated);
  return write_register_value(slave, address, updated, 4, 0);
}

bool tq720_usb_control::write_sensor_register_field(std::uint32_t address, std::uint8_t lsb, std::uint8_t msb,
                                                    std::uint32_t value) {
  std::lock_guard lock(mutex_);
  // Checked here as well as in write_register_field, so that a bad field does not cost a selection
  // first.
  if (!field_fits(lsb, msb)) return false;
  return select_slave(sensor_slave_, sensor_mode_bits, 0) &&
         write_register_field(sensor_slave_, address, lsb, msb, value);
}

// Takes no lock, checks no field and selects nothing; its callers must have done what they need of
// these. Bits 16 to 23 of 0x1122AB44 come out as 0x22, and out is unchanged if the read fails.
bool tq720_usb_control::read_field(std::uint32_t address, std::uint8_t lsb, std::uint8_t msb, std::uint32_t& out) {
  std::uint32_t value = 0;
  if (!read_register_value(sensor_slave_, address, 4, value)) return false;
  out = (byte_reversed(value) >> lsb) & field_mask(lsb, msb);
  return true;
}

bool tq720_usb_control::read_sensor_register_field(std::uint32_t address, std::uint8_t lsb, std::uint8_t msb,
                                                   std::uint32_t& out) {
  std::lock_guard lock(mutex_);
  if (!field_fits(lsb, msb)) return false;
  return select_slave(sensor_slave_, sensor_mode_bits, 0) && read_field(address, lsb, msb, out);
}

// Polls until the field equals expected, which is given unshifted: 3 for bits 4 and 5 both set.
// The sensor must already be selected. A time-out logs a warning and still returns true, so false
// means a bad field or a failed read. mutex_ is held for the whole wait, and other threads' calls
// that need it block until it ends.
bool tq720_usb_control::wait_register_value(std::uint32_t address, std::uint8_t lsb, std::uint8_t msb,
                                            std::uint32_t expected, float timeout_seconds) {
  std::lock_guard lock(mutex_);
  if (!field_fits(lsb, msb)) return false;
  const auto start = tq::clock::now();
  std::uint32_t value = 0;
  // Read once before the loop, so a value that already matches returns without sleeping.
  if (!read_field(address, lsb, msb, value)) return false;
  while (value != expected) {
    const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(tq::clock::now() - start).count();
    // The comparison is strict and works on whole milliseconds: with a time-out of 0.05 the wait
    // goes on at 50 ms and gives up from 51 ms.
    if (static_cast<double>(elapsed_ms) / 1000.0 > timeout_seconds) {
      log_warning("Register value not change for {}ms. [Expect:{} / Read:{}]", timeout_seconds, expected, value);
      return true;
    }
    tq::clock::sleep_for(wait_poll);
    if (!read_field(address, lsb, msb, value)) return false;
  }
  return true;
}

// Sets four bits in a fixed order with a pause after each of the first three, 300 ms in all. The
// first failure ends it and leaves the bits set so far, so a false result can mean a module that
// is partly powered.
bool tq720_usb_control::power_up() {
  std::lock_guard lock(mutex_);
  forget_selections();
  if (!write_register_field(bridge_slave, power_register, 10, 10, 1)) return false;
  tq::clock::sleep_for(power_step);
  if (!write_register_field(bridge_slave, power_register, 11, 11, 1)) return false;
  tq::clock::sleep_for(power_step);
  if (!write_register_field(bridge_slave, power_register_2, 1, 1, 1)) return false;
  tq::clock::sleep_for(power_step);
  return write_register_field(bridge_slave, power_register, 2, 2, 1);
}

// Undoes power_up in reverse order. There is no pause after the first write; the three pauses
// follow the other steps, the last one so that a power_up right after it finds the supplies
// settled for one step.
bool tq720_usb_control::power_down() {
  std::lock_guard lock(mutex_);
  forget_selections();
  if (!write_register_field(bridge_slave, power_register, 2, 2, 0)) return false;
  if (!write_register_field(bridge_slave, power_register_2, 1, 1, 0)) return false;
  tq::clock::sleep_for(power_step);
  if (!write_register_field(bridge_slave, power_register, 11, 11, 0)) return false;
  tq::clock::sleep_for(power_step);
  if (!write_register_field(bridge_slave, power_register, 10, 10, 0)) return false;
  tq::clock::sleep_for(power_step);
  return true;
}

bool tq720_usb_control::power_cycle() {
  std::lock_guard lock(mutex_);
  // The result is not used: power_up runs even if switching off stopped part way, and its result
  // is the one returned.
  power_down();
  return power_up();
}

// Unlike the constructor this does not throw. On failure the object stays with a closed device,
// the status is in last_status(), and reopen can be called again.
bool tq720_usb_control::reopen() {
  std::lock_guard lock(mutex_);
  forget_selections();
  close_device();
  return !open_device();
}

std::array<std::uint8_t, 4> tq720_usb_control::get_firmware_version() {
  std::lock_guard lock(mutex_);
  OniVersion version{};
  int size = sizeof(version);
  last_status_ =
      library_call([&] { return device_.getProperty(ONI_DEVICE_PROPERTY_DRIVER_VERSION, &version, &size); });
  // A failed query gives four zeros. A successful one ends in 1, so the last byte tells the two
  // apart.
  if (last_status_ != 0) return {0, 0, 0, 0};
  return {static_cast<std::uint8_t>(version.maintenance), static_cast<std::uint8_t>(version.minor),
          static_cast<std::uint8_t>(version.major), 1};
}

// Returns a reader over the chip from the chosen offset to its end. The offsets are taken at the
// time of the call, so set them first.
eeprom_view_reader tq720_usb_control::get_eeprom_view(eeprom_view kind) {
  std::lock_guard lock(mutex_);
  std::uint64_t offset = 0;
  switch (kind) {
    case eeprom_view::type_raw:
      log_debug("[{}] eeprom_view::type_raw", "get_eeprom_view");
      break;
    case eeprom_view::type_production_data:
      log_debug("[{}] eeprom_view::type_production_data", "get_eeprom_view");
      offset = production_offset_;
      break;
    case eeprom_view::type_calibration_data:
      log_debug("[{}] eeprom_view::type_calibration_data", "get_eeprom_view");
      offset = calibration_offset_;
      break;
    case eeprom_view::type_user_data:
      log_debug("[{}] eeprom_view::type_user_data", "get_eeprom_view");
      offset = user_data_offset_;
      break;
    default:
      throw std::runtime_error("invalid view type");
  }
  // An offset past the chip leaves an empty view rather than a wrapped size.
  const auto size = offset < eeprom_size_ ? eeprom_size_ - offset : 0;
  log_debug("[{}] exit view_size:{}, view_offset:{}", "get_eeprom_view", size, offset);
  // The reader calls back into this object through the captured pointer and must not outlive it.
  return eeprom_view_reader([this](std::uint64_t address, std::uint8_t* buffer,
                                   std::uint64_t length) { return read_data(address, buffer, length); },
                            size, offset);
}

bool tq720_usb_control::read_data(std::uint64_t address, std::uint8_t* buffer, std::uint64_t length) {
  // Held across all chunks, so that no other thread can select a different slave between two of
  // them.
  std::lock_guard lock(mutex_);
  log_debug("[read_data] address=0x{:08x} / data_length = {}", address, length);
  // Costs no traffic when the ROM is still selected from an earlier read.
  if (!select_slave(rom_slave_, rom_mode_bits, 0)) return false;
  for (std::uint64_t done = 0; done < length;) {
    // A request for 256 bytes becomes one chunk of 255 and one of 1. If a later chunk fails, the
    // earlier ones are already in buffer although the result is false.
    const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(eeprom_chunk, length - done));
    const auto current = static_cast<std::uint32_t>(address + done);
    log_debug("[read_data] current_address = 0x{:08x}", current);
    if (!read_register_bytes(rom_slave_, current, chunk, buffer + done)) return false;
    done += chunk;
  }
  return true;
}

// Looks for a chip whose first two bytes are 'R' and 'B'. rom_slave_ is set before each probe, so
// on a match it already holds the right address and the method just returns.
void tq720_usb_control::scan_eeprom_slave_addresses() {
  std::lock_guard lock(mutex_);
  for (const auto candidate : eeprom_candidates) {
    log_info("slave address set 0x{:02x}", candidate);
    rom_slave_ = candidate;
    select_slave(candidate, rom_mode_bits, 0);
    // Zeroed for each candidate, and a failed read leaves it so. That is why the results of the
    // select and the read need no check: a chip that does not answer fails the comparison like one
    // with other contents.
    std::array<std::uint8_t, 2> magic{};
    read_register_bytes(candidate, 0, 2, magic.data());
    if (magic[0] == 'R' && magic[1] == 'B') return;
    log_info("An effective EEPROM was not found in slave address 0x{:02x}", candidate);
  }
  rom_slave_ = default_rom_slave;
}

void tq720_usb_control::set_calibration_offset(std::uint32_t offset) {
  std::lock_guard lock(mutex_);
  calibration_offset_ = offset;
}

void tq720_usb_control::set_user_data_offset(std::uint32_t offset) {
  std::lock_guard lock(mutex_);
  user_data_offset_ = offset;
}

// The remembered selection needs no reset, because the next read_data compares the slave and
// selects the new one.
void tq720_usb_control::set_rom_slave_address(std::uint8_t slave) {
  std::lock_guard lock(mutex_);
  rom_slave_ = slave;
}

void tq720_usb_control::set_custom_functions(const custom_function_map& functions) {
  std::lock_guard lock(mutex_);
  interpreter_.replace_custom_functions(functions);
}

void tq720_usb_control::set_custom_functions_with_params(const custom_function_with_params_map& functions) {
  std::lock_guard lock(mutex_);
  interpreter_.replace_custom_functions_with_params(functions);
}

// Hands out the member itself, so the reference is valid for as long as this object, and mutex_ is
// not held while the caller uses it.
action_interpreter& tq720_usb_control::get_action_interpreter() { return interpreter_; }

}  // namespace tessera
