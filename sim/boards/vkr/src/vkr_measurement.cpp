/*
 * Feeds scripted samples to reads of the board's sample registers and writes calibration words
 * into its memory. The sample part is a register hook whose state, the scripts and poll counts, is
 * shared by the hook's copies and guarded by its own mutex. A read that starts on a scripted
 * channel's first register uses up one sample; other accesses go to the board's stored bytes.
 */
#include "sim/vkr_measurement.h"

#include <memory>
#include <mutex>

#include "sim/vkr_board.h"

namespace sim {

namespace {

struct sample_state {
  std::mutex mutex;
  std::map<std::uint32_t, vkr_sample_script> scripts;
  std::map<std::uint32_t, std::uint64_t> polls;

  // The next sample of the channel, or nothing when it is not scripted.
  std::optional<std::uint16_t> next(std::uint32_t channel) {
    std::lock_guard lock(mutex);
    const auto script = scripts.find(channel);
    if (script == scripts.end()) return std::nullopt;
    // Polls count from 1: values {5, 6} answer polls 1 and 2, and poll 3 onwards gets final_value.
    const std::uint64_t poll = ++polls[channel];
    const auto& values = script->second.values;
    std::uint16_t sample = poll <= values.size() ? values[poll - 1] : script->second.final_value;
    // With ready_after 3, polls 1 and 2 keep the sample's own bit 15 and later ones have it set.
    if (script->second.ready_after && poll >= *script->second.ready_after) sample |= 0x8000;
    return sample;
  }
};

}  // namespace

void add_vkr_measurement_samples(vkr_board& board, std::map<std::uint32_t, vkr_sample_script> scripts) {
  auto state = std::make_shared<sample_state>();
  state->scripts = std::move(scripts);
  const std::uint32_t last = vkr_sample_register + 2 * vkr_sample_channels - 1;
  board.add_register_hook(
      board.config().board_slave, vkr_sample_register, last, [state](register_access& access, vkr_board& target) {
        const std::uint32_t offset = access.address - vkr_sample_register;
        // An odd offset is a channel's high byte; a read starting there must not advance the
        // script, so it gets stored bytes.
        const auto sample =
            access.direction == command::read && offset % 2 == 0 ? state->next(offset / 2) : std::nullopt;
        if (!sample) {
          if (access.direction == command::read) {
            const auto bytes = target.register_bytes(access.address, access.bytes.size());
            std::copy(bytes.begin(), bytes.end(), access.bytes.begin());
          } else {
            target.set_register(access.address, access.bytes);
          }
          return i2c_answer::ack;
        }
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(*sample), static_cast<std::uint8_t>(*sample >> 8)};
        for (std::size_t i = 0; i < access.bytes.size(); ++i) {
          access.bytes[i] = i < 2 ? bytes[i] : 0;
        }
        return i2c_answer::ack;
      });
}

void write_vkr_calibration(vkr_board& board, const vkr_calibration& calibration) {
  board.set_register(vkr_calibration_stamp, calibration.stamp);
  for (std::size_t block = 0; block < calibration.blocks.size(); ++block) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t raw : calibration.blocks[block]) {
      // Low byte first, the order the sample hook uses too.
      bytes.push_back(static_cast<std::uint8_t>(raw));
      bytes.push_back(static_cast<std::uint8_t>(raw >> 8));
    }
    board.set_register(vkr_calibration_blocks[block], bytes);
  }
}

}  // namespace sim
