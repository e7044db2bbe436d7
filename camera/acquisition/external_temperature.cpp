/*
 * Turns the bytes of an embedded row into an external temperature and a packed set of tagged
 * values, steered by a configured list of location codes. The walk reads one or two bytes per
 * code, moves its position on, then lets the code decide whether they are converted, packed or
 * skipped. A code carries no position of its own, so the list has to follow the order of the row.
 */
#include <cstddef>

#include "acquisition/embedded_data_decoders.h"
#include "acquisition/temperature_words.h"
#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr std::uint32_t code_skip = 0;
constexpr std::uint32_t code_thirteen_bit = 1;
constexpr std::uint32_t code_linear = 2;
constexpr std::uint32_t code_cubic = 3;
constexpr std::uint32_t code_quadratic = 16;
constexpr std::uint32_t code_skip_byte = 127;
constexpr std::uint32_t code_masked_value = 129;  // 0x81: value kept with its low three bits cleared

bool is_location_code(std::uint32_t code)
{
    return (code & 0x80) != 0;
}

std::uint32_t byte_count(std::uint32_t code)
{
    switch (code) {
    case code_skip:
    case code_thirteen_bit:
    case code_linear:
    case code_cubic:
    case code_quadratic:
        return 2;
    default:
        // An unsupported code still takes one byte, which moves the codes after it one read
        // position on.
        return 1;
    }
}

bool is_known(std::uint32_t code)
{
    return byte_count(code) == 2 || code == code_skip_byte || is_location_code(code);
}

float cubic_celsius(std::uint64_t value)
{
    const double x = static_cast<double>(value & 0xFFFF);
    // A value of 100 gives 8 - 0.6 - 44.87 + 111.88 = 74.41.
    return static_cast<float>(0.0008 * x * x - 0.0000006 * x * x * x - 0.4487 * x + 111.88);
}

}  // namespace

std::optional<float> convert_temperature_quadratic(std::uint64_t raw, const std::vector<float>& p)
{
    // Tested ahead of the size, so a list holding nothing but -1 passes too.
    if (!p.empty() && p.back() == -1.0f) {
        log_warning(
            "temp_quadratic_params format is not as expected [expected format is {{K2, K1, O2, O1, O0}}], "
            "return raw temparature.");
        return static_cast<float>(raw);
    }
    if (p.size() < 5) {
        log_error("temp_quadratic_params holds {} values, five are needed", p.size());
        return std::nullopt;
    }
    const double square_base = static_cast<double>(raw) + p[2];
    const float linear = (static_cast<float>(raw) + p[3]) * p[1];
    return static_cast<float>(p[0] * square_base * square_base + static_cast<double>(linear) + p[4]);
}

std::optional<external_temperature> decode_external_temperature(std::span<const std::uint8_t> row,
                                                                const std::vector<std::uint32_t>& exttemp_location,
                                                                std::uint32_t start,
                                                                const std::vector<float>& temp_quadratic_params)
{
    external_temperature result;
    std::uint64_t position = start;
    for (const std::uint32_t code : exttemp_location) {
        if (!is_known(code)) {
            log_warning("ignore the unsupported exttemp_location format ({})", code);
        }
        const std::uint32_t count = byte_count(code);
        // The 64-bit position is checked before it is narrowed, as a wrapped one would read from
        // the front of the row.
        const std::optional<std::uint64_t> value = position <= 0xFFFFFFFFull
            ? read_embedded_bytes(row, static_cast<std::uint32_t>(position), count, 2)
            : std::nullopt;
        if (!value) {
            log_error("exttemp_location reads past the embedded row at byte {}", position);
            return std::nullopt;
        }
        // Values lie on every second embedded byte: a two-byte code at 106 reads 106 and 108, and
        // the next code starts at 110.
        position += 2ull * count;
        switch (code) {
        case code_thirteen_bit:
            // There is room for one reading, so the last temperature code in the list wins.
            result.raw = *value;
            result.temperature = thirteen_bit_celsius(*value);
            break;
        case code_linear:
            result.raw = *value;
            // Only the low ten bits count: 396 gives (396 - 296) * 0.1852 + 25 = 43.52.
            result.temperature = static_cast<float>((static_cast<double>(*value & 0x3FF) - 296.0) * 0.1852 + 25.0);
            break;
        case code_cubic:
            result.raw = *value;
            result.temperature = cubic_celsius(*value);
            break;
        case code_quadratic: {
            result.raw = *value;
            const std::optional<float> temperature = convert_temperature_quadratic(*value, temp_quadratic_params);
            if (!temperature) {
                return std::nullopt;
            }
            result.temperature = *temperature;
            break;
        }
        default:
            if (is_location_code(code)) {
                const std::uint64_t mask = code == code_masked_value ? 0xF8 : 0xFF;
                // Earlier bytes move up, which keeps codes and values paired: 0x82 then 0x83 over
                // bytes 0x10 and 0x20 leave codes 0x0203 and values 0x1020. After a fifth tagged
                // byte the oldest is gone.
                result.codes = (result.codes << 8) | (code & 0x7F);
                result.values = (result.values << 8) | static_cast<std::uint32_t>(*value & mask);
            }
            break;
        }
    }
    return result;
}

}  // namespace tessera
