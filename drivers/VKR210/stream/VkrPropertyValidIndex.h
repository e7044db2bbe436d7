#pragma once

#include "config/VkrBoardConfig.h"
#include "stream/VkrProperty.h"

class RegisterAccess;
class VkrPropertyDeviceRec;
struct ValidIndexList;

// STREAM_PROPERTY_VALID_INDEX: the indexes and channels that hold an
// exposure profile or a focus macro, the enabled channel masks and
// the recorded channels, by index type.
class VkrPropertyValidIndex final : public VkrProperty
{
public:
    // `recording` may be null where the board records nothing.
    VkrPropertyValidIndex(RegisterAccess& access, const VkrPropertyDeviceRec* recording, const VkrBoardConfig& config);

    OniStatus GetValidIndex(void* data, int* size);

private:
    bool Fill(ValidIndexList& list);

    RegisterAccess& access_;
    const VkrPropertyDeviceRec* const recording_;
    const VkrBoardConfig& config_;
};
