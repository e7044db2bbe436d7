#pragma once

// The OpenNI2 image stream on a camera's stream path. The streamer keeps its
// own handle of the stream's device for as long as the stream lives and
// destroys the stream before closing it: once the last handle of a device
// closes, OpenNI2 closes the driver's device under any stream still alive,
// and a frame raised into that stream then reaches freed memory. Every
// OpenNI2 call runs on a library thread (device/library_threads.h): a
// collector's reads in place on its reading thread, the others handed over.

#include <OniCAPI.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tq720.h"

namespace tessera {

// The error record of a failed OpenNI2 call on the stream path: `text`, with
// -4 when OpenNI2 timed out and -1 for any other failure.
void set_stream_error(tq720_error_details_t* error, OniStatus status, const char* text) noexcept;

class streamer {
 public:
  // Opens the device at `stream_path` and creates its image stream, which is
  // asked for whole frames where it offers that choice. Null, with the error
  // record filled, when a step fails; what the steps before made is undone.
  static std::unique_ptr<streamer> create(const std::string& stream_path, tq720_error_details_t* error);
  ~streamer();
  streamer(const streamer&) = delete;
  streamer& operator=(const streamer&) = delete;

  OniStreamHandle stream() const { return stream_; }

  // Asks for whole frames, reads the receive mode back and starts the
  // stream; false with the error record filled when a step fails.
  bool start(tq720_error_details_t* error);
  // Stops the stream; a read waiting on it ends at its next slice.
  bool stop();
  bool streaming() const { return streaming_.load(std::memory_order_acquire); }
  std::int32_t receive_mode() const { return receive_mode_; }

  // Waits for the next part in 100 ms slices and copies it to `destination`
  // (at most `part_size` bytes). Fails with "A timeout occured" once more
  // than `timeout_ms` of project time, and at least as much real time,
  // passed, and with "device is not
  // streaming" once the stream stopped or `stopping` is set.
  bool read_part(std::uint8_t* destination, std::size_t part_size, std::size_t& bytes_received,
                 std::uint64_t& timestamp, std::int32_t timeout_ms, const std::atomic<bool>& stopping,
                 tq720_error_details_t* error);

 private:
  streamer() = default;
  // The steps of `create`, `start` and `read_part`, on a library thread.
  static std::unique_ptr<streamer> create_here(const std::string& stream_path, tq720_error_details_t* error);
  bool start_here(tq720_error_details_t* error);
  bool read_part_here(std::uint8_t* destination, std::size_t part_size, std::size_t& bytes_received,
                      std::uint64_t& timestamp, std::int32_t timeout_ms, const std::atomic<bool>& stopping,
                      tq720_error_details_t* error);
  // The bytes of `frame` a part gets: whole, or with receive mode 0 the
  // frame's lines without their last 12 bytes.
  std::size_t copy_frame(const OniFrame& frame, std::uint8_t* destination, std::size_t part_size) const;

  OniDeviceHandle device_ = nullptr;
  // Set only by a stream this object created, so only such a stream is
  // destroyed here.
  OniStreamHandle stream_ = nullptr;
  std::atomic<bool> streaming_{false};
  std::int32_t receive_mode_ = 0;
};

}  // namespace tessera
