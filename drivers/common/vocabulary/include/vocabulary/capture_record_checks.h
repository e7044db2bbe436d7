#pragma once

// The checks a driver makes on a register record before any transfer: the
// count must fit the record's data area and a write must have bytes to send.

#include <OniCTypes.h>

#include "vocabulary/capture_records.h"

constexpr bool IsValidRegisterCount(std::uint32_t num)
{
    return num >= 1 && num <= kRegisterMaxBytes;
}

constexpr OniStatus CheckRegisterRecord(const RegisterReadParam& param)
{
    return IsValidRegisterCount(param.num) ? ONI_STATUS_OK : ONI_STATUS_BAD_PARAMETER;
}

constexpr OniStatus CheckRegisterRecord(const RegisterWriteParam& param)
{
    return IsValidRegisterCount(param.num) && param.data != nullptr ? ONI_STATUS_OK : ONI_STATUS_BAD_PARAMETER;
}
