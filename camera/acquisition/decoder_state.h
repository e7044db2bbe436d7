#pragma once

// What the embedded-data decoders carry from one part of a stream to the
// next: the frame-counter unwrapping, the previous frame number and the
// exposures per microframe. Each data collector owns one, so cameras that
// stream at once never mix their counters. The control thread resets it
// (start, stop, mode change) while the reading thread may be decoding, so
// every access takes the state's lock.

#include <cstdint>
#include <mutex>

#include "acquisition/frame_meta_data.h"

namespace tessera {

// A part's frame number and the one before it (-1 after a reset).
struct frame_number_step {
  std::uint64_t frame_number = 0;
  std::int64_t previous = -1;
};

class meta_decoder_state {
 public:
  // Unwraps the low `bits` of `value` by the wraps seen so far.
  std::uint64_t unwrap(std::uint64_t value, std::uint32_t bits);
  // Unwraps an 8-bit frame counter, divides it by `counts_per_frame` (tq720
  // counts microframes; others pass 1, never 0) and records the result as the
  // previous frame number.
  frame_number_step track(std::uint64_t raw_counter, std::uint32_t counts_per_frame);
  // Clears the counter state and the previous frame number (not the exposure
  // accumulator, which a part starting at microframe 0 clears).
  void reset();

  // Runs `change` on the exposure accumulator and returns a copy of the result.
  template <typename Change>
  meta_data_extension update_accumulator(Change&& change) {
    const std::lock_guard lock(mutex_);
    change(accumulator_);
    return accumulator_;
  }

 private:
  std::uint64_t unwrap_locked(std::uint64_t value, std::uint32_t bits);

  std::mutex mutex_;
  std::uint32_t last_raw_counter_ = 0;
  std::uint32_t wrap_count_ = 0;
  std::int64_t previous_frame_number_ = -1;
  meta_data_extension accumulator_;
};

}  // namespace tessera
