#include "tessera/testing/log_capture.h"

#include "tessera/log_manager.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <mutex>

namespace tessera::testing {

class log_capture::sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<captured_message> messages()
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

protected:
    // Called under base_sink's mutex.
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        messages_.push_back({message.level, std::string(message.payload.data(), message.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<captured_message> messages_;
};

log_capture::log_capture() : sink_(std::make_shared<sink>())
{
    log_manager::instance().attach_sink(sink_);
}

log_capture::~log_capture()
{
    log_manager::instance().detach_sink(sink_);
}

std::vector<captured_message> log_capture::messages() const
{
    return sink_->messages();
}

std::vector<std::string> log_capture::texts() const
{
    std::vector<std::string> result;
    for (auto& message : sink_->messages()) {
        result.push_back(std::move(message.text));
    }
    return result;
}

bool log_capture::contains(spdlog::level::level_enum level, std::string_view text) const
{
    const auto all = sink_->messages();
    return std::any_of(all.begin(), all.end(), [&](const captured_message& message) {
        return message.level == level && message.text == text;
    });
}

void log_capture::clear()
{
    sink_->clear();
}

}  // namespace tessera::testing
