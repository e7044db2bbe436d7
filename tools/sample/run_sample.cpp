/*
 * Drives the camera library through the function table in a fixed order: initialize, create,
 * start, a bounded frame loop, stop, destroy, shutdown. Each failure exit releases what was
 * reached so far, and one error record is shared by the calls.
 */
#include "run_sample.h"

#include <cstdint>

#include "frame_report.h"

namespace {

// Inserting a null character pointer into a stream is not allowed, so a missing message becomes
// empty text.
const char* message_of(const tq720_error_details_t& error) {
  return error.message != nullptr ? error.message : "";
}

void print_frame_line(std::int32_t counter, const tq720_frame_t& frame, std::ostream& out) {
  // The id is printed as signed, so 0xFFFFFFFF shows as -1; the missed-frame count works on the
  // unsigned value.
  print_line(out, "Received frame ", counter, " with timestamp: ", static_cast<std::int64_t>(frame.timestamp),
             " and frame_id: ", static_cast<std::int32_t>(frame.frame_id));
}

}  // namespace

int run_sample(const c_api_table& api, std::ostream& out, std::ostream& err) {
  tq720_error_details_t error{};
  if (!api.initialize(nullptr, nullptr, nullptr, nullptr, &error)) {
    err << "Failed initialize library: " << message_of(error) << std::endl;
    api.shutdown(nullptr);
    return -1;
  }

  // No device record: the library opens the first module it finds.
  tq720_handle* camera = nullptr;
  if (!api.create(&camera, nullptr, nullptr, nullptr, &error)) {
    err << "Failed to initialize device: " << message_of(error) << std::endl;
    api.shutdown(nullptr);
    return -1;
  }

  out << "Starting stream" << std::endl;
  if (!api.start(camera, &error)) {
    err << "Failed to start stream: " << message_of(error) << std::endl;
    // The message is printed first because destroy is handed the same error record.
    api.destroy(camera, &error);
    api.shutdown(nullptr);
    return -1;
  }
  out << "Stream started" << std::endl;

  missed_frame_count missed;
  for (std::int32_t counter = 0; counter < frames_to_stream; ++counter) {
    const tq720_frame_t* frame = nullptr;
    // A time-out of -1 waits as long as it takes; an unplug ends the wait.
    if (!api.get_last_frame(camera, &frame, -1, &error)) {
      err << message_of(error) << std::endl;
      // Leaves only the loop: the total is still printed, and the run returns 0 if stop then
      // succeeds.
      break;
    }
    print_frame_line(counter, *frame, out);
    missed.next(frame->frame_id, out, err);
    // The frame is used up within its own turn; no pointer to it is kept across the next
    // get_last_frame.
    print_average_valid_depth(*frame, out);
  }
  out << "Total missed frames: " << missed.total() << std::endl;

  if (!api.stop(camera, &error)) {
    err << "Failed to stop stream: " << message_of(error) << std::endl;
    // The camera goes before the library: its threads must not outlive it.
    api.destroy(camera, &error);
    api.shutdown(nullptr);
    return -1;
  }
  api.destroy(camera, &error);
  api.shutdown(nullptr);
  return 0;
}
