#pragma once

// The OpenNI2 image stream on a camera's stream path. The streamer keeps its
// own handle of the stream's device for as long as the stream lives and
// destroys the stream before closing it: once the last handle of a device
// closes, OpenNI2 closes the driver's device under any stream still alive,
// and a frame raised into that stream then reaches freed memory.

#include <OniCAPI.h>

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

 private:
  streamer() = default;

  OniDeviceHandle device_ = nullptr;
  // Set only by a stream this object created, so only such a stream is
  // destroyed here.
  OniStreamHandle stream_ = nullptr;
};

}  // namespace tessera
