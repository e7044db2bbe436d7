// The input becomes one icf file in a board folder of its own (or, by its
// first byte, a folder, a FIFO, a link to the board folder or a link to
// itself of that name: tq/fuzzed_path.h; the links make loops the search must
// leave). Initialize
// analyses it; then every lookup runs on every record, and each record must
// be whole: texts ended within their fields, channels as counted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "icf/ZvAnaIcfInfoImpl.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"

namespace {

// Names the broken promise before stopping.
#define Check(condition) \
    ((condition) ? static_cast<void>(0) : (std::fprintf(stderr, "broken: %s\n", #condition), std::abort()))

bool Ended(const char (&text)[kIcfTextSize])
{
    return std::memchr(text, '\0', kIcfTextSize) != nullptr;
}

void CheckRecord(const ZvDeviceInfo_t& record)
{
    Check(Ended(record.name) && Ended(record.description) && Ended(record.color_pattern));
    Check(record.alignment <= 1);
    Check((record.channel_count == 0) == (record.channels == nullptr));
    for (std::uint32_t i = 0; i < record.channel_count; ++i) {
        const ZvChannelInfo_t& channel = record.channels[i];
        Check(Ended(channel.sensor_type) && Ended(channel.pixel_format) && Ended(channel.color_pattern));
        Check(channel.has_mode == 0 || (channel.mode.resolutionX > 0 && channel.mode.resolutionY > 0));
    }
    Check(record.has_mode == 0 || record.mode.fps > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const tq::testing::temp_folder folder("fuzz_icf_header");
    const tq::testing::path_kind kind = tq::testing::asked_kind(input, true);
    Check(tq::testing::place(folder / "icfs" / "BOARD" / "input file.icf", kind, input));

    ZvAnaIcfInfoImpl analyzer;
    Check(analyzer.Initialize((folder / "icfs").string(), "BOARD") == icf_status::kOk);
    Check(analyzer.RecordCount() == (kind == tq::testing::path_kind::file ? 1u : 0u));
    for (std::uint32_t i = 0; i < analyzer.RecordCount(); ++i) {
        ZvDeviceInfo_t& record = analyzer.Records()[i];
        CheckRecord(record);
        ZvDeviceInfo_t* found = nullptr;
        Check(analyzer.FindDeviceInfo(record.name, &found) == icf_status::kOk && found == &record);
        char path[kIcfTextSize];
        Check(analyzer.GetIcfPath(record.name, path) == icf_status::kOk);
        found = nullptr;
        Check(analyzer.FindDeviceInfo(path, &found) == icf_status::kOk && found == &record);
    }
    ZvDeviceInfo_t* missing = nullptr;
    Check(analyzer.FindDeviceInfo("BOARD/other.icf", &missing) == icf_status::kNotFound && missing == nullptr);
    return 0;
}
