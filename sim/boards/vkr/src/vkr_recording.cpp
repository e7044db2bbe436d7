/*
 * Simulates recording and playback by comparing the board's running frame number with the number
 * at which a recording began. One variant keeps four channels with enable bits and live counts,
 * the other a single recording with a command register and a delayed status. The architecture
 * register picks the variant when the hook is installed. Each access runs under the variant's
 * mutex, keeps its values in the board's registers and asks the board to replay a frame by
 * absolute number.
 */
#include "sim/vkr_recording.h"

#include <array>
#include <memory>
#include <mutex>

#include "sim/vkr_board.h"

namespace sim {

namespace {

namespace rec = vkr_recording_register;

constexpr std::uint32_t cobalt_channels = 4;

// True when the access overlaps the count bytes at first. Both ranges are half-open: 4 bytes at
// 0x10 touch 0x13 but not 0x14.
bool touches(const register_access& access, std::uint32_t first, std::uint32_t count) {
  const auto end = access.address + access.bytes.size();
  return access.address < first + count && first < end;
}

// The range as plain memory of the board: writes stored, reads answered.
void store(register_access& access, vkr_board& board) {
  board.set_register(access.address, access.bytes);
}

void answer(register_access& access, const vkr_board& board) {
  const auto bytes = board.register_bytes(access.address, access.bytes.size());
  std::copy(bytes.begin(), bytes.end(), access.bytes.begin());
}

class cobalt_recording {
 public:
  i2c_answer access(register_access& access, vkr_board& board) {
    std::lock_guard lock(mutex_);
    if (access.direction == command::read) {
      publish_counts(board);
      answer(access, board);
      return i2c_answer::ack;
    }
    // Read before the store overwrites it, since recording starts and stops on changes of a bit,
    // not on its level.
    const auto old_enable = static_cast<std::uint32_t>(board.register_value(rec::cobalt_enable, 1));
    store(access, board);
    const auto frames = board.frames_made();
    for (std::uint32_t n = 0; n < cobalt_channels; ++n) {
      // A count written while recording starts counting anew from it.
      if (touches(access, count_register(n), 4) && since_[n]) since_[n] = frames;
    }
    if (touches(access, rec::cobalt_enable, 1)) {
      const auto enable = static_cast<std::uint32_t>(board.register_value(rec::cobalt_enable, 1));
      for (std::uint32_t n = 0; n < cobalt_channels; ++n) {
        const bool was = (old_enable >> n & 1) != 0;
        const bool is = (enable >> n & 1) != 0;
        if (!was && is) {
          // The count register is left alone here, so a new recording adds to whatever count is
          // stored.
          since_[n] = frames;
          first_frame_[n] = frames;
        } else if (was && !is) {
          // The final count must be stored before since_ is reset, or the frames made since the
          // last publish would be lost.
          board.set_register_value(count_register(n), live_count(n, board, frames), 4);
          since_[n].reset();
        }
      }
    }
    if (touches(access, rec::cobalt_playback, 1)) {
      const auto playback = board.register_value(rec::cobalt_playback, 1);
      // Bit 0 turns playback on and bits 4 and 5 pick the channel: 0x21 plays channel 2. Frame 7
      // of a recording that began at frame 500 replays frame 507.
      const auto n = static_cast<std::uint32_t>(playback >> 4 & 3);
      if ((playback & 1) != 0) {
        const auto frame = board.register_value(rec::cobalt_play_frame + 4 * n, 4);
        board.replay_frame(static_cast<std::uint32_t>(first_frame_[n] + frame));
      } else {
        board.replay_frame(std::nullopt);
      }
    }
    return i2c_answer::ack;
  }

 private:
  static std::uint32_t count_register(std::uint32_t n) { return rec::cobalt_count + 4 * n; }

  // Stored count plus the frames made since since_. After storing the result a caller must move or
  // reset since_, or those frames count twice.
  std::uint32_t live_count(std::uint32_t n, const vkr_board& board, std::uint64_t frames) const {
    const auto base = board.register_value(count_register(n), 4);
    return static_cast<std::uint32_t>(base + (since_[n] ? frames - *since_[n] : 0));
  }

  // Brings the stored counts up to date before a read. With 5 stored and since_ at 100, a read at
  // frame 103 stores 8 and moves since_ to 103.
  void publish_counts(vkr_board& board) {
    const auto frames = board.frames_made();
    for (std::uint32_t n = 0; n < cobalt_channels; ++n) {
      if (!since_[n]) continue;
      board.set_register_value(count_register(n), live_count(n, board, frames), 4);
      since_[n] = frames;
    }
  }

  std::mutex mutex_;
  std::array<std::optional<std::uint64_t>, cobalt_channels> since_{};  // recording since this frame
  // Kept after recording stops, so that playback can still find its frames.
  std::array<std::uint64_t, cobalt_channels> first_frame_{};            // of the last recording
};

class garnet_recording {
 public:
  explicit garnet_recording(std::optional<std::uint32_t> polls) : polls_(polls) {}

  i2c_answer access(register_access& access, vkr_board& board) {
    std::lock_guard lock(mutex_);
    if (access.direction == command::read) {
      // Polling comes before the answer, so the read that completes the wait already sees the new
      // bit.
      if (touches(access, rec::garnet_status, 1)) poll(board);
      answer(access, board);
      return i2c_answer::ack;
    }
    store(access, board);
    if (touches(access, rec::garnet_command, 1)) command(board);
    return i2c_answer::ack;
  }

 private:
  void command(vkr_board& board) {
    const auto value = board.register_value(rec::garnet_command, 1);
    const auto frames = board.frames_made();
    // Bit 0x40 means playback whatever the other bits say, so it is tested before the exact
    // command values.
    if ((value & 0x40) != 0) {
      const auto frame = board.register_value(rec::garnet_play_frame, 2);
      board.replay_frame(static_cast<std::uint32_t>(first_frame_ + frame));
      return;
    }
    switch (value) {
      case 0x00:
        board.replay_frame(std::nullopt);
        break;
      case 0x08:
        pending_ = 0;
        board.set_register_value(rec::garnet_status, 0, 1);
        break;
      case 0x01:
        first_frame_ = frames;
        expect(0x01);
        break;
      case 0x03: {
        // Stores one less than the frames made since the start: from 100 to 110 gives 9. The zero
        // case is kept apart because the unsigned subtraction would wrap.
        const auto recorded = frames - first_frame_;
        board.set_register_value(rec::garnet_count, recorded == 0 ? 0 : recorded - 1, 2);
        board.set_register_value(rec::garnet_status, board.register_value(rec::garnet_status, 1) & ~1u, 1);
        expect(0x04);
        break;
      }
      default:
        break;
    }
  }

  // Holds a single pending bit: a new command replaces one that has not shown yet.
  void expect(std::uint8_t bit) {
    pending_ = bit;
    polls_left_ = polls_;
  }

  // One read of the status register: a pending bit shows once its polls
  // have passed.
  void poll(vkr_board& board) {
    // Without a poll count the pending bit never shows. With 3, two reads count down and the third
    // sets it; 0 and 1 both set it on the first.
    if (pending_ == 0 || !polls_left_) return;
    if (*polls_left_ > 1) {
      --*polls_left_;
      return;
    }
    board.set_register_value(rec::garnet_status, board.register_value(rec::garnet_status, 1) | pending_, 1);
    pending_ = 0;
  }

  const std::optional<std::uint32_t> polls_;
  std::mutex mutex_;
  std::uint8_t pending_ = 0;
  std::optional<std::uint32_t> polls_left_;
  std::uint64_t first_frame_ = 0;
};

}  // namespace

void add_vkr_recording(vkr_board& board, vkr_recording_options options) {
  const auto slave = board.config().board_slave;
  if (board.register_value(vkr_register::architecture, 2) == vkr_register::garnet) {
    // Shared because the register space copies the hook for a transaction, and the copies must
    // work on one state.
    auto state = std::make_shared<garnet_recording>(options.garnet_status_polls);
    board.add_register_hook(slave, rec::garnet_first, rec::garnet_last,
                            [state](register_access& access, vkr_board& target) { return state->access(access, target); });
    return;
  }
  auto state = std::make_shared<cobalt_recording>();
  board.add_register_hook(slave, rec::cobalt_enable, rec::cobalt_last,
                          [state](register_access& access, vkr_board& target) { return state->access(access, target); });
}

}  // namespace sim
