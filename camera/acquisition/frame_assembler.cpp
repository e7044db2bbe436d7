/*
 * Builds frames in a slot's payload from parts that arrive one at a time. The reading thread asks
 * for a place, fills it and hands it back; the part is then decoded, checked for temperature and
 * mode, and matched against the index the slot expects. That expected index is the only cursor:
 * leaving it alone lets the next part overwrite this one, and setting it to 0 abandons the frame.
 * The control thread supplies parsers and layouts through triple buffers; a parser applies from
 * the next decode, a layout waits for a change of mode uid.
 */
#include "acquisition/frame_assembler.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "acquisition/part_lines.h"
#include "config/meta_decoder_settings.h"
#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr std::uint16_t laser_temperature_not_ready = 0xFF00;
// Stands for "any mode" in a meta slot and for "no part accepted yet" in last_mode_uid_.
constexpr std::uint32_t no_mode_uid = 0xFFFFFFFF;

bool usable(std::size_t part_size, const frame_layout_t& layout) {
  return part_size > 0 && layout.number_of_parts > 0 && layout.part_index;
}

}  // namespace

frame_assembler::frame_assembler(std::size_t part_size, meta_slot_t meta, frame_layout_t layout,
                                 meta_data_extension_callback patcher, temperature_limits limits,
                                 std::function<void()> on_shutdown, playback_hooks playback)
    : part_size_(part_size),
      patcher_(std::move(patcher)),
      limits_(limits),
      on_shutdown_(std::move(on_shutdown)),
      playback_(std::move(playback)),
      meta_(meta),
      layouts_(layout) {
  if (!usable(part_size, layout)) throw std::invalid_argument("a frame needs parts of some size");
}

const frame_layout_t& frame_assembler::current_layout() {
  layouts_.take();
  return layouts_.read_slot();
}

std::uint8_t* frame_assembler::part_place(frame_slot_t& slot) {
  const frame_layout_t& layout = current_layout();
  // The slot may come back with an index from a layout of more parts, which would point past this
  // frame.
  if (slot.expected_index >= layout.number_of_parts) slot.expected_index = 0;
  const std::size_t frame_bytes = std::size_t{layout.number_of_parts} * part_size_;
  if (slot.payload.size() < frame_bytes) slot.payload.resize(frame_bytes);
  return slot.payload.data() + std::size_t{slot.expected_index} * part_size_;
}

part_outcome frame_assembler::place_part(frame_slot_t& slot, std::size_t bytes_received) {
  // Once the log said why the parts make no frame, their own lines are muted.
  const muted_part_lines muting(frameless_.reported());
  // Layouts are published on this thread only, inside take_part, so this is the same address the
  // part was read to.
  std::uint8_t* const part = part_place(slot);
  if (bytes_received != part_size_) {
    log_part_error("[data_collector::get_last_frame] Frame Size error bytes_received : {} / part_size : {}",
                   bytes_received, part_size_);
    frameless_.note(part_fate::another_size, slot.timestamp, layouts_.read_slot().number_of_parts, 0);
    return part_outcome::read_another;
  }
  // The hook may rewrite the part in place. A part it drops leaves no trace: expected_index stays,
  // and neither the frameless record nor `settled` hears of it.
  if (playback_.replace && !playback_.replace(part)) return part_outcome::read_another;
  const part_fate fate = take_part(slot, part);
  // Read after take_part, which may have switched to the layout of a new mode.
  const std::uint32_t parts = layouts_.read_slot().number_of_parts;
  frameless_.note(fate, slot.timestamp, parts, named_uid_);
  if (playback_.settled) playback_.settled(parts, fate);
  switch (fate) {
    case part_fate::completes_frame:
      return part_outcome::frame_complete;
    case part_fate::overheating:
      return part_outcome::streaming_ends;
    default:
      return part_outcome::read_another;
  }
}

part_fate frame_assembler::take_part(frame_slot_t& slot, std::uint8_t* part) {
  // An offset, as a new layout may move the payload.
  std::size_t part_offset = static_cast<std::size_t>(part - slot.payload.data());
  const bool decoded = decode(slot, {part, part_size_});
  report_decoded(slot, decoded);
  if (!decoded) return refused_part_fate(part);

  orla_meta_data& meta = slot.meta;
  // Parts of the first second carry no laser temperature yet.
  if (static_cast<float>(static_cast<std::int32_t>(meta.frame_id)) / meta.extra_data.frame_rate < 1.0f &&
      meta.raw_laser_temperature == laser_temperature_not_ready) {
    // The expected index and last mode uid stay as they were, so the next part lands on the same
    // place. At 30 frames per second, frame id 29 gives 0.97 and is dropped here, while 30 gives
    // 1.0 and goes on.
    return part_fate::first_second;
  }
  if (meta.laser_temperature > limits_.shutdown_maximum || meta.laser_temperature < limits_.shutdown_minimum) {
    if (on_shutdown_) on_shutdown_();
    slot.code = -5;
    slot.message = "Device is overheating -- shutting down the device.";
    log_warning("{}", slot.message);
    return part_fate::overheating;
  }
  if (meta.laser_temperature > limits_.warning_maximum || meta.laser_temperature < limits_.warning_minimum) {
    meta.temperature_warning = 1;
  }

  const auto mode_uid = static_cast<std::uint32_t>(meta.mode_uid);
  // The very first accepted part is no mode change, so a pending layout keeps waiting.
  if (mode_uid != last_mode_uid_ && last_mode_uid_ != no_mode_uid) {
    adopt_pending_layout();
    if (slot.expected_index != 0) {
      // The frame begun in the old mode is given up and this part becomes the first of the new
      // one. It has to move before the resize below: going from 8 parts to 4, a part lying at
      // place 5 would be cut off.
      std::memmove(slot.payload.data(), part, part_size_);
      part_offset = 0;
      slot.expected_index = 0;
    }
  }
  const frame_layout_t& layout = layouts_.read_slot();
  slot.payload.resize(std::size_t{layout.number_of_parts} * part_size_);
  last_mode_uid_ = mode_uid;
  // The modulo keeps an index beyond the layout in range, e.g. 9 of 4 parts becomes 1.
  return follow_index(slot, layout.part_index(meta) % layout.number_of_parts, part_offset, layout.number_of_parts);
}

part_fate frame_assembler::refused_part_fate(const std::uint8_t* part) {
  // The slot the part was decoded with: only this thread takes a new one.
  const meta_slot_t& meta = meta_.read_slot();
  // Without a reader, or with a slot open to any mode, there is no uid to compare and the part
  // counts as undecodable.
  if (meta.part_uid && meta.mode_uid != no_mode_uid) {
    const std::optional<std::uint32_t> named = meta.part_uid({part, part_size_});
    if (named && *named != meta.mode_uid) {
      // Kept for place_part, which passes it on with the fate.
      named_uid_ = *named;
      return part_fate::another_mode;
    }
  }
  return part_fate::undecodable;
}

part_fate frame_assembler::follow_index(frame_slot_t& slot, std::uint32_t index, std::size_t part_offset,
                                        std::uint32_t number_of_parts) {
  if (index != slot.expected_index) {
    log_part_error("Missing a part of the frame: current_index={}, expected_index={}", index, slot.expected_index);
    // A part of index 0 can still open a new frame, so it is moved to the front and kept. With any
    // other index the frame is lost: if 2 was expected and 3 came, parts are refused until one of
    // index 0 arrives.
    if (index == 0) {
      std::memmove(slot.payload.data(), slot.payload.data() + part_offset, part_size_);
      // The modulo leaves 0 when a frame has a single part.
      slot.expected_index = 1 % number_of_parts;
    } else {
      slot.expected_index = 0;
    }
    return part_fate::out_of_order;
  }
  // Wraps to 0 after the last part, ready for the next frame.
  slot.expected_index = (index + 1) % number_of_parts;
  if (index != number_of_parts - 1) return part_fate::in_order;
  slot.code = 0;
  slot.message = "success";
  return part_fate::completes_frame;
}

bool frame_assembler::set_frame_layout(std::size_t payload_size, std::uint32_t number_of_parts,
                                       part_index_function part_index, float fps_limit) {
  if (number_of_parts == 0 || payload_size / number_of_parts != part_size_ || !part_index) return false;
  const std::lock_guard lock(pending_layout_mutex_);
  // A second layout written before the mode changes replaces the first, so only the latest is
  // adopted.
  layouts_.write_slot() = {number_of_parts, std::move(part_index), fps_limit};
  layout_written_ = true;
  return true;
}

void frame_assembler::set_meta_data_parser(meta_slot_t meta) {
  meta_.write_slot() = std::move(meta);
  meta_.publish();
}

std::optional<std::uint32_t> frame_assembler::part_uid(const std::uint8_t* part) {
  // Takes a newly published slot as decode does, so it belongs on the reading thread.
  meta_.take();
  const part_uid_reader& reader = meta_.read_slot().part_uid;
  if (!reader) return std::nullopt;
  return reader({part, part_size_});
}

bool frame_assembler::decode(frame_slot_t& slot, std::span<const std::uint8_t> part) {
  meta_.take();
  const meta_slot_t& meta = meta_.read_slot();
  meta_decode_result decoded;
  if (meta.meta_kind < embedded_data_meta_kind) {
    decoded = read_fixed_meta_line(meta.meta_kind, part);
  } else if (meta.meta_kind == embedded_data_meta_kind && meta.parser) {
    decoded = meta.parser(part, decoder_state_);
  } else {
    // Reached by kinds above 5 and by kind 5 without a parser.
    return false;
  }
  // Stored before the check, so a refused part also replaces the slot's previous record.
  slot.meta = decoded.second;
  if (!decoded.first) return false;
  // The frame rate comes from the patcher, the exposures from the part.
  orla_meta_data& record = slot.meta;
  const std::int32_t exposure = record.extra_data.exposure;
  const auto exposure_of_uframe = record.extra_data.exposure_of_uframe;
  if (patcher_) record.extra_data = patcher_(record.uid);
  record.extra_data.exposure = exposure;
  record.extra_data.exposure_of_uframe = exposure_of_uframe;
  return true;
}

void frame_assembler::report_decoded(const frame_slot_t& slot, bool decoded) {
  if (!playback_.decoded) return;
  // The slot the part was decoded with: only this thread takes a new one.
  const std::uint32_t mode_uid = meta_.read_slot().mode_uid;
  // A part can decode well and still name another uid; it then counts as not of the mode, unless
  // the slot is open to any.
  const bool of_mode =
      decoded && (mode_uid == no_mode_uid || static_cast<std::uint32_t>(slot.meta.mode_uid) == mode_uid);
  playback_.decoded(mode_uid, of_mode);
}

void frame_assembler::adopt_pending_layout() {
  // Held across the hand-over so the control thread cannot be filling the write slot while it is
  // published.
  const std::lock_guard lock(pending_layout_mutex_);
  // Without a new layout the write slot holds one given back by an earlier
  // hand-over: publishing it would make an older mode's layout current.
  if (!layout_written_) return;
  layout_written_ = false;
  layouts_.publish();
  // Taken at once, so that read_slot() gives the caller the new layout for the part in hand.
  layouts_.take();
}

}  // namespace tessera
