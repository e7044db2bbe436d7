// Developer program (not installed): analyses a board's icf files as a
// driver does at device open and prints every record in search order, then
// the analyzer's log lines.
//   icf_dump <icfs folder> <board>
#include <cstdio>
#include <string>

#include "icf/ZvAnaIcfInfoImpl.h"
#include "oniutil/log.h"
#include "oniutil_testing/capture_log_writer.h"
#include "tq/cli/tool.h"

namespace {

constexpr tq::cli::tool kTool{"icf_dump",
                              "usage: icf_dump <icfs folder> <board>\n"
                              "  Prints the board's icf records in search order, then the analyzer's log.\n"};

// Indexed by a log entry's severity, so the order must follow the numeric values of the log
// levels, with verbose at 0.
const char* const kSeverityNames[] = {"verbose", "info", "warning", "error"};

// By value: the records' fields are packed.
void PrintMode(std::uint8_t hasMode, OniVideoMode mode)
{
    // The flag decides alone: when it is 0 the mode's numbers are not looked at.
    if (hasMode == 0) {
        std::printf("none");
        return;
    }
    std::printf("%dx%d, %d fps, format %d", mode.resolutionX, mode.resolutionY, mode.fps,
                static_cast<int>(mode.pixelFormat));
}

void PrintRecord(const ZvDeviceInfo_t& record)
{
    // The text stops after "mode: " without a line end because PrintMode completes that line.
    std::printf("%s\n  description: %s\n  mode: ", record.name,
                record.description[0] != '\0' ? record.description : "(none)");
    PrintMode(record.has_mode, record.mode);
    std::printf("\n  colour pattern: %s\n  alignment: %u\n  channels: %u\n", record.color_pattern, record.alignment,
                record.channel_count);
    for (std::uint32_t i = 0; i < record.channel_count; ++i) {
        const ZvChannelInfo_t& channel = record.channels[i];
        std::printf("    %u: sensor type %s, mode ", i, channel.sensor_type);
        PrintMode(channel.has_mode, channel.mode);
        std::printf(", pixel format %s, colour pattern %s, address width %u, hiaddress 0x%X\n", channel.pixel_format,
                    channel.color_pattern, channel.address_width, channel.hiaddress);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // This comes before the count check, because a lone help option makes argc 2 and would
    // otherwise end as a usage error.
    if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) {
        return *answered;
    }
    if (argc != 3) {
        return tq::cli::usage_error(kTool);
    }
    // The level and the writer must both be in place before Initialize, or the lines logged during
    // the search would be missing from the output.
    xnLogSetMaskMinSeverity("ZvAnaIcfInfoImpl", XN_LOG_VERBOSE);
    oniutil::testing::CaptureLogWriter log;
    ZvAnaIcfInfoImpl analyzer;
    const IcfStatus status = analyzer.Initialize(argv[1], argv[2]);
    // Runs whatever the status is; with no records the count is 0, so the null list is never
    // indexed.
    for (std::uint32_t i = 0; i < analyzer.RecordCount(); ++i) PrintRecord(analyzer.Records()[i]);
    std::printf("log:\n");
    for (const auto& entry : log.Entries()) {
        std::printf("  %s: %s\n", kSeverityNames[entry.severity], entry.message.c_str());
    }
    // Checked only now, so that a failed run still shows its log before it exits with 1. A board
    // folder without icf files is no failure: Initialize gives 0 and only the log tells of it.
    if (status != icf_status::kOk) {
        std::fprintf(stderr, "icf_dump: the icf files of '%s' in '%s' cannot be analysed: status 0x%X\n", argv[2],
                     argv[1], status);
        return 1;
    }
    return tq::cli::finish_standard_output(kTool, 0);
}
