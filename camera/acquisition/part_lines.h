#pragma once

// The error and warning lines a stream logs part by part (a part refused,
// or out of its frame's order). Once the log has said why a stream's parts
// make no frame (see frameless_parts.h), its reading thread sends them to
// the debug level until a frame comes, so that they do not flood the log.

#include <utility>

#include "tessera/log_manager.h"

namespace tessera {

// While it lives, mutes the part lines of the calling thread when `mute`
// (and leaves them as they were otherwise).
class muted_part_lines {
 public:
  explicit muted_part_lines(bool mute);
  ~muted_part_lines();
  muted_part_lines(const muted_part_lines&) = delete;
  muted_part_lines& operator=(const muted_part_lines&) = delete;

  static bool active();

 private:
  bool previous_;
};

// A part line at `level`, or at the debug level while they are muted.
template <typename... Args>
void log_part_line(spdlog::level::level_enum level, spdlog::format_string_t<Args...> format, Args&&... args) {
  log_manager::instance().logger()->log(muted_part_lines::active() ? spdlog::level::debug : level, format,
                                        std::forward<Args>(args)...);
}

template <typename... Args>
void log_part_error(spdlog::format_string_t<Args...> format, Args&&... args) {
  log_part_line(spdlog::level::err, format, std::forward<Args>(args)...);
}

template <typename... Args>
void log_part_warning(spdlog::format_string_t<Args...> format, Args&&... args) {
  log_part_line(spdlog::level::warn, format, std::forward<Args>(args)...);
}

}  // namespace tessera
