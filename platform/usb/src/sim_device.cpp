/*
 * Supplies the defaults a simulated device inherits and its link back to the bus: the port it is
 * plugged into, the wake-up for waiting transfers, and journal entries stamped with its current
 * path.
 */
#include "tq/usb/sim_device.h"

#include "sim_port.h"
#include "tq/usb/sim_bus.h"

namespace tq::usb {

sim_device::sim_device() = default;

sim_device::~sim_device() = default;

// A device that does not override the bulk calls stalls, which a handle reports as a stalled
// transfer.
bulk_answer sim_device::bulk_in(std::uint8_t, std::span<std::uint8_t>) { return bulk_answer::stall(); }

bulk_answer sim_device::bulk_out(std::uint8_t, std::span<const std::uint8_t>) { return bulk_answer::stall(); }

void sim_device::reset_pipe(std::uint8_t) {}

void sim_device::unplugged() {}

// Returns its own reference, taken under the lock, so the port stays alive for the caller even if
// a new plug replaces it.
std::shared_ptr<sim_port> sim_device::port() const {
  std::lock_guard lock(port_mutex_);
  return port_;
}

// The port stays set after an unplug, hence the presence check; the path is empty before the first
// plug and after a departure.
std::string sim_device::path() const {
  const auto p = port();
  return p != nullptr && p->present() ? p->path : std::string();
}

// Makes transfers that were answered with nak ask the device again; without a port there is nobody
// to wake.
void sim_device::notify() {
  if (const auto p = port()) p->notify();
}

void sim_device::journal_i2c(bool read, std::uint16_t slave, std::uint32_t address, std::vector<std::uint8_t> bytes,
                             std::uint32_t result) {
  journal_entry entry;
  entry.kind = journal_kind::i2c;
  entry.device = path();
  entry.i2c_read = read;
  entry.slave = slave;
  entry.address = address;
  entry.data = std::move(bytes);
  entry.i2c_result = result;
  sim_bus::instance().journal().add(std::move(entry));
}

void sim_device::journal_i2c_burst(std::uint32_t channel, std::uint16_t slave, std::vector<std::uint8_t> bytes) {
  journal_entry entry;
  entry.kind = journal_kind::i2c_burst;
  entry.device = path();
  entry.channel = channel;
  entry.slave = slave;
  entry.data = std::move(bytes);
  sim_bus::instance().journal().add(std::move(entry));
}

void sim_device::journal_anomaly(std::string text) {
  journal_entry entry;
  entry.kind = journal_kind::anomaly;
  entry.device = path();
  entry.text = std::move(text);
  sim_bus::instance().journal().add(std::move(entry));
}

}  // namespace tq::usb
