/*
 * Reads and sets gain and exposure through the plug-in and writes the resulting sensor registers.
 * The public calls choose one of two descriptors, kGain or kExposure, whose member pointers and
 * log texts let one set of private methods serve both. A set stores the value in the plug-in, lets
 * it calculate registers and limits, checks the range and then writes through WriteSensorRegister;
 * on failure the former value is stored again. A null m_kestrel means that no conf file is loaded,
 * and gets and sets then fail.
 */
#include "exposure/exposure_spec.h"
#include "kestrel/KestrelIF.h"
#include "kite1usb/AccessLog.h"
#include "kite1usb/KiteBoardAccess.h"
#include "kite1usb/SensorRegDataTable.h"
#include "kite1usb/SensorRegInfoTable.h"
#include "oniutil/log.h"

// One table target of the plug-in (0 gain, 1 exposure) with its log texts;
// the texts take the channel, then the index, where they have numbers.
struct KiteExposureTarget
{
    // Called as (m_kestrel->*target.isLoaded)(index, channel). The plug-in takes the index first,
    // the opposite of the log texts, so the two orders must not be mixed up.
    bool (CKestrelIF::*isLoaded)(unsigned, unsigned);
    bool (CKestrelIF::*getValue)(unsigned, unsigned, double*);
    bool (CKestrelIF::*setValue)(unsigned, unsigned, double);
    bool (CKestrelIF::*calculate)(unsigned, unsigned, ExposureResult*);
    // Callers pass channel and index with each of these texts. Where a text has no placeholders,
    // as in two of kExposure's, printf-style formatting ignores the surplus arguments.
    const char* notLoaded;
    const char* getFailure;
    const char* setFailure;
    const char* regTableFailure;
    const char* writeFailure;
};

namespace {

// Indexes and channels run from 0 to 3, which makes 16 slots for gain and 16 for exposure.
constexpr std::uint32_t kTableSide = 4;
constexpr std::uint8_t kWholeByteLength = 8;

// Filled by position. The five texts share one type, so two of them in the wrong order would still
// compile and only show up in the log.
constexpr KiteExposureTarget kGain{&CKestrelIF::IsLoadedTarget0,
                                   &CKestrelIF::GetValueTarget0,
                                   &CKestrelIF::SetValueTarget0,
                                   &CKestrelIF::CalculateTarget0,
                                   "No loaded conf file for gain: ch=[%d] idx=[%d]",
                                   "Failed to GetGainValue: ch=[%d] idx=[%d]",
                                   "Failed to SetGainValue: ch=[%d] idx=[%d]",
                                   "Failed to GetGainRegTable: ch=[%d] idx=[%d]",
                                   "Failed to WriteSensorRegister for gain:  ch=[%d] idx=[%d]"};

constexpr KiteExposureTarget kExposure{&CKestrelIF::IsLoadedTarget1,
                                       &CKestrelIF::GetValueTarget1,
                                       &CKestrelIF::SetValueTarget1,
                                       &CKestrelIF::CalculateTarget1,
                                       "No loaded conf file for exposure: ch=[%d] idx=[%d]",
                                       "Failed to GetExposureValue",
                                       "Failed to SetExposureValue",
                                       "Failed to GetExposureRegTable: ch=[%d] idx=[%d]",
                                       "Failed to WriteSensorRegister for exposure:  ch=[%d] idx=[%d]"};

// The log texts use %d, which expects an int and not an unsigned number.
int Number(std::uint32_t value)
{
    return static_cast<int>(value);
}

}  // namespace

// Tests the pointer before the slot, so a caller that got true can use m_kestrel without a check
// of its own. A missing plug-in is logged as an error, an empty slot only as verbose.
bool KiteBoardAccess::IsLoaded(const KiteExposureTarget& target, std::uint32_t index, std::uint32_t channel)
{
    if (m_kestrel == nullptr) {
        xnLogError(kBoardAccessMask, "No loaded conf file");
        return false;
    }
    if (!(m_kestrel->*target.isLoaded)(index, channel)) {
        xnLogVerbose(kBoardAccessMask, target.notLoaded, Number(channel), Number(index));
        return false;
    }
    return true;
}

OniStatus KiteBoardAccess::GetValue(const KiteExposureTarget& target, std::uint32_t index, std::uint32_t channel,
                                    double* value)
{
    // Checked before the plug-in, so a null pointer gives the bad parameter status even when
    // nothing is loaded.
    if (value == nullptr) {
        xnLogError(kBoardAccessMask, "Invalid parameter: value is null pointer");
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (!IsLoaded(target, index, channel)) return ONI_STATUS_ERROR;
    if (!(m_kestrel->*target.getValue)(index, channel, value)) {
        xnLogError(kBoardAccessMask, target.getFailure, Number(channel), Number(index));
        return ONI_STATUS_ERROR;
    }
    return ONI_STATUS_OK;
}

// The calculation takes no value: it works from the one stored in the plug-in. Registers and
// limits for a new value can therefore be had only after storing it, which is why SetValue stores
// first and takes back later.
bool KiteBoardAccess::GetRegTable(const KiteExposureTarget& target, std::uint32_t index, std::uint32_t channel,
                                  ExposureResult* result)
{
    if (result == nullptr || !IsLoaded(target, index, channel)) return false;
    if (!(m_kestrel->*target.calculate)(index, channel, result)) {
        xnLogError(kBoardAccessMask, target.regTableFailure, Number(channel), Number(index));
        return false;
    }
    return true;
}

OniStatus KiteBoardAccess::GetLimit(const KiteExposureTarget& target, std::uint32_t index, std::uint32_t channel,
                                    double* value, bool upper)
{
    if (value == nullptr) {
        xnLogError(kBoardAccessMask, "Invalid parameter: value is null pointer");
        return ONI_STATUS_BAD_PARAMETER;
    }
    // The limits come as part of the calculated result, so even a plain limit query runs the whole
    // calculation. On failure the caller's value is left untouched.
    ExposureResult result{};
    if (!GetRegTable(target, index, channel, &result)) return ONI_STATUS_ERROR;
    *value = upper ? result.limits[UNIT_TIME].maximum : result.limits[UNIT_TIME].minimum;
    return ONI_STATUS_OK;
}

bool KiteBoardAccess::WriteRegisterList(const ExposureResult& result)
{
    // Every enabled entry is written even after one failed; all must succeed.
    bool anyEnabled = false;
    bool allWritten = true;
    for (const RegisterField& field : result.registers) {
        if (field.enabled == 0) continue;
        anyEnabled = true;
        // The call stands left of && on purpose: on the right it would be skipped as soon as
        // allWritten is false.
        allWritten = WriteSensorRegister(static_cast<std::uint16_t>(field.address), static_cast<std::uint8_t>(field.lsb),
                                         static_cast<std::uint8_t>(field.length), field.value) &&
                     allWritten;
    }
    // A result without an enabled entry counts as a failure, because nothing reached the sensor.
    return anyEnabled && allWritten;
}

// Stores the value first, then judges it by the limits calculated from it. With 2.0 stored and
// limits of 1.0 to 8.0, a set of 9.0 goes into the plug-in, fails the range check before any
// register is written, gives the bad parameter status, and 2.0 is stored again.
OniStatus KiteBoardAccess::SetValue(const KiteExposureTarget& target, std::uint32_t index, std::uint32_t channel,
                                    double value)
{
    if (!IsLoaded(target, index, channel)) return ONI_STATUS_ERROR;
    double previous = 0.0;
    // The former value must be read before the setter replaces it. ONI_STATUS_OK is 0, so any
    // other status ends the set here, with nothing changed yet.
    if (const OniStatus status = GetValue(target, index, channel, &previous)) return status;
    OniStatus status = ONI_STATUS_OK;
    ExposureResult result{};
    if (!(m_kestrel->*target.setValue)(index, channel, value)) {
        xnLogError(kBoardAccessMask, target.setFailure, Number(channel), Number(index));
        status = ONI_STATUS_ERROR;
    } else if (!GetRegTable(target, index, channel, &result)) {
        // No log line here, since GetRegTable has already logged its own failure.
        status = ONI_STATUS_ERROR;
    } else if (!(value >= result.limits[UNIT_TIME].minimum && value <= result.limits[UNIT_TIME].maximum)) {
        // NaN is within no bounds.
        xnLogError(kBoardAccessMask, "Invalid value range: ch=[%d] idx=[%d] val=[%f] (%f - %f)", Number(channel),
                   Number(index), value, result.limits[UNIT_TIME].minimum, result.limits[UNIT_TIME].maximum);
        status = ONI_STATUS_BAD_PARAMETER;
    } else if (!WriteRegisterList(result)) {
        xnLogError(kBoardAccessMask, target.writeFailure, Number(channel), Number(index));
        status = ONI_STATUS_ERROR;
    }
    // Reached from each failing branch above, including a refused setter. The result of storing
    // the former value is not looked at, so the caller gets the status of the first failure.
    if (status != ONI_STATUS_OK) (m_kestrel->*target.setValue)(index, channel, previous);
    return status;
}

OniStatus KiteBoardAccess::GetGainValue(std::uint32_t index, std::uint32_t channel, double* value)
{
    return GetValue(kGain, index, channel, value);
}

OniStatus KiteBoardAccess::SetGainValue(std::uint32_t index, std::uint32_t channel, double value)
{
    return SetValue(kGain, index, channel, value);
}

OniStatus KiteBoardAccess::GetGainMin(std::uint32_t index, std::uint32_t channel, double* value)
{
    // The last argument picks the side: false for the lower limit, true for the upper.
    return GetLimit(kGain, index, channel, value, false);
}

OniStatus KiteBoardAccess::GetGainMax(std::uint32_t index, std::uint32_t channel, double* value)
{
    return GetLimit(kGain, index, channel, value, true);
}

bool KiteBoardAccess::GetGainRegTable(std::uint32_t index, std::uint32_t channel, ExposureResult* result)
{
    // Calculates for the gain stored now and writes nothing to the sensor.
    return GetRegTable(kGain, index, channel, result);
}

OniStatus KiteBoardAccess::GetExposureValue(std::uint32_t index, std::uint32_t channel, double* value)
{
    return GetValue(kExposure, index, channel, value);
}

OniStatus KiteBoardAccess::SetExposureValue(std::uint32_t index, std::uint32_t channel, double value)
{
    return SetValue(kExposure, index, channel, value);
}

OniStatus KiteBoardAccess::GetExposureMin(std::uint32_t index, std::uint32_t channel, double* value)
{
    return GetLimit(kExposure, index, channel, value, false);
}

OniStatus KiteBoardAccess::GetExposureMax(std::uint32_t index, std::uint32_t channel, double* value)
{
    return GetLimit(kExposure, index, channel, value, true);
}

bool KiteBoardAccess::GetExposureRegTable(std::uint32_t index, std::uint32_t channel, ExposureResult* result)
{
    return GetRegTable(kExposure, index, channel, result);
}

void KiteBoardAccess::ResetExposureToMinimum()
{
    if (m_kestrel == nullptr) {
        xnLogInfo(kBoardAccessMask, "No loaded macro file");
        return;
    }
    for (std::uint32_t index = 0; index < kTableSide; ++index) {
        for (std::uint32_t channel = 0; channel < kTableSide; ++channel) {
            for (const KiteExposureTarget* target : {&kGain, &kExposure}) {
                // Asks the plug-in directly and not through IsLoaded, which would log a line for
                // each empty slot.
                if (!(m_kestrel->*target->isLoaded)(index, channel)) continue;
                double lower = 0.0;
                // Without a known limit 0.0 is tried. SetValue still checks it against the
                // calculated limits, so an unsuitable zero is refused and the former value stays.
                if (GetLimit(*target, index, channel, &lower, false) != ONI_STATUS_OK) lower = 0.0;
                // The status is dropped so that one failing slot does not keep the others from
                // being reset.
                SetValue(*target, index, channel, lower);
            }
        }
    }
}

// Takes one of two ways. A whole byte, lsb 0 and length 8, needs only a writable mask for its
// address; any other combination must match a known field, and that field's record decides whether
// and how it is written.
bool KiteBoardAccess::WriteSensorRegister(std::uint16_t address, std::uint8_t lsb, std::uint8_t length,
                                          std::uint32_t value)
{
    // The tables exist only between Initialize and Teardown, and an empty address map means that
    // no register information has been loaded yet.
    if (!m_infoTable || !m_dataTable || m_infoTable->GetAddressMap().empty()) {
        xnLogError(kBoardAccessMask, "Don't loading register information");
        return false;
    }
    if (lsb == 0 && length == kWholeByteLength) {
        std::uint8_t mask = 0;
        if (!m_infoTable->GetWritableMask(address, &mask)) {
            xnLogError(kBoardAccessMask, "This register is read only register");
            return false;
        }
        // Bits outside the mask are passed on as 0: value 0xAB with mask 0x0F goes out as 0x0B.
        // The cast also drops anything above the low byte.
        if (!m_dataTable->WriteRegister(address, static_cast<std::uint8_t>(value & mask), true)) {
            xnLogError(kBoardAccessMask, "HW Access Error(Write)");
            return false;
        }
        xnLogVerbose(kBoardAccessMask, "Write sensor register: addr=[0x%X] lsb=[%d] len=[%d] value=[0x%X] mask=[0x%X]",
                     address, lsb, length, value, mask);
        return true;
    }
    // The information table takes a signed length; values up to 127 pass through the cast
    // unchanged.
    const auto fieldLength = static_cast<std::int8_t>(length);
    // Looked up by address, lsb and length together, so the right address with a wrong length
    // finds no record.
    const SensorRegFieldRecord* record = m_infoTable->FindField(address, lsb, fieldLength);
    if (record == nullptr) {
        xnLogError(kBoardAccessMask, "Can't find register information. Address, length or LSB is invalid");
        return false;
    }
    if (!m_infoTable->IsWritable(address, lsb, fieldLength)) {
        xnLogError(kBoardAccessMask, "Address, length or LSB is invalid, or this register can't write.");
        return false;
    }
    switch (record->access) {
        case 0:
            xnLogError(kBoardAccessMask, "This register is read only register");
            return false;
        // Access kinds 1 and 2 are written in the same way.
        case 1:
        case 2:
            // Unlike a whole byte, the value goes on without a mask here; position, length and the
            // bit order from the record go with it.
            if (!m_dataTable->WriteRegister(address, static_cast<std::int8_t>(lsb), length, value, record->msbFirst,
                                            true)) {
                xnLogError(kBoardAccessMask, "HW Access Error(Write)");
                return false;
            }
            xnLogVerbose(kBoardAccessMask, "Write sensor register: addr=[0x%X] lsb=[%d] len=[%d] value=[0x%X]",
                         address, lsb, length, value);
            return true;
        // Any other kind in the record is refused before the hardware is touched.
        default:
            xnLogError(kBoardAccessMask, "This register isn't defined: regType=[%d]", Number(record->access));
            return false;
    }
}
