/*
 * Carries gain and exposure values between a caller's record and the board access. The table's
 * handlers pass a member function of the board access to CallGet or CallSet, which run the record
 * check first and then call it with the record's index, channel and value. Its status goes back to
 * the caller unchanged. The DoGet and DoSet route of the base class refuses.
 */
#include "KitePropertySensorCtrl.h"

#include "kite1usb/KiteBoardAccess.h"
#include "oniutil/log.h"
#include "vocabulary/capture_records.h"

namespace {

constexpr const char* kSensorCtrlLogMask = "KitePropertySensorCtrl";
constexpr std::uint32_t kLastIndex = 3;
constexpr std::uint32_t kLastChannel = 3;

// The checks every gain and exposure record passes before the board access.
OniStatus CheckRecord(const void* data, int size)
{
    if (data == nullptr) {
        xnLogError(kSensorCtrlLogMask, "pData is NULL");
        return ONI_STATUS_BAD_PARAMETER;
    }
    // The size is compared before a field is read, so the cast below does not reach past a shorter
    // record.
    if (size != static_cast<int>(sizeof(ExposureValueParam))) {
        xnLogError(kSensorCtrlLogMask, "Unexpected size: %d != %d", size, static_cast<int>(sizeof(ExposureValueParam)));
        return ONI_STATUS_BAD_PARAMETER;
    }
    const auto& param = *static_cast<const ExposureValueParam*>(data);
    // The bound is inclusive: index 3 passes, 4 is refused.
    if (param.index > kLastIndex) {
        xnLogError(kSensorCtrlLogMask, "Invalid range index: index=[%d] (%d-%d)", static_cast<int>(param.index), 0,
                   static_cast<int>(kLastIndex));
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (param.channel > kLastChannel) {
        xnLogError(kSensorCtrlLogMask, "Invalid range channel: channel=[%d] (0-%d)", static_cast<int>(param.channel),
                   static_cast<int>(kLastChannel));
        return ONI_STATUS_BAD_PARAMETER;
    }
    return ONI_STATUS_OK;
}

}  // namespace

OniStatus KitePropertySensorCtrl::DoGet(void*)
{
    return ONI_STATUS_NOT_SUPPORTED;
}

OniStatus KitePropertySensorCtrl::DoSet(const void*)
{
    return ONI_STATUS_NOT_SUPPORTED;
}

OniStatus KitePropertySensorCtrl::CallGet(ValueGetter get, void* data, const int* size)
{
    // A null size becomes -1, which cannot equal the record's size, so it is refused as an
    // unexpected size.
    const OniStatus status = CheckRecord(data, size != nullptr ? *size : -1);
    if (status != ONI_STATUS_OK) return status;
    auto& param = *static_cast<ExposureValueParam*>(data);
    return (m_access.*get)(param.index, param.channel, &param.value);
}

OniStatus KitePropertySensorCtrl::CallSet(ValueSetter set, const void* data, int size)
{
    const OniStatus status = CheckRecord(data, size);
    if (status != ONI_STATUS_OK) return status;
    const auto& param = *static_cast<const ExposureValueParam*>(data);
    return (m_access.*set)(param.index, param.channel, param.value);
}
