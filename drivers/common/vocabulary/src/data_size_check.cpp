/*
 * Compares the size a caller gives with the rule looked up for its id, before any data is touched.
 * The getter form wraps the setter form and adds the write-back.
 */
#include "vocabulary/data_size_check.h"

OniStatus CheckDataSize(const DriverMessages& messages, CaptureDataSize expected, int size)
{
    const bool fits = expected.rule == SizeRule::NotChecked || expected.rule == SizeRule::Unknown ||
                      (expected.rule == SizeRule::Exact && size == expected.bytes) ||
                      (expected.rule == SizeRule::AtLeast && size >= expected.bytes);
    if (fits) return ONI_STATUS_OK;
    DRIVER_ERROR(messages, "Unexpected size: %d != %d", size, expected.bytes);
    return ONI_STATUS_BAD_PARAMETER;
}

OniStatus CheckDataSize(const DriverMessages& messages, CaptureDataSize expected, int* size)
{
    if (size == nullptr) return ONI_STATUS_BAD_PARAMETER;
    const OniStatus status = CheckDataSize(messages, expected, *size);
    // With 12 bytes expected, a given 64 passes and becomes 12; a refused size stays as the caller
    // set it.
    if (status == ONI_STATUS_OK && expected.rule == SizeRule::AtLeast) *size = expected.bytes;
    return status;
}
