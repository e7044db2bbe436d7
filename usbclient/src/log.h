#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "devpipe_api.h"

// The library's log file: one per instance number, one process per instance
// (the named log mutex), lines "YYYY/MM/DD hh:mm:ss.mmm PR<pid> TH<tid>: text"
// with CR LF, flushed line by line.
namespace devpipe_common {

// Creates the log mutex and `output/log.txt` (instance 0) or
// `output/log<n>.txt` under the current folder. Raises 2404 when another
// process has the instance, 1117 when the folder or file cannot be made,
// each with its reason (naming the folder or file); on every failure nothing
// stays open.
void open_logfile(std::uint32_t instance);
void close_logfile();

void set_log_mask(std::uint32_t mask);
// Writes one line when `level` is in the mask and the log is open; texts are
// cut at 300 characters.
void write_log(std::uint32_t level, std::string_view text);

// The message shapes at their levels.
void log_error(std::string_view message);
void log_device_error(std::uint32_t index, std::string_view message);
void log_device_info(std::uint32_t index, std::string_view message);
// A system error line with the system's text for `code`; nothing for 997
// or a code without text.
void log_win32_error(std::string_view function, std::string_view api, std::uint32_t code);
void log_device_win32_error(std::uint32_t index, std::string_view function, std::string_view api, std::uint32_t code);

}  // namespace devpipe_common
