#pragma once

// The FPGA's I2C burst-write engines of a simulated VKR board. Cobalt: the
// host fills the length (0x40600), the first byte (0x40602), the channel's
// slave register (0x40610 + 4n, 7-bit) and the buffer (0x40680 + k), then
// writes channel + 1 to 0x40601 and polls 0x40600 until it reads 0. Garnet:
// 0x10 then 0 to 0x90000 resets, the buffer at 0x98000 holds count, slave
// (8-bit) and the bytes, 1 to 0x90000 starts, and 0x90001 reads
// (v & 0x13) == 1 when done. A finished burst is sent: journaled as one
// entry and written into the channel's sensor memory.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/vkr_board_config.h"
#include "sim/vkr_registers.h"

namespace sim {

class vkr_board;

class vkr_burst_engine {
 public:
  // Journals a finished burst: channel, slave (8-bit form), bytes.
  using journal_fn = std::function<void(std::uint32_t, std::uint8_t, std::vector<std::uint8_t>)>;

  // `config` is the owning board's copy, kept by reference.
  vkr_burst_engine(const vkr_board_config& config, journal_fn journal);

  // Joins the board's register hooks: the Garnet engine on a Garnet board,
  // else the Cobalt engine.
  void install(vkr_board& board, bool garnet);
  // Status reads that report busy after a start before the burst finishes.
  void set_busy_reads(std::uint32_t reads);
  // A faulty engine never finishes.
  void set_fault(bool never_finishes);

 private:
  struct burst {
    std::uint32_t channel = 0;
    std::uint8_t slave = 0;
    std::vector<std::uint8_t> bytes;
  };

  i2c_answer cobalt(register_access& access, vkr_board& board);
  i2c_answer garnet(register_access& access, vkr_board& board);
  void start(burst started);
  // One status read: true when no burst is in flight any more.
  bool poll(vkr_board& board);
  void send(const burst& done, vkr_board& board);

  const vkr_board_config& config_;
  const journal_fn journal_;
  bool garnet_ = false;
  std::mutex mutex_;
  std::uint32_t busy_reads_ = 1;
  bool fault_ = false;
  std::optional<burst> pending_;
  std::uint32_t reads_left_ = 0;
};

}  // namespace sim
