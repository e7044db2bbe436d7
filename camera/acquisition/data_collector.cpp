/*
 * Runs the thread that reads a stream part by part, assembles frames and hands them to callers of
 * get_last_frame. Each part is read straight into the write slot of a triple buffer, recorded, and
 * then placed by the assembler, which can pass it through playback; a completed frame is published
 * and the waiting caller woken. A slot with a non-zero code is the last one: the thread ends after
 * handing it over, and the code is kept for later calls. The ready flag and the final code are
 * guarded by the same mutex as publishing.
 */
#include "acquisition/data_collector.h"

#include <utility>

#include "config/records/error_record.h"
#include "tq/clock.h"

namespace tessera {
namespace {

std::size_t part_size_of(const collector_settings& settings) {
  // The middle test catches more parts than payload bytes, where the division gives zero. 1000
  // bytes in 4 parts give a part size of 250.
  if (settings.number_of_parts == 0 || settings.payload_size / settings.number_of_parts == 0 || !settings.part_index) {
    throw stream_start_error(-1);
  }
  return settings.payload_size / settings.number_of_parts;
}

frame_slot_t empty_frame(std::size_t payload_size) {
  frame_slot_t slot;
  slot.payload.resize(payload_size);
  return slot;
}

constexpr const char* timeout_text = "A timeout occured";

// The text of an error record that may hold none.
const char* text_of(const tq720_error_details_t& error) { return error.message != nullptr ? error.message : ""; }

}  // namespace

data_collector::data_collector(streamer& stream, collector_settings settings,
                               emergency_shutdown_callback emergency_shutdown)
    : streamer_(stream),
      part_size_(part_size_of(settings)),
      part_timeout_ms_(settings.part_timeout_ms),
      assembler_(part_size_, std::move(settings.meta),
                 {settings.number_of_parts, std::move(settings.part_index), settings.fps_limit},
                 std::move(settings.patcher), settings.limits, [this] { shutdown_due_ = true; },
                 {[this](std::uint8_t* part) { return playback_.play_back_part(part) != playback_part::dropped; },
                  [this](std::uint32_t mode_uid, bool of_mode) { playback_.note_decoded(mode_uid, of_mode); },
                  [this](std::uint32_t parts, part_fate fate) {
                    // Remembers when playback last settled a part, for end_frame_wait to judge
                    // whether playback is still moving. The time is stored as a bare tick count so
                    // that it fits an atomic.
                    if (playback_.note_settled(parts, fate)) {
                      last_played_part_.store(tq::clock::now().time_since_epoch().count(), std::memory_order_release);
                    }
                  }}),
      frames_(empty_frame(settings.payload_size)),
      recorder_(part_size_, [this](const std::uint8_t* part) { return assembler_.part_uid(part); },
                settings.resumed_recording),
      playback_(part_size_),
      emergency_shutdown_(std::move(emergency_shutdown)) {
  // Recording and playback are set before the stream starts, so they already apply to the first
  // part. The thread comes last because run uses all the other members.
  set_recording(settings.recording);
  tq720_error_details_t error{0, nullptr};
  if (!streamer_.start(&error)) throw stream_start_error(error.code);
  thread_ = reading_thread([this] { run(); });
}

data_collector::~data_collector() {
  // The thread must be joined before the streamer stops, since it may still be inside read_part.
  stop();
  streamer_.stop();
}

raw_frame_t data_collector::get_last_frame(std::int32_t timeout_ms, tq720_error_details_t* error) {
  std::unique_lock lock(mutex_);
  if (!running_.load(std::memory_order_acquire)) {
    set_error(error, -1, "device is disconnected");
    return {};
  }
  // Clears an end requested during an earlier call, which would otherwise cut this wait short.
  wait_ended_ = false;
  const auto frame_or_end = [this] { return ready_ || final_code_ != 0; };
  const auto woken = [&] { return frame_or_end() || wait_ended_; };
  // A negative timeout waits without limit, until a frame, a final code, end_frame_wait or stop.
  if (timeout_ms < 0) {
    frame_ready_.wait(lock, woken);
  } else if (!tq::clock::wait_for(frame_ready_, lock, std::chrono::milliseconds(timeout_ms), woken)) {
    set_error(error, -4, timeout_text);
    return {};
  }
  // Woken by end_frame_wait with nothing to deliver, which is reported as a timeout. A frame that
  // arrived in the meantime is still handed out.
  if (!frame_or_end()) {
    set_error(error, -4, timeout_text);
    return {};
  }
  ready_ = false;
  // Checked again because stop sets the ready flag merely to wake this call; there need be no new
  // frame behind it.
  if (!running_.load(std::memory_order_acquire)) {
    set_error(error, -1, "device is disconnected");
    return {};
  }
  // The last slot is delivered first. Calls after it find nothing new and get the kept final code
  // again instead of waiting.
  if (!frames_.take() && final_code_ != 0) {
    set_error(error, final_code_, final_text_);
    return {};
  }
  const frame_slot_t& slot = frames_.read_slot();
  if (slot.code != 0) {
    set_error(error, slot.code, slot.message);
    return {};
  }
  set_error(error, 0, "success");
  // The payload is not copied: the pointer leads into the read slot, which a later call may
  // exchange for a newer frame.
  return {slot.meta, slot.timestamp, &slot.payload, true};
}

void data_collector::end_frame_wait() {
  // A playback that goes on playing its files ends the wait itself: with a
  // frame, or with its reason once a pass over them made none (parts that
  // stop coming end it as a stall).
  const tq::clock::time_point played(tq::clock::duration(last_played_part_.load(std::memory_order_acquire)));
  // If the limit comes to 1000 ms, a part settled 300 ms ago leaves the wait running, while one
  // from 1500 ms ago lets it be ended here.
  if (playback_.is_playing_back() && played > tq::clock::now() - tq::clock::at_least_real(part_timeout())) return;
  const std::lock_guard lock(mutex_);
  wait_ended_ = true;
  frame_ready_.notify_all();
}

void data_collector::stop() {
  // The emergency callback is barred first, so a read failing because of the stop cannot set it
  // off. The stopping flag precedes the running flag, so a thread that leaves its loop for the
  // second has the first already set.
  emergency_permitted_.store(false, std::memory_order_release);
  stopping_.store(true, std::memory_order_release);
  running_.store(false, std::memory_order_release);
  {
    const std::lock_guard join_lock(join_mutex_);
    // The reading thread can get here itself through the emergency callback, and joining itself
    // would never return.
    if (!thread_.is_current()) thread_.join();
  }
  // Comes after the join because the reading thread feeds the recorder.
  recorder_.stop();
  const std::lock_guard lock(mutex_);
  ready_ = true;
  frame_ready_.notify_all();
}

bool data_collector::set_frame_layout(std::size_t payload_size, std::uint32_t number_of_parts,
                                      part_index_function part_index, float fps_limit) {
  return assembler_.set_frame_layout(payload_size, number_of_parts, std::move(part_index), fps_limit);
}

void data_collector::set_meta_data_parser(meta_slot_t meta) { assembler_.set_meta_data_parser(std::move(meta)); }

void data_collector::set_recording(const recording_settings& recording) {
  playback_.set_test_data_playback(recording.playback);
  recorder_.set_raw_data_writing(recording.recording, recording.buffered, recording.uid);
}

bool data_collector::is_writing_raw_data() const { return recorder_.is_writing_raw_data(); }

void data_collector::run() {
  while (running_.load(std::memory_order_acquire)) {
    // Fetched anew in each round, since publishing exchanges the slots. While parts are still
    // missing it is the same slot, and the frame grows in it.
    frame_slot_t& slot = frames_.write_slot();
    const part_outcome outcome = read_frame_part(slot);
    if (outcome == part_outcome::read_another) continue;
    // A stop ends the thread without a word to the frame calls.
    if (stopping_.load(std::memory_order_acquire)) return;
    if (outcome == part_outcome::frame_complete &&
        frame_rate_.exceeds(slot.timestamp, assembler_.current_layout().fps_limit)) {
      shutdown_due_ = true;
      slot.code = -8;
      slot.message = "FPS overrun -- shutting down the device.";
    }
    // Called before the frame is handed over, so a caller that sees the error code knows the
    // callback has already returned.
    if (shutdown_due_) call_emergency_shutdown(slot);
    const bool final = slot.code != 0;
    hand_over(final);
    if (final) return;
  }
}

part_outcome data_collector::read_frame_part(frame_slot_t& slot) {
  std::uint8_t* const part = assembler_.part_place(slot);
  std::size_t received = 0;
  tq720_error_details_t error{0, nullptr};
  if (!streamer_.read_part(part, part_size_, received, slot.timestamp, part_timeout_ms_, stopping_, &error)) {
    // A read that fails during a stop is no stream error, so the slot gets no code.
    if (stopping_.load(std::memory_order_acquire)) return part_outcome::streaming_ends;
    // The streamer's -4 becomes -7 and asks for an emergency shutdown; other failures become -1
    // with the streamer's own text and ask for none.
    if (error.code == -4) {
      shutdown_due_ = true;
      slot.code = -7;
      slot.message = "hardware is unresponsive";
    } else {
      slot.code = -1;
      slot.message = text_of(error);
    }
    return part_outcome::streaming_ends;
  }
  // Recorded before it is placed, because placing can pass the part to playback through a writable
  // pointer, and the recording should hold the bytes as received.
  recorder_.record_part(part);
  const part_outcome outcome = assembler_.place_part(slot, received);
  // Nothing is left to play back, nothing of this mode or no whole frame of
  // it: a frame call would wait for ever.
  if (playback_.has_ended()) {
    slot.code = -1;
    slot.message = playback_.ending_text();
    return part_outcome::streaming_ends;
  }
  return outcome;
}

void data_collector::hand_over(bool final) {
  const frame_slot_t& slot = frames_.write_slot();
  // Code and text are copied before publishing, after which the slot belongs to the reading side
  // and may no longer be read here.
  const std::int32_t code = slot.code;
  const char* text = slot.message;
  // Published under the lock that guards `ready_`: a frame call woken for
  // one frame must not take a newer one and leave a ready flag behind that
  // hands it the same frame again.
  const std::lock_guard lock(mutex_);
  frames_.publish();
  ready_ = true;
  if (final) {
    final_code_ = code;
    final_text_ = text;
  }
  frame_ready_.notify_all();
}

void data_collector::call_emergency_shutdown(const frame_slot_t& slot) {
  // The exchange lets the callback run at most once, and not at all after stop has withdrawn the
  // permission.
  if (emergency_permitted_.exchange(false, std::memory_order_acq_rel) && emergency_shutdown_) {
    emergency_shutdown_(slot.code, slot.message);
  }
}

}  // namespace tessera
