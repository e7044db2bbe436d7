#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "config/meta_decoder_settings.h"

namespace tessera {

// Where each family's sensor puts its values in the embedded-data rows below
// every component image (embedded byte numbers; rows A, B, C in order).
enum class embedded_row : std::uint8_t { a, b, c };

struct embedded_field {
    embedded_row row = embedded_row::a;
    std::uint32_t byte = 0;
    std::uint32_t count = 1;
};

struct embedded_layout {
    sensor_family family;
    std::uint32_t embedded_rows;
    embedded_field depth_map_id;
    std::uint32_t uid_mask;  // uid low bits within the depth map id
    std::optional<embedded_field> uframe_id;  // none: bits 4 to 6 of the depth map id
    embedded_field frame_counter;
    embedded_field component_number;
    embedded_field sensor_temperature;
    embedded_field temperature_flag;  // 0: the temperature byte is offset by 40 degrees
    embedded_field exposure;
    std::optional<embedded_field> mode_uid;
    embedded_field exttemp;
    std::uint32_t last_format_byte;  // row byte of the last format marker
};

inline constexpr embedded_layout tq280_layout{
    sensor_family::tq280, 2,
    {embedded_row::a, 60}, 0x7F, embedded_field{embedded_row::b, 62},
    {embedded_row::b, 60}, {embedded_row::b, 66},
    {embedded_row::a, 76}, {embedded_row::a, 72},
    {embedded_row::b, 88, 4}, std::nullopt,
    {embedded_row::a, 106}, 392};

inline constexpr embedded_layout tq720_layout{
    sensor_family::tq720, 2,
    {embedded_row::a, 58}, 0x0F, std::nullopt,
    {embedded_row::b, 90}, {embedded_row::b, 96},
    {embedded_row::a, 78}, {embedded_row::a, 74},
    {embedded_row::b, 106, 4}, std::nullopt,
    {embedded_row::b, 66}, 392};

inline constexpr embedded_layout tq590_layout{
    sensor_family::tq590, 3,
    {embedded_row::a, 58}, 0x7F, embedded_field{embedded_row::b, 32},
    {embedded_row::b, 30}, {embedded_row::b, 36},
    {embedded_row::a, 74}, {embedded_row::a, 70},
    {embedded_row::b, 58, 4}, embedded_field{embedded_row::c, 6, 8},
    {embedded_row::c, 26}, 380};

// Row bytes up to the last one a field reads (its last embedded byte k at
// row byte 3k - (k mod 2)).
constexpr std::uint64_t field_end(const embedded_field& field)
{
    const std::uint64_t last = field.byte + 2ull * (field.count - 1);
    return 3 * last - (last % 2) + 1;
}

// The shortest row that holds every fixed field and format marker of the
// family; the external temperature bytes are checked as they are read.
constexpr std::uint64_t minimum_row_bytes(const embedded_layout& layout)
{
    std::uint64_t end = layout.last_format_byte + 1ull;
    for (const embedded_field& field : {layout.depth_map_id, layout.frame_counter, layout.component_number,
                                        layout.sensor_temperature, layout.temperature_flag, layout.exposure}) {
        end = std::max(end, field_end(field));
    }
    if (layout.uframe_id) {
        end = std::max(end, field_end(*layout.uframe_id));
    }
    if (layout.mode_uid) {
        end = std::max(end, field_end(*layout.mode_uid));
    }
    return end;
}

static_assert(minimum_row_bytes(tq280_layout) == 393);
static_assert(minimum_row_bytes(tq720_layout) == 393);
static_assert(minimum_row_bytes(tq590_layout) == 381);

}  // namespace tessera
