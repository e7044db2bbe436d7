/*
 * Funnels the six public accessors through Get and Set, which validate with CheckPair and then
 * call the matching hook. Subclasses whose table entries bypass the hooks, such as
 * VkrPropertyDeviceRec, use the static CheckDirect and CheckAtLeast instead.
 */
#include "stream/VkrProperty.h"

#include "oniutil/log.h"
#include "vocabulary/data_size_check.h"

VkrProperty::VkrProperty(std::uint32_t dataSize, const char* mask) : dataSize_(dataSize), mask_(mask) {}

// The size must match exactly: with a dataSize_ of 4, a buffer of 8 is refused as well as one of
// 2.
OniStatus VkrProperty::CheckPair(const void* data, int size) const
{
    if (data == nullptr) {
        xnLogError(mask_, "pData is NULL");
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (size != static_cast<int>(dataSize_)) {
        xnLogError(mask_, "Unexpected size: %d != %d", size, static_cast<int>(dataSize_));
        return ONI_STATUS_BAD_PARAMETER;
    }
    return ONI_STATUS_OK;
}

OniStatus VkrProperty::Get(void* data, int* size, GetHook hook)
{
    if (size == nullptr) return ONI_STATUS_BAD_PARAMETER;
    const OniStatus status = CheckPair(data, *size);
    // Calling through the member pointer still dispatches virtually, so &VkrProperty::DoGetValue
    // reaches the subclass's override.
    return status != ONI_STATUS_OK ? status : (this->*hook)(data);
}

OniStatus VkrProperty::Set(const void* data, int size, SetHook hook)
{
    const OniStatus status = CheckPair(data, size);
    return status != ONI_STATUS_OK ? status : (this->*hook)(data);
}

OniStatus VkrProperty::GetValue(void* data, int* size) { return Get(data, size, &VkrProperty::DoGetValue); }
OniStatus VkrProperty::SetValue(const void* data, int size) { return Set(data, size, &VkrProperty::DoSetValue); }
OniStatus VkrProperty::GetMax(void* data, int* size) { return Get(data, size, &VkrProperty::DoGetMax); }
OniStatus VkrProperty::SetMax(const void* data, int size) { return Set(data, size, &VkrProperty::DoSetMax); }
OniStatus VkrProperty::GetMin(void* data, int* size) { return Get(data, size, &VkrProperty::DoGetMin); }
OniStatus VkrProperty::SetMin(const void* data, int size) { return Set(data, size, &VkrProperty::DoSetMin); }

// A subclass overrides just the hooks it serves; a call to another one passes the checks first and
// then gets this answer.
OniStatus VkrProperty::DoGetValue(void*) { return ONI_STATUS_NOT_SUPPORTED; }
OniStatus VkrProperty::DoSetValue(const void*) { return ONI_STATUS_NOT_SUPPORTED; }
OniStatus VkrProperty::DoGetMax(void*) { return ONI_STATUS_NOT_SUPPORTED; }
OniStatus VkrProperty::DoSetMax(const void*) { return ONI_STATUS_NOT_SUPPORTED; }
OniStatus VkrProperty::DoGetMin(void*) { return ONI_STATUS_NOT_SUPPORTED; }
OniStatus VkrProperty::DoSetMin(const void*) { return ONI_STATUS_NOT_SUPPORTED; }

OniStatus VkrProperty::CheckDirect(const void* data, int size, int expected, const char* mask)
{
    if (data == nullptr) return ONI_STATUS_BAD_PARAMETER;
    if (size == expected) return ONI_STATUS_OK;
    // A null mask means the caller wants the refusal without a log message.
    if (mask != nullptr) xnLogError(mask, "Unexpected size: %d != %d", size, expected);
    return ONI_STATUS_BAD_PARAMETER;
}

OniStatus VkrProperty::CheckDirect(const void* data, const int* size, int expected, const char* mask)
{
    if (size == nullptr) return ONI_STATUS_BAD_PARAMETER;
    return CheckDirect(data, *size, expected, mask);
}

// The expected size comes from the property id, not from dataSize_, so an object can serve several
// ids with records of different sizes.
OniStatus VkrProperty::CheckAtLeast(const void* data, int* size, int id, const char* mask)
{
    if (data == nullptr) return ONI_STATUS_BAD_PARAMETER;
    return CheckDataSize(DriverMessages(mask, nullptr), VkrStreamPropertySize(id), size);
}
