/*
 * Unpacks the fixed meta line of a part into a record, and defines how records are copied. The
 * kind selects where the 40 words start, how far apart they lie and how their bits are packed;
 * once unpacked, one parser serves every kind. A part that is too short, of an unknown kind or
 * without the marker words is refused with a default record. Copying a record is not a plain
 * member copy: some words of its extension go back to their defaults.
 */
#include "acquisition/frame_meta_data.h"

#include "acquisition/temperature_words.h"

namespace tessera {
namespace {

void restore_fixed_words(meta_data_extension& extension)
{
    const meta_data_extension defaults;
    extension.frame_rate_control = defaults.frame_rate_control;
    extension.fixed_words = defaults.fixed_words;
}

// Bit 10 gives the sign, bits 1 to 9 the magnitude in half degrees.
float sensor_word_celsius(std::uint16_t word)
{
    // Bit 0 is masked out, so results are whole degrees: 0x432 gives 50 * 0.5 = 25, and 0x032,
    // without the sign bit, -25.
    const float magnitude = static_cast<float>(word & 0x3FE) * 0.5f;
    return (word & 0x400) != 0 ? magnitude : -magnitude;
}

// How the sensor packs the 40 words of one fixed meta kind.
struct meta_line_packing {
    // Byte offset of the first word in the part; stride is the distance from one word to the next.
    std::size_t start;
    std::size_t stride;
    enum { plain, low_bits_of_third_byte, high_bits_of_third_byte } high_bits;
};

// Indexed by meta kind, so the order of the rows matters.
constexpr std::array<meta_line_packing, 5> packings{{
    {15, 12, meta_line_packing::low_bits_of_third_byte},
    {15, 12, meta_line_packing::high_bits_of_third_byte},
    {10, 8, meta_line_packing::plain},
    {6, 8, meta_line_packing::plain},
    {9, 12, meta_line_packing::high_bits_of_third_byte},
}};

std::uint16_t unpack_word(const std::uint8_t* b, const meta_line_packing& packing)
{
    // Packed kinds keep 13 bits here and the top three in the third byte. Bytes 0x34, 0x12 with a
    // third byte of 0x05 (low bits) or 0xA0 (high bits) both give 0x1234 + 0xA000 = 0xB234.
    const auto le16 = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    switch (packing.high_bits) {
    case meta_line_packing::low_bits_of_third_byte:
        return static_cast<std::uint16_t>((le16 & 0x1FFF) | ((b[2] & 0x07) << 13));
    case meta_line_packing::high_bits_of_third_byte:
        return static_cast<std::uint16_t>((le16 & 0x1FFF) | ((b[2] & 0xE0) << 8));
    case meta_line_packing::plain:
        break;
    }
    return le16;
}

}  // namespace

orla_meta_data::orla_meta_data(const orla_meta_data& other)
    : frame_id(other.frame_id),
      uframe_id(other.uframe_id),
      component_number(other.component_number),
      uid(other.uid),
      mode_uid(other.mode_uid),
      laser_temperature(other.laser_temperature),
      sensor_temperature(other.sensor_temperature),
      exttemp_codes(other.exttemp_codes),
      exttemp_values(other.exttemp_values),
      raw_laser_temperature(other.raw_laser_temperature),
      extra_data(other.extra_data),
      temperature_warning(other.temperature_warning)
{
    // Has to follow the copy of extra_data, which brings the source's words along.
    restore_fixed_words(extra_data);
}

// Members are listed by hand here and in the copy constructor; a new one missing from either list
// is silently not copied.
orla_meta_data& orla_meta_data::operator=(const orla_meta_data& other)
{
    frame_id = other.frame_id;
    uframe_id = other.uframe_id;
    component_number = other.component_number;
    uid = other.uid;
    mode_uid = other.mode_uid;
    laser_temperature = other.laser_temperature;
    sensor_temperature = other.sensor_temperature;
    exttemp_codes = other.exttemp_codes;
    exttemp_values = other.exttemp_values;
    raw_laser_temperature = other.raw_laser_temperature;
    extra_data = other.extra_data;
    temperature_warning = other.temperature_warning;
    restore_fixed_words(extra_data);
    return *this;
}

meta_decode_result parse_meta_line(const std::array<std::uint16_t, meta_line_words>& words)
{
    // Two marker words at each end show that the line was found whole and unpacked with the right
    // kind.
    if (words[0] != 0xABCD || words[1] != 0xEF01 || words[38] != 0x5432 || words[39] != 0x10FE) {
        return {false, {}};
    }
    orla_meta_data record;
    // High word first: words 1 and 2 give 65538.
    record.frame_id = (std::uint32_t{words[5]} << 16) | words[6];
    // One word holds both numbers: 0x0083 is microframe 3 of component 2.
    record.uframe_id = words[4] & 0x3F;
    record.component_number = words[4] >> 6;
    record.uid = (std::uint32_t{words[35]} << 16) | words[36];
    record.mode_uid = words[36];
    record.sensor_temperature = sensor_word_celsius(words[7]);
    record.laser_temperature = thirteen_bit_celsius(words[26]);
    // The unconverted word stays available because the frame assembler compares it with its "not
    // ready" value.
    record.raw_laser_temperature = words[26];
    return {true, record};
}

meta_decode_result read_fixed_meta_line(std::uint32_t kind, std::span<const std::uint8_t> part)
{
    if (kind >= packings.size()) {
        return {false, {}};
    }
    const meta_line_packing& packing = packings[kind];
    const std::size_t word_bytes = packing.high_bits == meta_line_packing::plain ? 2 : 3;
    // Checks up to the last byte of the last word, so the loop needs no checks of its own: kind 0
    // needs 15 + 39 * 12 + 3 = 486 bytes.
    if (part.size() < packing.start + (meta_line_words - 1) * packing.stride + word_bytes) {
        return {false, {}};
    }
    std::array<std::uint16_t, meta_line_words> words{};
    for (std::size_t i = 0; i < meta_line_words; ++i) {
        words[i] = unpack_word(part.data() + packing.start + i * packing.stride, packing);
    }
    return parse_meta_line(words);
}

}  // namespace tessera
