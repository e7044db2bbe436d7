#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common.h"
#include "devpipe_api.h"
#include "tq/win32/handles.h"

// The process-wide state: the table of device entries and the settings.
namespace devpipe_local {

struct completed_frame {
  void* buffer;
  std::uint64_t pixel_count;
};

// The capture thread's hand-over record.
struct capture_start {
  std::atomic<bool> started{false};  // START_CAPTURE succeeded
  std::atomic<bool> holding{false};  // the thread holds the capture mutex
  // The board was not told to stop: it still streams, so the frames left at
  // the stop are not drained (that would never end) unless a cancelled frame
  // request ended the driver's reading.
  std::atomic<bool> stop_failed{false};
  // A stop or close ends this capture: the driver's cancel is its own.
  std::atomic<bool> stopping{false};
};

struct device_entry {
  std::uint32_t index = 0;
  std::atomic<tq::win32::HANDLE> device{tq::win32::INVALID_HANDLE_VALUE};
  std::atomic<bool> open{false};      // read and written atomically: a racing export finds it closed
  std::atomic<bool> io_ready{false};  // the I/O-control mutex "exists" (open to close)
  std::uint64_t frame_size = 0;
  devpipe_release_callback release_cb = nullptr;
  void* release_user = nullptr;
  std::int32_t mode = 0;
  std::uint32_t max_packet_size = 0;
  std::uint64_t frame_buffer_size = 0;
  bool no_check = false;
  bool escaped = false;
  std::atomic<bool> lost{false};

  // Open, close, start and stop of the entry run under the callback mutex
  // (recursive: frame_cb may stop or close on the callback thread), then
  // the open guard; put, get and the pass-through operations share the
  // open guard, so close never runs beside them.
  std::recursive_mutex callback_mutex;
  std::shared_mutex open_guard;
  std::recursive_mutex capture_mutex;         // held by the capture thread: "capturing"
  std::mutex io_mutex;                        // serialises submissions
  // Set under io_mutex when the capture's frame requests are cancelled, until
  // the next start: a request the capture thread sends after the cancel and
  // the driver pends is cancelled at once, so a cancel that falls between the
  // thread's look at its break and its next request is not lost.
  bool frame_requests_cancelled = false;
  devpipe_frame_callback frame_cb = nullptr;  // under callback_mutex
  void* frame_user = nullptr;                 // under callback_mutex
  // Counts the captures (under callback_mutex): a result of an earlier
  // capture that wakes the callback thread late never reaches a later
  // capture's frame_cb.
  std::uint64_t capture_number = 0;

  std::unique_ptr<devpipe_common::worker> capture_thread;
  std::unique_ptr<devpipe_common::worker> callback_thread;
  capture_start start;
  tq::win32::OVERLAPPED start_overlapped{};
  tq::win32::OVERLAPPED frame_overlapped{};

  std::mutex lists_mutex;
  std::vector<void*> empty_list;  // posted, not yet filled
  std::deque<completed_frame> completed_list;
  std::mutex results_mutex;
  struct transfer_result {
    std::uint32_t code;
    std::uint64_t capture_number;
  };
  std::deque<transfer_result> transfer_results;
};

struct settings {
  std::uint32_t device_count = 4;
  std::uint32_t single_device_instance = 0;
};

using device_entries = std::array<device_entry, DEVPIPE_MAX_DEVICES>;
// The table, made at attach and freed at detach; a program that linked the
// library directly keeps it (and its callback threads) to its end.
device_entries& device_table();
extern settings current_settings;

// Load and unload (the loader's attach and detach).
std::uint32_t process_attach();
void process_detach();
// For a program that links the library directly: attaches on the first
// export call; gives 0 or the refusal's code, every time.
std::uint32_t ensure_attached();
// Why the last attach was refused (naming the log folder or file, or the
// instance another process holds); empty after one that succeeded.
const char* attach_refusal();
// devpipe_set_single_device_instance: the instance every later attach uses
// in place of the ini's.
std::uint32_t use_instance(std::uint32_t instance);

void init_device_table();
// The ini beside the library's own file, read with the current values as
// defaults; DeviceCount above 127 and a SingleDeviceInstance outside 0..126
// are clamped. Answers the lines that say so, for the log once it is open.
std::vector<std::string> read_ini_file();
void create_callback_thread(device_entry& entry);
void exit_callback_thread(device_entry& entry);

}  // namespace devpipe_local
