/*
 * Turns result codes, control codes and failures into the texts of the log. The prefixed builders
 * all end in the same cut, so the prefix counts towards the limit, while the operation text is
 * returned bare for a caller to wrap.
 */
#include "messages.h"

#include <fmt/format.h>

#include "devpipe/devpipe_ioctl.h"
#include "tq/win32/system_messages.h"

namespace devpipe_local {

const char* error_name(std::uint32_t code) {
  switch (code) {
    case 0:
      return "ERROR_SUCCESS";
    case 8:
      return "ERROR_NOT_ENOUGH_MEMORY";
    case 21:
      return "ERROR_NOT_READY";
    case 87:
      return "ERROR_INVALID_PARAMETER";
    case 170:
      return "ERROR_BUSY";
    case 1117:
      return "ERROR_IO_DEVICE";
    case 1167:
      return "ERROR_DEVICE_NOT_CONNECTED";
    case 1460:
      return "ERROR_TIMEOUT";
    case 2404:
      return "ERROR_DEVICE_IN_USE";
    case 4319:
      return "ERROR_DEVICE_NOT_AVAILABLE";
    default:
      return "Unknown";
  }
}

const char* ioctl_name(std::uint32_t code) {
  // Tested before the lookup, so a ping is logged as OPEN whatever name the lookup has for it.
  if (code == DEVPIPE_IOCTL_BOARD_PING) return "OPEN";
  const char* name = devpipe_ioctl_name(code);
  return name != nullptr ? name : "OPEN";
}

std::string cut_message(std::string text) {
  if (text.size() > max_message_length) text.resize(max_message_length);
  return text;
}

std::string plain_error(std::string_view message) { return cut_message(fmt::format("[ERR]  {}", message)); }

std::string device_error(std::uint32_t index, std::string_view message) {
  return cut_message(fmt::format("[ERR]  #{} {}", index, message));
}

std::string device_info(std::uint32_t index, std::string_view message) {
  return cut_message(fmt::format("[INFO] #{} {}", index, message));
}

std::optional<std::string> system_error(std::optional<std::uint32_t> index, std::string_view function,
                                        std::string_view api, std::uint32_t code) {
  const char* text = tq::win32::system_message_text(code);
  // No text means there is nothing to log; 997 only says that the request is still running.
  if (code == 997 || text == nullptr) return std::nullopt;
  const std::string device = index ? fmt::format("#{} ", *index) : std::string();
  // Index 2, function f, api "CreateFile()" and code 5 give "[ERR]  #2 f() - CreateFile():
  // 0x00000005 - " and the system's text.
  return cut_message(fmt::format("[ERR]  {}{}() - {}: 0x{:08X} - {}", device, function, api, code, text));
}

std::string operation_failure(std::string_view function, std::uint32_t code) {
  return fmt::format("{}(): error occurred, returns {}(=0x{:08X})", function, error_name(code), code);
}

}  // namespace devpipe_local
