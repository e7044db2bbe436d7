// Register, console, reset and ping traffic: one I/O control each, under
// the shared open guard so that close never runs beside them.
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "core/console_text.h"
#include "core/messages.h"
#include "log.h"
#include "operations.h"

namespace devpipe_local {
namespace {

// Each call below is a body run here while the device entry's guard is held shared. A win32_error
// thrown in the body is logged under the index and becomes the return value; other exception types
// pass through to the caller. The function name goes to the body too, so the I/O call and the
// failure line carry the same one.
template <class Body>
std::uint32_t pass_through(std::uint32_t index, const char* function, Body body) {
  device_entry& entry = device_table()[index];
  // Taken outside the try block, so it is still held while a failure is logged.
  std::shared_lock guard(entry.open_guard);
  try {
    body(entry, function);
    return 0;
  } catch (const devpipe_common::win32_error& error) {
    devpipe_common::log_device_error(index, operation_failure(function, error.code));
    return error.code;
  }
}

}  // namespace

std::uint32_t get_firm_version(std::uint32_t index, std::uint32_t* version) {
  return pass_through(index, "devpipe_local::ioctl_get_firm_version", [&](device_entry& entry, const char* function) {
    // Read into a local first: when the control throws, the caller's variable keeps its old value.
    std::uint32_t value = 0;
    device_io_control(entry, function, DEVPIPE_IOCTL_GET_FIRM_VRESION, nullptr, 0, &value, sizeof value);
    *version = value;
  });
}

std::uint32_t fx3_put_chars(std::uint32_t index, const char* text, std::uint32_t length) {
  return pass_through(index, "devpipe_local::ioctl_fx3_put_chars", [&](device_entry& entry, const char* function) {
    // Zeroed, because the whole record is sent: the bytes of text past length go out as zeros.
    DEVPIPE_FX3_CHARS record{};
    record.length = length;
    std::memcpy(record.text, text, length);
    device_io_control(entry, function, DEVPIPE_IOCTL_FX3_PUT_CHAR, &record, sizeof record, nullptr, 0);
  });
}

std::uint32_t fx3_get_chars(std::uint32_t index, char* text) {
  return pass_through(index, "devpipe_local::ioctl_fx3_get_chars", [&](device_entry& entry, const char* function) {
    // Zeroed, so an answer that fills only part of it is followed by zeros.
    char answer[console_text_length] = {};
    device_io_control(entry, function, DEVPIPE_IOCTL_FX3_GET_CHAR, nullptr, 0, answer, sizeof answer);
    copy_console_text(answer, text);
  });
}

std::uint32_t i2c_write(std::uint32_t index, std::uint32_t device_address, std::uint32_t register_address,
                        const std::uint8_t* data, std::uint32_t length) {
  return pass_through(index, "devpipe_local::ioctl_i2c_write", [&](device_entry& entry, const char* function) {
    DEVPIPE_I2C_WRITE_PARAMS record{};
    record.length = length;
    record.device_address = device_address;
    // Highest byte first: 0x12345678 is shifted by 24, 16, 8 and 0 and stored as 12 34 56 78.
    // i2c_read hands the address over as one integer instead.
    for (int i = 0; i < 4; ++i)
      record.register_address[i] = static_cast<std::uint8_t>(register_address >> (24 - 8 * i));
    std::memcpy(record.data, data, length);
    device_io_control(entry, function, DEVPIPE_IOCTL_I2C_WRITE, &record, sizeof record, nullptr, 0);
  });
}

std::uint32_t i2c_read(std::uint32_t index, std::uint32_t device_address, std::uint32_t register_address,
                       std::uint8_t* data, std::uint32_t length, std::uint32_t timeout_ms) {
  return pass_through(index, "devpipe_local::ioctl_i2c_read", [&](device_entry& entry, const char* function) {
    DEVPIPE_I2C_READ_PARAMS record{};
    record.length = length;
    record.device_address = device_address;
    record.register_address = register_address;
    record.timeout_ms = timeout_ms;
    // One record carries the request in and the answer out, so its fields may differ after the
    // call; the copy below goes by the caller's length, not the record's.
    device_io_control(entry, function, DEVPIPE_IOCTL_I2C_READ, &record, sizeof record, &record, sizeof record);
    std::memcpy(data, record.data, length);
  });
}

std::uint32_t board_reset(std::uint32_t index, std::uint32_t value) {
  return pass_through(index, "devpipe_local::ioctl_board_reset", [&](device_entry& entry, const char* function) {
    device_io_control(entry, function, DEVPIPE_IOCTL_BOARD_RESET, &value, sizeof value, nullptr, 0);
  });
}

std::uint32_t board_ping(std::uint32_t index, std::uint32_t* reply) {
  return pass_through(index, "devpipe_local::ioctl_board_ping", [&](device_entry& entry, const char* function) {
    // Two 32-bit words come back, so reply needs room for both; it is written only when the
    // control succeeds.
    std::uint32_t answer[2] = {};
    device_io_control(entry, function, DEVPIPE_IOCTL_BOARD_PING, nullptr, 0, answer, sizeof answer);
    std::memcpy(reply, answer, sizeof answer);
  });
}

}  // namespace devpipe_local
