/*
 * Plays one plugged module as the host sees it through its bridge. A transfer goes either to the
 * bridge's own register bytes or, through one of two address windows, to the I2C device that a
 * select register names. Each transfer is journalled, and each write ends by working out the
 * stream state from power bits and sensor fields and publishing it to the frame generator. mutex_
 * guards the module's own state, and helpers such as bridge_word and publish_stream_state expect
 * it to be held already.
 */
#include "sim/module.h"

#include <algorithm>

#include "frame_generator.h"
#include "sim/sensor_files.h"
#include "tq/clock.h"

namespace sim {

namespace {

// Both bits have to be set for bus access under power gating; one alone is not enough.
constexpr std::uint32_t i2c_power_bits = (1u << 10) | (1u << 11);
constexpr std::uint32_t sensor_power_bit = 1u << 2;
constexpr std::uint32_t sensor_power_bit_2 = 1u << 1;

// Mode bits carry the register-address width in bytes; 0 stands for 4.
unsigned address_width(std::uint8_t mode_bits) { return mode_bits == 0 ? 4 : mode_bits; }

}  // namespace

module::module(std::string uri, const family_info& family, eeprom_image image, plug_options options,
               sensor_description sensor_file)
    : uri_(std::move(uri)),
      family_(family),
      image_name_(image.name),
      software_id_(image.software_id),
      options_(options),
      sensor_slave_(sensor_slave_for(image.software_id)) {
  // Later assignments replace earlier ones at the same address: a further device displaces a ROM,
  // and the sensor displaces either.
  for (const auto& rom : image.roms) devices_[rom.slave] = std::make_unique<eeprom>(rom.bytes);
  for (const auto slave : sensor_file.further_devices) devices_[slave] = std::make_unique<plain_device>();
  auto owned_sensor = std::make_unique<sensor>(std::move(sensor_file));
  // A plain pointer into devices_, taken before ownership moves there. It holds only as long as
  // that map entry is not replaced.
  sensor_ = owned_sensor.get();
  devices_[sensor_slave_] = std::move(owned_sensor);

  const auto& map = sensor_file_map(family_.sensor_type);
  fields_.streaming = map.find(map.streaming_field);
  // The tag field goes by one of two names, with tagid32 preferred. A field the map lacks stays
  // null and later reads as 0.
  fields_.tag = map.find("tagid32") != nullptr ? map.find("tagid32") : map.find("tagid");
  fields_.integ_clk = map.find("integ_clk");
  fields_.frame_length_line = map.find("frame_length_line");
  fields_.frame_su_line = map.find("frame_su_line");
  // The calibration describes the lens across the full sensor.
  std::optional<lens_intrinsics> lens = image.lens;
  if (lens) lens->width = static_cast<std::uint32_t>(family_.width);
  generator_ = std::make_unique<frame_generator>(family_, lens);
}

module::~module() = default;

std::uint32_t module::read(std::uint32_t slave_address, std::uint32_t apb_address, std::uint32_t channel,
                           std::span<std::uint8_t> out) {
  return transfer(command::read, slave_address, apb_address, channel, out);
}

std::uint32_t module::write(std::uint32_t slave_address, std::uint32_t apb_address, std::uint32_t channel,
                            std::span<const std::uint8_t> data) {
  // transfer takes one mutable span for both directions, so the caller's const data has to be
  // copied first.
  std::vector<std::uint8_t> copy(data.begin(), data.end());
  return transfer(command::write, slave_address, apb_address, channel, copy);
}

std::optional<module::window_target> module::window_of(std::uint32_t apb_address) const {
  // The lower bound is tested first so that the unsigned subtraction cannot wrap, and comparing
  // the offset with the size avoids overflow in base plus size.
  if (apb_address >= bridge::window_bus0 && apb_address - bridge::window_bus0 < bridge::window_size) {
    return window_target{0, apb_address - bridge::window_bus0};
  }
  if (apb_address >= bridge::window_bus1 && apb_address - bridge::window_bus1 < bridge::window_size) {
    return window_target{1, apb_address - bridge::window_bus1};
  }
  return std::nullopt;
}

// Bridge registers are little-endian and unwritten bytes count as 0: bytes 00 0C 00 00 give 0xC00,
// which is exactly i2c_power_bits.
std::uint32_t module::bridge_word(std::uint32_t address) const {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const auto found = bridge_bytes_.find(address + i);
    if (found != bridge_bytes_.end()) value |= std::uint32_t{found->second} << (8 * i);
  }
  return value;
}

// Unexpected host fields are only journalled; the transfer goes on as if they were right.
void module::note_host_fields(std::uint32_t slave_address, std::uint32_t apb_address, std::uint32_t channel) {
  if (slave_address != bridge::host_slave_address) {
    journal_.add(anomaly{anomaly_kind::foreign_slave_address, apb_address, slave_address});
  }
  if (channel != 0) journal_.add(anomaly{anomaly_kind::foreign_channel, apb_address, channel});
}

// The earliest added fault that matches decides the answer. A kth fault fires once and is removed,
// while the other kinds stay until clear_faults.
std::optional<std::uint32_t> module::injected_answer(std::uint32_t apb_address, std::optional<std::uint8_t> slave) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    bool hit = false;
    switch (it->when) {
      case transfer_fault::target::kth: hit = transfer_count_ == it->k; break;
      case transfer_fault::target::slave: hit = slave == it->slave; break;
      case transfer_fault::target::address: hit = apb_address == it->apb_address; break;
      case transfer_fault::target::always: hit = true; break;
    }
    if (!hit) continue;
    // Copied before the erase, which invalidates the iterator.
    const auto answer = it->answer;
    if (it->when == transfer_fault::target::kth) faults_.erase(it);
    return answer;
  }
  return std::nullopt;
}

std::uint32_t module::transfer(command cmd, std::uint32_t slave_address, std::uint32_t apb_address,
                               std::uint32_t channel, std::span<std::uint8_t> bytes) {
  // The latency is read under the lock but slept without it, so other calls on the module are not
  // held up by a slow transfer.
  std::chrono::microseconds latency;
  {
    std::lock_guard lock(mutex_);
    latency = latency_;
  }
  tq::clock::sleep_for(latency);

  std::lock_guard lock(mutex_);
  // Counted before the faults are looked at, so the running transfer has its own number. Transfers
  // to an unplugged module count too.
  ++transfer_count_;
  transfer_record record;
  record.command = cmd;
  record.apb_address = apb_address;
  record.count = static_cast<std::uint32_t>(bytes.size());
  note_host_fields(slave_address, apb_address, channel);

  const auto window = window_of(apb_address);
  std::optional<std::uint8_t> slave;
  if (window) {
    // The low seven bits select the slave and bits 8 and 9 carry the mode: 0x0230 means slave 0x30
    // with a register address of 2 bytes.
    const auto select = bridge_word(window->bus == 0 ? bridge::select_bus0 : bridge::select_bus1);
    record.bus = window->bus;
    record.selected_slave = static_cast<std::uint8_t>(select & 0x7F);
    record.mode_bits = static_cast<std::uint8_t>((select >> 8) & 0x3);
    slave = record.selected_slave;
  }

  // The order matters: an unplugged module answers before the faults are searched, so no kth fault
  // is used up. An injected answer takes the place of the access, so neither device nor bridge
  // bytes change.
  if (unplugged_) {
    record.status = status_nack;
  } else if (const auto injected = injected_answer(apb_address, slave)) {
    record.status = *injected;
  } else if (window) {
    record.status = window_access(cmd, *window, bytes, record);
    // Only a write the sensor accepted may mark fields as written or carry an SPI transfer into
    // the record.
    if (cmd == command::write && record.status == status_ok && record.selected_slave == sensor_slave_) {
      note_sensor_write(window->address, bytes.size());
      record.spi = sensor_->take_spi_transfer();
    }
  } else if (!transfer_size_fits(bytes.size())) {
    record.status = status_nack;
  } else {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto address = static_cast<std::uint32_t>(apb_address + i);
      if (cmd == command::write) {
        bridge_bytes_[address] = bytes[i];
      } else {
        const auto found = bridge_bytes_.find(address);
        bytes[i] = found == bridge_bytes_.end() ? 0 : found->second;
      }
    }
    // Any bridge write may have changed the power bits, so the sensor's power is worked out again
    // before the stream state is published.
    if (cmd == command::write) update_power();
  }
  if (cmd == command::write) publish_stream_state();
  // A failed read has no data worth recording, but a failed write keeps the bytes the host tried
  // to send.
  if (record.status == status_ok || cmd == command::write) record.bytes.assign(bytes.begin(), bytes.end());
  const auto status = record.status;
  journal_.add(std::move(record));
  return status;
}

std::uint32_t module::window_access(command cmd, const window_target& target, std::span<std::uint8_t> bytes,
                                    transfer_record& record) {
  // The host always reads through bus 0.
  if (cmd == command::read && target.bus == 1) {
    journal_.add(anomaly{anomaly_kind::bus1_read, record.apb_address, record.selected_slave});
    return status_nack;
  }
  // Checked before the device lookup, so with gating on an absent slave behind an unpowered bus is
  // journalled as a gated access.
  if (power_gating_ && (bridge_word(bridge::power_register) & i2c_power_bits) != i2c_power_bits) {
    journal_.add(anomaly{anomaly_kind::power_gated_access, record.apb_address, record.selected_slave});
    return status_nack;
  }
  const auto device = devices_.find(record.selected_slave);
  if (device == devices_.end()) {
    journal_.add(anomaly{anomaly_kind::absent_slave, record.apb_address, record.selected_slave});
    return status_nack;
  }
  // A device that does not acknowledge gives a nack without an anomaly, unlike an absent one.
  if (!device->second->acknowledges()) return status_nack;
  const auto width = address_width(record.mode_bits);
  const auto result = cmd == command::read ? device->second->read(target.address, width, bytes)
                                           : device->second->write(target.address, width, bytes);
  // The anomaly's last value depends on its kind: the address width in use for a width anomaly,
  // the slave address for the others. The device's status is returned either way.
  if (result.anomaly) {
    const auto concerned = *result.anomaly == anomaly_kind::address_width ? width : record.selected_slave;
    journal_.add(anomaly{*result.anomaly, record.apb_address, concerned});
  }
  return result.status;
}

// The sensor runs only while its bit is set in both power registers. Losing either one resets its
// registers, so the marks for host-written line lengths are dropped as well.
void module::update_power() {
  const bool enabled = (bridge_word(bridge::power_register) & sensor_power_bit) != 0 &&
                       (bridge_word(bridge::power_register_2) & sensor_power_bit_2) != 0;
  if (!enabled) frame_length_line_written_ = frame_su_line_written_ = false;
  sensor_->set_enabled(enabled);
}

// Marks the line-length fields that a write overlaps, taking each register as 4 bytes. For a
// register at 0x100, 2 bytes written at 0x102 touch it and a write at 0x104 does not. Marks only
// accumulate here; update_power clears them.
void module::note_sensor_write(std::uint32_t address, std::size_t count) {
  const auto touches = [&](const register_field* field) {
    return field != nullptr && address < field->address + 4 && field->address < address + count;
  };
  frame_length_line_written_ = frame_length_line_written_ || touches(fields_.frame_length_line);
  frame_su_line_written_ = frame_su_line_written_ || touches(fields_.frame_su_line);
}

std::uint32_t module::sensor_field_named(const register_field* field) const {
  return field == nullptr ? 0 : sensor_->field(field->address, field->lsb, field->msb);
}

// Builds the state afresh each time. The two line lengths keep the defaults of stream_registers
// until the host has written them since the sensor was last powered down, so a reset value in the
// sensor is not passed on as a host setting.
void module::publish_stream_state() {
  stream_registers registers;
  registers.streaming = !unplugged_ && sensor_->enabled() && sensor_field_named(fields_.streaming) != 0;
  registers.tag = sensor_field_named(fields_.tag);
  registers.integ_clk = sensor_field_named(fields_.integ_clk);
  if (frame_length_line_written_) registers.frame_length_line = sensor_field_named(fields_.frame_length_line);
  if (frame_su_line_written_) registers.frame_su_line = sensor_field_named(fields_.frame_su_line);
  generator_->publish(registers);
}

void module::set_power_gating(bool on) {
  std::lock_guard lock(mutex_);
  power_gating_ = on;
}

void module::add_fault(transfer_fault fault) {
  std::lock_guard lock(mutex_);
  // The caller counts from now and the stored number is absolute: after 5 transfers, a k of 1
  // becomes 6 and hits the next transfer.
  if (fault.when == transfer_fault::target::kth) fault.k += transfer_count_;
  faults_.push_back(fault);
}

void module::hold_spi_busy(spi_busy_fault fault) {
  std::lock_guard lock(mutex_);
  sensor_->hold_spi_busy(fault);
}

void module::set_stream_faults(sim::stream_faults faults) {
  std::lock_guard lock(mutex_);
  stream_faults_ = faults;
}

// Clears transfer, SPI and stream faults. Latency, power gating, the version failure and the
// generator's frame faults stay as they were.
void module::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  sensor_->hold_spi_busy(std::nullopt);
  stream_faults_ = {};
}

sim::stream_faults module::stream_faults() const {
  std::lock_guard lock(mutex_);
  return stream_faults_;
}

// Each call uses up one refusal unless starts are refused for good: with refused_starts at 2, two
// calls return the status and the third returns nothing.
std::optional<int> module::take_start_refusal() {
  std::lock_guard lock(mutex_);
  if (stream_faults_.refuse_starts_for_good) return stream_faults_.start_refusal_status;
  if (stream_faults_.refused_starts == 0) return std::nullopt;
  --stream_faults_.refused_starts;
  return stream_faults_.start_refusal_status;
}

void module::note_driver_device_opened() {
  std::lock_guard lock(mutex_);
  ++open_driver_devices_;
}

void module::note_driver_device_closed() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    --open_driver_devices_;
    // Copied so that the hook runs without the lock and may call back into the module, and so that
    // replacing it meanwhile does no harm to the running call.
    hook = device_closed_hook_;
  }
  if (hook) hook();
}

void module::set_device_closed_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  device_closed_hook_ = std::move(hook);
}

int module::open_driver_devices() const {
  std::lock_guard lock(mutex_);
  return open_driver_devices_;
}

void module::set_latency(std::chrono::microseconds per_transfer) {
  std::lock_guard lock(mutex_);
  latency_ = per_transfer;
}

std::uint32_t module::bridge_register(std::uint32_t address) const {
  std::lock_guard lock(mutex_);
  return bridge_word(address);
}

std::uint32_t module::sensor_register(std::uint32_t address) const {
  std::lock_guard lock(mutex_);
  return sensor_->register_value(address);
}

std::uint32_t module::sensor_field(std::uint32_t address, unsigned lsb, unsigned msb) const {
  std::lock_guard lock(mutex_);
  return sensor_->field(address, lsb, msb);
}

bool module::sensor_enabled() const {
  std::lock_guard lock(mutex_);
  return sensor_->enabled();
}

void module::script_sensor_register(std::uint32_t address, scripted_register script) {
  std::lock_guard lock(mutex_);
  sensor_->script(address, std::move(script));
}

std::uint8_t module::spi_register(std::uint8_t address) const {
  std::lock_guard lock(mutex_);
  return sensor_->spi_register(address);
}

void module::attach_device(std::uint8_t slave) {
  std::lock_guard lock(mutex_);
  // Replacing the sensor's entry would destroy the object sensor_ points to, so this address is
  // left alone. At any other address the old device and its recorded writes are lost.
  if (slave == sensor_slave_) return;
  devices_[slave] = std::make_unique<plain_device>();
}

std::vector<device_write> module::device_writes(std::uint8_t slave) const {
  std::lock_guard lock(mutex_);
  const auto found = devices_.find(slave);
  // The cast gives null for ROMs and the sensor, so they yield an empty list just as an absent
  // slave does.
  const auto* device = found == devices_.end() ? nullptr : dynamic_cast<const plain_device*>(found->second.get());
  return device == nullptr ? std::vector<device_write>{} : device->writes();
}

driver_version module::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

void module::set_version(driver_version version) {
  std::lock_guard lock(mutex_);
  version_ = version;
}

void module::set_version_failure(bool failing) {
  std::lock_guard lock(mutex_);
  version_failure_ = failing;
}

bool module::version_failure() const {
  std::lock_guard lock(mutex_);
  return version_failure_;
}

// The flag is set before publishing, so streaming comes out false at once, without waiting for a
// host write. Later transfers are answered with a nack.
void module::mark_unplugged() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  publish_stream_state();
}

// This and the other calls that merely forward to the generator do not take mutex_.
std::uint64_t module::add_frame_listener(frame_listener listener) { return generator_->add_listener(std::move(listener)); }

void module::remove_frame_listener(std::uint64_t id) { generator_->remove_listener(id); }

bool module::streaming() const { return generator_->streaming(); }

void module::set_scene(scene::scene s) { generator_->set_scene(std::move(s)); }

void module::set_temperatures(double sensor_celsius, double laser_celsius) {
  generator_->set_temperatures(sensor_celsius, laser_celsius);
}

void module::set_frame_faults(frame_faults faults) { generator_->set_faults(std::move(faults)); }

bool module::unplugged() const {
  std::lock_guard lock(mutex_);
  return unplugged_;
}

}  // namespace sim
