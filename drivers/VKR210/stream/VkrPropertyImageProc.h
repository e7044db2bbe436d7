#pragma once

#include "config/VkrBoardConfig.h"
#include "stream/VkrProperty.h"

class VkrStream;

// STREAM_PROPERTY_IMAGE_PROC: registers one image-processing function of a
// library the application names, or updates the context and the enabled
// flag of the one registered.
class VkrPropertyImageProc final : public VkrProperty
{
public:
    VkrPropertyImageProc(VkrStream& stream, const VkrBoardConfig& config);

    OniStatus SetImageProc(const void* data, int size);

private:
    VkrStream& stream_;
    const char* const mask_;
};
