// The input becomes a profile file and a table file; every class is
// created from them and calculates at a few values in every unit. A part
// that asks for a folder or a FIFO (tq/fuzzed_path.h) puts that at its name
// instead, which reads as a missing file.

#include "exposure/exposure_control.h"
#include "exposure/exposure_factory.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte chooses where the profile ends and the table begins.
    const std::size_t split = size == 0 ? 0 : 1 + (static_cast<std::size_t>(data[0]) * (size - 1)) / 255;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string profile = input.substr(size == 0 ? 0 : 1, split == 0 ? 0 : split - 1);
    const std::string table = input.substr(split);

    const tq::testing::temp_folder folder("exposure_fuzz");
    const std::filesystem::path profilePath = folder / "profile.ini";
    // Sections of the input come first, so their keys win over these.
    tq::testing::place(profilePath, tq::testing::asked_kind(profile),
                       profile + "\n[gain00]\nsheet=table.tbl\n[shutter00]\nsheet=table.tbl\n");
    tq::testing::place(folder / "table.tbl", tq::testing::asked_kind(table), table);

    const double values[] = {-1e300,
                             -3e9,
                             -1e9,
                             -3.0,
                             0.0,
                             1.0,
                             12.5,
                             3113.0,
                             1e7,
                             3e9,
                             1e300,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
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
    return 0;
}
