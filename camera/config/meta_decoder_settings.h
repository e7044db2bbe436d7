#pragma once

#include <cstdint>
#include <vector>

namespace tessera {

// The embedded-data layout a sensor family writes below its component images.
enum class sensor_family : std::uint8_t { tq280, tq720, tq590 };

// Meta kind of a part: 0 to 4 a fixed meta line packed in one of five ways,
// 5 the embedded-data rows decoded per sensor family.
inline constexpr std::uint32_t embedded_data_meta_kind = 5;

// What the frame meta-data decoder knows of the selected mode, fixed when the
// mode is selected. One record serves the three families; a field a family
// does not read is named in its comment and left at its default.
struct meta_decoder_settings {
    sensor_family family = sensor_family::tq280;
    std::uint32_t meta_kind = embedded_data_meta_kind;
    std::uint32_t native_height = 0;
    std::uint32_t native_width = 0;
    // Size of one part: payload size / number of frame chunks, 0 without chunks
    // (every part is then refused).
    std::uint64_t bytes_per_chunk = 0;
    std::uint32_t uid_base = 0;  // configured uid with its low byte cleared
    std::vector<std::uint32_t> exttemp_location;
    std::uint32_t master_clock = 0;  // hertz; 0 gives exposure -1
    bool completement = false;                     // tq280, tq590
    std::vector<std::uint32_t> exposure_uframes;   // tq280, tq590
    std::uint32_t number_of_microframes = 0;       // tq720
    std::uint64_t bytes_per_pixel = 0;
    bool uid_assign_to_swid = false;               // tq590
    bool confirm_uid = true;
    std::vector<float> temp_quadratic_params{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f};
    // Sensor temperature from the last four components instead of all of them.
    bool last_four_components = false;
    std::uint32_t uid = 0;  // configured uid, compared with the decoded one

    bool operator==(const meta_decoder_settings&) const = default;
};

}  // namespace tessera
