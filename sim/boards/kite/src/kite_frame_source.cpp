/*
 * Makes the frames a simulated board streams and hands them out read by read. A read goes on with
 * the frame in progress, or else has begin_frame start one: capture must be armed, the data size
 * above 0 and, with a frame rate set, a frame due by the pacer. begin_frame fixes the number and
 * lengths of the frame, and fill computes its bytes from them at the offset asked for, so no frame
 * is ever stored whole. New geometry or a new data size therefore shows from the next frame on.
 */
#include "kite_frame_source.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace sim {

namespace {

std::optional<tq::clock::duration> period_of(std::optional<double> frames_per_second) {
  if (!frames_per_second) return std::nullopt;
  // Written as a negation so that NaN is refused too.
  if (!(*frames_per_second > 0)) throw std::invalid_argument("frame rate must be above 0");
  const auto period =
      std::chrono::duration_cast<tq::clock::duration>(std::chrono::duration<double>(1.0 / *frames_per_second));
  // The cast cuts off fractions of a tick, so a very high rate ends as a period of 0, which could
  // not space frames.
  if (period.count() <= 0) throw std::invalid_argument("frame rate too high for the project clock");
  return period;
}

std::size_t whole_blocks(std::uint32_t bytes) {
  // Rounds up: 64 gives 1024, 1500 gives 2048, and 1024 stays as it is.
  return (static_cast<std::size_t>(bytes) + kite_board::bulk_block - 1) / kite_board::bulk_block *
         kite_board::bulk_block;
}

}  // namespace

std::uint32_t default_data_size(const kite_board_options& options) {
  if (options.data_size) return *options.data_size;
  const std::uint64_t bytes = std::uint64_t{options.width} * options.height * 2;
  if (bytes > std::numeric_limits<std::uint32_t>::max()) {
    throw std::invalid_argument("width x height x 2 does not fit the 32-bit data size");
  }
  return static_cast<std::uint32_t>(bytes);
}

kite_frame_source::kite_frame_source(const kite_board_options& options)
    : width_(options.width),
      height_(options.height),
      data_size_(default_data_size(options)),
      buffered_frames_(options.buffered_frames),
      pixels_untouched_(options.pixels_untouched),
      unpadded_(options.unpadded) {
  // With room for 0 frames, begin_frame would drop each frame as it falls due and a paced capture
  // would never deliver one.
  if (buffered_frames_ == 0) throw std::invalid_argument("the board must hold a frame");
  pacer_.period = period_of(options.frame_rate);
}

void kite_frame_source::set_geometry(std::uint16_t width, std::uint16_t height, std::uint32_t data_size) {
  width_ = width;
  height_ = height;
  data_size_ = data_size;
}

void kite_frame_source::set_frame_rate(std::optional<double> frames_per_second) {
  pacer_.period = period_of(frames_per_second);
  pacer_.arm();
}

void kite_frame_source::arm(kite_capture_mode mode) {
  mode_ = mode;
  pacer_.arm();
}

void kite_frame_source::drop() {
  current_.reset();
  if (mode_ != kite_capture_mode::continuous || !pacer_.period) return;
  const auto due = pacer_.due(tq::clock::now());
  if (due <= pacer_.taken) return;
  // The lost frames keep their numbers, so the host sees a gap in the counter.
  counter_ += static_cast<std::uint32_t>(due - pacer_.taken);
  pacer_.taken = due;
}

void kite_frame_source::short_frame(std::size_t length, std::uint64_t k) {
  // Counted from the frames begun so far: k of 0 or 1 is the next frame to begin, 2 the one after
  // it.
  short_frames_.emplace_back(frames_begun_ + std::max<std::uint64_t>(k, 1), length);
}

void kite_frame_source::clear_faults() { short_frames_.clear(); }

bool kite_frame_source::begin_frame(tq::clock::time_point now) {
  if (mode_ == kite_capture_mode::idle || data_size_ == 0) return false;
  if (pacer_.period) {
    auto due = pacer_.due(now);
    // One arm gives one frame however much time has passed.
    if (mode_ == kite_capture_mode::one_frame) due = std::min<std::uint64_t>(due, 1);
    // Compared as a difference: a buffer of every frame (the largest size)
    // would overflow a sum.
    if (due > pacer_.taken && due - pacer_.taken > buffered_frames_) {
      // With 10 due, none taken and room for 2, 8 are dropped: a counter at 0 moves to 8, and
      // frames 8 and 9 are still delivered.
      const auto dropped = due - pacer_.taken - buffered_frames_;
      counter_ += static_cast<std::uint32_t>(dropped);
      pacer_.taken += dropped;
    }
    if (pacer_.taken >= due) return false;
  }
  ++pacer_.taken;
  ++frames_begun_;
  ++frames_sent_;
  frame next;
  next.number = counter_++;
  next.length = unpadded_ ? data_size_ : whole_blocks(data_size_);
  next.pixel_bytes = std::min<std::size_t>(data_size_, static_cast<std::size_t>(width_) * height_ * 2);
  const auto cut =
      std::find_if(short_frames_.begin(), short_frames_.end(), [&](const auto& f) { return f.first == frames_begun_; });
  if (cut != short_frames_.end()) {
    next.length = std::min(next.length, cut->second);
    short_frames_.erase(cut);
  }
  current_ = next;
  // Goes idle before a byte is sent; the frame still reaches the host because read looks at
  // current_ before the mode.
  if (mode_ == kite_capture_mode::one_frame) mode_ = kite_capture_mode::idle;
  return true;
}

tq::usb::bulk_answer kite_frame_source::read(std::span<std::uint8_t> buffer) {
  const auto now = tq::clock::now();
  if (!current_ && !begin_frame(now)) {
    if (mode_ == kite_capture_mode::idle || data_size_ == 0) return tq::usb::bulk_answer::nak();
    return pacer_.not_yet();
  }
  return serve_frame(current_, buffer, [this](std::span<std::uint8_t> out, std::size_t offset) { fill(out, offset); });
}

void kite_frame_source::fill(std::span<std::uint8_t> out, std::size_t offset) const {
  const auto& f = *current_;
  constexpr std::size_t counter_bytes = 4;
  for (std::size_t o = offset; o < counter_bytes && o - offset < out.size(); ++o) {
    out[o - offset] = static_cast<std::uint8_t>(f.number >> (8 * o));
  }
  const auto first = std::max(offset, counter_bytes);
  const auto end = offset + out.size();
  if (pixels_untouched_ || first >= end) return;
  // The return above keeps first below end, as clamp requires. When the pixels stop before first,
  // pixel_end equals first and the rest is all zero.
  const auto pixel_end = std::clamp(f.pixel_bytes, first, end);
  for (std::size_t o = first; o < pixel_end; ++o) {
    // In frame 1, byte 4 is the low byte of pixel 2, whose value is 2 + 1 = 3.
    const auto value = static_cast<std::uint16_t>(o / 2 + f.number);
    out[o - offset] = static_cast<std::uint8_t>((o & 1) != 0 ? value >> 8 : value);
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(pixel_end - offset), out.end(), 0);
}

}  // namespace sim
