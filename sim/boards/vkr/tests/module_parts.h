#pragma once

// Records the parts a module produces, so a test can find the part a board
// frame carries: one framed channel with a line per row of the part.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "devpipe/devpipe_frame.h"
#include "sim/module.h"
#include "sim/vkr_line_layout.h"

namespace sim::testing {

class part_recorder {
 public:
  part_recorder(module& m, std::uint32_t words_per_line) : module_(m), words_per_line_(words_per_line) {
    listener_ = module_.add_frame_listener([this](const frame_part& part) {
      {
        std::lock_guard lock(mutex_);
        parts_.push_back(part.bytes);
      }
      recorded_.notify_all();
    });
  }
  ~part_recorder() { module_.remove_frame_listener(listener_); }
  part_recorder(const part_recorder&) = delete;
  part_recorder& operator=(const part_recorder&) = delete;

  // True when the frame's pixel area is a recorded part laid out under the
  // frame's own number. The board listens to the module before this
  // recorder does, so a frame can reach the test before its part is
  // recorded: a miss waits for the parts still to come.
  bool carries_a_part(std::span<const std::uint8_t> frame) const {
    if (frame.size() < sizeof(devpipe_frame_header)) return false;
    devpipe_frame_header header;
    std::memcpy(&header, frame.data(), sizeof header);
    std::unique_lock lock(mutex_);
    std::size_t checked = 0;
    do {
      for (; checked < parts_.size(); ++checked) {
        if (carries(frame, header, parts_[checked].span())) return true;
      }
    } while (recorded_.wait_for(lock, std::chrono::seconds(10), [&] { return parts_.size() > checked; }));
    return false;
  }

 private:
  bool carries(std::span<const std::uint8_t> frame, const devpipe_frame_header& header,
               std::span<const std::uint8_t> bytes) const {
    std::vector<std::uint16_t> words((bytes.size() + 1) / 2);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    const line_channel channel{words, words_per_line_};
    const auto laid = lay_out_lines({&channel, 1}, header.frame_number, {true, 0});
    if (laid.width != header.width || laid.height != header.height) return false;
    if (frame.size() < sizeof header + 2 * laid.words.size()) return false;
    return std::memcmp(frame.data() + sizeof header, laid.words.data(), 2 * laid.words.size()) == 0;
  }

  module& module_;
  const std::uint32_t words_per_line_;
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<part_bytes> parts_;
  std::uint64_t listener_ = 0;
};

}  // namespace sim::testing
