/*
 * Declares the focus property, whose value and limit hooks all work on a caller's FocusValueParam
 * and reach the board through the register access.
 */
#pragma once

#include "config/VkrBoardConfig.h"
#include "stream/VkrProperty.h"

class RegisterAccess;

// The focus position of one channel and its range; record FocusValueParam.
class VkrPropertyFocus final : public VkrProperty
{
public:
    VkrPropertyFocus(RegisterAccess& access, const VkrBoardConfig& config);

protected:
    OniStatus DoGetValue(void* data) override;
    OniStatus DoSetValue(const void* data) override;
    OniStatus DoGetMax(void* data) override;
    OniStatus DoGetMin(void* data) override;

private:
    enum class Limit { Max, Min };
    OniStatus GetLimit(void* data, Limit limit);

    // Held by reference, so it has to outlive the property.
    RegisterAccess& access_;
};
