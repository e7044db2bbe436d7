#pragma once

#include "lynx/OniStatus.h"

// What a bring-up script asks of the device that runs it.
class AutoTestDevice
{
public:
    // Bits per pixel of the sensor's output: 0, 1 on a bus failure, 4 for an
    // unknown depth.
    virtual OniStatus SetSensorBitDepth(int bits) = 0;

protected:
    ~AutoTestDevice() = default;
};
