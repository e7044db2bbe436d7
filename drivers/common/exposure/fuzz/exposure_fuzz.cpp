// The input becomes a profile file and a table file; every class is
// created from them and calculates at a few values in every unit.

#include "exposure/exposure_control.h"
#include "exposure/exposure_factory.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

namespace {

// A folder of this process, made for each input and removed after it.
std::filesystem::path Folder()
{
    return std::filesystem::temp_directory_path() / ("exposure_fuzz_" + std::to_string(::getpid()));
}

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte chooses where the profile ends and the table begins.
    const std::size_t split = size == 0 ? 0 : 1 + (static_cast<std::size_t>(data[0]) * (size - 1)) / 255;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string profile = input.substr(size == 0 ? 0 : 1, split == 0 ? 0 : split - 1);
    const std::string table = input.substr(split);

    const std::filesystem::path folder = Folder();
    std::filesystem::create_directories(folder);
    const std::filesystem::path profilePath = folder / "profile.ini";
    // Sections of the input come first, so their keys win over these.
    WriteFile(profilePath, profile + "\n[gain00]\nsheet=table.tbl\n[shutter00]\nsheet=table.tbl\n");
    WriteFile(folder / "table.tbl", table);

    const double values[] = {-1e300, -3e9, -1e9, -3.0, 0.0, 1.0, 12.5, 3113.0, 1e7, 3e9, 1e300,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (int type = EXPOSURE_TYPE_G00; type <= EXPOSURE_TYPE_ISM; ++type) {
        const auto created = CreateExposureSpec(type, profilePath.c_str());
        ExposureSpec& profile = *created;
        for (int unit = -1; unit <= kExposureUnitCount; ++unit) {
            for (const double value : values) {
                ExposureResult result;
                if (profile.Calculate(value, unit, &result)) {
                    profile.HasEnabledRegister(result);
                }
                for (int to = 0; to < kExposureUnitCount; ++to) {
                    profile.ConvertUnit(value, unit, to);
                }
            }
        }
        ExposureControl control;
        control.SetSpec(CreateExposureSpec(type, profilePath.c_str()), 1);
        control.SetValue(UNIT_TIME, 10.0, 1);
        control.SetValue(UNIT_LINES, 1e6, 1);
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
