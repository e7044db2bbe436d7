/*
 * Loads exposure and gain profiles from conf files and keeps them by target, index and channel.
 * LoadConf takes the algorithm from the first meaningful line, builds the profile from the same
 * path, and lets the algorithm's type choose the gain or exposure side. Lookups return null for an
 * empty or out-of-range slot, which callers use as the test for a loaded conf.
 */
#include "lynx/SensorControl.h"

#include "LogSources.h"
#include "lynx/ConfAlgorithm.h"
#include "lynx/TextLines.h"

#include "exposure/exposure_factory.h"

#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>

namespace {

bool IsGainType(int type)
{
    return type == EXPOSURE_TYPE_ISM || (type >= EXPOSURE_TYPE_G00 && type <= EXPOSURE_TYPE_G07);
}

// Skips lines that are empty once the comment is cut, and returns a copy because the text is a
// view into the line buffer.
std::optional<std::string> ReadAlgorithmLine(lynx::TextLineReader& file)
{
    std::string line;
    while (file.Next(line)) {
        const std::string_view text = lynx::CutComment(line);
        if (!text.empty()) {
            return std::string(text);
        }
    }
    return std::nullopt;
}

}  // namespace

SensorControl::SensorControl(CUSBModule* usbModule) : m_usbModule(usbModule) {}

SensorControl::~SensorControl() = default;

void SensorControl::Clear()
{
    for (auto& controls : m_controls) {
        for (std::unique_ptr<ExposureControl>& control : controls) {
            control.reset();
        }
    }
    // The counts describe the loaded profiles, so they must be reset with them; GetMaxValue
    // chooses its limit by them.
    m_shutter04Count.fill(0);
}

ExposureControl* SensorControl::Control(int target, int index) const
{
    if (target < 0 || target >= kTargets || index < 0 || index >= kIndexes) {
        return nullptr;
    }
    return m_controls[target][index].get();
}

const ExposureSpec* SensorControl::Profile(int target, int index, int channel) const
{
    const ExposureControl* control = Control(target, index);
    // The specs vector may be shorter than the channel number, so its size is tested before
    // indexing.
    if (control == nullptr || channel < 0 || static_cast<std::size_t>(channel) >= control->specs.size()) {
        return nullptr;
    }
    return control->specs[channel].get();
}

OniStatus SensorControl::LoadConf(int index, int channel, const std::string& path)
{
    if (index < 0 || index >= kIndexes) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "[LoadConf] Index argument is out of renge. index = %d", index);
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (channel < 0 || channel >= kChannels) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "[LoadConf] Ch argument is out of renge. ch = %d", channel);
        return ONI_STATUS_BAD_PARAMETER;
    }
    lynx::TextLineReader file(path);
    if (!file.IsOpen()) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "Conf file open failed : %s", path.c_str());
        return ONI_STATUS_ERROR;
    }
    const std::optional<std::string> algorithm = ReadAlgorithmLine(file);
    if (!algorithm) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "No data in Conf file.");
        return ONI_STATUS_ERROR;
    }
    // The type is settled before anything is stored, so an unknown algorithm leaves the loaded
    // profiles as they were.
    const int type = lynx::SelectConfAlgorithm(*algorithm);
    if (type == EXPOSURE_TYPE_NONE) {
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "Conf file unknown algorithm.");
        return ONI_STATUS_ERROR;
    }
    std::unique_ptr<ExposureSpec> profile;
    try {
        profile = CreateExposureSpec(type, path.c_str());
    } catch (const std::exception& error) {
        // Only a system_error carries its own code; for other exceptions the current errno is
        // logged.
        const auto* system = dynamic_cast<const std::system_error*>(&error);
        LogMessage(kSensorControlLog, XN_LOG_ERROR, "Fatal internal error occurred. (%d)",
                   system != nullptr ? system->code().value() : errno);
        return ONI_STATUS_ERROR;
    }
    const int target = IsGainType(type) ? kGain : kExposure;
    std::unique_ptr<ExposureControl>& control = m_controls[target][index];
    // One control serves all channels of a target and index, so it is created on first use and
    // then kept; replacing it would drop the other channels' profiles.
    if (!control) {
        control = std::make_unique<ExposureControl>();
    }
    control->SetSpec(std::move(profile), channel);
    // Counted per channel across all indexes, and for exposure only.
    if (target == kExposure && lynx::NamesShutter04(*algorithm)) {
        ++m_shutter04Count[channel];
    }
    return ONI_STATUS_OK;
}
