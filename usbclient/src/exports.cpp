// The C interface: index checks, the single-device twins and the catch of
// everything unexpected; nothing crosses the C boundary.
#include <fmt/format.h>

#include <cstring>

#include "core/messages.h"
#include "devpipe_api.h"
#include "log.h"
#include "operations.h"
#include "tq/win32/handles.h"

// extern "C" keeps the names unmangled, so a loader can look them up by their plain text. The
// visibility attribute keeps them in the dynamic symbol table even when the library is built with
// hidden visibility as the default.
#define DEVPIPE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace devpipe_local;

namespace {

// Two limits, because the configured count and the size of the table are separate: the second test
// keeps an index inside the fixed array even if the count were larger. With the default count of
// 4, index 3 passes and 4 is refused.
bool bad_index(std::uint32_t index) { return index >= current_settings.device_count || index >= DEVPIPE_MAX_DEVICES; }

// Attaches first and runs the body only when that gave 0; a refusal's code goes straight to the
// caller. The body's own code is passed on unchanged, and an exception from it becomes a log line
// and 1117, because a C caller cannot handle a C++ exception.
template <class Body>
std::uint32_t guarded(const char* name, Body body) {
  if (const std::uint32_t refusal = ensure_attached()) return refusal;
  try {
    return body();
  } catch (...) {
    devpipe_common::log_error(fmt::format("{}(): unknown error, returns ERROR_IO_DEVICE", name));
    return 1117;
  }
}

// The index is judged inside the guarded body, so after the attach: the device count it is
// compared with comes from the ini, which the attach reads. A bad index gives 87
// (ERROR_INVALID_PARAMETER) and the body does not run.
template <class Body>
std::uint32_t indexed(const char* name, std::uint32_t index, Body body) {
  return guarded(name, [&]() -> std::uint32_t { return bad_index(index) ? 87 : body(); });
}

// The entry of the single-device twins comes from the ini, which the attach
// reads: a program that linked the library, or opened it with a plain
// dlopen, is attached by its first call, and that call may be a twin.
std::uint32_t single() {
  ensure_attached();  // a refusal is answered by the indexed export itself
  // Read after the attach, so that the ini's value counts and not the default 0.
  return current_settings.single_device_instance;
}

// A callback is called on the library's own threads, where a fault in it
// ends the process: what can be checked before is. Null means none.
bool bad_callback(const char* function, const void* callback) {
  // Null is let through before the address test, so is_executable sees real addresses only.
  if (callback == nullptr || is_executable(callback)) return false;
  devpipe_common::log_error(fmt::format("{}(): invalid callback function address {}", function, callback));
  return true;
}

}  // namespace

// A const at namespace scope would have internal linkage and not be exported; the extern "C"
// directly on the declaration gives it external linkage.
DEVPIPE_EXPORT const std::uint8_t DEVPIPE_FALSE[8] = {};

// A refused attach leaves its reason as the thread's last error, as a refused
// DLL load does: DEVPIPE_ERROR_DEVICE_IN_USE when another process holds the
// instance.
DEVPIPE_EXPORT bool tq_module_attach(void) {
  // Calls process_attach itself instead of going through guarded, because the loader wants a plain
  // yes or no. The last error is touched on a refusal only, so a successful load leaves the
  // thread's earlier value alone.
  const std::uint32_t code = process_attach();
  if (code != 0) tq::win32::SetLastError(code);
  return code == 0;
}
// Does not attach, so it can be asked after a refused attach without starting another.
DEVPIPE_EXPORT const char* tq_module_refusal(void) { return attach_refusal(); }
DEVPIPE_EXPORT void tq_module_detach(void) { process_detach(); }

// Called before the attach: it must not attach.
DEVPIPE_EXPORT std::uint32_t devpipe_set_single_device_instance(std::uint32_t instance) {
  return use_instance(instance);
}

// The parameters of the body are captured by reference, which is sound because indexed runs the
// body before it returns.
DEVPIPE_EXPORT std::uint32_t mdevpipe_open(std::uint32_t index, std::uint64_t frame_size,
                                           devpipe_release_callback release_cb, void* user,
                                           std::uint32_t transfer_length, std::uint32_t num_pending_reads,
                                           std::int32_t mode, std::uint8_t no_check) {
  return indexed("mdevpipe_open", index, [&] {
    // Written 87u so that both returns have the same unsigned type; with a plain 87 the return
    // type of the lambda could not be deduced. The callback is checked before the entry is
    // touched.
    if (bad_callback("mdevpipe_open", reinterpret_cast<const void*>(release_cb))) return 87u;
    // The C interface passes the flag as a byte: any value but 0 counts as true.
    return open(index, frame_size, release_cb, user, transfer_length, num_pending_reads, mode, no_check != 0);
  });
}

// There is no result to carry a code, so this does the steps of indexed by hand: a refused attach
// or a bad index is ignored, and an exception ends in the log.
DEVPIPE_EXPORT void mdevpipe_close(std::uint32_t index) {
  if (ensure_attached() != 0 || bad_index(index)) return;
  try {
    close_function(index);
  } catch (...) {
    devpipe_common::log_error("mdevpipe_close(): unknown error");
  }
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_start_capture(std::uint32_t index, devpipe_frame_callback frame_cb, void* user) {
  return indexed("mdevpipe_start_capture", index, [&] {
    // A null frame_cb passes this check and reaches start_capture as it is; an address that is not
    // executable gives 87 before any capture is started.
    if (bad_callback("mdevpipe_start_capture", reinterpret_cast<const void*>(frame_cb))) return 87u;
    return start_capture(index, frame_cb, user);
  });
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_stop_capture(std::uint32_t index) {
  return indexed("mdevpipe_stop_capture", index, [&] { return stop_capture(index); });
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_put_frame_buffer(std::uint32_t index, void* buffer) {
  return indexed("mdevpipe_put_frame_buffer", index, [&] { return put_frame_buffer(index, buffer); });
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_get_frame_data(std::uint32_t index, void** buffer, std::uint64_t* pixel_count) {
  return indexed("mdevpipe_get_frame_data", index, [&] { return get_frame_data(index, buffer, pixel_count); });
}

// The result is a size and not a code, so 0 stands for each failure here: a refused attach, a bad
// index or an exception. A caller that needs the reason must look in the log or call an export
// that returns a code.
DEVPIPE_EXPORT std::uint64_t mdevpipe_get_frame_buffer_size(std::uint32_t index) {
  if (ensure_attached() != 0 || bad_index(index)) return 0;
  try {
    return get_frame_buffer_size(index);
  } catch (...) {
    devpipe_common::log_error("mdevpipe_get_frame_buffer_size(): unknown error, returns ERROR_IO_DEVICE");
    return 0;
  }
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_get_firm_version(std::uint32_t index, std::uint32_t* version) {
  // The four bytes of the result are checked before the operation is called, so a bad pointer
  // gives 87 without a request to the device.
  return indexed("mdevpipe_get_firm_version", index,
                 [&] { return is_bad_pointer(version, 4) ? 87u : get_firm_version(index, version); });
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_fx3_put_chars(std::uint32_t index, const char* text, std::uint32_t length) {
  return indexed("mdevpipe_fx3_put_chars", index, [&]() -> std::uint32_t {
    // Nothing to send is a success, and it is tested before the pointer: a null text with length 0
    // gives 0, not 87.
    if (length == 0) return 0;
    // Lengths 1 to 255 pass; 256 is the first one refused.
    if (length >= 256 || text == nullptr) return 87;
    return fx3_put_chars(index, text, length);
  });
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_fx3_get_chars(std::uint32_t index, char* text) {
  return indexed("mdevpipe_fx3_get_chars", index,
                 [&] { return is_bad_pointer(text, 8) ? 87u : fx3_get_chars(index, text); });
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_i2c_write(std::uint32_t index, std::uint32_t device_address,
                                                std::uint32_t register_address, const std::uint8_t* data,
                                                std::uint32_t length) {
  return indexed("mdevpipe_i2c_write", index, [&]() -> std::uint32_t {
    // Unlike the character write above, a length of 0 is an error here. Lengths 1 to 255 pass.
    if (length < 1 || length > 255 || data == nullptr) return 87;
    return i2c_write(index, device_address, register_address, data, length);
  });
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_i2c_read(std::uint32_t index, std::uint32_t device_address,
                                               std::uint32_t register_address, std::uint8_t* data, std::uint32_t length,
                                               std::uint32_t timeout_ms) {
  return indexed("mdevpipe_i2c_read", index, [&]() -> std::uint32_t {
    // The same range of 1 to 255 as for the write, tested before the device is asked.
    if (length < 1 || length > 255 || is_bad_pointer(data, 8)) return 87;
    return i2c_read(index, device_address, register_address, data, length, timeout_ms);
  });
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_board_reset(std::uint32_t index, std::uint32_t value) {
  return indexed("mdevpipe_board_reset", index, [&] { return board_reset(index, value); });
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_board_ping(std::uint32_t index, std::uint32_t reply[2]) {
  // The array parameter is really a pointer, so the size is spelled out: two 32-bit words make 8
  // bytes.
  return indexed("mdevpipe_board_ping", index,
                 [&] { return is_bad_pointer(reply, 8) ? 87u : board_ping(index, reply); });
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_get_video_property(std::uint32_t index, std::int32_t size[2],
                                                         std::uint32_t timeout_ms) {
  // A null size is refused before the probe starts, so a caller does not wait up to its timeout to
  // learn of it.
  return indexed("mdevpipe_get_video_property", index,
                 [&] { return size == nullptr ? 87u : get_video_property(index, size, timeout_ms); });
}

// Answers nothing, so a caller cannot tell a cancel that was ignored for a refused attach or a bad
// index from one that was passed on.
DEVPIPE_EXPORT void mdevpipe_cancel_get_video_property(std::uint32_t index) {
  if (ensure_attached() != 0 || bad_index(index)) return;
  cancel_get_video_property(index);
}

DEVPIPE_EXPORT std::uint32_t mdevpipe_get_device_path(std::uint32_t index, char* path, std::int32_t size) {
  return indexed("mdevpipe_get_device_path", index, [&]() -> std::uint32_t {
    // The size is signed: without the test for 0 and below, -1 would turn into a huge number in
    // the cast further down and any path would seem to fit.
    if (path == nullptr || size <= 0) {
      devpipe_common::log_error("mdevpipe_get_device_path(): parameter error");
      return 87;
    }
    // The path is collected in a local string first, so the caller's buffer stays untouched when
    // the lookup fails, for example with 1167 when no such interface is present.
    std::string found;
    if (const std::uint32_t code = device_path(index, found)) return code;
    // A path that does not fit gives an empty string.
    if (found.size() + 1 > static_cast<std::size_t>(size)) found.clear();
    // The extra byte is the terminating zero. A path of 20 characters needs a size of 21; with 20
    // the string was cleared, so one zero byte is copied, which fits because the size is at least
    // 1. The result is 0 in both cases.
    std::memcpy(path, found.c_str(), found.size() + 1);
    return 0;
  });
}

// The twins from here on add only the index from single() and leave the checks to the indexed
// export. Their log lines therefore carry the mdevpipe_ name, and a change to a check belongs in
// the indexed export.
DEVPIPE_EXPORT std::uint32_t devpipe_open(std::uint64_t frame_size, devpipe_release_callback release_cb, void* user,
                                          std::uint32_t transfer_length, std::uint32_t num_pending_reads,
                                          std::int32_t mode, std::uint8_t no_check) {
  return mdevpipe_open(single(), frame_size, release_cb, user, transfer_length, num_pending_reads, mode, no_check);
}
DEVPIPE_EXPORT void devpipe_close(void) { mdevpipe_close(single()); }
DEVPIPE_EXPORT std::uint32_t devpipe_start_capture(devpipe_frame_callback frame_cb, void* user) {
  return mdevpipe_start_capture(single(), frame_cb, user);
}
DEVPIPE_EXPORT std::uint32_t devpipe_stop_capture(void) { return mdevpipe_stop_capture(single()); }
DEVPIPE_EXPORT std::uint32_t devpipe_put_frame_buffer(void* buffer) {
  return mdevpipe_put_frame_buffer(single(), buffer);
}
DEVPIPE_EXPORT std::uint32_t devpipe_get_frame_data(void** buffer, std::uint64_t* pixel_count) {
  return mdevpipe_get_frame_data(single(), buffer, pixel_count);
}
// Gives 0 on failure, like the indexed export it calls.
DEVPIPE_EXPORT std::uint64_t devpipe_get_frame_buffer_size(void) { return mdevpipe_get_frame_buffer_size(single()); }
DEVPIPE_EXPORT std::uint32_t devpipe_get_firm_version(std::uint32_t* version) {
  return mdevpipe_get_firm_version(single(), version);
}
DEVPIPE_EXPORT std::uint32_t devpipe_fx3_put_chars(const char* text, std::uint32_t length) {
  return mdevpipe_fx3_put_chars(single(), text, length);
}
DEVPIPE_EXPORT std::uint32_t devpipe_fx3_get_chars(char* text) { return mdevpipe_fx3_get_chars(single(), text); }
DEVPIPE_EXPORT std::uint32_t devpipe_i2c_write(std::uint32_t device_address, std::uint32_t register_address,
                                               const std::uint8_t* data, std::uint32_t length) {
  return mdevpipe_i2c_write(single(), device_address, register_address, data, length);
}
DEVPIPE_EXPORT std::uint32_t devpipe_i2c_read(std::uint32_t device_address, std::uint32_t register_address,
                                              std::uint8_t* data, std::uint32_t length, std::uint32_t timeout_ms) {
  return mdevpipe_i2c_read(single(), device_address, register_address, data, length, timeout_ms);
}
DEVPIPE_EXPORT std::uint32_t devpipe_board_reset(std::uint32_t value) { return mdevpipe_board_reset(single(), value); }
DEVPIPE_EXPORT std::uint32_t devpipe_board_ping(std::uint32_t reply[2]) { return mdevpipe_board_ping(single(), reply); }
DEVPIPE_EXPORT std::uint32_t devpipe_get_video_property(std::int32_t size[2], std::uint32_t timeout_ms) {
  return mdevpipe_get_video_property(single(), size, timeout_ms);
}
DEVPIPE_EXPORT void devpipe_cancel_get_video_property(void) { mdevpipe_cancel_get_video_property(single()); }

DEVPIPE_EXPORT std::uint32_t devpipe_get_version(const char** api_version, const char** driver_version) {
  return guarded("devpipe_get_version", [&]() -> std::uint32_t {
    // Either pointer may be null when the caller does not want that version; one that is given
    // must have room for a pointer, which is 8 bytes.
    if ((api_version != nullptr && is_bad_pointer(api_version, 8)) ||
        (driver_version != nullptr && is_bad_pointer(driver_version, 8))) {
      return 87;
    }
    return get_version(api_version, driver_version);
  });
}

DEVPIPE_EXPORT void devpipe_log_msg(const char* text) {
  if (ensure_attached() != 0) return;
  // A null text is written as an empty message, since a string_view must not be built from null.
  // The line is subject to the mask like the library's own.
  devpipe_common::write_log(DEVPIPE_LOG_INFO, text != nullptr ? text : "");
}

// Does not attach: the mask is kept apart from the open log, so it can be set before the first
// call that opens it.
DEVPIPE_EXPORT void devpipe_set_log_mask(std::uint32_t mask) { devpipe_common::set_log_mask(mask); }

// Uses guarded and not indexed, because the count belongs to no single entry.
DEVPIPE_EXPORT std::uint32_t devpipe_get_device_count(std::int32_t* count) {
  return guarded("devpipe_get_device_count", [&]() -> std::uint32_t {
    if (count == nullptr) {
      devpipe_common::log_error("devpipe_get_device_count(): parameter error");
      return 87;
    }
    return device_count(*count);
  });
}
