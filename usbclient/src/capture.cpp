// The capture thread, the callback thread and the frame lists.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <stdexcept>
#include <string_view>

#include "core/frame_check.h"
#include "core/messages.h"
#include "log.h"
#include "operations.h"
#include "tq/clock.h"
#include "tq/usb/fileapi.h"

namespace devpipe_local {

using devpipe_common::raise;

namespace {

struct frame_result {
  std::uint32_t code = 0;
  void* buffer = nullptr;
  std::uint64_t pixel_count = 0;
};

// One GET_FRAME_DATA with the frame checks.
frame_result ioctl_get_frame_data(device_entry& entry) {
  static constexpr const char* function = "devpipe_local::ioctl_get_frame_data";
  frame_result result;
  DEVPIPE_FRAME_DATA data{};
  try {
    device_io_control(entry, function, DEVPIPE_IOCTL_GET_FRAME_DATA, nullptr, 0, &data, sizeof data,
                      &entry.frame_overlapped);
  } catch (const devpipe_common::win32_error& error) {
    result.code = error.code;
    return result;
  }
  result.buffer = reinterpret_cast<void*>(static_cast<std::uintptr_t>(data.user_address));
  frame_geometry geometry;
  geometry.frame_size = entry.frame_size;
  geometry.frame_buffer_size = entry.frame_buffer_size;
  geometry.escaped = entry.escaped;
  geometry.no_check = entry.no_check;
  const frame_check_result check =
      check_frame(static_cast<const std::uint8_t*>(result.buffer), data.total_bytes, geometry, function);
  if (check.code != 0) devpipe_common::log_device_error(entry.index, check.message);
  result.code = check.code;
  result.pixel_count = check.pixel_count;
  return result;
}

// Posts a buffer that is already in the empty list to the driver again.
void repost(device_entry& entry, void* buffer) {
  const std::uint32_t marker = DEVPIPE_BUFFER_MARKER;
  std::memcpy(buffer, &marker, sizeof marker);
  auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(buffer));
  device_io_control(entry, "devpipe_local::ioctl_put_frame_buffer", DEVPIPE_IOCTL_PUT_FRAME_BUFFER, &address,
                    sizeof address, nullptr, 0);
}

// Recycles damaged frames until an answer that is not one.
frame_result next_frame(device_entry& entry) {
  frame_result frame = ioctl_get_frame_data(entry);
  while (frame.code == 13 || frame.code == 24) {
    try {
      repost(entry, frame.buffer);
    } catch (const devpipe_common::win32_error& error) {
      frame.code = error.code;
      return frame;
    }
    frame = ioctl_get_frame_data(entry);
  }
  return frame;
}

// Runs `append` on one of the entry's frame lists; a list that cannot grow
// is logged for `function` and gives false.
template <class Append>
bool list_grew(std::uint32_t index, std::string_view function, Append append) {
  try {
    append();
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  devpipe_common::log_device_error(
      index, fmt::format("{}(): \"length_error\" occurred, returns ERROR_NOT_ENOUGH_MEMORY", function));
  return false;
}

void update_frame_list(device_entry& entry, void* buffer, std::uint64_t pixel_count) {
  std::lock_guard lists(entry.lists_mutex);
  auto it = std::find(entry.empty_list.begin(), entry.empty_list.end(), buffer);
  if (it == entry.empty_list.end()) {
    devpipe_common::log_device_error(entry.index,
                                     "devpipe_local::update_frame_list(): not found the frame buffer in the empty "
                                     "list, returns ERROR_IO_DEVICE");
    raise(1117);
  }
  if (!list_grew(entry.index, "devpipe_local::update_frame_list",
                 [&] { entry.completed_list.push_back({buffer, pixel_count}); })) {
    raise(8);
  }
  entry.empty_list.erase(it);
}

void put_transfer_result(device_entry& entry, std::uint32_t code, std::uint64_t capture_number) {
  {
    std::lock_guard results(entry.results_mutex);
    entry.transfer_results.push_back({code, capture_number});
  }
  entry.callback_thread->signal();
}

// Completed frames not fetched go back to the empty list and to the driver,
// so a fixed pool keeps every buffer for the next capture.
void reset_frame_list(device_entry& entry) {
  std::vector<void*> moved;
  {
    std::lock_guard lists(entry.lists_mutex);
    for (const auto& frame : entry.completed_list) {
      entry.empty_list.push_back(frame.buffer);
      moved.push_back(frame.buffer);
    }
    entry.completed_list.clear();
  }
  for (void* buffer : moved) {
    try {
      repost(entry, buffer);
    } catch (const devpipe_common::win32_error& error) {
      devpipe_common::log_device_error(entry.index, operation_failure("devpipe_local::reset_frame_list", error.code));
    }
  }
}

// Returns the last result: 22 or 1167 when the loop ended on a loss.
std::uint32_t capture_loop(device_entry& entry, devpipe_common::worker& self, std::uint64_t capture_number) {
  std::uint32_t last = 0;
  for (;;) {
    if (self.take_break()) break;
    const frame_result frame = next_frame(entry);
    last = frame.code;
    // 995: cancelled by stop, close or power-down; 21: the driver no longer
    // streams. Both repeat at once on every later request.
    if (frame.code == 995 || frame.code == 21) break;
    if (frame.code == 0) update_frame_list(entry, frame.buffer, frame.pixel_count);
    put_transfer_result(entry, frame.code, capture_number);
    if (frame.code == 22 || frame.code == 1167) break;  // the loss is reported once
  }
  // The driver ends reading when a frame request is cancelled, and at a stop
  // that worked. After a failed stop that cancelled nothing the board still
  // streams, and the driver's frames are not drained (that would never end).
  const bool reading_ended = last == 995 || (last == 0 && !entry.start.stop_failed);
  if (!reading_ended) return last;
  // Frames completed before the stop are recycled, not delivered: left in
  // the driver, they would hold every buffer and the next start would find
  // none posted.
  for (frame_result frame = ioctl_get_frame_data(entry); frame.code == 0 || frame.code == 13 || frame.code == 24;
       frame = ioctl_get_frame_data(entry)) {
    repost(entry, frame.buffer);
  }
  return last;
}

std::uint32_t request_stop(device_entry& entry) {
  try {
    device_io_control(entry, "devpipe_local::ioctl_stop_capture", DEVPIPE_IOCTL_STOP_CAPTURE, nullptr, 0, nullptr, 0);
    return 0;
  } catch (const devpipe_common::win32_error& error) {
    return error.code;
  }
}

// A capture the driver ended without a stop (a power-down cancels the frame
// request; a board that no longer streams answers 21) may have lost its
// device: a ping finds out, and a loss is reported like one a frame request
// meets, so that a caller who only waits for frame_cb learns of it.
bool report_if_lost(device_entry& entry, std::uint64_t capture_number) {
  std::uint32_t answer[2] = {};
  try {
    device_io_control(entry, "devpipe_local::capture_thread", DEVPIPE_IOCTL_BOARD_PING, nullptr, 0, answer,
                      sizeof answer);
    return false;
  } catch (const devpipe_common::win32_error& error) {
    if (error.code != 22 && error.code != 1167) return false;
    put_transfer_result(entry, error.code, capture_number);
    return true;
  }
}

void capture_thread(device_entry& entry, devpipe_common::worker& self, std::uint64_t capture_number) {
  try {
    device_io_control(entry, "devpipe_local::capture_thread", DEVPIPE_IOCTL_START_CAPTURE, nullptr, 0, nullptr, 0,
                      &entry.start_overlapped);
  } catch (const devpipe_common::win32_error&) {
    return;
  }
  entry.start.started = true;
  entry.capture_mutex.lock();
  entry.start.holding = true;
  bool lost = false;
  try {
    const std::uint32_t last = capture_loop(entry, self, capture_number);
    lost = last == 22 || last == 1167 ||
           ((last == 995 || last == 21) && !entry.start.stopping && report_if_lost(entry, capture_number));
  } catch (const devpipe_common::win32_error& error) {
    devpipe_common::log_device_error(
        entry.index, fmt::format("devpipe_local::capture_thread(): error {}(=0x{:08X}) occurred, terminates the thread",
                                 error_name(error.code), error.code));
    request_stop(entry);
  }
  // Results not yet handed to frame_cb are dropped at a stop, but a loss
  // ends the capture on its own while the caller still waits for its
  // report: the callback thread may not have taken it yet.
  if (!lost) {
    std::lock_guard results(entry.results_mutex);
    entry.transfer_results.clear();
  }
  reset_frame_list(entry);
  entry.start.holding = false;
  entry.capture_mutex.unlock();
}

// A capture thread that ended on its own is joined before the next start.
void reap_capture_thread(device_entry& entry) {
  if (entry.capture_thread && entry.capture_thread->ended()) entry.capture_thread.reset();
}

}  // namespace

std::uint32_t start_capture(std::uint32_t index, devpipe_frame_callback frame_cb, void* user) {
  device_entry& entry = device_table()[index];
  std::lock_guard callback(entry.callback_mutex);
  close_lost_entry(entry);
  std::unique_lock guard(entry.open_guard);
  if (!entry.open) return 4319;
  if (!entry.capture_mutex.try_lock()) return 170;
  if (entry.capture_thread) entry.capture_thread->join();
  entry.capture_thread.reset();
  entry.frame_cb = frame_cb;
  entry.frame_user = user;
  const std::uint64_t capture_number = ++entry.capture_number;
  entry.start.started = false;
  entry.start.holding = false;
  entry.start.stop_failed = false;
  entry.start.stopping = false;
  {
    std::lock_guard submit(entry.io_mutex);
    entry.frame_requests_cancelled = false;
  }
  entry.capture_thread = devpipe_common::worker::one_shot(
      [&entry, capture_number](devpipe_common::worker& self) { capture_thread(entry, self, capture_number); });
  entry.capture_mutex.unlock();
  while (!entry.start.holding && !entry.capture_thread->ended()) tq::clock::sleep_for(std::chrono::milliseconds(1));
  if (entry.start.started) return 0;
  entry.capture_thread.reset();
  entry.frame_cb = nullptr;
  entry.frame_user = nullptr;
  devpipe_common::log_device_error(index, "devpipe_local::start_capture(): error occurred, returns ERROR_IO_DEVICE");
  return 1117;
}

std::uint32_t stop_capture_function(device_entry& entry) {
  if (entry.capture_mutex.try_lock()) {
    entry.capture_mutex.unlock();
    reap_capture_thread(entry);
    return 0;
  }
  entry.start.stopping = true;
  // One failed stop request (a single I/O error) is tried again; only a
  // retry that fails too is the stop's error.
  std::uint32_t result = request_stop(entry);
  if (result != 0) {
    devpipe_common::log_device_info(
        entry.index, fmt::format("devpipe_local::stop_capture_function(): the stop request failed with {}(=0x{:08X}), "
                                 "tries it again",
                                 error_name(result), result));
    result = request_stop(entry);
  }
  entry.start.stop_failed = result != 0;
  if (entry.start.stop_failed && entry.capture_thread) {
    // Whether or not the board goes on streaming, the frame request the
    // thread may wait in is cancelled now, not at the thread's end limit.
    entry.capture_thread->set_break();
    cancel_frame_requests(entry);
  }
  devpipe_common::exit_thread(entry.capture_thread, [&entry] {
    devpipe_common::log_device_error(entry.index,
                                     "devpipe_common::exit_thread(): the capture thread has not ended, cancels its "
                                     "GET_FRAME_DATA");
    cancel_frame_requests(entry);
  });
  entry.frame_cb = nullptr;
  entry.frame_user = nullptr;
  if (result != 0) {
    devpipe_common::log_device_error(entry.index, operation_failure("devpipe_local::stop_capture_function", result));
  }
  return result;
}

std::uint32_t stop_capture(std::uint32_t index) {
  device_entry& entry = device_table()[index];
  std::lock_guard callback(entry.callback_mutex);
  close_lost_entry(entry);
  std::unique_lock guard(entry.open_guard);
  if (!entry.open) return 4319;
  return stop_capture_function(entry);
}

std::uint32_t put_frame_buffer(std::uint32_t index, void* buffer) {
  device_entry& entry = device_table()[index];
  close_lost_entry(entry);
  if (buffer == nullptr) return 87;
  std::shared_lock guard(entry.open_guard);
  if (!entry.open) return 4319;
  const std::uint32_t marker = DEVPIPE_BUFFER_MARKER;
  // A buffer the caller cannot write is what the driver refuses with 998;
  // the marker must not fault on it first.
  if (!write_if_writable(buffer, &marker, sizeof marker)) {
    devpipe_common::log_device_error(index, operation_failure("devpipe_local::put_frame_buffer", 998));
    return 998;
  }
  {
    std::lock_guard lists(entry.lists_mutex);
    if (!list_grew(index, "devpipe_local::put_frame_buffer", [&] { entry.empty_list.push_back(buffer); })) return 8;
  }
  auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(buffer));
  try {
    device_io_control(entry, "devpipe_local::ioctl_put_frame_buffer", DEVPIPE_IOCTL_PUT_FRAME_BUFFER, &address,
                      sizeof address, nullptr, 0);
    return 0;
  } catch (const devpipe_common::win32_error& error) {
    {
      std::lock_guard lists(entry.lists_mutex);
      auto it = std::find(entry.empty_list.rbegin(), entry.empty_list.rend(), buffer);
      if (it != entry.empty_list.rend()) entry.empty_list.erase(std::next(it).base());
    }
    devpipe_common::log_device_error(index, operation_failure("devpipe_local::put_frame_buffer", error.code));
    return error.code;
  }
}

std::uint32_t get_frame_data(std::uint32_t index, void** buffer, std::uint64_t* pixel_count) {
  device_entry& entry = device_table()[index];
  close_lost_entry(entry);
  if ((buffer != nullptr && is_bad_pointer(buffer, 8)) || (pixel_count != nullptr && is_bad_pointer(pixel_count, 8))) {
    return 87;
  }
  std::shared_lock guard(entry.open_guard);
  if (!entry.open) return 4319;
  std::lock_guard lists(entry.lists_mutex);
  if (entry.completed_list.empty()) return 21;
  const completed_frame frame = entry.completed_list.front();
  entry.completed_list.pop_front();
  if (buffer != nullptr) *buffer = frame.buffer;
  if (pixel_count != nullptr) *pixel_count = frame.pixel_count;
  return 0;
}

std::uint64_t get_frame_buffer_size(std::uint32_t index) {
  device_entry& entry = device_table()[index];
  close_lost_entry(entry);
  std::shared_lock guard(entry.open_guard);
  return entry.open ? entry.frame_buffer_size : 0;
}

void discard_frame_buffers(device_entry& entry) {
  std::vector<void*> buffers;
  {
    std::lock_guard lists(entry.lists_mutex);
    buffers = entry.empty_list;
    for (const auto& frame : entry.completed_list) buffers.push_back(frame.buffer);
    entry.empty_list.clear();
    entry.completed_list.clear();
  }
  if (entry.release_cb != nullptr && !buffers.empty()) {
    entry.release_cb(buffers.data(), buffers.size(), entry.release_user);
  }
}

void callback_thread(device_entry& entry) {
  device_entry::transfer_result result;
  {
    std::lock_guard results(entry.results_mutex);
    if (entry.transfer_results.empty()) {
      devpipe_common::log_device_error(entry.index,
                                       "devpipe_local::get_transfer_result(): no transfer result in the list");
      return;
    }
    result = entry.transfer_results.front();
    entry.transfer_results.pop_front();
  }
  std::lock_guard callback(entry.callback_mutex);
  if (entry.frame_cb != nullptr && result.capture_number == entry.capture_number) {
    entry.frame_cb(result.code, entry.frame_user);
  }
}

}  // namespace devpipe_local
