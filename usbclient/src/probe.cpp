// The video-size probe: a short capture into a work buffer of the library's
// own, for a board whose frame size the caller does not know yet.
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "build_table.h"
#include "core/messages.h"
#include "core/probe_control.h"
#include "log.h"
#include "never_destroyed.h"
#include "operations.h"

namespace devpipe_local {
namespace {

// Both frame buffers are cut from this, one at offset 0 and one at 16384. A frame of the 4096
// pixels opened below takes 8192 bytes of pixels and 28 of header and footer, so it fits into a
// half.
constexpr std::size_t work_buffer_size = 32768;
constexpr std::size_t half = work_buffer_size / 2;
constexpr const char* function = "mdevpipe_get_video_property";

// Shared by the probing thread and the capture callback, hence the atomics. The slots hold the
// buffers the callback fetched, which point into the work buffer.
struct probe_state {
  std::uint32_t index = 0;
  probe_control control;
  std::atomic<std::uint32_t> result{0};
  std::atomic<std::uint32_t> count{0};
  std::array<std::atomic<void*>, 2> slots{};
};

// Never destroyed: a probe may still run while the process ends.
probe_state& probe_of(std::uint32_t index) {
  return devpipe_common::never_destroyed<std::array<probe_state, DEVPIPE_MAX_DEVICES>>()[index];
}

void frame_comp_cb(std::uint32_t result, void* user) {
  auto& probe = *static_cast<probe_state*>(user);
  if (result != 0) {
    probe.result = result;
    probe.control.frame_settled();
    return;
  }
  void* buffer = nullptr;
  const std::uint32_t code = mdevpipe_get_frame_data(probe.index, &buffer, nullptr);
  // Code 21 does not settle the wait: it goes on until another callback, a cancel or the timeout.
  if (code == 21) return;
  if (code != 0) {
    probe.result = code;
    devpipe_common::log_error(fmt::format("frame_comp_cb(): devpipe_get_frame_data->{}", error_name(code)));
  } else {
    // The low bit of count picks the slot: 0 for the first frame, 1 for the second.
    probe.slots[probe.count & 1] = buffer;
    ++probe.count;
  }
  probe.control.frame_settled();
}

// One capture until a frame arrives; the size from its header.
std::uint32_t capture_cycle(probe_state& probe, std::int32_t* size, std::uint32_t timeout_ms) {
  // Cleared before the capture starts, so that nothing left from the cycle before is taken for a
  // new frame.
  probe.slots[0] = nullptr;
  probe.slots[1] = nullptr;
  probe.result = 0;
  probe.count = 0;
  // Comes before the start, because the callback may settle before wait_settled is reached.
  probe.control.expect_frame();
  devpipe_common::log_device_info(probe.index, fmt::format("{}(): Start Capture", function));
  if (const std::uint32_t code = mdevpipe_start_capture(probe.index, frame_comp_cb, &probe)) return code;
  const bool timed_out =
      probe.control.wait_settled(std::chrono::milliseconds(timeout_ms)) == probe_control::wait_result::timed_out;
  // Called before any outcome is looked at, so that no return below skips the stop. A cancel
  // outranks a timeout, and a timeout outranks an error the callback stored.
  mdevpipe_stop_capture(probe.index);
  if (probe.control.cancelled()) return 1223;
  if (timed_out) return 1460;
  if (probe.result != 0) return probe.result;
  if (probe.count == 0) return 1460;
  // The first filled slot decides, for good or bad; the other is then not looked at.
  for (const auto& slot : probe.slots) {
    const auto* frame = static_cast<const std::uint8_t*>(slot.load());
    if (frame == nullptr) continue;
    if (std::memcmp(frame, DEVPIPE_HEADER_SIGNATURE, 4) != 0) {
      std::uint32_t signature;
      std::memcpy(&signature, frame, sizeof signature);
      devpipe_common::log_device_error(probe.index,
                                       fmt::format("{}(): mismatch Header Signature 0x{:08x}", function, signature));
      return 13;
    }
    devpipe_frame_header header;
    std::memcpy(&header, frame, sizeof header);
    // size takes two values, width then height, and stays untouched on every other path.
    size[0] = header.width;
    size[1] = header.height;
    devpipe_common::log_device_info(
        probe.index, fmt::format("{}(): Width = {}, Height = {}", function, header.width, header.height));
    return 0;
  }
  return 1460;
}

std::uint32_t post(probe_state& probe, std::uint8_t* buffer) {
  const std::uint32_t code = mdevpipe_put_frame_buffer(probe.index, buffer);
  if (code != 0) {
    devpipe_common::log_error(
        fmt::format("{}(): mdevpipe_put_frame_buffer : {} ({})", function, error_name(code), code));
  }
  return code;
}

std::uint32_t probe_opened(probe_state& probe, std::uint8_t* work, std::int32_t* size, std::uint32_t timeout_ms) {
  for (std::size_t offset : {std::size_t{0}, half}) {
    if (const std::uint32_t code = post(probe, work + offset)) return code;
  }
  std::uint32_t result = capture_cycle(probe, size, timeout_ms);
  // Only code 13, which a bad header signature gives, earns another cycle. The first cycle has
  // already run, so a probe_cycles of 3 allows two more.
  for (unsigned cycle = 1; cycle < build.probe_cycles && result == 13; ++cycle) {
    // Frames the callback fetched go back to the driver; those it did not
    // fetch were posted again when the capture stopped.
    for (const auto& slot : probe.slots) {
      if (void* buffer = slot.load()) {
        if (const std::uint32_t code = post(probe, static_cast<std::uint8_t*>(buffer))) return code;
      }
    }
    result = capture_cycle(probe, size, timeout_ms);
  }
  return result;
}

}  // namespace

std::uint32_t get_video_property(std::uint32_t index, std::int32_t* size, std::uint32_t timeout_ms) {
  probe_state& probe = probe_of(index);
  // A running probe of this index keeps the claim.
  if (!probe.control.claim()) return 2404;
  probe.index = index;
  // Each cycle gets this timeout in full, so a probe with retries can take longer.
  const std::uint32_t timeout = timeout_ms == 0 ? 3000 : timeout_ms;
  std::uint32_t result;
  // Freed on return, after the close, because the driver is handed pointers into it.
  auto work = std::make_unique<std::uint8_t[]>(work_buffer_size);
  result = mdevpipe_open(index, 4096, nullptr, nullptr, 65536, 6, 0, 1);
  if (result != 0) {
    devpipe_common::log_error(fmt::format("{}(): mdevpipe_open : {} ({})", function, error_name(result), result));
  } else {
    result = probe_opened(probe, work.get(), size, timeout);
    mdevpipe_close(index);
  }
  // Released after the close, so the next claim does not meet the device still open from this
  // probe.
  probe.control.release();
  return result;
}

// Waits up to 3000 ms for the probe to give up its claim, and only if cancel() answers true; the
// caller is not told whether the wait ran out.
void cancel_get_video_property(std::uint32_t index) {
  probe_control& control = probe_of(index).control;
  if (control.cancel()) control.wait_released(std::chrono::milliseconds(3000));
}

}  // namespace devpipe_local
