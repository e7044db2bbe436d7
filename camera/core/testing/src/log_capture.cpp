/*
 * Collects log lines in a sink that is attached to the log manager for the life of the capture.
 * Logging threads append under the sink's mutex and wake waiters; the queries work on copies or
 * under that same mutex. The logger's level still applies, so a line below it is not recorded.
 */
#include "tessera/testing/log_capture.h"

#include "tessera/log_manager.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessera::testing {
namespace {

// Level and whole text must both match; part of a message is not enough.
bool holds(const std::vector<captured_message>& messages, spdlog::level::level_enum level, std::string_view text) {
  return std::any_of(messages.begin(), messages.end(),
                     [&](const captured_message& message) { return message.level == level && message.text == text; });
}

}  // namespace

class log_capture::sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<captured_message> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  bool wait_for(spdlog::level::level_enum level, std::string_view text) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so a line logged earlier returns true at
    // once. The mutex is released while waiting, which lets other threads log.
    return logged_.wait_for(lock, std::chrono::minutes(1), [&] { return holds(messages_, level, text); });
  }

  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 protected:
  // Called under base_sink's mutex.
  void sink_it_(const spdlog::details::log_msg& message) override {
    // The payload is only a view of the logger's text, so it is copied to outlive the call.
    messages_.push_back({message.level, std::string(message.payload.data(), message.payload.size())});
    logged_.notify_all();
  }
  void flush_() override {}

 private:
  std::vector<captured_message> messages_;
  std::condition_variable logged_;
};

log_capture::log_capture() : sink_(std::make_shared<sink>()) { log_manager::instance().attach_sink(sink_); }

// Detaching comes before the sink is released, as the manager holds its own reference and would go
// on feeding it.
log_capture::~log_capture() { log_manager::instance().detach_sink(sink_); }

std::vector<captured_message> log_capture::messages() const { return sink_->messages(); }

std::vector<std::string> log_capture::texts() const {
  std::vector<std::string> result;
  for (auto& message : sink_->messages()) {
    // Moving is fine here: messages() returned a copy, and the recorded lines stay intact.
    result.push_back(std::move(message.text));
  }
  return result;
}

bool log_capture::contains(spdlog::level::level_enum level, std::string_view text) const {
  return holds(sink_->messages(), level, text);
}

bool log_capture::wait_for(spdlog::level::level_enum level, std::string_view text) const {
  return sink_->wait_for(level, text);
}

void log_capture::clear() { sink_->clear(); }

}  // namespace tessera::testing
