#pragma once

// The producer side of streaming: one reading thread pulls the parts of a
// camera's stream, assembles them into frames and hands each complete frame
// (or the error that ended streaming) to the frame calls. The camera
// supplies every callable it uses; nothing here knows the camera.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "acquisition/frame_assembler.h"
#include "acquisition/frame_rate_watch.h"
#include "acquisition/raw_playback.h"
#include "acquisition/raw_recorder.h"
#include "acquisition/reading_thread.h"
#include "acquisition/streamer.h"
#include "acquisition/triple_buffer.h"
#include "tq/clock.h"
#include "tq720.h"

namespace tessera {

// A collector that could not start: "Failed to start stream", with -4 when
// the stream timed out and -1 otherwise.
class stream_start_error : public std::runtime_error {
 public:
  explicit stream_start_error(std::int32_t code) : std::runtime_error("Failed to start stream"), code_(code) {}
  std::int32_t code() const noexcept { return code_; }

 private:
  std::int32_t code_;
};

// A frame as a frame call gets it. The payload stays the collector's and
// is valid until the next frame call.
struct raw_frame_t {
  orla_meta_data meta;
  std::uint64_t timestamp = 0;  // microseconds
  const std::vector<std::uint8_t>* payload = nullptr;
  bool valid = false;
};

// Recording and playback (the camera's properties 100 to 102): playback of
// ./testdata in place of the live parts, recording of every part read,
// buffered or direct, under the uid of the mode it belongs to.
struct recording_settings {
  bool playback = false;
  bool recording = false;
  bool buffered = false;
  std::uint32_t uid = 0xFFFFFFFF;
};

struct collector_settings {
  std::size_t payload_size = 0;
  std::uint32_t number_of_parts = 0;
  part_index_function part_index;
  float fps_limit = 0.0f;
  meta_slot_t meta;
  meta_data_extension_callback patcher;
  temperature_limits limits;
  std::int32_t part_timeout_ms = 10000;  // project time
  // In force before the stream starts: the first part read is already
  // played back or recorded.
  recording_settings recording;
  // Where a recording that is on from the first part goes on.
  recording_position resumed_recording;
};

// Shuts the module down on the library's own account, told the failure that
// ends streaming (its code and text) before any frame call hears of it.
using emergency_shutdown_callback = std::function<void(std::int32_t code, const char* text)>;

class data_collector {
 public:
  // Starts the stream and the reading thread. `emergency_shutdown` runs at
  // most once, on the reading thread, when the module stalls, overheats or
  // runs too fast. Throws stream_start_error when the stream does not start
  // or the layout has no parts or parts of no bytes.
  data_collector(streamer& stream, collector_settings settings, emergency_shutdown_callback emergency_shutdown);
  // Stops as `stop` does, then stops the stream.
  ~data_collector();
  data_collector(const data_collector&) = delete;
  data_collector& operator=(const data_collector&) = delete;

  // The newest complete frame, waiting at most `timeout_ms` of project time
  // for one (for a frame or a stop when negative). Once streaming ended on
  // an error every call answers that error at once.
  raw_frame_t get_last_frame(std::int32_t timeout_ms, tq720_error_details_t* error);
  // How long the reading thread waits for a part (project time).
  std::chrono::milliseconds part_timeout() const { return std::chrono::milliseconds(part_timeout_ms_); }
  // Ends the wait of a frame call inside `get_last_frame` without a frame:
  // it answers -4 "A timeout occured". A call that begins later waits as usual.
  // Does nothing while playback has played a part within the part time-out.
  void end_frame_wait();
  // Ends the reading thread (a read waiting on the stream ends at its next
  // slice) and wakes a waiting frame call. From any thread, any number of
  // times; the reading thread stopping itself is not joined.
  void stop();

  // A layout of the same part size, taken when the parts show a new mode.
  bool set_frame_layout(std::size_t payload_size, std::uint32_t number_of_parts, part_index_function part_index,
                        float fps_limit);
  void set_meta_data_parser(meta_slot_t meta);

  // New switches while streaming; they apply from the reading thread's next
  // part.
  void set_recording(const recording_settings& recording);
  bool is_writing_raw_data() const;
  // Parts of the current (or last) recording whose file could not be written.
  std::uint32_t raw_parts_not_written() const { return recorder_.unwritten_parts(); }
  // Where its recording stands, for the collector that follows it (the
  // start when the recording switch is off); final once stopped.
  recording_position recording_resume_position() { return recorder_.position(); }
  // The recording switch turned off with no frame call since: the stop ends
  // the recording.
  void end_recording() { recorder_.end_recording(); }

  // The frame-counter state of this collector's decoders.
  meta_decoder_state& decoder_state() { return assembler_.decoder_state(); }

 private:
  void run();
  part_outcome read_frame_part(frame_slot_t& slot);
  void hand_over(bool final);
  // Shuts the module down with the failure `slot` ends streaming with.
  void call_emergency_shutdown(const frame_slot_t& slot);

  streamer& streamer_;
  const std::size_t part_size_;
  const std::int32_t part_timeout_ms_;
  frame_assembler assembler_;
  triple_buffer<frame_slot_t> frames_;
  raw_recorder recorder_;
  raw_playback playback_;
  // Project time of the last part played back, or of the start: the first
  // part comes within the part time-out too (its ticks since the epoch).
  std::atomic<tq::clock::duration::rep> last_played_part_{tq::clock::now().time_since_epoch().count()};
  emergency_shutdown_callback emergency_shutdown_;
  // Set on the reading thread when the part just read calls for the
  // emergency shutdown; it runs once the part's failure is in its slot.
  bool shutdown_due_ = false;
  // Cleared by a stop or the destructor before anything else, so the
  // callable is never called once either began.
  std::atomic<bool> emergency_permitted_{true};
  std::atomic<bool> running_{true};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::condition_variable frame_ready_;
  bool ready_ = false;
  bool wait_ended_ = false;
  // The error that ended the reading thread; 0 while it runs.
  std::int32_t final_code_ = 0;
  const char* final_text_ = nullptr;

  frame_rate_watch frame_rate_;

  std::mutex join_mutex_;
  reading_thread thread_;
};

}  // namespace tessera
