#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Names and message shapes of the library's log lines.
namespace devpipe_local {

// A message is built in a 301-byte buffer: texts are cut at 300 characters.
inline constexpr std::size_t max_message_length = 300;

// The log name of a result code; "Unknown" for codes without one.
const char* error_name(std::uint32_t code);
// The log name of an I/O control code; OPEN, BOARD_PING and codes not ours
// are logged as "OPEN".
const char* ioctl_name(std::uint32_t code);

// The text cut to max_message_length.
std::string cut_message(std::string text);

// "[ERR]  message"
std::string plain_error(std::string_view message);
// "[ERR]  #index message"
std::string device_error(std::uint32_t index, std::string_view message);
// "[INFO] #index message"
std::string device_info(std::uint32_t index, std::string_view message);
// "[ERR]  function() - api: 0xCODE - text" with the system's text for the
// code, or with "#index " after "[ERR]  " when an index is given. None for
// 997 (I/O pending) and for a code the system has no text for.
std::optional<std::string> system_error(std::optional<std::uint32_t> index, std::string_view function,
                                        std::string_view api, std::uint32_t code);
// "function(): error occurred, returns NAME(=0xCODE)"
std::string operation_failure(std::string_view function, std::uint32_t code);

}  // namespace devpipe_local
