/*
 * Carries frame counters and per-microframe exposures from one part to the next. Both unwrap and
 * track feed the same last counter and wrap count, so their calls continue one sequence until
 * reset. update_uframe_exposures merges a part's exposures into the shared accumulator and copies
 * the outcome into the part's record, under the state's lock.
 */
#include "acquisition/decoder_state.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include <fmt/format.h>

#include "acquisition/embedded_data_decoders.h"
#include "acquisition/exposure_conversion.h"
#include "acquisition/part_lines.h"
#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr std::uint32_t frame_counter_bits = 8;

}  // namespace

std::uint64_t meta_decoder_state::unwrap(std::uint64_t value, std::uint32_t bits) {
  const std::lock_guard lock(mutex_);
  return unwrap_locked(value, bits);
}

frame_number_step meta_decoder_state::track(std::uint64_t raw_counter, std::uint32_t counts_per_frame) {
  const std::lock_guard lock(mutex_);
  frame_number_step step;
  // With one wrap seen, raw counter 3 and 4 counts per frame, this gives (256 + 3) / 4 = frame 64.
  step.frame_number = unwrap_locked(raw_counter, frame_counter_bits) / counts_per_frame;
  step.previous = previous_frame_number_;
  previous_frame_number_ = static_cast<std::int64_t>(step.frame_number);
  return step;
}

void meta_decoder_state::reset() {
  const std::lock_guard lock(mutex_);
  last_raw_counter_ = 0;
  wrap_count_ = 0;
  // With -1 the first part after a reset has no predecessor, so set_frame_id reports no gap for
  // it.
  previous_frame_number_ = -1;
}

// The caller must already hold mutex_, which cannot be locked twice. A value below the last one
// counts as a wrap, while an equal one does not: at 8 bits, 254, 255, 0 gives 254, 255, 256.
std::uint64_t meta_decoder_state::unwrap_locked(std::uint64_t value, std::uint32_t bits) {
  // Shifting a 64-bit value by 64 is undefined, hence the separate case here and for the wraps
  // below.
  const std::uint64_t mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  const std::uint32_t raw = static_cast<std::uint32_t>(value);
  if (raw < last_raw_counter_) {
    ++wrap_count_;
  }
  last_raw_counter_ = raw;
  const std::uint64_t wraps = bits >= 64 ? 0 : std::uint64_t{wrap_count_} << bits;
  return wraps | (value & mask);
}

std::uint64_t unwrap_frame_counter(meta_decoder_state& state, std::uint64_t value, std::uint32_t bits) {
  return state.unwrap(value, bits);
}

bool reset_frame_id_tracking(meta_decoder_state& state) {
  state.reset();
  return true;
}

bool update_uframe_exposures(meta_decoder_state& state, const std::vector<std::uint32_t>& exposure_uframes,
                             std::span<const component_exposure> components, std::uint32_t master_clock,
                             orla_meta_data& record) {
  constexpr std::size_t components_per_uframe = 4;
  if (components.empty()) {
    return false;
  }
  // Ids are checked before the accumulator is touched, so a rejected part leaves it unchanged.
  // Only the first component of each group of four is looked at, the same ones that index the
  // array below.
  for (std::size_t k = 0; k < components.size(); k += components_per_uframe) {
    if (components[k].uframe_id >= record.extra_data.exposure_of_uframe.size()) {
      log_part_error("*** METADATA: microframe id {} is out of range", components[k].uframe_id);
      return false;
    }
  }
  record.extra_data = state.update_accumulator([&](meta_data_extension& accumulator) {
    if (components.front().uframe_id == 0) {
      accumulator.exposure = INT_MAX;
      accumulator.exposure_of_uframe.fill(INT_MAX);
    }
    for (std::size_t k = 0; k < components.size(); k += components_per_uframe) {
      const component_exposure& component = components[k];
      if (!component.cycles) {
        continue;  // rows completed from component 0 carry no exposure of their own
      }
      const std::int32_t exposure = signed_cycles_to_microseconds(*component.cycles, master_clock);
      const bool specified = exposure_uframes.empty() || std::find(exposure_uframes.begin(), exposure_uframes.end(),
                                                                   component.uframe_id) != exposure_uframes.end();
      if (specified) {
        // INT_MAX means no exposure yet. A disagreement is only logged, and the later value wins.
        if (accumulator.exposure != INT_MAX && accumulator.exposure != exposure) {
          log_part_error("exposure is different between specified uframe {} <> {}", accumulator.exposure, exposure);
        }
        accumulator.exposure = exposure;
      }
      accumulator.exposure_of_uframe[component.uframe_id] = exposure;
    }
    log_debug("meta_data.extra_data.exposure {}", accumulator.exposure);
    log_debug("meta_data.extra_data.exposure_of_uframe[ {} ]", fmt::join(accumulator.exposure_of_uframe, ", "));
  });
  return true;
}

}  // namespace tessera
