#pragma once

// The generator thread of one module: while the sensor streams a known
// mode, it builds the mode's frames from the scene and delivers their parts
// to the listeners at the programmed frame period.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "payload_buffers.h"
#include "sim/frame_images.h"
#include "sim/families.h"
#include "sim/frames.h"
#include "sim/images.h"
#include "sim/mode_table.h"

namespace sim {

// What the module's registers say about streaming, published by the module
// after every change.
struct stream_registers {
  bool streaming = false;        // enabled, streaming field set, still plugged
  std::uint32_t tag = 0;         // tagid32 where the sensor has it, else tagid
  std::uint32_t integ_clk = 0;
  std::optional<std::uint32_t> frame_length_line;  // once written since reset
  std::optional<std::uint32_t> frame_su_line;      // likewise
};

class frame_generator {
 public:
  frame_generator(const family_info& family, std::optional<lens_intrinsics> lens);
  ~frame_generator();
  frame_generator(const frame_generator&) = delete;
  frame_generator& operator=(const frame_generator&) = delete;

  void publish(const stream_registers& registers);
  bool streaming() const;

  std::uint64_t add_listener(frame_listener listener);
  void remove_listener(std::uint64_t id);

  void set_scene(scene::scene s);
  void set_temperatures(double sensor_celsius, double laser_celsius);
  void set_faults(frame_faults faults);

 private:
  struct frame_plan;
  void run();
  bool producing() const;
  double period_seconds(const mode_facts& mode) const;
  frame_plan plan_frame();
  // The period timestamps advance by: the programmed one, or the faulty
  // rate's.
  double timestamp_period_seconds(const mode_facts& mode) const;
  void deliver(const frame_plan& plan);

  const family_info& family_;
  frame_images images_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  stream_registers registers_;
  // The running mode, null when the tag names none. Owned: the thread may
  // outlive the process-wide mode tables at exit. Shared, so a frame being
  // built keeps its own without copying it.
  std::shared_ptr<const mode_facts> mode_;
  std::uint64_t epoch_ = 0;           // counts stream starts and mode changes
  std::shared_ptr<const scene::scene> scene_;
  std::uint64_t scene_version_ = 0;
  double sensor_celsius_ = 25.0;
  double laser_celsius_ = 25.0;
  frame_faults faults_;
  std::uint64_t frame_counter_ = 0;
  std::uint64_t frame_index_ = 0;
  double timestamp_us_ = 0;
  bool quit_ = false;
  // The payloads the frame thread writes; a frame's parts are views of one.
  const std::shared_ptr<payload_buffers> payloads_ = payload_buffers::make();
  std::thread thread_;

  // Held while parts are delivered, so that removing a listener waits for a
  // call in progress.
  std::mutex delivery_mutex_;
  std::map<std::uint64_t, frame_listener> listeners_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace sim
