#pragma once

#include <filesystem>

#include "oniutil/log.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace vkr_test {

// What every test of the binding and the board runs in: every log mask
// written, and a working folder of its own, where the client library writes
// its log. Both are undone when it goes.
class TestEnvironment
{
public:
    TestEnvironment() { xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_VERBOSE); }
    ~TestEnvironment() { xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE); }
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    const std::filesystem::path& WorkFolder() const { return work_.path(); }

private:
    tq::testing::temp_folder work_{"vkr work"};
    tq::testing::scoped_working_directory inWork_{work_.path()};
};

}  // namespace vkr_test
