#pragma once

#include "oniutil_testing/capture_log_writer.h"
#include "source_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lynx::testing {

// A test that reads back what the driver logged: every mask writes from
// verbose on while it runs.
class LoggedTest : public ::testing::Test
{
protected:
    LoggedTest() { xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE); }
    ~LoggedTest() override { xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE); }

    std::vector<std::string> Messages(const std::string& mask) const { return m_log.MessagesOf(mask); }
    std::vector<std::string> AllMessages() const
    {
        std::vector<std::string> messages;
        for (const auto& entry : m_log.Entries()) {
            messages.push_back(entry.message);
        }
        return messages;
    }

private:
    oniutil::testing::CaptureLogWriter m_log;
};

inline std::string Fixture(const std::string& name)
{
    return std::string(LYNX_TEST_FIXTURES) + "/" + name;
}

}  // namespace lynx::testing
