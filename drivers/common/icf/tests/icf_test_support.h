#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "icf/ZvAnaIcfInfoImpl.h"
#include "oniutil/log.h"
#include "oniutil_testing/capture_log_writer.h"
#include "tq/temp_folder.h"

namespace icf_testing {

inline constexpr const char* kMask = "ZvAnaIcfInfoImpl";

// The analyzer's log lines, each prefixed with its level's letter (V, I, W,
// E), recorded from construction on with every level written.
class AnalyzerLog
{
public:
    AnalyzerLog() { xnLogSetMaskMinSeverity(kMask, XN_LOG_VERBOSE); }
    ~AnalyzerLog() { xnLogSetMaskMinSeverity(kMask, XN_LOG_SEVERITY_NONE); }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const auto& entry : m_writer.Entries()) {
            if (entry.mask == kMask) lines.push_back(std::string(1, "VIWE"[entry.severity]) + " " + entry.message);
        }
        return lines;
    }

private:
    oniutil::testing::CaptureLogWriter m_writer;
};

// An icfs folder of a test's own, with the board folder "VKR210" in it.
struct IcfsFolder
{
    tq::testing::temp_folder temp{"icf_test"};
    std::filesystem::path icfs = temp / "lib" / "icfs";
    std::filesystem::path board = icfs / "VKR210";

    IcfsFolder() { std::filesystem::create_directories(board); }

    std::filesystem::path Write(const std::string& name, const std::string& text) const
    {
        return temp.write(std::filesystem::relative(board / name, temp.path()), text);
    }
};

// A set mode of a record or channel: the flag, the 16-bit grey format and
// the numbers given. The packed fields are read by value (unary +), never
// bound to a reference, which would be misaligned.
template <typename Info>
void ExpectMode(const Info& info, int width, int height, int fps)
{
    EXPECT_EQ(+info.has_mode, 1);
    EXPECT_EQ(+info.mode.pixelFormat, ONI_PIXEL_FORMAT_GRAY16);
    EXPECT_EQ(+info.mode.resolutionX, width);
    EXPECT_EQ(+info.mode.resolutionY, height);
    EXPECT_EQ(+info.mode.fps, fps);
}

inline std::vector<std::string> RecordNames(ZvAnaIcfInfoImpl& analyzer)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < analyzer.RecordCount(); ++i) names.emplace_back(analyzer.Records()[i].name);
    return names;
}

}  // namespace icf_testing
