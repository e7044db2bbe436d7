// Captures frames from a VKR board through the client library, as a VKR
// driver would: loads libdevpipe_api.so (or, with --mpsoc, the MPSoC build)
// from the folder of the USB layer, lists the boards, shows the chosen
// board's versions, console text, ping answer and probed size, then
// captures into a small pool and prints a summary.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "devpipe_api.h"
#include "tq/cli/tool.h"
#include "tq/usb/driver_host.h"
#include "tq/usb/open_failure.h"
#include "tq/win32/handles.h"
#include "tq/win32/module.h"

namespace {

// The defaults are repeated in the usage text, so change both together.
struct options {
  bool mpsoc = false;
  std::uint32_t index = 0;
  std::uint64_t frames = 100;
  std::size_t buffers = 4;
};

constexpr tq::cli::tool capture_tool{
    "devpipe_capture",
    "usage: devpipe_capture [--mpsoc] [--index N] [--frames N] [--buffers N]\n"
    "  Captures --frames frames (default 100) from board --index (default 0) through the client\n"
    "  library (--mpsoc: its MPSoC build) into --buffers buffers (default 4). With TQ_SIM=vkr210 a simulated board is used; a simulated VKR610\n"
    "  (TQ_SIM=vkr610:<module>, --mpsoc) sends frames only once its module's mode has been started.\n"};

// Any unknown option, missing value or value out of range gives false, which main turns into a
// usage error; the options may be partly filled by then. A repeated option overrides the earlier
// one.
bool parse(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves the loop past it. The whole text must be a number from 1
    // to 1000000000: "12x" leaves the end pointer at the x and is refused, and "-1" wraps to a
    // huge unsigned value above the limit.
    auto number = [&](auto& out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      const unsigned long long value = std::strtoull(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || value == 0 || value > 1000000000ull) return false;
      out = static_cast<std::remove_reference_t<decltype(out)>>(value);
      return true;
    };
    if (arg == "--mpsoc") {
      o.mpsoc = true;
    } else if (arg == "--index") {
      // Parsed apart from the other numbers because 0 is a valid index, which the helper above
      // would refuse.
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      const unsigned long value = std::strtoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || value >= DEVPIPE_MAX_DEVICES) return false;
      o.index = static_cast<std::uint32_t>(value);
    } else if (arg == "--frames") {
      if (!number(o.frames)) return false;
    } else if (arg == "--buffers") {
      if (!number(o.buffers) || o.buffers > 64) return false;
    } else {
      return false;
    }
  }
  return true;
}

// F is the function type of the header's declaration, so the pointer gets the matching signature.
// A missing symbol ends the process, so callers need no null check.
template <class F>
F* entry(const tq::win32::Module& module, const char* name) {
  auto* f = reinterpret_cast<F*>(module.symbol(name));
  if (f == nullptr) {
    std::fprintf(stderr, "devpipe_capture: the library has no %s\n", name);
    std::exit(1);
  }
  return f;
}

// The open's failure, with the USB layer's reason when it knows one.
void report_open_failure(decltype(mdevpipe_get_device_path)* get_path, std::uint32_t index, std::uint32_t code) {
  char path[512] = {};
  // If the path cannot be read, the reason stays empty and the message carries the error code
  // alone.
  const std::string reason = get_path(index, path, sizeof path) == 0 ? tq::usb::open_failure_reason(path) : "";
  std::fprintf(stderr, "devpipe_capture: open failed (error %u)%s%s\n", code, reason.empty() ? "" : ": ",
               reason.c_str());
}

// Links the library's callback to the loop in main. The mutex guards both values; the ready count
// holds frames announced but not yet claimed by the loop.
struct capture_state {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t ready = 0;
  std::uint32_t error = 0;
};

// Only records the result and wakes main, leaving the fetching and reposting of buffers to the
// loop there. An error is never cleared, so main finds it however late it looks.
void on_frame(std::uint32_t result, void* user) {
  auto* state = static_cast<capture_state*>(user);
  std::lock_guard lock(state->mutex);
  if (result == 0) {
    ++state->ready;
  } else {
    state->error = result;
  }
  state->changed.notify_all();
}

}  // namespace

// The entry is opened twice: first with a provisional size to question the board, then with the
// probed size to capture. Failures up to the start of the capture return 1.
int main(int argc, char** argv) {
  if (const auto answered = tq::cli::answer_help_or_version(capture_tool, argc, argv)) return *answered;
  options o;
  if (!parse(argc, argv, o)) return tq::cli::usage_error(capture_tool);
  const std::string folder = tq::usb::library_folder();
  const std::string library = folder + (o.mpsoc ? "/libdevpipe_api_mpsoc.so" : "/libdevpipe_api.so");
  std::string error;
  // Cleared first so that an older error code cannot be taken for the library's refusal when the
  // load fails for another reason.
  tq::win32::SetLastError(0);
  auto module = tq::win32::Module::load(library, &error);
  if (!module) {
    // The library's refusal names the held instance; the tool adds where another is chosen.
    const std::string ini = folder + (o.mpsoc ? "/devpipe_api_mpsoc.ini" : "/devpipe_api.ini");
    const bool held = tq::win32::GetLastError() == DEVPIPE_ERROR_DEVICE_IN_USE;
    std::fprintf(stderr, "devpipe_capture: %s%s\n", error.c_str(),
                 held ? ("; SingleDeviceInstance in " + ini + " picks another").c_str() : "");
    return 1;
  }
  const auto& m = *module;
  // All entry points are resolved before any device is opened, so a missing one ends the tool with
  // nothing to close.
  auto get_count = entry<decltype(devpipe_get_device_count)>(m, "devpipe_get_device_count");
  auto get_path = entry<decltype(mdevpipe_get_device_path)>(m, "mdevpipe_get_device_path");
  auto get_version = entry<decltype(devpipe_get_version)>(m, "devpipe_get_version");
  auto open = entry<decltype(mdevpipe_open)>(m, "mdevpipe_open");
  auto close = entry<decltype(mdevpipe_close)>(m, "mdevpipe_close");
  auto firmware = entry<decltype(mdevpipe_get_firm_version)>(m, "mdevpipe_get_firm_version");
  auto get_chars = entry<decltype(mdevpipe_fx3_get_chars)>(m, "mdevpipe_fx3_get_chars");
  auto ping = entry<decltype(mdevpipe_board_ping)>(m, "mdevpipe_board_ping");
  auto probe = entry<decltype(mdevpipe_get_video_property)>(m, "mdevpipe_get_video_property");
  auto put = entry<decltype(mdevpipe_put_frame_buffer)>(m, "mdevpipe_put_frame_buffer");
  auto start = entry<decltype(mdevpipe_start_capture)>(m, "mdevpipe_start_capture");
  auto stop = entry<decltype(mdevpipe_stop_capture)>(m, "mdevpipe_stop_capture");
  auto get_frame = entry<decltype(mdevpipe_get_frame_data)>(m, "mdevpipe_get_frame_data");
  auto buffer_size = entry<decltype(mdevpipe_get_frame_buffer_size)>(m, "mdevpipe_get_frame_buffer_size");

  std::int32_t count = 0;
  if (const auto code = get_count(&count)) {
    std::fprintf(stderr, "devpipe_capture: cannot list devices (error %u)\n", code);
    return 1;
  }
  std::printf("devices: %d\n", count);
  for (std::int32_t i = 0; i < count; ++i) {
    char path[512];
    if (get_path(static_cast<std::uint32_t>(i), path, sizeof path) == 0) std::printf("  %d: %s\n", i, path);
  }
  // With no board the count is 0, so even the default index 0 ends here.
  if (o.index >= static_cast<std::uint32_t>(count)) {
    std::fprintf(stderr, "devpipe_capture: no device with index %u\n", o.index);
    return 1;
  }
  const char* api_version = nullptr;
  const char* driver_version = nullptr;
  get_version(&api_version, &driver_version);
  std::printf("library version: %s, driver version: %s\n", api_version ? api_version : "",
              driver_version ? driver_version : "");

  // The board's own answers need an open entry; any frame size will do.
  if (const auto code = open(o.index, 4096, nullptr, nullptr, 65536, 6, 0, 1)) {
    report_open_failure(get_path, o.index, code);
    return 1;
  }
  // The three answers are optional: a call that fails just leaves out its line, and the run goes
  // on.
  std::uint32_t version = 0;
  if (firmware(o.index, &version) == 0) std::printf("firmware version: 0x%08X\n", version);
  char text[256] = {};
  if (get_chars(o.index, text) == 0) std::printf("console: %s\n", text);
  std::uint32_t reply[2] = {};
  if (ping(o.index, reply) == 0) std::printf("ping: 0x%08X 0x%08X\n", reply[0], reply[1]);
  // Frees the entry, opened for 4096 pixels, so that it can be opened again below with the real
  // size.
  close(o.index);

  std::int32_t size[2] = {};
  if (const auto code = probe(o.index, size, 0)) {
    std::fprintf(stderr, "devpipe_capture: probing the frame size failed (error %u): the board sent no frame\n", code);
    return 1;
  }
  std::printf("frame size: %d x %d\n", size[0], size[1]);

  // Both factors are widened before multiplying, since a 32-bit signed product would overflow from
  // 2147483648 on, as with 65536 x 32768.
  const std::uint64_t pixels = std::uint64_t(size[0]) * std::uint64_t(size[1]);
  if (const auto code = open(o.index, pixels, nullptr, nullptr, 65536, 6, 0, 0)) {
    report_open_failure(get_path, o.index, code);
    return 1;
  }
  // The size is asked for after the open because it belongs to the opened entry. The vectors are
  // not resized later, so the posted pointers stay valid; main owns the memory and must close the
  // entry before the pool goes.
  std::vector<std::vector<std::uint8_t>> pool(o.buffers, std::vector<std::uint8_t>(buffer_size(o.index)));
  for (auto& buffer : pool) put(o.index, buffer.data());
  capture_state state;
  const auto began = std::chrono::steady_clock::now();
  if (const auto code = start(o.index, on_frame, &state)) {
    std::fprintf(stderr, "devpipe_capture: start failed (error %u)\n", code);
    // Closed before returning because the pool's buffers are already posted and are freed when
    // main ends.
    close(o.index);
    return 1;
  }
  std::uint64_t delivered = 0, missing = 0, bytes = 0;
  bool first = true;
  std::uint32_t last_number = 0;
  // Each pass claims one announced frame, fetches it, reads its header and posts the buffer again.
  // The lock covers only the claim, so the callback is not held up while main calls the library.
  while (delivered < o.frames) {
    {
      std::unique_lock lock(state.mutex);
      // The condition is tested before sleeping, so a callback that came early is not missed.
      state.changed.wait(lock, [&] { return state.ready > 0 || state.error != 0; });
      // Checked before the ready count, so an error ends the loop even if frames are waiting; the
      // summary then covers those delivered so far.
      if (state.error != 0) {
        std::fprintf(stderr, "devpipe_capture: capture error %u\n", state.error);
        break;
      }
      --state.ready;
    }
    void* buffer = nullptr;
    std::uint64_t count_pixels = 0;
    // A failed fetch has used up its announcement but does not count as delivered; the loop waits
    // for another.
    if (get_frame(o.index, &buffer, &count_pixels) != 0) continue;
    devpipe_frame_header header;
    // Copied out because the buffer is plain bytes and is given back to the library below.
    std::memcpy(&header, buffer, sizeof header);
    // A jump from 7 to 10 adds 10 - 7 - 1 = 2, for frames 8 and 9. The first frame has nothing
    // before it to compare with, so a capture may begin at any number.
    if (!first && header.frame_number > last_number + 1) missing += header.frame_number - last_number - 1;
    // Keeps the highest number seen: if 8 arrives after 10, the mark stays at 10 and a following
    // 11 shows no gap.
    if (first || header.frame_number > last_number) last_number = header.frame_number;
    first = false;
    bytes += devpipe_frame_length(count_pixels);
    ++delivered;
    // Must come after the last read of the buffer, as the library may fill it again from here on.
    // Without it a pool of 4 would be used up after four frames.
    put(o.index, buffer);
  }
  // Taken before the stop and close, so their time does not lower the rate; the wait for the first
  // frame is included.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  stop(o.index);
  close(o.index);
  // A megabyte is 1000000 bytes here: 50000000 bytes in 2 seconds print as 25.0. The test on the
  // seconds avoids a division by zero.
  std::printf("frames delivered: %llu, frames missing: %llu, %.1f MB/s\n", static_cast<unsigned long long>(delivered),
              static_cast<unsigned long long>(missing), seconds > 0 ? bytes / seconds / 1e6 : 0.0);
  return tq::cli::finish_standard_output(capture_tool, 0);
}
