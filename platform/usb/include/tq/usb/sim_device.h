#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tq/clock.h"
#include "tq/usb/usb_types.h"

// A device on the simulated bus. It never blocks: it answers each transfer
// at once with data, a stall, or a NAK (nothing yet), and the bus does all
// waiting on the project clock, woken by notify() or the NAK's retry time,
// so time-outs, cancels, unplug and faults work alike for every device.
namespace tq::usb {

struct control_answer {
  enum class kind : std::uint8_t { ok, stall, nak };
  kind result = kind::ok;
  std::vector<std::uint8_t> data;  // device to host: the data stage (at most wLength of it is sent)
  tq::clock::duration latency{};   // how long the device takes before it answers

  static control_answer ok(std::vector<std::uint8_t> data = {}) { return {kind::ok, std::move(data), {}}; }
  static control_answer stall() { return {kind::stall, {}, {}}; }
  // NAKs until the transfer's time-out.
  static control_answer nak() { return {kind::nak, {}, {}}; }
};

struct bulk_answer {
  enum class kind : std::uint8_t { data, stall, nak };
  kind result = kind::nak;
  std::size_t length = 0;                         // bytes written into the buffer (IN) or taken (OUT)
  std::optional<tq::clock::time_point> retry_at;  // nak: when to ask again without a notify()

  static bulk_answer data(std::size_t length) { return {kind::data, length, {}}; }
  static bulk_answer stall() { return {kind::stall, 0, {}}; }
  static bulk_answer nak(std::optional<tq::clock::time_point> retry_at = {}) { return {kind::nak, 0, retry_at}; }
};

class sim_bus;
struct sim_port;

class TQ_USB_API sim_device {
 public:
  sim_device();
  virtual ~sim_device();
  sim_device(const sim_device&) = delete;
  sim_device& operator=(const sim_device&) = delete;

  // Its serial string may be empty: the bus then names the device.
  virtual device_descriptors descriptors() const = 0;

  // The bus calls a device from one thread at a time.
  //
  // A control request on endpoint 0 (configuration selection is the bus's
  // and never reaches the device). `out_data` is the host-to-device data.
  virtual control_answer control(const setup_packet& setup, std::span<const std::uint8_t> out_data) = 0;
  // A bulk or interrupt IN transfer into `buffer` (at most its size).
  virtual bulk_answer bulk_in(std::uint8_t endpoint, std::span<std::uint8_t> buffer);
  // A bulk or interrupt OUT transfer.
  virtual bulk_answer bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data);
  // A pipe reset (clear halt) of the endpoint.
  virtual void reset_pipe(std::uint8_t endpoint);
  // Called by the bus after the device left it.
  virtual void unplugged();

  // The path the bus gave the device; empty while not plugged.
  std::string path() const;

 protected:
  // Wakes transfers waiting on this device: call when IN data may be there.
  void notify();
  // Board-level journal entries on this device.
  void journal_i2c(bool read, std::uint16_t slave, std::uint32_t address, std::vector<std::uint8_t> bytes,
                   std::uint32_t result);
  void journal_i2c_burst(std::uint32_t channel, std::uint16_t slave, std::vector<std::uint8_t> bytes);
  void journal_anomaly(std::string text);

 private:
  friend class sim_bus;
  std::shared_ptr<sim_port> port() const;
  mutable std::mutex port_mutex_;
  std::shared_ptr<sim_port> port_;  // of the current plug; kept after unplug
};

}  // namespace tq::usb
