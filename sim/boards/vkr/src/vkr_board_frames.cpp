// The frame side of a VKR board: streaming state, pacing on the project
// clock, the frame sources (test pattern, line layout, the VKR610's module
// parts) and the bulk-in reads that drain the FIFO.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "devpipe/devpipe_frame.h"
#include "sim/mode_table.h"
#include "sim/vkr_board.h"
#include "vkr_frame_fifo.h"

namespace sim {

namespace {

// The frame breakages devpipe_write_frame lays itself.
std::uint32_t laid_fault(vkr_frame_fault fault) {
  switch (fault) {
    case vkr_frame_fault::bad_header_signature:
      return DEVPIPE_FRAME_BAD_HEADER_SIGNATURE;
    case vkr_frame_fault::bad_footer_signature:
      return DEVPIPE_FRAME_BAD_FOOTER_SIGNATURE;
    case vkr_frame_fault::footer_number:
      return DEVPIPE_FRAME_FOOTER_NUMBER;
    case vkr_frame_fault::declared_size:
      return DEVPIPE_FRAME_DECLARED_SIZE;
    case vkr_frame_fault::truncated:
    case vkr_frame_fault::dropped:
      return 0;
  }
  return 0;
}

tq::clock::duration period_of(double frames_per_second) {
  return std::chrono::duration_cast<tq::clock::duration>(std::chrono::duration<double>(1.0 / frames_per_second));
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A frame cut short: about half of it, ending with a short packet.
std::uint64_t truncated_length(std::uint64_t wire_length, std::uint32_t max_packet_size) {
  const auto half = wire_length / 2;
  return max_packet_size != 0 && half % max_packet_size == 0 ? half + 2 : half;
}

// Pixel i of the test pattern of frame `number` is (i + number) mod 65536;
// eight pixels a time through the compiler's generic vectors.
void fill_pattern(std::uint16_t* out, std::size_t count, std::uint32_t number) {
  using Pixels8 = std::uint16_t __attribute__((vector_size(16)));
  const auto first = static_cast<std::uint16_t>(number);
  Pixels8 block = {0, 1, 2, 3, 4, 5, 6, 7};
  block += first;
  const Pixels8 step = {8, 8, 8, 8, 8, 8, 8, 8};
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::memcpy(out + i, &block, sizeof(block));
    block += step;
  }
  for (; i < count; ++i) out[i] = static_cast<std::uint16_t>(i + number);
}

}  // namespace

tq::usb::bulk_answer vkr_board::bulk_in(std::uint8_t endpoint, std::span<std::uint8_t> buffer) {
  if (endpoint != bulk_in_endpoint || options_.pipe0 != vkr_board_options::pipe::bulk_in) {
    return tq::usb::bulk_answer::stall();
  }
  std::lock_guard lock(mutex_);
  if (!streaming_) return tq::usb::bulk_answer::nak();
  make_due_frames();
  // Free-running: a frame is ready whenever the host asks (a dropped one
  // is followed by the next).
  const bool free_running = !config_.carries_module && !frame_rate_;
  for (int attempt = 0; free_running && fifo_->empty() && attempt < 2; ++attempt) make_test_frame();
  if (fifo_->empty()) {
    if (config_.carries_module || free_running) return tq::usb::bulk_answer::nak();
    return tq::usb::bulk_answer::nak(next_frame_);
  }
  return tq::usb::bulk_answer::data(fifo_->read(buffer));
}

void vkr_board::reset_pipe(std::uint8_t) {
  // A clear-halt changes nothing on the board: the frame being sent goes on.
}

void vkr_board::unplugged() { stop_streaming(); }

void vkr_board::start_streaming() {
  {
    std::lock_guard lock(mutex_);
    fifo_->clear();
    streaming_ = true;
    if (frame_rate_) next_frame_ = tq::clock::now() + period_of(*frame_rate_);
  }
  notify();
}

void vkr_board::stop_streaming() {
  std::lock_guard lock(mutex_);
  streaming_ = false;
  fifo_->clear();
  frame_words_.clear();
}

bool vkr_board::streaming() const {
  std::lock_guard lock(mutex_);
  return streaming_;
}

void vkr_board::set_frame_rate(std::optional<double> frames_per_second) {
  if (frames_per_second && !(*frames_per_second > 0)) throw std::invalid_argument("frame rate must be above 0");
  {
    std::lock_guard lock(mutex_);
    frame_rate_ = frames_per_second;
    if (frame_rate_) next_frame_ = tq::clock::now() + period_of(*frame_rate_);
  }
  notify();
}

void vkr_board::break_frame(vkr_frame_fault fault, std::uint64_t k) { break_frames(fault, k, 1); }

void vkr_board::break_frames(vkr_frame_fault fault, std::uint64_t k, std::optional<std::uint64_t> count) {
  if (count == 0) return;
  std::lock_guard lock(mutex_);
  const auto first = frames_made_ + std::max<std::uint64_t>(k, 1) - 1;
  constexpr auto never = std::numeric_limits<std::uint64_t>::max();
  const auto last = count && *count - 1 < never - first ? first + *count - 1 : never;
  frame_faults_.push_back({first, last, fault});
}

std::uint64_t vkr_board::frames_made() const {
  std::lock_guard lock(mutex_);
  return frames_made_;
}

std::uint64_t vkr_board::frames_dropped() const {
  std::lock_guard lock(mutex_);
  return fifo_->dropped();
}

void vkr_board::make_due_frames() {
  if (config_.carries_module || !frame_rate_) return;
  const auto now = tq::clock::now();
  const auto period = period_of(*frame_rate_);
  while (next_frame_ <= now && !fifo_->full()) {
    make_test_frame();
    next_frame_ += period;
  }
  if (next_frame_ > now) return;
  // The FIFO is full: every frame due meanwhile is made and dropped whole.
  const auto missed = static_cast<std::uint64_t>((now - next_frame_) / period) + 1;
  frames_made_ += missed;
  for (std::uint64_t i = 0; i < missed; ++i) fifo_->count_dropped();
  next_frame_ += period * static_cast<tq::clock::duration::rep>(missed);
}

void vkr_board::replay_frame(std::optional<std::uint32_t> frame_number) {
  std::lock_guard lock(mutex_);
  replayed_ = frame_number;
}

void vkr_board::set_trailer_counter(std::optional<std::uint32_t> word) {
  std::lock_guard lock(mutex_);
  trailer_counter_ = word;
}

void vkr_board::make_test_frame() {
  const auto number = replayed_.value_or(static_cast<std::uint32_t>(frames_made_));
  const auto width = options_.width;
  const auto height = options_.height;
  const std::size_t pixels = std::size_t{width} * height;
  // Pixel (x, y) of frame f is (x + y * width + f) mod 65536.
  if (!options_.line_layout) {
    std::shared_ptr<std::vector<std::uint16_t>> pattern;
    if (!options_.pixels_untouched) {
      pattern = free_frame_words();
      pattern->resize(pixels);
      fill_pattern(pattern->data(), pixels, number);
    }
    make_frame(std::move(pattern), width, height);
    return;
  }
  // Laid out into a frame of its own, the pattern is only read: one buffer
  // serves every frame.
  pattern_scratch_.resize(pixels);
  fill_pattern(pattern_scratch_.data(), pixels, number);
  const std::vector<line_channel> channels(options_.layout_channels, line_channel{pattern_scratch_, width});
  auto laid = lay_out_lines(channels, number, *options_.line_layout);
  make_frame(std::make_shared<std::vector<std::uint16_t>>(std::move(laid.words)), laid.width, laid.height);
}

void vkr_board::make_frame(std::shared_ptr<const std::vector<std::uint16_t>> pixels, std::uint16_t width,
                           std::uint16_t height) {
  const auto counter = frames_made_++;
  const auto number = static_cast<std::uint32_t>(counter);
  fifo_frame frame;
  frame.layout.width = width;
  frame.layout.height = height;
  frame.layout.frame_number = number;
  frame.layout.max_packet_size = options_.max_packet_size;
  // Cobalt trailer: the counter with bit 31 inverted, then 0.
  put_u32(frame.layout.trailer,
          trailer_counter_.value_or(options_.deadbeef_trailer ? 0xDEADBEEFu : number ^ 0x80000000u));
  frame.pixels = options_.pixels_untouched ? nullptr : std::move(pixels);
  frame.wire_length = devpipe_frame_wire_length(&frame.layout);
  bool dropped = false;
  std::erase_if(frame_faults_, [&](const frame_fault_run& run) {
    if (counter < run.first) return false;
    if (counter <= run.last) {
      frame.layout.faults |= laid_fault(run.fault);
      if (run.fault == vkr_frame_fault::truncated) {
        frame.wire_length = truncated_length(frame.wire_length, options_.max_packet_size);
      }
      dropped = dropped || run.fault == vkr_frame_fault::dropped;
    }
    // A run is done once its last frame is made, here or among the frames
    // a full FIFO drops whole.
    return counter >= run.last;
  });
  if (dropped) {
    fifo_->count_dropped();
    return;
  }
  fifo_->push(std::move(frame));
}

void vkr_board::take_part(const frame_part& part) {
  const auto* mode = find_mode(module_->family().name, part.uid);
  if (mode == nullptr || !part.bytes || mode->width == 0 || mode->bytes_per_pixel == 0) return;
  std::uint32_t number = 0;
  std::shared_ptr<std::vector<std::uint16_t>> words;
  {
    std::lock_guard lock(mutex_);
    if (!streaming_) return;
    // Only this thread makes the VKR610's frames, so the number holds.
    number = static_cast<std::uint32_t>(frames_made_);
    words = free_frame_words();
  }
  // The part as one framed channel: FS, one line per row, FE; laid out
  // without the lock, so reads go on meanwhile.
  const byte_lines channel{part.bytes.span(), std::size_t{mode->width} * mode->bytes_per_pixel};
  auto laid = lay_out_byte_lines(channel, number, line_layout_options{true, 0}, std::move(*words));
  *words = std::move(laid.words);
  {
    std::lock_guard lock(mutex_);
    if (!streaming_) return;
    make_frame(std::move(words), laid.width, laid.height);
  }
  notify();
}

std::shared_ptr<std::vector<std::uint16_t>> vkr_board::free_frame_words() {
  // Held by this list alone: the FIFO has sent or dropped its frame.
  const auto free = std::ranges::find_if(frame_words_, [](const auto& words) { return words.use_count() == 1; });
  if (free != frame_words_.end()) return *free;
  return frame_words_.emplace_back(std::make_shared<std::vector<std::uint16_t>>());
}

}  // namespace sim
