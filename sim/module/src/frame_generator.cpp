#include "frame_generator.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "meta_values.h"
#include "tq/clock.h"

namespace sim {

namespace {

scene::scene wall_at_one_metre() {
  scene::scene s;
  s.planes.push_back({{0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}, 1.0});
  return s;
}

// Takes a released lock again when the scope ends, also by an exception.
struct relock_at_exit {
  std::mutex& mutex;
  ~relock_at_exit() { mutex.lock(); }
};

}  // namespace

struct frame_generator::frame_plan {
  std::vector<part_bytes> parts;
  std::optional<std::uint32_t> dropped_part;
  std::uint64_t timestamp_us = 0;
  double period_us = 0;          // until the next frame is due
  double timestamp_step_us = 0;  // until the next frame's timestamp
  std::uint64_t frame_index = 0;
  std::uint32_t uid = 0;
  std::uint64_t epoch = 0;  // of the stream it was planned for
};

frame_generator::frame_generator(const family_info& family, std::optional<lens_intrinsics> lens)
    : family_(family), images_(std::move(lens)), scene_(std::make_shared<const scene::scene>(wall_at_one_metre())) {}

frame_generator::~frame_generator() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void frame_generator::publish(const stream_registers& registers) {
  std::lock_guard lock(mutex_);
  const auto* mode = registers.streaming ? find_mode(family_.name, registers.tag & 0xFFFFu) : nullptr;
  if (mode == nullptr) {
    mode_.reset();
  } else if (!mode_ || mode->uid != mode_->uid) {
    // A stream starts, or the mode changes under it.
    ++epoch_;
    frame_counter_ = 0;
    frame_index_ = 0;
    mode_ = std::make_shared<const mode_facts>(*mode);
  }
  registers_ = registers;
  if (mode_ && !thread_.joinable()) thread_ = std::thread([this] { run(); });
  changed_.notify_all();
}

bool frame_generator::streaming() const {
  std::lock_guard lock(mutex_);
  return producing();
}

bool frame_generator::producing() const { return mode_ && !faults_.stall; }

std::uint64_t frame_generator::add_listener(frame_listener listener) {
  std::lock_guard lock(delivery_mutex_);
  const auto id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void frame_generator::remove_listener(std::uint64_t id) {
  std::lock_guard lock(delivery_mutex_);
  listeners_.erase(id);
}

void frame_generator::set_scene(scene::scene s) {
  std::lock_guard lock(mutex_);
  scene_ = std::make_shared<const scene::scene>(std::move(s));
  ++scene_version_;
}

void frame_generator::set_temperatures(double sensor_celsius, double laser_celsius) {
  std::lock_guard lock(mutex_);
  sensor_celsius_ = sensor_celsius;
  laser_celsius_ = laser_celsius;
}

void frame_generator::set_faults(frame_faults faults) {
  std::lock_guard lock(mutex_);
  faults_ = std::move(faults);
  changed_.notify_all();
}

// The programmed period: frame_length_line lines plus the set-up once that
// field is written, else the components plus set-up lines once frame_su_line
// is written, else the mode's own.
double frame_generator::period_seconds(const mode_facts& mode) const {
  if (registers_.frame_length_line) return *registers_.frame_length_line * mode.line_length + mode.frame_su_length;
  if (registers_.frame_su_line) {
    return mode.microframes_length() + *registers_.frame_su_line * mode.line_length;
  }
  return mode.nominal_period();
}

double frame_generator::timestamp_period_seconds(const mode_facts& mode) const {
  if (faults_.timestamp_rate && *faults_.timestamp_rate > 0) return 1.0 / *faults_.timestamp_rate;
  return period_seconds(mode);
}

// Called with mutex_ held; returns with it held.
frame_generator::frame_plan frame_generator::plan_frame() {
  const auto running = mode_;
  const mode_facts& mode = *running;
  const auto registers = registers_;
  const auto faults = faults_;
  const auto scene = scene_;
  const auto scene_version = scene_version_;
  frame_counter_ += faults_.counter_jump;
  faults_.counter_jump = 0;
  const auto counter = frame_counter_++;
  const auto values = meta_values(mode, registers, counter, sensor_celsius_, laser_celsius_, faults);
  frame_plan plan;
  plan.period_us = period_seconds(mode) * 1e6;
  plan.timestamp_step_us = timestamp_period_seconds(mode) * 1e6;
  plan.timestamp_us = static_cast<std::uint64_t>(std::llround(timestamp_us_));
  timestamp_us_ += plan.timestamp_step_us;
  plan.frame_index = frame_index_++;
  plan.uid = mode.uid;
  plan.epoch = epoch_;
  plan.dropped_part = faults.dropped_part;

  // The frame is built without the lock, so registers and settings can
  // change meanwhile; they take effect with the next frame.
  mutex_.unlock();
  const relock_at_exit relock{mutex_};
  const auto images = images_.get(mode, registers.integ_clk, *scene, scene_version);
  frame::fault_switches switches;
  if (faults.corrupt_meta) switches.broken_format_component = 0;
  switches.short_part = faults.short_part;
  const auto geometry = frame_geometry(mode);
  const auto family = frame_family(family_);
  const auto payload = payloads_->take();
  payload->write(images, family, geometry, values, switches);
  for (const auto part : frame::part_views(family, geometry, mode.stream_type, payload->bytes(), switches)) {
    plan.parts.emplace_back(payload, part);
  }
  return plan;
}

void frame_generator::deliver(const frame_plan& plan) {
  std::lock_guard lock(delivery_mutex_);
  // A frame not yet begun when its stream stopped or changed mode is not
  // sent: a listener added after the stop or change (which waits for the
  // delivery lock) never sees a part of the stream before it.
  {
    std::lock_guard state(mutex_);
    if (epoch_ != plan.epoch || !producing()) return;
  }
  const auto parts = static_cast<std::uint32_t>(plan.parts.size());
  // A sensor sends a frame's parts spread over the frame period, as their
  // timestamps say, not in one burst the host cannot take part by part.
  const auto start = tq::clock::now();
  for (std::uint32_t index = 0; index < parts; ++index) {
    if (index != 0) {
      const auto due = start + std::chrono::duration_cast<tq::clock::duration>(
                                   std::chrono::duration<double, std::micro>(plan.period_us * index / parts));
      const auto now = tq::clock::now();
      if (due > now) tq::clock::sleep_for(due - now);
    }
    if (plan.dropped_part == index) continue;
    frame_part part{plan.parts[index],
                    plan.timestamp_us + static_cast<std::uint64_t>(std::llround(plan.timestamp_step_us * index / parts)),
                    plan.frame_index, index, parts, plan.uid};
    for (const auto& [id, listener] : listeners_) {
      // A failing listener loses its part; the thread and the others go on.
      try {
        listener(part);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "sim: frame listener %llu failed: %s\n", static_cast<unsigned long long>(id), e.what());
      }
    }
  }
}

void frame_generator::run() {
  std::unique_lock lock(mutex_);
  auto due = tq::clock::now();
  std::uint64_t epoch = 0;
  std::uint64_t failed_epoch = 0;  // a mode whose frames cannot be built waits for the next start
  while (!quit_) {
    if (!producing() || epoch_ == failed_epoch) {
      changed_.wait(lock, [&] { return quit_ || (producing() && epoch_ != failed_epoch); });
      epoch = 0;  // a resumed stream starts a new schedule
      continue;
    }
    if (epoch != epoch_) {
      epoch = epoch_;
      due = tq::clock::now();
    }
    std::optional<frame_plan> plan;
    try {
      plan = plan_frame();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "sim: no frames for mode 0x%04X: %s\n", mode_ ? mode_->uid : 0u, e.what());
      failed_epoch = epoch;
      continue;
    }
    if (epoch != epoch_ || !producing() || quit_) continue;  // stopped or restarted while building
    lock.unlock();
    deliver(*plan);
    lock.lock();
    // Frames keep the simulated period; a generator that falls behind starts
    // a new schedule rather than bursting to catch up.
    due += std::chrono::duration_cast<tq::clock::duration>(std::chrono::duration<double, std::micro>(plan->period_us));
    const auto now = tq::clock::now();
    if (due < now) due = now;
    tq::clock::wait_for(changed_, lock, due - now, [&] { return quit_ || epoch != epoch_ || !producing(); });
  }
}

}  // namespace sim
