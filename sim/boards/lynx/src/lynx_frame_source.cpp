/*
 * Produces the simulated frames as bulk data without storing an image: each transfer is a 512-byte
 * header followed by bytes computed from their position and the frame number. start() fixes the
 * geometry and the period; read() begins a frame through begin_frame() when one is due and has
 * fill() write the requested part. No timer runs: settle() works out from the clock which frames
 * the host missed. There is no lock here either, so the owner must serialise the calls.
 */
#include "lynx_frame_source.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr std::size_t block = 1024;
constexpr std::size_t header_half = 512;  // header fields; image bytes follow in the block
constexpr std::array<std::uint8_t, 4> signature{'L', 'Y', 'N', 'X'};
constexpr std::array<std::uint8_t, 4> bad_signature{'X', 'N', 'Y', 'L'};
// The FPGA's frame period counts a 50 MHz clock: 20 ns a count.
constexpr std::chrono::nanoseconds period_count{20};

// The span must hold `bytes` bytes, at most 4, as a shift by 32 or more is undefined.
void put_le(std::span<std::uint8_t> at, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// Samples of 10 to 16 bits take two bytes; 20 and 24 bits take four, not three.
std::size_t lynx_frame_geometry::sample_bytes() const {
  if (bits <= 8) return 1;
  return bits <= 16 ? 2 : 4;
}

// The length of one marker; frame_size() counts it twice, for start and end.
std::size_t lynx_frame_geometry::marker_bytes() const {
  if (!markers) return 0;
  return bits <= 8 ? 4 : 8;
}

std::uint16_t lynx_frame_geometry::line_bytes() const { return static_cast<std::uint16_t>(width * sample_bytes()); }

std::uint32_t lynx_frame_geometry::frame_size() const {
  // Multiplied as size_t, because two 16-bit factors are promoted to int and could overflow it.
  return static_cast<std::uint32_t>(std::size_t{line_bytes()} * height + 2 * marker_bytes());
}

std::size_t lynx_frame_geometry::read_length() const {
  // 640 x 480 at 16 bits without markers is 614400 bytes; with the header 614912, rounded up to
  // 601 blocks or 615424 bytes.
  return (std::size_t{frame_size()} + header_half + block - 1) / block * block;
}

void lynx_frame_source::start(const lynx_frame_geometry& geometry, std::uint32_t period) {
  geometry_ = geometry;
  pacer_.period.reset();
  // A period of 1000000 counts is 20 ms. It must be set before restart() arms the pacer.
  if (period != 0) pacer_.period = std::chrono::duration_cast<tq::clock::duration>(period_count * period);
  running_ = true;
  restart();
}

void lynx_frame_source::stop() {
  // Must come before running_ is cleared, since settle() does nothing on a stopped source and the
  // frames missed so far would go uncounted.
  settle(tq::clock::now());
  running_ = false;
  current_.reset();
}

void lynx_frame_source::restart() {
  // Frame numbers and drop counts go on, so the host sees a later number after a restart.
  current_.reset();
  pacer_.arm();
}

void lynx_frame_source::corrupt_headers(const lynx_header_fault& fault, std::uint64_t frames) {
  header_faults_.emplace_back(fault, frames);
}

void lynx_frame_source::truncate_frame(std::size_t length, std::uint64_t k) {
  // Counts from the frames begun so far: after 5 frames, k = 1 hits the sixth. 0 is treated as 1,
  // and dropped frames do not count.
  truncations_.emplace_back(begun_ + std::max<std::uint64_t>(k, 1), length);
}

// A frame already begun keeps its altered header or length.
void lynx_frame_source::clear_faults() {
  header_faults_.clear();
  truncations_.clear();
}

void lynx_frame_source::settle(tq::clock::time_point now) {
  if (!running_) return;
  const auto due = pacer_.due(now);
  // With 5 frames due and 2 taken, 3 are outstanding; one may wait, so 2 are dropped and taken
  // becomes 4. The newest frame is the one kept.
  if (due <= pacer_.taken + 1) return;
  const auto dropped = due - pacer_.taken - 1;
  // Dropped frames use up their numbers, so the host can see the gap in the sample values.
  counter_ += static_cast<std::uint32_t>(dropped);
  dropped_ += dropped;
  pacer_.taken += dropped;
}

std::uint64_t lynx_frame_source::made() {
  settle(tq::clock::now());
  const auto due = running_ ? pacer_.due(tq::clock::now()) : 0;
  // A finished frame that still waits has been made but is not yet in counter_.
  const auto waiting = due > pacer_.taken ? due - pacer_.taken : 0;
  return counter_ + waiting;
}

std::uint64_t lynx_frame_source::dropped() {
  settle(tq::clock::now());
  return dropped_;
}

bool lynx_frame_source::begin_frame(tq::clock::time_point now) {
  if (!running_ || geometry_.frame_size() == 0) return false;
  // Drops stale frames before a number is given out, so the frame begun is the newest one.
  settle(now);
  if (pacer_.period && pacer_.taken >= pacer_.due(now)) return false;
  ++pacer_.taken;
  ++begun_;
  frame next;
  next.number = counter_++;
  next.length = geometry_.read_length();
  lynx_header_fault fault;
  if (!header_faults_.empty()) {
    fault = header_faults_.front().first;
    // Faults are used in the order they were added, one per frame, the next starting when the
    // first has run out.
    if (--header_faults_.front().second == 0) header_faults_.erase(header_faults_.begin());
  }
  // Bytes 0..3 hold the frame size, 4..5 the line length and 12..15 the signature; the rest stay
  // zero. A fault changes these fields but not the image or the transfer length.
  put_le(next.header, fault.frame_size.value_or(geometry_.frame_size()), 4);
  put_le(std::span(next.header).subspan(4), fault.line_bytes.value_or(geometry_.line_bytes()), 2);
  const auto& mark = fault.bad_signature ? bad_signature : signature;
  std::copy(mark.begin(), mark.end(), next.header.begin() + 12);
  const auto cut =
      std::find_if(truncations_.begin(), truncations_.end(), [&](const auto& t) { return t.first == begun_; });
  if (cut != truncations_.end()) {
    // A cut can shorten the transfer but not lengthen it, and it applies to a single frame.
    next.length = std::min(next.length, cut->second);
    truncations_.erase(cut);
  }
  current_ = next;
  return true;
}

tq::usb::bulk_answer lynx_frame_source::read(std::span<std::uint8_t> buffer) {
  const auto now = tq::clock::now();
  if (!current_ && !begin_frame(now)) {
    // Tells a source that cannot deliver at all from one whose next frame is still to come.
    if (!running_ || geometry_.frame_size() == 0) return tq::usb::bulk_answer::nak();
    return pacer_.not_yet();
  }
  return serve_frame(current_, buffer, [this](std::span<std::uint8_t> out, std::size_t offset) { fill(out, offset); });
}

// Transfer offset o: the header below 512, image byte o - 512 above it,
// zero padding after the image.
void lynx_frame_source::fill(std::span<std::uint8_t> out, std::size_t offset) const {
  // Needs a current frame; read() makes sure of one before this can be called.
  const auto& f = *current_;
  const auto end = offset + out.size();
  if (offset < header_bytes) {
    // A 100-byte part at offset 500 takes 12 bytes from the header; the other 88 are image bytes
    // from index 0, written from out[12] on.
    const auto n = std::min(end, header_bytes) - offset;
    std::memcpy(out.data(), f.header.data() + offset, n);
  }
  // Everything after the header keeps what the buffer held before, which saves computing the
  // samples.
  if (pixels_untouched_) return;
  const std::size_t image_end = header_bytes + geometry_.frame_size();
  const auto from = std::max(offset, header_bytes);
  const auto to = std::min(end, image_end);
  if (from < to) fill_image(out.subspan(from - offset, to - from), from - header_bytes, f.number);
  if (end > image_end) {
    const auto zeros = std::max(offset, image_end);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(zeros - offset), out.end(), 0);
  }
}

// Image bytes from `index` on: the start marker, the samples (sample k of
// frame f holds k + f, little-endian, cut to the bit depth), the end marker.
// Whole samples are written at once; the frame is made on every read.
void lynx_frame_source::fill_image(std::span<std::uint8_t> out, std::size_t index, std::uint32_t number) const {
  const std::size_t markers = geometry_.marker_bytes();
  const std::size_t pixels_end = geometry_.frame_size() - markers;
  const std::size_t width = geometry_.sample_bytes();
  // A 10-bit depth gives 0x3FF, so sample values wrap to 0 after 1023.
  const std::uint64_t mask = (std::uint64_t{1} << geometry_.bits) - 1;
  // Gives the byte at any position, even inside a sample: at 16 bits, sample 300 of frame 5 is 305
  // (0x0131), sent as 0x31, then 0x01.
  const auto byte_of = [&](std::size_t at) -> std::uint8_t {
    if (at < markers) return lynx_start_marker[at];
    if (at >= pixels_end) return lynx_end_marker[at - pixels_end];
    const auto pixel = at - markers;
    return static_cast<std::uint8_t>(((pixel / width + number) & mask) >> (8 * (pixel % width)));
  };
  auto* p = out.data();
  auto* const end = p + out.size();
  // Byte by byte up to the first whole sample, whole samples, byte by byte after.
  while (p != end && (index < markers || index >= pixels_end || (index - markers) % width != 0)) *p++ = byte_of(index++);
  if (p == end) return;
  // The loop above stopped on a sample boundary before pixels_end, so the subtraction cannot wrap.
  // What remains is part of a sample or the end marker.
  const std::size_t whole = std::min<std::size_t>(static_cast<std::size_t>(end - p), pixels_end - index) / width;
  std::uint64_t sample = (index - markers) / width;
  for (std::size_t k = 0; k < whole; ++k, ++sample) {
    const auto value = (sample + number) & mask;
    for (std::size_t b = 0; b < width; ++b) *p++ = static_cast<std::uint8_t>(value >> (8 * b));
  }
  index += whole * width;
  while (p != end) *p++ = byte_of(index++);
}

}  // namespace sim
