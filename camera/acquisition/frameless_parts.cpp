/*
 * Tallies the parts that led to no whole frame and logs that tally as one error per run. Each part
 * goes through note(), which either ends the run, ignores the part or counts it, and calls
 * report() once both thresholds are met.
 */
#include "acquisition/frameless_parts.h"

#include <fmt/format.h>

#include <iterator>
#include <string>

#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr std::uint64_t report_after_us = 1'000'000;
constexpr std::uint64_t report_after_frames = 2;

}  // namespace

void frameless_parts::note(part_fate fate, std::uint64_t timestamp_us, std::uint32_t parts_per_frame,
                           std::uint32_t named_uid) {
  // Assigning a fresh object also clears reported_, so a later run without frames can be reported
  // again.
  if (fate == part_fate::completes_frame) {
    *this = {};
    return;
  }
  if (fate == part_fate::first_second || fate == part_fate::overheating) return;
  // A timestamp that goes back starts the second anew.
  if (parts_ == 0 || timestamp_us < first_timestamp_us_) first_timestamp_us_ = timestamp_us;
  ++parts_;
  ++counts_[static_cast<std::size_t>(fate)];
  if (fate == part_fate::another_mode) named_uid_ = named_uid;
  // With 8 parts a frame, the 16th counted part is the earliest that can report. The subtraction
  // cannot wrap, because the start was just lowered to this timestamp if it lay later.
  if (reported_ || parts_ < report_after_frames * parts_per_frame ||
      timestamp_us - first_timestamp_us_ < report_after_us) {
    return;
  }
  report();
  reported_ = true;
}

void frameless_parts::report() const {
  std::string reasons;
  const auto add = [&](part_fate fate, const std::string& what) {
    const std::uint64_t count = counts_[static_cast<std::size_t>(fate)];
    // Fates that did not occur leave no entry and no stray separator.
    if (count == 0) return;
    if (!reasons.empty()) reasons += ", ";
    fmt::format_to(std::back_inserter(reasons), "{} {}", count, what);
  };
  add(part_fate::another_size, "of another size");
  add(part_fate::undecodable, "whose meta data could not be read");
  add(part_fate::another_mode, fmt::format("of another mode (0x{:08X})", named_uid_));
  add(part_fate::out_of_order, "out of their frame's order");
  add(part_fate::in_order, "in their frame's order");
  log_error("no frame was made of the last {} parts read: {}", parts_, reasons);
}

}  // namespace tessera
