#pragma once

#include <cstdint>
#include <optional>

// The lane and width codes of the interface-mode records; nullopt for a
// value the mode does not accept.
std::optional<std::uint8_t> MipiLaneCode(std::uint32_t lanes);
std::optional<std::uint8_t> AvFormatLaneCode(std::uint32_t lanes);
std::optional<std::uint8_t> SlvsecLaneCode(std::uint32_t lanes);
std::optional<std::uint8_t> LvdsChannelModeCode(std::uint32_t channelMode);
std::optional<std::uint8_t> MipiWidthBits(std::uint32_t bitWidth);
std::optional<std::uint8_t> LvdsWidthBits(std::uint32_t bitWidth);
std::optional<std::uint8_t> AvFormatWidthBits(std::uint32_t bitWidth);
std::optional<std::uint8_t> SlvsecWidthCode(std::uint32_t bitWidth);

// AV-format availability: 0 none, 1 without flag A, 3 full.
std::uint32_t CheckAvFormatSupport(std::uint32_t kind, std::uint32_t rtlMajor, std::uint32_t rtlMinor);
