// Arbitrary parts through the three embedded-data decoders. The input's
// first bytes choose the family, geometry, switches, external-temperature
// codes and configured uid; the rest is the part.
#include <cstddef>
#include <cstdint>
#include <span>

#include "acquisition/embedded_data_decoders.h"

namespace {

// Input layout: family, width (2 bytes LE), height, bytes per pixel,
// switches, microframes, code count, codes..., uid (4 bytes LE), part.
constexpr std::size_t fixed_header = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < fixed_header) {
        return 0;
    }
    const std::size_t codes = data[7] % 8;
    if (size < fixed_header + codes + 4) {
        return 0;
    }
    tessera::meta_decoder_settings s;
    s.family = static_cast<tessera::sensor_family>(data[0] % 3);
    s.native_width = static_cast<std::uint32_t>(data[1] | (data[2] << 8));
    s.native_height = data[3] % 16;
    s.bytes_per_pixel = (data[4] & 1) != 0 ? 4 : 2;
    s.completement = (data[5] & 0x01) != 0;
    s.confirm_uid = (data[5] & 0x02) != 0;
    s.last_four_components = (data[5] & 0x04) != 0;
    s.uid_assign_to_swid = (data[5] & 0x08) != 0;
    if ((data[5] & 0x10) != 0) {
        s.temp_quadratic_params = {1.0f, 2.0f};
    }
    s.exposure_uframes = {0};
    s.number_of_microframes = data[6] % 9;
    s.master_clock = (data[5] & 0x20) != 0 ? 1 : 120000000;
    for (std::size_t i = 0; i < codes; ++i) {
        s.exttemp_location.push_back(data[fixed_header + i]);
    }
    const std::uint8_t* uid = data + fixed_header + codes;
    s.uid = static_cast<std::uint32_t>(uid[0] | (uid[1] << 8) | (uid[2] << 16)) | (std::uint32_t{uid[3]} << 24);
    s.uid_base = s.uid & 0xFFFFFF00u;
    const std::span<const std::uint8_t> part(uid + 4, data + size);
    s.bytes_per_chunk = part.size();
    const tessera::meta_data_parser parser = tessera::make_meta_data_parser(s);
    tessera::meta_decoder_state state;
    parser(part, state);
    if ((data[5] & 0x40) != 0) {
        tessera::reset_frame_id_tracking(state);
        parser(part, state);
    }
    return 0;
}
