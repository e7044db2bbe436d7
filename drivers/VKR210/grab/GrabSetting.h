#pragma once

#include <cstdint>

// The grabber's setting, as the grab panel holds it and hands it over.
struct GrabSetting
{
    static constexpr int kNameLength = 64;

    char name[kNameLength] = "Default";
    char memo1[kNameLength] = "memo1";
    char memo2[kNameLength] = "memo2";
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::int32_t width = 640;
    std::int32_t height = 480;
    std::int32_t bitDepth = -1;  // -1: 16
    std::int32_t autoSize = 1;
    std::int32_t timeoutSeconds = 5;
    std::int32_t bufferCount = 2;
    std::uint32_t transferLength = 65536;
    std::uint32_t pendingReads = 6;
    // Kept for the panel; the grabber does not use them.
    std::uint32_t reserved0 = 0;
    std::uint32_t reserved1 = 1;
};
