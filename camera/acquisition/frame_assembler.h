#pragma once

// Places the parts of a stream into frames: checks a part read into its
// place, decodes its meta data, stamps the patcher's settings, watches the
// laser temperature, follows mode changes and tells where the next part
// goes; when its parts make no frame, the log says why. It runs on the
// collector's reading thread and knows neither threads nor OpenNI2, so it
// can be driven part by part.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "acquisition/decoder_state.h"
#include "acquisition/frame_meta_data.h"
#include "acquisition/frameless_parts.h"
#include "acquisition/part_fate.h"
#include "acquisition/part_index.h"
#include "acquisition/triple_buffer.h"

namespace tessera {

// A frame under assembly, and once complete (or ended by an error) what the
// reader gets.
struct frame_slot_t {
  std::int32_t code = 0;  // 0: the frame is complete
  const char* message = nullptr;
  std::uint64_t timestamp = 0;  // microseconds, of the last part read
  orla_meta_data meta;
  std::vector<std::uint8_t> payload;
  // Wider than a byte so that no layout's part count wraps it.
  std::uint32_t expected_index = 0;
};

// How parts' meta data are decoded: kinds 0 to 4 a fixed meta line, 5 the
// parser; how the mode uid a part names is read (may be empty); and the
// mode whose parts these are (all bits set: any mode's).
struct meta_slot_t {
  std::uint32_t meta_kind = 0;
  meta_data_parser parser;
  part_uid_reader part_uid;
  std::uint32_t mode_uid = 0xFFFFFFFF;
};

// Playback's say over the parts (any may be empty): `replace` sees every
// part of the right size before it is decoded and drops it by answering
// false; `decoded` then hears of that part whether it was taken as a part of
// the mode the parser is for, and that mode's uid; `settled` hears of every
// part `replace` kept what became of it, and how many parts a frame of the
// mode in force has.
struct playback_hooks {
  std::function<bool(std::uint8_t* part)> replace;
  std::function<void(std::uint32_t mode_uid, bool of_mode)> decoded;
  std::function<void(std::uint32_t parts_per_frame, part_fate fate)> settled;
};

// How many parts make a frame and where each belongs.
struct frame_layout_t {
  std::uint32_t number_of_parts = 0;
  part_index_function part_index;
  float fps_limit = 0.0f;
};

// Degrees Celsius: outside the shutdown range streaming ends, outside the
// warning range the frame is flagged.
struct temperature_limits {
  float shutdown_minimum = 0.0f;
  float shutdown_maximum = 0.0f;
  float warning_minimum = 0.0f;
  float warning_maximum = 0.0f;
};

enum class part_outcome : std::int32_t {
  frame_complete = 0,
  streaming_ends = 1,
  read_another = 3,
};

class frame_assembler {
 public:
  // `layout` needs at least one part and a part index; `on_shutdown` runs
  // when the temperature ends streaming.
  frame_assembler(std::size_t part_size, meta_slot_t meta, frame_layout_t layout, meta_data_extension_callback patcher,
                  temperature_limits limits, std::function<void()> on_shutdown, playback_hooks playback);

  std::size_t part_size() const { return part_size_; }
  // Adopts a layout published since the last part and returns the current one.
  const frame_layout_t& current_layout();
  // Where the next part of `slot` is read to.
  std::uint8_t* part_place(frame_slot_t& slot);
  // The part of `bytes_received` bytes now lies at `part_place(slot)`.
  part_outcome place_part(frame_slot_t& slot, std::size_t bytes_received);
  // The mode uid a part of `part_size()` bytes names, by the current meta
  // slot's reader; empty when it reads none.
  std::optional<std::uint32_t> part_uid(const std::uint8_t* part);

  // Control thread. A layout of the same part size waits for the first part
  // of a new mode; false, with nothing changed, for any other.
  bool set_frame_layout(std::size_t payload_size, std::uint32_t number_of_parts, part_index_function part_index,
                        float fps_limit);
  void set_meta_data_parser(meta_slot_t meta);

  meta_decoder_state& decoder_state() { return decoder_state_; }

 private:
  bool decode(frame_slot_t& slot, std::span<const std::uint8_t> part);
  // Tells playback whether the part just decoded (or refused) is of the mode.
  void report_decoded(const frame_slot_t& slot, bool decoded);
  // Decodes, checks and places the part of the right size at `part`.
  part_fate take_part(frame_slot_t& slot, std::uint8_t* part);
  // A part the decoder refused: of another mode when it names another uid.
  part_fate refused_part_fate(const std::uint8_t* part);
  // Follows the frame's part indexes with the part of `index` at
  // `part_offset` of the payload.
  part_fate follow_index(frame_slot_t& slot, std::uint32_t index, std::size_t part_offset,
                         std::uint32_t number_of_parts);
  void adopt_pending_layout();

  const std::size_t part_size_;
  const meta_data_extension_callback patcher_;
  const temperature_limits limits_;
  const std::function<void()> on_shutdown_;
  const playback_hooks playback_;
  triple_buffer<meta_slot_t> meta_;
  triple_buffer<frame_layout_t> layouts_;
  // The layout's write slot is filled on the control thread and published on
  // the reading thread, once per layout written.
  std::mutex pending_layout_mutex_;
  bool layout_written_ = false;
  std::uint32_t last_mode_uid_ = 0xFFFFFFFF;
  // The uid the last part of another mode named.
  std::uint32_t named_uid_ = 0;
  frameless_parts frameless_;
  meta_decoder_state decoder_state_;
};

}  // namespace tessera
