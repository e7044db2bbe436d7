#pragma once

#include <spdlog/common.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessera::testing {

struct captured_message {
  spdlog::level::level_enum level;
  std::string text;  // the formatted message, without time, name and level

  bool operator==(const captured_message&) const = default;
};

// Records what the library logs, through whichever of its two loggers is
// active, from its making to its destruction; threads may log meanwhile.
class log_capture {
 public:
  log_capture();
  ~log_capture();
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  std::vector<captured_message> messages() const;
  // Texts only, for the common "was this logged" assertion.
  std::vector<std::string> texts() const;
  bool contains(spdlog::level::level_enum level, std::string_view text) const;
  // Waits until such a line is logged (true) or a minute went by (false),
  // so that a line that never comes fails the test instead of hanging it.
  bool wait_for(spdlog::level::level_enum level, std::string_view text) const;
  void clear();

 private:
  class sink;
  std::shared_ptr<sink> sink_;
};

}  // namespace tessera::testing
