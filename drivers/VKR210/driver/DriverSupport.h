#pragma once

#include <memory>
#include <string>

#include "config/VkrBoardConfig.h"
#include "driver/VkrDeviceTable.h"
#include "oni_driver_api.h"
#include "vocabulary/driver_messages.h"

class VkrDevice;

// What the VKR driver objects share: their folder, the description of a
// listed board, the client library bound at the first open, and a close
// that keeps what OpenNI2 still holds.

// The folder of the plug-in that holds this code.
std::string VkrDriverFolder();

// The description of the board at `path` of `row`: each text copied only
// when it fits whole, else left empty (an empty URI names no board).
OniDeviceInfo MakeDeviceInfo(const DeviceTableRow& row, const char* path);

// The process-wide client-library table, loaded on first use with the log
// settings applied; "Failed to create DllApi" and false when it cannot be
// loaded (the next call tries again). Bound at the first open rather than at
// initialise, so that a process that never opens a board loads no client
// library and writes no client-library log.
bool BindClientLibrary(const std::string& driverFolder, const VkrBoardConfig& config, const DriverMessages& messages);

// Stops the device's stream and register dump and closes its board. OpenNI2
// closes a device without destroying its stream first and later stops that
// stream (at its destruction or at shutdown) without asking the device:
// such a device is handed back, to be kept until the driver shuts down;
// any other is destroyed and null comes back.
std::unique_ptr<VkrDevice> CloseDevice(std::unique_ptr<VkrDevice> device);
