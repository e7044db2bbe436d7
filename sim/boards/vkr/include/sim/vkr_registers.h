#pragma once

// The I2C side of a simulated VKR board: what a transaction answers, the
// register hooks through which registers that act join the board, and the
// I2C faults a test injects.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/journal.h"

namespace sim {

class vkr_board;

// How the addressed slave answers a transaction. On the wire a write's
// non-acknowledge is the write result 1 and a read's a stalled request; a
// time-out NAKs the request until its own time-out.
enum class i2c_answer : std::uint8_t { ack, nack, timeout };

// One transaction as it reaches a register hook: `bytes` holds the data of
// a write, or receives the data of a read.
struct register_access {
  sim::command direction = command::read;
  std::uint16_t slave = 0;
  std::uint32_t address = 0;
  std::span<std::uint8_t> bytes;
};

// Answers the transactions whose address lies in its range; it may use the
// board's memory (vkr_board::set_register / register_bytes) and frame
// source. Called without any lock of the board held.
using register_hook = std::function<i2c_answer(register_access& access, vkr_board& board)>;

struct i2c_fault {
  enum class target : std::uint8_t {
    kth,            // the k-th transaction after the fault is set (k = 1: the next one)
    slave,          // every transaction to `slave`
    address_range,  // every transaction to `slave` starting in first..last
    always,         // every transaction
  };
  enum class direction : std::uint8_t { both, reads, writes };
  target when = target::always;
  std::uint64_t k = 1;
  std::uint16_t slave = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  i2c_fault::direction on = direction::both;
  i2c_answer answer = i2c_answer::nack;

  static i2c_fault kth_transaction(std::uint64_t k, i2c_answer answer = i2c_answer::nack) {
    return {target::kth, k, 0, 0, 0, direction::both, answer};
  }
  static i2c_fault to_slave(std::uint16_t slave, direction on = direction::both, i2c_answer answer = i2c_answer::nack) {
    return {target::slave, 0, slave, 0, 0, on, answer};
  }
  static i2c_fault to_range(std::uint16_t slave, std::uint32_t first, std::uint32_t last,
                            direction on = direction::both, i2c_answer answer = i2c_answer::nack) {
    return {target::address_range, 0, slave, first, last, on, answer};
  }
  static i2c_fault every_transaction(direction on = direction::both, i2c_answer answer = i2c_answer::nack) {
    return {target::always, 0, 0, 0, 0, on, answer};
  }
};

// One I2C transaction as the board journals it.
struct i2c_transaction {
  sim::command direction = command::read;
  std::uint16_t slave = 0;
  std::uint32_t address = 0;
  std::vector<std::uint8_t> bytes;  // written, or read back (empty when not acknowledged)
  i2c_answer result = i2c_answer::ack;

  bool operator==(const i2c_transaction&) const = default;
};

}  // namespace sim
