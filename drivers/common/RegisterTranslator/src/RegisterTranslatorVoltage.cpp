// Supply voltages sent from their voltage, and the board's output and
// monitor voltages measured through its ADC.
#include <algorithm>
#include <limits>

#include "RegisterTranslator/RegisterTranslator.h"
#include "regmodel/ElapsedTimer.h"
#include "regmodel/VoltageItem.h"

namespace reg {

namespace {

// Board registers of the measurements.
constexpr std::uint32_t kGainRegister = 0x10109;
constexpr std::uint32_t kChannelRegister = 0xB00000;
constexpr std::uint32_t kDummyReadRegister = 0xB00110;
constexpr std::uint32_t kSampleRegister = 0x500110;
// The tries follow each other without a pause.
constexpr int kSampleAttempts = 10;
// Half a second, counted from the start of each sample's polling.
constexpr std::int64_t kReadyPollMicroseconds = 500000;
constexpr std::uint32_t kMonitorChannels = 56;
// From this channel on, SampleVoltage negates the reading and SampleMonitor polls for a ready bit.
constexpr std::uint32_t kFirstNegativeChannel = 25;

// Voltage flags of the measurements.
constexpr std::size_t kSamplingOutput = 2;
// The sampled flags are raised only after the new voltage is stored, and lowered when a new
// measurement begins, so that an old result is not taken for the new one.
constexpr std::size_t kOutputSampled = 3;
constexpr std::size_t kSamplingMonitor = 4;
constexpr std::size_t kMonitorSampled = 5;

// Sum, smallest and largest of the samples, and the statistic asked for:
// 2 largest, 3 smallest, 1 midpoint, any other the average.
class SampleStatistic
{
public:
    void Add(double sample)
    {
        m_sum += sample;
        m_smallest = std::min(m_smallest, sample);
        m_largest = std::max(m_largest, sample);
        ++m_count;
    }
    // Needs at least one sample, as the average divides by the count; both measuring methods raise
    // a sample count of 0 to 1. Samples 1, 2 and 6 give the midpoint 3.5 but the average 3.
    double Result(std::uint32_t statistic) const
    {
        switch (statistic) {
            case 1:
                return (m_largest + m_smallest) / 2;
            case 2:
                return m_largest;
            case 3:
                return m_smallest;
            default:
                return m_sum / m_count;
        }
    }

private:
    double m_sum = 0;
    // The extremes start at the opposite ends of the range, so the first sample replaces both.
    double m_smallest = std::numeric_limits<double>::max();
    double m_largest = std::numeric_limits<double>::lowest();
    std::uint32_t m_count = 0;
};

// The register steps of one monitor channel, in their order of use: gain, command to registerA,
// registerB, valueByte to registerC, then a read of registerE whose byte is dropped. registerB is
// written with 0 below channel 25 and polled from 25 on. scale turns the raw sample into the
// result.
struct MonitorSettings
{
    std::uint8_t gain;
    std::uint32_t registerA;
    std::uint8_t command;
    std::uint32_t registerB;
    std::uint32_t registerC;
    std::uint8_t valueByte;
    std::uint32_t registerE;
    double scale;
};

// Channels 0 to 23 share a gain in groups of four: channel 7 gives 7 / 4 = 1 and so gain 4. The
// test below 24 also keeps the index inside the six entries.
std::uint8_t MonitorGain(std::uint32_t channel)
{
    static constexpr std::uint8_t kGains[] = {3, 4, 5, 6, 10, 11};
    if (channel < 24) return kGains[channel / 4];
    return channel == 24 ? 12 : 13;
}

// The remainder q picks one of four register groups 0x20000 apart. Channel 5 with range off has q
// = 1, so registerA is 0xB20018, registerB 0xAA0510, registerC 0xAA0002 and registerE 0xAA011A,
// with gain 4.
MonitorSettings MonitorSettingsOf(std::uint32_t c, bool range)
{
    const std::uint32_t q = c % 4;
    if (c < kFirstNegativeChannel) {
        if (range) {
            return {MonitorGain(c),
                    0xA00000 + q * 0x20000,
                    7,
                    0xA005A0 + q * 0x20000,
                    0xA00002 + q * 0x20000,
                    4,
                    0xA00110 + q * 0x20000 + 2 * c,
                    50.0};
        }
        return {MonitorGain(c),
                0xB00018 + q * 0x20000,
                7,
                0xA80510 + q * 0x20000,
                0xA80002 + q * 0x20000,
                4,
                0xA80110 + q * 0x20000 + 2 * c,
                0.5};
    }
    const std::uint32_t far = range ? 0 : 0x20000;
    // One address serves as both registerB and registerE. Channel 30 with range on gives 2 *
    // 0x5900A6 = 0xB2014C; with range off it lies 0x20000 higher, at 0xB4014C.
    const std::uint32_t b = 2 * (c + 0x590088) + far;
    return {13, 0xB201B3 + q * 0x10 + far, 0x83, b, 0xB20000 + far, 0, b, range ? 15.625 : 0.446875};
}

}  // namespace

bool CRegisterTranslator::WriteBoardByte(std::uint32_t address, std::uint8_t value)
{
    return m_transport->Write(address, &value, 1, m_config);
}

// Each channel has its own two bytes, low byte first, at twice the channel number from the base.
// Failed tries stay silent; one message goes out after the last of them.
bool CRegisterTranslator::ReadSample(std::uint32_t channel, std::uint8_t (&sample)[2])
{
    for (int attempt = 0; attempt < kSampleAttempts; ++attempt) {
        if (m_transport->Read(kSampleRegister + 2 * channel, sample, 2, m_config)) return true;
    }
    OnMessage(kSampleFailedMessage, "", kErrorStyle);
    return false;
}

// Takes the samples one by one, reduces them to a single voltage, corrects that voltage and stores
// it in the item. The item must have passed VoltageRegisterOf, and m_valid must have been set
// beforehand, as the two calling methods do.
bool CRegisterTranslator::SampleVoltage(IRegisterItem& item, std::uint32_t samples, std::uint32_t statistic,
                                        std::uint32_t interval)
{
    const std::uint32_t n = std::max<std::uint32_t>(samples, 1);
    IVoltageItem& v = *item.GetVoltageItem();
    v.SetFlag(kSamplingOutput);
    v.ResetFlag(kOutputSampled);
    item.SetAuxFlag(1);
    if (!OpenChecked()) return false;
    const std::uint32_t c = v.GetChannelIndex();
    const std::uint8_t gain = c < 11 ? 7 : c < 22 ? 8 : 9;
    SampleStatistic statistics;
    for (std::uint32_t k = 0; k < n; ++k) {
        WriteBoardByte(kGainRegister, gain);
        // The channels come in groups of 11, the group chosen by the gain and the place within it
        // by this byte. Channel 14 uses gain 8 and 3 * 2 + 0x61 = 0x67.
        WriteBoardByte(kChannelRegister, static_cast<std::uint8_t>((c % 11) * 2 + 0x61));
        std::uint8_t unused = 0;
        // The byte and the outcome of this read are both dropped; the sample proper is read next.
        m_transport->Read(kDummyReadRegister + 2 * c, &unused, 1, m_config);
        std::uint8_t sample[2] = {};
        if (!ReadSample(c, sample)) return false;
        // The sample has 12 bits, the upper four in the low half of the second byte. Bytes 0x00
        // and 0x08 give 2048, about 2.5 volts on the scale where 4095 stands for 5.
        double volts = ((sample[1] & 0x0F) * 256 + sample[0]) * 5.0 / 4095.0;
        if (c >= kFirstNegativeChannel) volts = -volts;
        statistics.Add(volts);
        WriteBoardByte(kGainRegister, 0);
        BusyWaitMilliseconds(interval);
    }
    double result = statistics.Result(statistic);
    // Measurements beyond the table's last entry stay uncorrected.
    const std::uint32_t entry = CVoltageUnitAdjuster::kBlockEntries + c;
    if (m_adjuster->m_valid && entry < CVoltageUnitAdjuster::kEntryCount) {
        // Undoes a straight-line error, measured = slope * true + offset. With offset 0.02 and
        // slope 1.01, a reading of 2.04 becomes 2.0. The correction is applied once to the
        // finished statistic, not to each sample.
        result = (result - m_adjuster->m_entries[entry].offset) / m_adjuster->m_entries[entry].slope;
    }
    v.SetVoltageB(result);
    v.ResetFlag(kSamplingOutput);
    v.SetFlag(kOutputSampled);
    return true;
}

// Follows the steps of MonitorSettings for each sample and stores the statistic as voltage C. No
// calibration entry is applied, so the adjuster plays no part.
bool CRegisterTranslator::SampleMonitor(IRegisterItem& item, std::uint32_t samples, std::uint32_t statistic,
                                        std::uint32_t interval, std::uint8_t range)
{
    const std::uint32_t n = std::max<std::uint32_t>(samples, 1);
    IVoltageItem& v = *item.GetVoltageItem();
    v.SetFlag(kSamplingMonitor);
    v.ResetFlag(kMonitorSampled);
    const std::uint32_t c = v.GetChannelIndex();
    // Refused before the board is opened, without a message.
    if (c >= kMonitorChannels) return false;
    if (!OpenChecked()) return false;
    const MonitorSettings settings = MonitorSettingsOf(c, range != 0);
    // Unlike in SampleVoltage, a failed write of the setup steps is reported and ends the
    // measurement.
    const auto write = [this](std::uint32_t address, std::uint8_t value) {
        if (WriteBoardByte(address, value)) return true;
        OnMessage(kWriteFailedMessage, "", kErrorStyle);
        return false;
    };
    SampleStatistic statistics;
    for (std::uint32_t k = 0; k < n; ++k) {
        if (!write(kGainRegister, settings.gain) || !write(settings.registerA, settings.command)) return false;
        std::uint8_t sample[2] = {};
        std::uint8_t unused = 0;
        if (c < kFirstNegativeChannel) {
            if (!write(settings.registerB, 0)) return false;
        } else {
            std::int64_t start = 0;
            GetMicroseconds(start);
            std::int64_t elapsed = 0;
            // Reads at least once, then repeats until bit 7 of the sample's high byte is set or
            // the half second is over. Running out of time is no failure: the steps below go on
            // either way, and the sample read here is replaced by the later one.
            do {
                m_transport->Read(settings.registerB, &unused, 1, m_config);
                if (!ReadSample(c, sample)) return false;
            } while ((sample[1] & 0x80) == 0 && GetElapsedMicroseconds(start, elapsed) < kReadyPollMicroseconds);
        }
        if (!write(settings.registerC, settings.valueByte)) return false;
        m_transport->Read(settings.registerE, &unused, 1, m_config);
        if (!ReadSample(c, sample)) return false;
        // The bytes form a signed 16-bit number, low byte first. Bytes 0x38 and 0xFF make 0xFF38,
        // which is -200, and with scale 0.5 the sample counts as -100.
        const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(sample[0] | sample[1] << 8));
        statistics.Add(raw * settings.scale);
        WriteBoardByte(kGainRegister, 0);
        BusyWaitMilliseconds(interval);
    }
    v.SetVoltageC(statistics.Result(statistic));
    v.ResetFlag(kSamplingMonitor);
    v.SetFlag(kMonitorSampled);
    return true;
}

// Turns each voltage into its register code, stores the code in the item and sends the collected
// items together. Items that are no voltage registers are skipped, and the items keep their new
// codes even if the send fails.
bool CRegisterTranslator::SendVoltages(IRegisterItemList* list)
{
    if (list == nullptr) return false;
    CRegisterItemHandleList handles;
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        IRegisterItem* item = list->GetAt(i);
        IVoltageItem* voltage = VoltageRegisterOf(item);
        if (voltage == nullptr) continue;
        item->SetValue(static_cast<std::uint32_t>(VoltsToCode(*voltage, voltage->GetVoltage())));
        handles.Add(item);
    }
    return SendList(&handles, true);
}

// Goes through SendVoltages because the code is computed from the voltage there.
bool CRegisterTranslator::SendVoltage(IRegisterItem* item)
{
    if (VoltageRegisterOf(item) == nullptr) return false;
    CRegisterItemHandleList handles;
    handles.Add(item);
    return SendVoltages(&handles);
}

bool CRegisterTranslator::MeasureVoltage(IRegisterItem* item, std::uint32_t samples, std::uint32_t statistic,
                                         std::uint32_t interval)
{
    if (VoltageRegisterOf(item) == nullptr) return false;
    Barrier();
    // Failing to load the calibration does not stop the measurement; m_valid is then false and the
    // result stays uncorrected.
    m_adjuster->m_valid = m_adjuster->Load(m_config);
    return SampleVoltage(*item, samples, statistic, interval);
}

// The calibration is loaded once for the whole list. The first failing item ends the run, and the
// items measured before it keep their results.
bool CRegisterTranslator::MeasureVoltageList(IRegisterItemList* list, std::uint32_t samples, std::uint32_t statistic,
                                             std::uint32_t interval)
{
    if (list == nullptr) return false;
    Barrier();
    m_adjuster->m_valid = m_adjuster->Load(m_config);
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        IRegisterItem* item = list->GetAt(i);
        if (VoltageRegisterOf(item) != nullptr && !SampleVoltage(*item, samples, statistic, interval)) return false;
    }
    return true;
}

bool CRegisterTranslator::MeasureMonitor(IRegisterItem* item, std::uint32_t samples, std::uint32_t statistic,
                                         std::uint32_t interval, std::uint8_t range)
{
    if (VoltageRegisterOf(item) == nullptr) return false;
    Barrier();
    return SampleMonitor(*item, samples, statistic, interval, range);
}

bool CRegisterTranslator::MeasureMonitorList(IRegisterItemList* list, std::uint32_t samples, std::uint32_t statistic,
                                             std::uint32_t interval, std::uint8_t range)
{
    if (list == nullptr) return false;
    Barrier();
    // Items that are no voltage registers are passed over; a failed one ends the loop.
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        IRegisterItem* item = list->GetAt(i);
        if (VoltageRegisterOf(item) != nullptr && !SampleMonitor(*item, samples, statistic, interval, range))
            return false;
    }
    return true;
}

}  // namespace reg
