#pragma once

#include <cstdint>

namespace tessera {

// A part's frame number and the one before it (-1 after a reset).
struct frame_number_step {
    std::uint64_t frame_number = 0;
    std::int64_t previous = -1;
};

// Unwraps an 8-bit frame counter, divides it by `counts_per_frame` (tq720
// counts microframes; others pass 1, never 0) and records the result as the
// previous frame number, all under the state's lock.
frame_number_step track_frame_counter(std::uint64_t raw_counter, std::uint32_t counts_per_frame);

}  // namespace tessera
