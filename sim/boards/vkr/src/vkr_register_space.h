#pragma once

// The one register space of a VKR board: the board slave's sparse byte
// memory with its reset values, register hooks, the VKR210's channel
// windows with their sensors, the VKR610's module, the optional VKR-217
// slave and injected I2C faults. Vendor requests 5-8 and the board's
// direct I2C entry both run through it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/module.h"
#include "sim/vkr_board_config.h"
#include "sim/vkr_registers.h"

namespace sim {

class vkr_register_space {
 public:
  using byte_memory = std::map<std::uint32_t, std::uint8_t>;

  // `config` is the owning board's copy, kept by reference. `carried` is
  // the VKR610's module (null on the VKR210); `fpga_version` and `garnet`
  // give the reset values of the version and architecture registers.
  vkr_register_space(const vkr_board_config& config, std::shared_ptr<module> carried, std::uint16_t fpga_version,
                     bool garnet);

  // One transaction; `board` is handed to a hook. Every transaction is
  // reported to `journal` with its answer.
  i2c_answer write(std::uint16_t slave, std::uint32_t address, std::span<const std::uint8_t> bytes, vkr_board& board);
  i2c_answer read(std::uint16_t slave, std::uint32_t address, std::span<std::uint8_t> out, vkr_board& board);
  void set_journal(std::function<void(const i2c_transaction&)> journal);

  // Test API: bytes of the board slave's memory or of a channel's sensor
  // (window addresses), set or read without a transaction.
  void set_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> bytes(std::uint32_t address, std::size_t count) const;
  void add_hook(std::uint16_t slave, std::uint32_t first, std::uint32_t last, register_hook hook);
  void add_fault(i2c_fault fault);
  void clear_faults();
  void add_vkr217(std::uint16_t version);

 private:
  struct hook_entry {
    std::uint16_t slave;
    std::uint32_t first;
    std::uint32_t last;
    register_hook hook;
  };
  // Where a transaction goes, decided under the lock.
  struct route {
    enum class kind : std::uint8_t { memory, hook, module, absent } to = kind::absent;
    register_hook hook;
  };

  i2c_answer transact(sim::command direction, std::uint16_t slave, std::uint32_t address, std::span<std::uint8_t> bytes,
                      vkr_board& board);
  route route_of(std::uint16_t slave, std::uint32_t address) const;
  std::optional<i2c_answer> injected_answer(sim::command direction, std::uint16_t slave, std::uint32_t address);
  i2c_answer memory_access(sim::command direction, std::uint16_t slave, std::uint32_t address,
                           std::span<std::uint8_t> bytes);
  // The memories a transaction reaches and the address it starts at in
  // them: the board's own memory, one channel's sensor, every channel a
  // broadcast reaches, or the VKR-217's. None when the window's channel is
  // absent or disabled.
  struct target {
    std::vector<byte_memory*> memories;
    std::uint32_t base = 0;
  };
  target target_of(std::uint16_t slave, std::uint32_t address, sim::command direction);
  // The board's memory or a channel's sensor as the test API reaches it,
  // enabled or not; null for the broadcast and absent channels.
  template <class Space>
  static auto* window_memory(Space& space, std::uint32_t address);
  bool is_module_address(std::uint32_t address) const;
  bool is_garnet_read_request(sim::command direction, std::uint32_t address, std::size_t count) const;
  std::uint8_t board_byte(std::uint32_t address) const;

  const vkr_board_config& config_;
  const std::shared_ptr<module> module_;
  const bool garnet_;

  mutable std::mutex mutex_;
  byte_memory board_;
  std::vector<byte_memory> channels_;
  std::optional<byte_memory> vkr217_;
  std::vector<hook_entry> hooks_;
  std::vector<i2c_fault> faults_;
  std::uint64_t transactions_ = 0;
  std::function<void(const i2c_transaction&)> journal_;
};

}  // namespace sim
