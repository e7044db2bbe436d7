/*
 * Reads camera frames through OpenNI2's C interface and reports in the caller's error record how
 * creating, starting and reading went. create, start and read_part pass their arguments to a
 * `_here` twin that library_call runs. A streamer has to be started before read_part yields
 * anything; start also records the receive mode by which copy_frame later picks its layout. The
 * atomic streaming_ flag ties the threads together: stop clears it, and a waiting read polls it
 * between slices.
 */
#include "acquisition/streamer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "config/records/error_record.h"
#include "device/device_open_lock.h"
#include "device/library_threads.h"
#include "tessera/log_manager.h"
#include "tq/clock.h"

namespace tessera {
namespace {

// The stream's frame reception: 3 hands every frame over whole.
constexpr int receive_frame_mode_property = 0x20004F02;
constexpr std::int32_t whole_frames = 3;
// OpenNI2 is asked in real slices this long, so a stop is seen promptly.
constexpr int wait_slice_ms = 100;
// With receive mode 0 each line of the frame ends in bytes that are no part
// of the image.
constexpr int line_trailer_bytes = 12;

// Gives an OpenNI2 frame back however its read ends.
struct frame_release {
  void operator()(OniFrame* frame) const { oniFrameRelease(frame); }
};

}  // namespace

void set_stream_error(tq720_error_details_t* error, OniStatus status, const char* text) noexcept {
  set_error(error, status == ONI_STATUS_TIME_OUT ? -4 : -1, text);
}

std::unique_ptr<streamer> streamer::create(const std::string& stream_path, tq720_error_details_t* error) {
  // Capturing by reference holds because the result comes back through this call, so create_here
  // has ended before the arguments can go.
  return library_call([&] { return create_here(stream_path, error); });
}

std::unique_ptr<streamer> streamer::create_here(const std::string& stream_path, tq720_error_details_t* error) {
  // Must stay declared before the lock: locals are destroyed in reverse order, so on a failed
  // return the lock is let go first, and only then does the streamer's destructor take it again to
  // undo the open.
  std::unique_ptr<streamer> made(new streamer);
  const std::lock_guard lock(device_open_lock());
  // OpenNI2 may leave a handle it already freed behind a failed call.
  OniStatus status = oniDeviceOpen(stream_path.c_str(), &made->device_);
  if (status == ONI_STATUS_OK) {
    status = oniDeviceCreateStream(made->device_, ONI_SENSOR_COLOR, &made->stream_);
    // The destructor destroys a stream_ that is not null, so a failed call's handle must not stay;
    // device_ still gets closed.
    if (status != ONI_STATUS_OK) made->stream_ = nullptr;
  } else {
    made->device_ = nullptr;
  }
  if (status != ONI_STATUS_OK) {
    set_stream_error(error, status, "Failed to create");
    return nullptr;
  }
  if (made->stream_ == nullptr) {
    set_error(error, -1, "Video stream is invalid");
    return nullptr;
  }
  if (oniStreamIsPropertySupported(made->stream_, receive_frame_mode_property) == TRUE) {
    status = oniStreamSetProperty(made->stream_, receive_frame_mode_property, &whole_frames, sizeof(whole_frames));
    if (status != ONI_STATUS_OK) {
      set_stream_error(error, status, "Failed to setProperty");
      return nullptr;
    }
  }
  set_error(error, 0, "success");
  return made;
}

streamer::~streamer() {
  library_call([this] {
    const std::lock_guard lock(device_open_lock());
    if (stream_ != nullptr) oniStreamDestroy(stream_);
    if (device_ != nullptr) oniDeviceClose(device_);
  });
}

}  // namespace tessera

namespace tessera {

bool streamer::start(tq720_error_details_t* error) {
  return library_call([&] { return start_here(error); });
}

bool streamer::start_here(tq720_error_details_t* error) {
  OniStatus status = oniStreamSetProperty(stream_, receive_frame_mode_property, &whole_frames, sizeof(whole_frames));
  if (status != ONI_STATUS_OK) {
    set_stream_error(error, status, "Failed to setProperty");
    return false;
  }
  int size = sizeof(receive_mode_);
  status = oniStreamGetProperty(stream_, receive_frame_mode_property, &receive_mode_, &size);
  if (status != ONI_STATUS_OK) {
    set_stream_error(error, status, "Failed to getProperty");
    return false;
  }
  status = oniStreamStart(stream_);
  if (status != ONI_STATUS_OK) {
    set_stream_error(error, status, "Failed to start stream");
    return false;
  }
  // Set last, with release order: a thread that sees true through streaming() also sees the
  // receive_mode_ written above.
  streaming_.store(true, std::memory_order_release);
  set_error(error, 0, "success");
  return true;
}

bool streamer::stop() {
  // Cleared before the stream is stopped, so a read between slices gives up even while
  // oniStreamStop is still at work; nothing here waits for that read to return.
  streaming_.store(false, std::memory_order_release);
  library_call([this] { oniStreamStop(stream_); });
  return true;
}

bool streamer::read_part(std::uint8_t* destination, std::size_t part_size, std::size_t& bytes_received,
                         std::uint64_t& timestamp, std::int32_t timeout_ms, const std::atomic<bool>& stopping,
                         tq720_error_details_t* error) {
  return library_call(
      [&] { return read_part_here(destination, part_size, bytes_received, timestamp, timeout_ms, stopping, error); });
}

bool streamer::read_part_here(std::uint8_t* destination, std::size_t part_size, std::size_t& bytes_received,
                              std::uint64_t& timestamp, std::int32_t timeout_ms, const std::atomic<bool>& stopping,
                              tq720_error_details_t* error) {
  if (!streaming()) {
    set_error(error, -1, "device is not streaming");
    return false;
  }
  const auto began = tq::clock::now();
  // At least the time-out in real time too: a faster clock does not hasten
  // the module that builds the parts.
  const auto timeout = tq::clock::at_least_real(std::chrono::milliseconds(timeout_ms));
  OniStreamHandle streams[] = {stream_};
  int ready = -1;
  for (;;) {
    // With a 250 ms time-out and project time at real speed, empty waits end at about 100, 200 and
    // 300 ms, and the third fails the read. A frame that arrives during that third slice is still
    // taken, as the time is looked at only after a failed wait.
    const OniStatus status = oniWaitForAnyStream(streams, 1, &ready, wait_slice_ms);
    if (status == ONI_STATUS_OK) break;
    if (tq::clock::now() - began > timeout) {
      set_stream_error(error, status, "A timeout occured");
      return false;
    }
    if (!streaming() || stopping.load(std::memory_order_acquire)) {
      set_stream_error(error, status, "device is not streaming");
      return false;
    }
  }
  OniFrame* read = nullptr;
  if (oniStreamReadFrame(stream_, &read) != ONI_STATUS_OK) read = nullptr;
  // Owns the frame to the end of the function, so its data stays valid while copy_frame reads it.
  const std::unique_ptr<OniFrame, frame_release> frame(read);
  if (frame == nullptr || frame->data == nullptr) {
    set_error(error, -1, "Video frame is invalid");
    return false;
  }
  bytes_received = copy_frame(*frame, destination, part_size);
  timestamp = frame->timestamp;
  log_debug("TIME_STAMP : {}", timestamp);
  set_error(error, 0, "success");
  return true;
}

std::size_t streamer::copy_frame(const OniFrame& frame, std::uint8_t* destination, std::size_t part_size) const {
  const auto* source = static_cast<const std::uint8_t*>(frame.data);
  // dataSize is a signed int; a negative one cast straight to size_t would become a huge length.
  const std::size_t available = static_cast<std::size_t>(std::max(frame.dataSize, 0));
  if (receive_mode_ != 0) {
    const std::size_t count = std::min(part_size, available);
    std::memcpy(destination, source, count);
    return count;
  }
  const std::size_t stride = static_cast<std::size_t>(std::max(frame.stride, 0));
  const std::size_t line = stride > line_trailer_bytes ? stride - line_trailer_bytes : 0;
  std::size_t copied = 0;
  for (std::size_t row = 0; row < static_cast<std::size_t>(std::max(frame.height, 0)); ++row) {
    const std::size_t offset = row * stride;
    // The smallest of line, room and remaining data. For stride 652, two rows, 1304 bytes of data
    // and a part of 1000, row 0 copies 640, then row 1 starts at 652 and copies the 360 that still
    // fit. part_size - copied cannot wrap, since no row takes more than is left.
    const std::size_t count = std::min({line, part_size - copied, available > offset ? available - offset : 0});
    std::memcpy(destination + copied, source + offset, count);
    copied += count;
  }
  return copied;
}

}  // namespace tessera
