#pragma once

// Transfer faults, a busy SPI master and stream faults injected into one
// simulated module.

#include <cstdint>
#include <optional>

#include "sim/journal.h"

namespace sim {

struct transfer_fault {
  enum class target : std::uint8_t {
    kth,      // the k-th transfer after the fault is set (k = 1: the next one)
    slave,    // every window transfer while `slave` is selected on its bus
    address,  // every transfer to `apb_address`
    always,   // every transfer from now on
  };
  target when = target::always;
  std::uint64_t k = 1;
  std::uint8_t slave = 0;
  std::uint32_t apb_address = 0;
  std::uint32_t answer = status_nack;  // status_nack or status_timeout

  static transfer_fault kth_transfer(std::uint64_t k, std::uint32_t answer = status_nack) {
    return {target::kth, k, 0, 0, answer};
  }
  static transfer_fault to_slave(std::uint8_t slave, std::uint32_t answer = status_nack) {
    return {target::slave, 0, slave, 0, answer};
  }
  static transfer_fault to_address(std::uint32_t apb_address, std::uint32_t answer = status_nack) {
    return {target::address, 0, 0, apb_address, answer};
  }
  static transfer_fault every_transfer(std::uint32_t answer = status_nack) { return {target::always, 0, 0, 0, answer}; }
};

// Holds the SPI master busy: bit 24 of general enable reads set for the next
// `reads` reads of that register, or for good; a start trigger meanwhile
// starts nothing.
struct spi_busy_fault {
  std::optional<std::uint64_t> reads;  // empty: for good

  static spi_busy_fault for_reads(std::uint64_t k) { return {k}; }
  static spi_busy_fault for_good() { return {std::nullopt}; }
};

// Refuses stream starts with `status` (1, an error, or 102, a time-out): the
// next `times` starts, or every start when empty.
struct stream_start_refusal {
  std::optional<std::uint64_t> times;  // empty: for good
  int status = 1;
};

// Faults of the OpenNI2 stream the plug-in offers for the module.
struct stream_faults {
  bool refuse_create = false;  // createStream gives no stream
  // Setting the receive-mode property answers this OniStatus and stores nothing.
  std::optional<int> receive_mode_status;
  std::optional<stream_start_refusal> refuse_start;
  // Reading the receive-mode property answers this mode, whatever was set.
  std::optional<int> receive_mode_read_back;

  static stream_faults refused_create() {
    stream_faults faults;
    faults.refuse_create = true;
    return faults;
  }
  static stream_faults receive_mode_answer(int status) {
    stream_faults faults;
    faults.receive_mode_status = status;
    return faults;
  }
  static stream_faults start_refused(std::uint64_t times, int status) {
    stream_faults faults;
    faults.refuse_start = stream_start_refusal{times, status};
    return faults;
  }
  static stream_faults start_refused_for_good(int status) {
    stream_faults faults;
    faults.refuse_start = stream_start_refusal{std::nullopt, status};
    return faults;
  }
  static stream_faults receive_mode_reads(int mode) {
    stream_faults faults;
    faults.receive_mode_read_back = mode;
    return faults;
  }
};

}  // namespace sim
