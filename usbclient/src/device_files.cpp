// Finding, opening and closing an entry's device, and the I/O control client.
#include <fmt/format.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "build_table.h"
#include "core/frame_check.h"
#include "core/messages.h"
#include "log.h"
#include "operations.h"
#include "tq/usb/fileapi.h"
#include "tq/usb/setupapi.h"

namespace devpipe_local {

using namespace tq::win32;
using devpipe_common::raise;

namespace {

// Raises after logging the failing SetupAPI call.
[[noreturn]] void enumeration_failed(std::uint32_t index, const char* function, const char* api) {
  // The cause goes to the log only; the caller gets 1117 whatever SetupAPI reported.
  devpipe_common::log_device_win32_error(index, function, api, GetLastError());
  raise(1117);
}

// The path of the index-th present interface of the build's GUID, or empty.
std::string find_interface_path(std::uint32_t index, const char* function) {
  HDEVINFO set = SetupDiGetClassDevsA(&build.interface_guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) enumeration_failed(index, function, "SetupDiGetClassDevs()");
  struct set_closer {
    HDEVINFO set;
    ~set_closer() { SetupDiDestroyDeviceInfoList(set); }
  } closer{set};
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  if (!SetupDiEnumDeviceInterfaces(set, nullptr, &build.interface_guid, index, &data)) {
    // An index past the last present board is no failure: the empty path lets each caller answer
    // 1167 itself.
    if (GetLastError() == 259) return {};  // ERROR_NO_MORE_ITEMS
    enumeration_failed(index, function, "SetupDiEnumDeviceInterfaces()");
  }
  DWORD required = 0;
  // This call has no buffer and is expected to fail; it is made only for the size it leaves in
  // required.
  SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
  // If required stayed 0, the storage still holds the fixed structure, so writing cbSize below
  // stays inside it.
  std::vector<char> storage(std::max<DWORD>(required, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) + 8);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
  // SetupAPI wants the size of the fixed structure here, not of the whole storage, which is passed
  // separately.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, static_cast<DWORD>(storage.size()), &required, nullptr)) {
    enumeration_failed(index, function, "SetupDiGetDeviceInterfaceDetail()");
  }
  return detail->DevicePath;
}

void open_devpipe_driver(device_entry& entry) {
  const std::string path = find_interface_path(entry.index, "devpipe_local::open_devpipe_driver");
  if (path.empty()) raise(1167);
  devpipe_common::log_device_info(entry.index, fmt::format("found a target device (FileName=\"{}\")", path));
  // Share mode 0 makes the open exclusive. The overlapped flag is needed because device_io_control
  // passes an OVERLAPPED with each request and waits for it outside the submission lock.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    devpipe_common::log_device_win32_error(entry.index, "devpipe_local::open_devpipe_driver", "CreateFile()",
                                           GetLastError());
    raise(1117);
  }
  entry.device.store(file);
}

void close_device_handle(device_entry& entry, const char* function) {
  // The exchange lets one caller only get the handle, so closing twice does no harm: after a
  // failed open_function, open() calls this again and finds INVALID_HANDLE_VALUE.
  HANDLE file = entry.device.exchange(INVALID_HANDLE_VALUE);
  if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) {
    devpipe_common::log_device_win32_error(entry.index, function, "CloseHandle()", GetLastError());
  }
}

void init_device_entry(device_entry& entry, std::uint64_t frame_size, devpipe_release_callback release_cb, void* user,
                       std::int32_t mode, bool no_check) {
  entry.frame_size = frame_size;
  entry.release_cb = release_cb;
  entry.release_user = user;
  entry.mode = mode;
  entry.no_check = no_check;
  entry.escaped = false;
  entry.lost = false;
  entry.frame_cb = nullptr;
  entry.frame_user = nullptr;
  entry.max_packet_size = 0;
  // A provisional size: the packet size is not known yet, so no escape is added. open_function
  // computes it again once the board has answered.
  entry.frame_buffer_size = size_frame_buffer(frame_size, mode, 0).size;
  entry.start_overlapped = {};
  entry.frame_overlapped = {};
  {
    std::lock_guard lists(entry.lists_mutex);
    entry.empty_list.clear();
    entry.completed_list.clear();
  }
  std::lock_guard results(entry.results_mutex);
  entry.transfer_results.clear();
  // Set last, since device_io_control refuses an entry until this is true.
  entry.io_ready = true;
}

void deinit_device_entry(device_entry& entry) {
  // Cleared first, so that new requests are refused while the remaining fields are reset.
  entry.io_ready = false;
  entry.frame_size = 0;
  entry.release_cb = nullptr;
  entry.release_user = nullptr;
  entry.mode = 0;
  entry.max_packet_size = 0;
  entry.frame_buffer_size = 0;
  entry.no_check = false;
  entry.escaped = false;
  entry.frame_cb = nullptr;
  entry.frame_user = nullptr;
  entry.lost = false;
  {
    std::lock_guard lists(entry.lists_mutex);
    entry.empty_list.clear();
    entry.completed_list.clear();
  }
  std::lock_guard results(entry.results_mutex);
  entry.transfer_results.clear();
}

// Opens the device, learns its packet size, fixes the buffer layout and passes it to the driver.
// The entry must have been through init_device_entry, which supplies frame_size and mode and
// allows requests. A failure after the device is open closes it again and goes on to the caller.
void open_function(device_entry& entry, std::uint32_t transfer_length, std::uint32_t num_pending_reads) {
  open_devpipe_driver(entry);
  try {
    std::uint32_t max_packet_size = 0;
    device_io_control(entry, "devpipe_local::ioctl_get_max_packet_size", DEVPIPE_IOCTL_GET_MAX_PACKET_SIZE, nullptr, 0,
                      &max_packet_size, sizeof max_packet_size);
    // An answer of 0 bytes equals the input size and passes device_io_control, leaving the preset
    // 0 to be caught here. The test must also stand before the modulus below.
    if (max_packet_size == 0) {
      devpipe_common::log_device_error(
          entry.index,
          "devpipe_local::get_max_packet_size(): invalid MaxPacketSize of the Bulk-In pipe, returns ERROR_IO_DEVICE");
      raise(1117);
    }
    entry.max_packet_size = max_packet_size;
    // Transfers must be whole packets: with 1024-byte packets 65536 is accepted, while 65000
    // leaves 488 and is refused with 87.
    if (transfer_length % max_packet_size != 0) {
      devpipe_common::log_device_error(
          entry.index, "devpipe_local::open_function(): invalid \"transfer_length\", returns ERROR_INVALID_PARAMETER");
      raise(87);
    }
    // Replaces the provisional size. The driver must be told this final one, so the entry is
    // updated before the parameters are filled.
    const frame_buffer_layout layout = size_frame_buffer(entry.frame_size, entry.mode, max_packet_size);
    entry.frame_buffer_size = layout.size;
    entry.escaped = layout.escaped;
    if (layout.escaped) {
      devpipe_common::log_device_info(
          entry.index, fmt::format("Escaping {} bytes align, frame_buffer_size = {}", max_packet_size, layout.size));
    }
    DEVPIPE_OPEN_PARAMS params{};
    params.frame_buffer_size = entry.frame_buffer_size;
    params.transfer_length = transfer_length;
    params.num_pending_reads = static_cast<std::uint8_t>(num_pending_reads);
    device_io_control(entry, "devpipe_local::ioctl_open", DEVPIPE_IOCTL_OPEN, &params, sizeof params, nullptr, 0);
  } catch (...) {
    close_device_handle(entry, "devpipe_local::open_function");
    throw;
  }
}

}  // namespace

namespace {

// The process id for process_vm_readv, asked once instead of on every
// check (two checks per frame fetch); a forked child asks again.
std::atomic<pid_t> own_pid{0};

// Returns the cached id, where 0 means not asked yet. Threads that race here store the same value,
// so relaxed order is enough.
pid_t current_pid() {
  pid_t pid = own_pid.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  // The static initialiser registers the fork handler once, and before the id is first stored, so
  // no cached id exists without a handler to clear it in a child.
  static const bool forks_reset = [] {
    ::pthread_atfork(nullptr, nullptr, [] { own_pid.store(0, std::memory_order_relaxed); });
    return true;
  }();
  (void)forks_reset;
  pid = ::getpid();
  own_pid.store(pid, std::memory_order_relaxed);
  return pid;
}

}  // namespace

// Probes by copying the value out through the kernel. Null is bad at any size; sizes other than 2,
// 4 and 8 are not probed and count as good, which also keeps the copy within its 8 bytes.
bool is_bad_pointer(const void* pointer, std::size_t size) {
  if (pointer == nullptr) return true;
  if (size != 2 && size != 4 && size != 8) return false;
  // Reading through the kernel cannot fault: EFAULT means unreadable.
  std::uint8_t copy[8];
  iovec local{copy, size};
  iovec remote{const_cast<void*>(pointer), size};
  // An error (-1) and a short count both differ from size, so a value that is only partly readable
  // is bad too.
  return ::process_vm_readv(current_pid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(size);
}

// Looks the address up in the process's own memory map. An address in no mapping gives false, and
// so does a map that cannot be opened.
bool is_executable(const void* address) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // "start-end perms offset ...", addresses in hexadecimal.
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3) continue;
    // The end address is exclusive. Mappings do not overlap, so the first match decides; in "r-xp"
    // the execute flag is the third character.
    if (wanted >= start && wanted < end) return perms[2] == 'x';
  }
  return false;
}

// Stores through the kernel and reports whether all size bytes were written; false for null or an
// unwritable target.
bool write_if_writable(void* destination, const void* source, std::size_t size) {
  if (destination == nullptr) return false;
  // Writing through the kernel cannot fault either: EFAULT leaves it unwritten.
  iovec local{const_cast<void*>(source), size};
  iovec remote{destination, size};
  return ::process_vm_writev(current_pid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// Only marks the entry. Closing takes callback_mutex and open_guard and sends requests of its own,
// so it is left to close_lost_entry or an ordinary close.
void check_lost_device(device_entry& entry, std::uint32_t code) {
  if (code != 22 && code != 1167) return;
  devpipe_common::log_device_info(entry.index, "lost the target device, so \"close\" operation needs to be executed");
  entry.lost = true;
}

// Sends one request and waits for its end, raising a win32_error on failure. A caller that passes
// its own OVERLAPPED keeps ownership of its event; otherwise one is made for this call. With a
// gate, a marked cancel keeps the request from being sent.
void device_io_control(device_entry& entry, const char* function, std::uint32_t code, void* in, std::uint32_t in_size,
                       void* out, std::uint32_t out_size, OVERLAPPED* overlapped, submission_gate* gate) {
  if (!entry.io_ready) {
    devpipe_common::log_device_win32_error(entry.index, "devpipe_common::get_mutex", "WaitForSingleObject()", 6);
    raise(1117);
  }
  OVERLAPPED own{};
  if (overlapped == nullptr) {
    // Each call gets its own manual-reset event, because requests may be pending on one handle at
    // the same time and must not see each other's completion.
    own.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (own.hEvent == nullptr) {
      devpipe_common::log_device_win32_error(entry.index, function, "CreateEvent()", GetLastError());
      raise(1117);
    }
    overlapped = &own;
  }
  struct event_closer {
    HANDLE event;
    ~event_closer() {
      if (event != nullptr) CloseHandle(event);
    }
  } closer{own.hEvent};

  DWORD returned = 0;
  BOOL ok;
  DWORD error = 0;
  {
    // Covers the sending only, not the wait below: a long pending request must not keep others
    // from being sent.
    std::lock_guard submit(entry.io_mutex);
    const auto send = [&] {
      ok = DeviceIoControl(entry.device.load(), code, in, in_size, out, out_size, &returned, overlapped);
      if (!ok) error = GetLastError();
    };
    if (gate == nullptr) {
      send();
    } else if (!gate->send(send)) {
      // The code that a cancelled pending request ends with as well, so callers see one result
      // whether the cancel came before or after the sending. Nothing is logged here.
      raise(995);
    }
  }
  // Logs the driver's own code, marks a lost device, then raises. A 121 from the driver becomes
  // 1460, the timeout that error_name knows.
  auto fail = [&](const std::string& api, DWORD failure) {
    devpipe_common::log_device_win32_error(entry.index, function, api, failure);
    check_lost_device(entry, failure);
    raise(failure == 121 ? 1460 : failure);
  };
  // 997 means that the driver has taken the request and will finish it later, so only other codes
  // fail here.
  if (!ok && error != 997) fail(fmt::format("DeviceIoControl({})", ioctl_name(code)), error);
  // TRUE blocks until the request ends. A request that finished at once skips this, as returned is
  // already set.
  if (!ok && !GetOverlappedResult(entry.device.load(), overlapped, &returned, TRUE)) {
    fail("GetOverlappedResult()", GetLastError());
  }
  // The count may match either buffer: an open request with no output passes with 0 bytes or with
  // the size of its parameters.
  if (returned != out_size && returned != in_size) {
    devpipe_common::log_device_error(
        entry.index, fmt::format("{}(): mismatch \"nOutBufferSize\"(={}) and \"BytesReturned\"(={}), returns "
                                 "ERROR_IO_DEVICE",
                                 function, out_size, returned));
    raise(1117);
  }
}

// Opens one entry and returns 0 or a Win32 code. An entry left by a lost device is closed first,
// so it can be opened again without an explicit close.
std::uint32_t open(std::uint32_t index, std::uint64_t frame_size, devpipe_release_callback release_cb, void* user,
                   std::uint32_t transfer_length, std::uint32_t num_pending_reads, std::int32_t mode, bool no_check) {
  device_entry& entry = device_table()[index];
  std::lock_guard callback(entry.callback_mutex);
  // Must come before open_guard is taken, since it locks that itself. It also locks callback_mutex
  // again, which therefore has to be recursive.
  close_lost_entry(entry);
  std::unique_lock guard(entry.open_guard);
  // Answered before init_device_entry, which would wipe the state of a running entry.
  if (entry.open) return 2404;
  // Checked before any size is computed, because larger values would wrap in size_frame_buffer.
  if (frame_size > max_frame_size) {
    devpipe_common::log_device_error(index, operation_failure("devpipe_local::open", 87));
    return 87;
  }
  try {
    init_device_entry(entry, frame_size, release_cb, user, mode, no_check);
    open_function(entry, transfer_length, num_pending_reads);
    entry.open = true;
    return 0;
  } catch (const devpipe_common::win32_error& error) {
    close_device_handle(entry, "devpipe_local::open");
    deinit_device_entry(entry);
    devpipe_common::log_device_error(index, operation_failure("devpipe_local::open", error.code));
    return error.code;
  }
}

namespace {

// The caller holds callback_mutex and open_guard, taken in that order. An entry that is not open
// is left alone, so closing again is harmless.
void close_locked(device_entry& entry) {
  if (!entry.open) return;
  stop_capture_function(entry);
  try {
    // A refused close is ignored: the board may be gone, and the entry must be freed all the same.
    device_io_control(entry, "devpipe_local::ioctl_close", DEVPIPE_IOCTL_CLOSE, nullptr, 0, nullptr, 0);
  } catch (const devpipe_common::win32_error&) {
  }
  entry.open = false;
  close_device_handle(entry, "devpipe_local::close_function");
  discard_frame_buffers(entry);
  // Comes last because it clears io_ready, without which the close request above would be refused.
  deinit_device_entry(entry);
}

}  // namespace

void close_function(std::uint32_t index) {
  device_entry& entry = device_table()[index];
  std::lock_guard callback(entry.callback_mutex);
  std::unique_lock guard(entry.open_guard);
  close_locked(entry);
}

void close_lost_entry(device_entry& entry) {
  // A quick look without locks for the usual case. The flag is tested again under them, as another
  // thread may have closed the entry meanwhile and cleared it.
  if (!entry.lost) return;
  std::lock_guard callback(entry.callback_mutex);
  std::unique_lock guard(entry.open_guard);
  if (entry.lost) close_locked(entry);
}

// Gives the path without opening the device. When the search fails with an error, path is left
// unchanged.
std::uint32_t device_path(std::uint32_t index, std::string& path) {
  try {
    path = find_interface_path(index, "devpipe_local::get_device_path_function");
    return path.empty() ? 1167 : 0;
  } catch (const devpipe_common::win32_error& error) {
    return error.code;
  }
}

std::uint32_t device_count(std::int32_t& count) {
  HDEVINFO set = SetupDiGetClassDevsA(&build.interface_guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) {
    devpipe_common::log_win32_error("devpipe_get_device_count", "SetupDiGetClassDevs()", GetLastError());
    return 1117;
  }
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  // The count doubles as the index asked for: with three boards 0, 1 and 2 succeed, 3 fails, and 3
  // is the result. It is left unchanged when the set cannot be had.
  count = 0;
  while (SetupDiEnumDeviceInterfaces(set, nullptr, &build.interface_guid, static_cast<DWORD>(count), &data)) ++count;
  SetupDiDestroyDeviceInfoList(set);
  return 0;
}

}  // namespace devpipe_local
