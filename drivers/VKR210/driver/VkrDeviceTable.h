#pragma once

#include <cstdint>

#include "config/VkrBoardConfig.h"
#include "tq/win32/guid.h"

// One kind of board the driver lists: ids, the names OpenNI2 shows and the
// device interface its boards are found under.
struct DeviceTableRow
{
    std::uint16_t vendorId;
    std::uint16_t productId;
    const char* vendorName;
    const char* deviceName;
    const tq::win32::GUID* deviceInterface;
};

// The driver's one row, taken from its board configuration.
inline DeviceTableRow MakeDeviceTableRow(const VkrBoardConfig& config)
{
    return {config.vendorId, config.productId, config.vendorName, config.boardName, &config.interfaceGuid};
}
