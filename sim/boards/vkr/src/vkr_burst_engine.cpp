/*
 * Turns host accesses to a few hooked registers into bursts of sensor writes. A start write
 * gathers slave and bytes from board memory into one pending burst. Status reads then drive it:
 * poll counts down the busy reads, and the read that finds none left sends the burst before
 * reporting idle, so without such a read nothing is sent. The mutex guards the pending burst, its
 * countdown and the settings, and is released before the board or journal is called.
 */
#include "vkr_burst_engine.h"

#include <algorithm>

#include "sim/vkr_board.h"

namespace sim {

namespace {

constexpr std::uint32_t cobalt_length = 0x40600;  // written: bytes after the first; read: status
constexpr std::uint32_t cobalt_start = 0x40601;   // written: channel + 1
constexpr std::uint32_t cobalt_first_byte = 0x40602;
constexpr std::uint32_t cobalt_first_slave = 0x40610;
constexpr std::uint32_t cobalt_slave_step = 4;
constexpr std::uint32_t cobalt_buffer = 0x40680;
constexpr std::uint32_t garnet_control = 0x90000;
constexpr std::uint32_t garnet_status = 0x90001;
constexpr std::uint32_t garnet_buffer = 0x98000;
constexpr std::uint8_t garnet_reset = 0x10;
constexpr std::uint8_t garnet_go = 0x01;
constexpr std::uint8_t garnet_done = 0x01;
constexpr std::uint8_t garnet_busy = 0x02;

std::uint8_t byte_at(const vkr_board& board, std::uint32_t address) { return board.register_bytes(address, 1)[0]; }

// Plain memory for the bytes of a hooked range that are not the engine's.
void as_memory(register_access& access, vkr_board& board) {
  if (access.direction == command::write) {
    board.set_register(access.address, access.bytes);
    return;
  }
  const auto bytes = board.register_bytes(access.address, access.bytes.size());
  std::copy(bytes.begin(), bytes.end(), access.bytes.begin());
}

// The first test keeps the subtraction from wrapping below zero. A 2-byte access at 0x40600 covers
// 0x40601 but not 0x40602.
bool covers(const register_access& access, std::uint32_t address) {
  return address >= access.address && address - access.address < access.bytes.size();
}

}  // namespace

vkr_burst_engine::vkr_burst_engine(const vkr_board_config& config, journal_fn journal)
    : config_(config), journal_(std::move(journal)) {}

void vkr_burst_engine::install(vkr_board& board, bool garnet) {
  garnet_ = garnet;
  if (garnet) {
    board.add_register_hook(config_.board_slave, garnet_control, garnet_status,
                            [this](register_access& access, vkr_board& target) { return this->garnet(access, target); });
  } else {
    board.add_register_hook(config_.board_slave, cobalt_length, cobalt_first_byte,
                            [this](register_access& access, vkr_board& target) { return cobalt(access, target); });
  }
}

void vkr_burst_engine::set_busy_reads(std::uint32_t reads) {
  std::lock_guard lock(mutex_);
  busy_reads_ = reads;
}

void vkr_burst_engine::set_fault(bool never_finishes) {
  std::lock_guard lock(mutex_);
  fault_ = never_finishes;
}

i2c_answer vkr_burst_engine::cobalt(register_access& access, vkr_board& board) {
  if (access.direction == command::read && access.address == cobalt_length) {
    const bool idle = poll(board);
    as_memory(access, board);
    // The remaining count: never 0 while the burst is in flight.
    access.bytes[0] = idle ? 0 : static_cast<std::uint8_t>(byte_at(board, cobalt_length) + 1);
    return i2c_answer::ack;
  }
  // Stored before the start is handled, so a single write that also carries the length and first
  // byte starts a burst with those new values.
  as_memory(access, board);
  if (access.direction == command::read || !covers(access, cobalt_start)) return i2c_answer::ack;
  const std::uint8_t value = access.bytes[cobalt_start - access.address];
  if (value == 0 || value > config_.channels) return i2c_answer::ack;  // no such channel: nothing starts
  burst started;
  started.channel = value - 1u;
  // Channel 2 reads its slave from 0x40618; a 7-bit 0x36 there becomes 0x6C in the 8-bit form.
  started.slave = static_cast<std::uint8_t>(byte_at(board, cobalt_first_slave + cobalt_slave_step * started.channel) << 1);
  started.bytes.push_back(byte_at(board, cobalt_first_byte));
  const auto rest = board.register_bytes(cobalt_buffer, byte_at(board, cobalt_length));
  started.bytes.insert(started.bytes.end(), rest.begin(), rest.end());
  start(std::move(started));
  return i2c_answer::ack;
}

i2c_answer vkr_burst_engine::garnet(register_access& access, vkr_board& board) {
  if (access.direction == command::read && covers(access, garnet_status)) {
    const bool idle = poll(board);
    as_memory(access, board);
    access.bytes[garnet_status - access.address] = idle ? garnet_done : garnet_busy;
    return i2c_answer::ack;
  }
  as_memory(access, board);
  if (access.direction == command::read || !covers(access, garnet_control)) return i2c_answer::ack;
  const std::uint8_t control = access.bytes[garnet_control - access.address];
  // A reset discards the pending burst, which is then neither journaled nor written.
  if (control == garnet_reset) {
    std::lock_guard lock(mutex_);
    pending_.reset();
  } else if (control == garnet_go) {
    const auto head = board.register_bytes(garnet_buffer, 2);
    burst started;
    // Already in 8-bit form, so it is not shifted as Cobalt's is.
    started.slave = head[1];
    started.bytes = board.register_bytes(garnet_buffer + 2, head[0]);
    start(std::move(started));
  }
  return i2c_answer::ack;
}

void vkr_burst_engine::start(burst started) {
  std::lock_guard lock(mutex_);
  // A start during an unfinished burst replaces it, and the countdown begins again from the
  // current setting.
  pending_ = std::move(started);
  reads_left_ = busy_reads_;
}

bool vkr_burst_engine::poll(vkr_board& board) {
  std::optional<burst> done;
  {
    std::lock_guard lock(mutex_);
    if (!pending_) return true;
    // Checked before the countdown, so the burst stays pending with its reads left unchanged and
    // can go on once the fault is cleared.
    if (fault_) return false;
    // With busy_reads_ at 2, two status reads report busy and the third sends the burst.
    if (reads_left_ > 0) {
      --reads_left_;
      return false;
    }
    done = std::move(pending_);
    // Moving from an optional leaves it engaged; without the reset the next status read would send
    // again.
    pending_.reset();
  }
  send(*done, board);
  return true;
}

void vkr_burst_engine::send(const burst& done, vkr_board& board) {
  journal_(done.channel, done.slave, done.bytes);
  if (done.bytes.size() < 2) return;
  // The sensor takes the first two bytes as its register address, most
  // significant first; Garnet's one sensor sits outside the channel windows.
  const std::uint32_t reg = static_cast<std::uint32_t>(done.bytes[0]) << 8 | done.bytes[1];
  // On Garnet, slave 0x6C with bytes 0x30, 0x12, 0x05 writes 0x05 at 0x006C3012.
  const std::uint32_t window = garnet_ ? 0 : static_cast<std::uint32_t>(vkr_register::first_window + done.channel) << 24;
  board.set_register(window | static_cast<std::uint32_t>(done.slave) << 16 | reg,
                     std::span<const std::uint8_t>(done.bytes).subspan(2));
}

}  // namespace sim
