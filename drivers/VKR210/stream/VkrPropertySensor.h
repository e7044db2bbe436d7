#pragma once

#include "config/VkrBoardConfig.h"
#include "stream/VkrProperty.h"

class RegisterAccess;
class VkrImageStream;

// STREAM_PROPERTY_SENSOR_MACRO (runs a macro file), the colour order of the
// loaded icf file and the sensor bit depth of the grab setting.
class VkrPropertySensor final : public VkrProperty
{
public:
    VkrPropertySensor(RegisterAccess& access, VkrImageStream& stream, const VkrBoardConfig& config);

    OniStatus SetSensor(const void* data, int size);
    OniStatus GetColorOrder(void* data, int* size);
    OniStatus GetBitDepth(void* data, int* size);

private:
    RegisterAccess& access_;
    VkrImageStream& stream_;
    const char* const mask_;
};
