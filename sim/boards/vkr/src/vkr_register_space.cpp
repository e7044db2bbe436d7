/*
 * Carries I2C transactions to hooks, the module or sparse byte memories in which a byte never
 * written reads as zero. Reads and writes both pass through transact, which counts the
 * transaction, tries the injected faults, picks a route, performs the access and reports the
 * answer to the journal. One mutex guards memories, hooks, faults and the counter, but it is
 * released while a hook, the module or the journal runs. The test calls set_bytes and bytes reach
 * the memories directly, past faults, hooks and sensor enable bits.
 */
#include "vkr_register_space.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

namespace reg = vkr_register;

// The module's registers and windows as the VKR610 passes them through.
struct address_range {
  std::uint32_t first;
  std::uint32_t last;
};
// Both ends are inclusive. The last entry runs from the start of the bus 0 window to the end of
// the bus 1 window, so one range covers both.
constexpr std::array<address_range, 5> module_ranges{{
    {bridge::power_register, bridge::power_register + 3},
    {bridge::power_register_2, bridge::power_register_2 + 3},
    {bridge::select_bus0, bridge::select_bus0 + 3},
    {bridge::select_bus1, bridge::select_bus1 + 3},
    {bridge::window_bus0, bridge::window_bus1 + bridge::window_size - 1},
}};

// Slave addresses (bits 23..16 of a register address) that mark a sensor
// register; the odd neighbour of each is its read address.
constexpr std::array<std::uint8_t, 25> sensor_slaves{0x20, 0x22, 0x24, 0x30, 0x34, 0x36, 0x38, 0x58, 0x5A,
                                                     0x5C, 0x5E, 0xA0, 0xA2, 0xA4, 0xA6, 0xA8, 0xAA, 0xAC,
                                                     0xAE, 0xB0, 0xB2, 0xB4, 0xB6, 0xB8, 0xBE};

std::uint8_t window_byte(std::uint32_t address) { return static_cast<std::uint8_t>(address >> 24); }

// A timeout stays a timeout; other failures of the module all become a nack.
i2c_answer answer_of_module(std::uint32_t status) {
  if (status == status_ok) return i2c_answer::ack;
  return status == status_timeout ? i2c_answer::timeout : i2c_answer::nack;
}

// Stores the low byte first: 0x1234 with count 2 puts 0x34 at address and 0x12 after it. The count
// must not exceed 8, the width of value.
void put_le(vkr_register_space::byte_memory& memory, std::uint32_t address, std::uint64_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) memory[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// Fills in the reset values; registers not set here read as zero. The Garnet behaviour needs both
// the flag and a board with an architecture register, so garnet_ may be false although garnet was
// passed as true.
vkr_register_space::vkr_register_space(const vkr_board_config& config, std::shared_ptr<module> carried,
                                       std::uint16_t fpga_version, bool garnet)
    : config_(config), module_(std::move(carried)), garnet_(garnet && config.has_architecture_register) {
  if (config_.has_architecture_register) put_le(board_, reg::architecture, garnet_ ? reg::garnet : reg::cobalt, 2);
  put_le(board_, garnet_ ? reg::garnet_fpga_version : config_.cobalt_fpga_version_register, fpga_version, 2);
  put_le(board_, reg::sensor_enable, config_.sensor_enable_reset, 1);
  put_le(board_, reg::burst_mode, 0, 1);
  put_le(board_, reg::channel_mask, 0, 1);
  // The VKR210's channels are sensors behind windows; the VKR610's first two
  // windows are its module's buses, the others lead nowhere.
  if (!config_.carries_module) channels_.resize(config_.channels);
}

void vkr_register_space::set_journal(std::function<void(const i2c_transaction&)> journal) {
  std::lock_guard lock(mutex_);
  journal_ = std::move(journal);
}

i2c_answer vkr_register_space::write(std::uint16_t slave, std::uint32_t address, std::span<const std::uint8_t> bytes,
                                     vkr_board& board) {
  // transact takes one mutable span for both directions, because reads fill it, so the caller's
  // constant bytes are copied first.
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  return transact(command::write, slave, address, copy, board);
}

i2c_answer vkr_register_space::read(std::uint16_t slave, std::uint32_t address, std::span<std::uint8_t> out,
                                    vkr_board& board) {
  return transact(command::read, slave, address, out, board);
}

i2c_answer vkr_register_space::transact(sim::command direction, std::uint16_t slave, std::uint32_t address,
                                        std::span<std::uint8_t> bytes, vkr_board& board) {
  std::optional<i2c_answer> answer;
  route to;
  {
    std::lock_guard lock(mutex_);
    // Counted before the faults are tried, so that a kth fault compares with this transaction's
    // own number. Transactions that fail count as well.
    ++transactions_;
    answer = injected_answer(direction, slave, address);
    if (!answer) to = route_of(slave, address);
  }
  if (!answer) {
    switch (to.to) {
      case route::kind::hook: {
        register_access access{direction, slave, address, bytes};
        // Runs without the lock: the hook is handed the board and may come back for register
        // bytes, and the mutex is not recursive. The route holds a copy of the hook, so a change
        // to hooks_ meanwhile does no harm.
        answer = to.hook(access, board);
        break;
      }
      case route::kind::module:
        answer = answer_of_module(direction == command::read
                                      ? module_->read(bridge::host_slave_address, address, 0, bytes)
                                      : module_->write(bridge::host_slave_address, address, 0, bytes));
        break;
      case route::kind::memory: {
        std::lock_guard lock(mutex_);
        answer = memory_access(direction, slave, address, bytes);
        break;
      }
      case route::kind::absent:
        answer = i2c_answer::nack;
        break;
    }
  }
  std::function<void(const i2c_transaction&)> journal;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called outside it, so the journal may be replaced or may use this
    // object during the call.
    journal = journal_;
  }
  if (journal) {
    // A failed read has no answer to show, so it is reported without data; a write shows its bytes
    // whatever the answer.
    const bool has_data = direction == command::write || *answer == i2c_answer::ack;
    journal({direction, slave, address,
             has_data ? std::vector<std::uint8_t>(bytes.begin(), bytes.end()) : std::vector<std::uint8_t>{}, *answer});
  }
  return *answer;
}

// Needs mutex_ held. Hooks come first and so hide the module and memory beneath them. Only the
// start address is compared: an access that starts below a hook's range and runs into it does not
// reach the hook.
vkr_register_space::route vkr_register_space::route_of(std::uint16_t slave, std::uint32_t address) const {
  for (const auto& entry : hooks_) {
    if (entry.slave == slave && address >= entry.first && address <= entry.last) {
      return {route::kind::hook, entry.hook};
    }
  }
  if (slave == config_.board_slave) {
    return {module_ && is_module_address(address) ? route::kind::module : route::kind::memory, {}};
  }
  if (slave == reg::vkr217_slave && vkr217_) return {route::kind::memory, {}};
  return {};
}

bool vkr_register_space::is_module_address(std::uint32_t address) const {
  return std::any_of(module_ranges.begin(), module_ranges.end(),
                     [&](const address_range& r) { return address >= r.first && address <= r.last; });
}

// Needs mutex_ held and this transaction already counted. The faults are tried in the order they
// were added and the first match gives the answer; nullopt lets the transaction go on.
std::optional<i2c_answer> vkr_register_space::injected_answer(sim::command direction, std::uint16_t slave,
                                                              std::uint32_t address) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    const bool direction_matches =
        it->on == i2c_fault::direction::both || (it->on == i2c_fault::direction::reads) == (direction == command::read);
    if (!direction_matches) continue;
    bool hit = false;
    switch (it->when) {
      case i2c_fault::target::kth:
        hit = transactions_ == it->k;
        break;
      case i2c_fault::target::slave:
        hit = slave == it->slave;
        break;
      case i2c_fault::target::address_range:
        hit = slave == it->slave && address >= it->first && address <= it->last;
        break;
      case i2c_fault::target::always:
        hit = true;
        break;
    }
    if (!hit) continue;
    // Copied out first, since erasing a kth fault, which fires once, invalidates the iterator.
    const auto answer = it->answer;
    if (it->when == i2c_fault::target::kth) faults_.erase(it);
    return answer;
  }
  return std::nullopt;
}

std::uint8_t vkr_register_space::board_byte(std::uint32_t address) const {
  const auto found = board_.find(address);
  return found == board_.end() ? 0 : found->second;
}

// A template so that set_bytes gets a writable memory and the const method bytes a read-only one
// from the same lookup.
template <class Space>
auto* vkr_register_space::window_memory(Space& space, std::uint32_t address) {
  const auto window = window_byte(address);
  if (window < reg::first_window || window >= reg::broadcast_window) return &space.board_;
  const std::uint32_t n = window - reg::first_window;
  return n < space.channels_.size() ? &space.channels_[n] : nullptr;
}

vkr_register_space::target vkr_register_space::target_of(std::uint16_t slave, std::uint32_t address,
                                                         sim::command direction) {
  // route_of sends another slave to memory only when vkr217_ exists, which makes this dereference
  // valid.
  if (slave != config_.board_slave) return {{&*vkr217_}, address};
  const auto window = window_byte(address);
  if (window < reg::first_window || window > reg::broadcast_window) return {{&board_}, address};
  // Windows address their sensors with the low 24 bits.
  const auto local = address & 0xFFFFFFu;
  const auto enabled = board_byte(reg::sensor_enable);
  if (window != reg::broadcast_window) {
    const std::uint32_t n = window - reg::first_window;
    // Bit n of the enable register belongs to channel n; a disabled or absent channel gives no
    // memory, which becomes a nack.
    if (n >= channels_.size() || (enabled >> n & 1) == 0) return {};
    return {{&channels_[n]}, local};
  }
  // A broadcast writes every channel in the mask; it reads nothing.
  if (direction == command::read) return {};
  const auto mask = board_byte(reg::channel_mask);
  target reached{{}, local};
  for (std::uint32_t n = 0; n < channels_.size(); ++n) {
    if ((mask >> n & 1) == 0) continue;
    // One disabled channel in the mask fails the whole broadcast. Mask 0b101 with enable 0b001
    // gathers channel 0, then drops it at channel 2, so nothing is written.
    if ((enabled >> n & 1) == 0) return {};
    reached.memories.push_back(&channels_[n]);
  }
  return reached;
}

// Recognises a one-byte write with bit 16 set, which makes the slave byte in bits 23..16 odd. In a
// channel window that is enough. In window 0 the even slave must also be in the table, as board
// registers can have the bit set too: 0x210000 gives 0x20 and matches, while 0x90000 gives 0x08
// and stays an ordinary write.
bool vkr_register_space::is_garnet_read_request(sim::command direction, std::uint32_t address,
                                                std::size_t count) const {
  if (!garnet_ || direction != command::write || count != 1 || (address & 0x10000u) == 0) return false;
  const auto window = window_byte(address);
  if (window >= reg::first_window && window < reg::first_window + config_.channels) return true;
  const auto sensor_slave = static_cast<std::uint8_t>((address >> 16) & 0xFE);
  return window == 0 && std::find(sensor_slaves.begin(), sensor_slaves.end(), sensor_slave) != sensor_slaves.end();
}

i2c_answer vkr_register_space::memory_access(sim::command direction, std::uint16_t slave, std::uint32_t address,
                                             std::span<std::uint8_t> bytes) {
  // The Garnet sequence asks the sensor for a byte with a one-byte write to
  // its read address; the byte itself stays as it is.
  if (slave == config_.board_slave && is_garnet_read_request(direction, address, bytes.size())) {
    return i2c_answer::ack;
  }
  const auto reached = target_of(slave, address, direction);
  // Checked before the loop, so a nack leaves memory and the caller's buffer untouched.
  if (reached.memories.empty()) return i2c_answer::nack;
  for (auto* memory : reached.memories) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Later bytes stay in the memory chosen by the start address, even if they run past the end
      // of a window.
      const auto at = static_cast<std::uint32_t>(reached.base + i);
      if (direction == command::write) {
        (*memory)[at] = bytes[i];
      } else {
        const auto found = memory->find(at);
        bytes[i] = found == memory->end() ? 0 : found->second;
      }
    }
  }
  return i2c_answer::ack;
}

void vkr_register_space::set_bytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  auto* memory = window_memory(*this, address);
  // A write to an absent channel is dropped silently; bytes answers zeros for one.
  if (memory == nullptr) return;
  // Channel memories are keyed by the low 24 bits, as in target_of, so tests and transactions meet
  // at the same bytes.
  const auto base = memory == &board_ ? address : address & 0xFFFFFFu;
  for (std::size_t i = 0; i < bytes.size(); ++i) (*memory)[static_cast<std::uint32_t>(base + i)] = bytes[i];
}

std::vector<std::uint8_t> vkr_register_space::bytes(std::uint32_t address, std::size_t count) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> out(count);
  const auto* memory = window_memory(*this, address);
  if (memory == nullptr) return out;
  const auto base = memory == &board_ ? address : address & 0xFFFFFFu;
  for (std::size_t i = 0; i < count; ++i) {
    const auto found = memory->find(static_cast<std::uint32_t>(base + i));
    if (found != memory->end()) out[i] = found->second;
  }
  return out;
}

void vkr_register_space::add_hook(std::uint16_t slave, std::uint32_t first, std::uint32_t last, register_hook hook) {
  std::lock_guard lock(mutex_);
  // The newest hook wins where ranges overlap.
  hooks_.insert(hooks_.begin(), {slave, first, last, std::move(hook)});
}

void vkr_register_space::add_fault(i2c_fault fault) {
  std::lock_guard lock(mutex_);
  // The caller counts k from now: after 40 transactions, k = 1 becomes 41 and hits the next one.
  if (fault.when == i2c_fault::target::kth) fault.k += transactions_;
  faults_.push_back(fault);
}

void vkr_register_space::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void vkr_register_space::add_vkr217(std::uint16_t version) {
  std::lock_guard lock(mutex_);
  // A repeated call starts again with an empty memory, losing what was written to the old one.
  vkr217_.emplace();
  put_le(*vkr217_, reg::vkr217_version, version, 2);
}

}  // namespace sim
