// What a driver does: create profiles by algorithm name, install them
// per channel, set values in unit 0, calculate again on the stored values and
// write the enabled entries as bit fields to each channel's sensor registers.

#include "exposure/exposure_control.h"
#include "exposure/exposure_factory.h"
#include "source_paths.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace exposure_test;

namespace {

constexpr int kChannels = 4;

using RegisterMap = std::map<std::uint32_t, std::uint32_t>;

// Merges one bit field into a 32-bit register.
void WriteField(RegisterMap& registers, const RegisterField& field)
{
    // A length of 32 or more takes the whole register, which also keeps the shift count below 64,
    // where it would be undefined. A length of 4 gives 0xF.
    const std::uint64_t mask = field.length >= 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << field.length) - 1;
    // The cut to 32 bits drops the part of a field that runs past bit 31: lsb 28 with length 8
    // leaves 0xF0000000. From lsb 32 on nothing is placed and the register keeps its bits.
    const std::uint64_t placed = field.lsb >= 32 ? 0 : (mask << field.lsb) & 0xFFFFFFFFull;
    std::uint32_t& reg = registers[field.address];
    reg = static_cast<std::uint32_t>((reg & ~placed) |
                                     ((std::uint64_t{field.value} << (field.lsb % 64)) & placed));
}

void WriteEnabledEntries(RegisterMap& registers, const ExposureResult& result)
{
    for (std::uint32_t k = 0; k < result.registerCount; ++k) {
        if (result.registers[k].enabled != 0) {
            WriteField(registers, result.registers[k]);
        }
    }
}

struct Channel {
    const char* gainAlgorithm;
    const char* shutterAlgorithm;
    const char* shutterFile;
};

const Channel kChannelSetup[kChannels] = {
    {"gain00", "shutter00", "sensor_a_shutt.tbl"},
    {"GAIN03", "shutter01", "sensor_a_shutt.tbl"},
    {"gain06", "shutter04", "sensor_a_shutt.tbl"},
    {"gain_03", "shutter05", "lynx_shutter05.txt"},
};

// The map iterates by rising address, so the same registers give the same text whatever order they
// were written in.
std::string Image(const RegisterMap (&sensors)[kChannels])
{
    std::ostringstream text;
    for (int ch = 0; ch < kChannels; ++ch) {
        for (const auto& [address, value] : sensors[ch]) {
            char line[64];
            std::snprintf(line, sizeof line, "ch%d 0x%04X 0x%08X\n", ch, address, value);
            text << line;
        }
    }
    return text.str();
}

TEST(EndToEnd, ChannelsReachTheGoldenRegisterImage)
{
    ExposureControl gain;
    ExposureControl shutter;
    for (int ch = 0; ch < kChannels; ++ch) {
        const Channel& setup = kChannelSetup[ch];
        auto g = CreateExposureSpec(SelectExposureType(setup.gainAlgorithm), Fixture("sensor_a_gain.tbl").c_str());
        auto s = CreateExposureSpec(SelectExposureType(setup.shutterAlgorithm), Fixture(setup.shutterFile).c_str());
        ASSERT_NE(g, nullptr);
        ASSERT_NE(s, nullptr);
        gain.SetSpec(std::move(g), ch);
        shutter.SetSpec(std::move(s), ch);
    }

    // Kept across both rounds, so the second round merges into the registers the first one left.
    // Gain and shutter of a channel share one map, and fields at the same address end up in one
    // register.
    RegisterMap sensors[kChannels];
    std::string image;
    // Within the limits (dB and milliseconds), then far beyond them.
    const std::pair<double, double> rounds[] = {{12.0, 10.0}, {100.0, 1e6}};
    for (const auto& [gainValue, shutterValue] : rounds) {
        for (int ch = 0; ch < kChannels; ++ch) {
            SCOPED_TRACE(ch);
            for (auto [control, value] : {std::pair{&gain, gainValue}, std::pair{&shutter, shutterValue}}) {
                ASSERT_TRUE(control->SetValue(UNIT_TIME, value, ch));
                ExposureResult result;
                // Calculates on the value the control stored, not on the one passed in, so the
                // bounds below test what SetValue kept.
                ASSERT_TRUE(control->specs[ch]->Calculate(control->values[ch], UNIT_TIME, &result));
                EXPECT_GE(control->values[ch], result.limits[UNIT_TIME].minimum);
                EXPECT_LE(control->values[ch], result.limits[UNIT_TIME].maximum);
                // Only the shutter's 1e6 gets here; the gain's 100 is held to the range checks
                // alone.
                if (value > 1000) {
                    EXPECT_DOUBLE_EQ(control->values[ch], result.limits[UNIT_TIME].maximum);
                }
                WriteEnabledEntries(sensors[ch], result);
            }
        }
        image += Image(sensors) + "--\n";
    }

    const std::string golden = std::string(EXPOSURE_GOLDEN) + "/register_image.txt";
    // The temporary stream closes at the end of its statement, so the read below already sees the
    // new content. Binary mode keeps the line ends as they are in the string.
    if (std::getenv("EXPOSURE_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << image;
    }
    std::ifstream in(golden, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(image, expected);
}

TEST(EndToEnd, BitFieldsMergeIntoTheirRegister)
{
    // The field's mask 0xF at bit 4 clears 0xF0 and leaves 0xFFFFFF0F; the value 5 then goes in as
    // 0x50.
    RegisterMap registers{{0x10, 0xFFFFFFFF}};
    RegisterField field;
    field.address = 0x10;
    field.lsb = 4;
    field.length = 4;
    field.value = 0x5;
    WriteField(registers, field);
    EXPECT_EQ(registers[0x10], 0xFFFFFF5Fu);
}

}  // namespace
