/*
 * Collects every step-th embedded byte of a row into one big-endian number, or nothing when the
 * row is too short.
 */
#include "acquisition/embedded_data_decoders.h"

namespace tessera {

std::optional<std::uint64_t> read_embedded_bytes(std::span<const std::uint8_t> row, std::uint32_t start,
                                                 std::uint32_t count, std::uint32_t step)
{
    std::uint64_t value = 0;
    const std::uint64_t end = std::uint64_t{start} + std::uint64_t{count} * step;
    for (std::uint64_t k = start; k < end; k += step) {
        // Embedded byte k sits at row byte 3k - (k mod 2).
        const std::uint64_t position = 3 * k - (k % 2);
        if (position >= row.size()) {
            return std::nullopt;
        }
        // Bytes 0x12 then 0x34 give 0x1234; beyond eight bytes the earliest are shifted out.
        value = (value << 8) | row[position];
    }
    return value;
}

}  // namespace tessera
