// Arbitrary parts through the fixed meta-line reader; the first byte picks
// the kind (also kinds that do not exist), the rest is the part.
#include <cstddef>
#include <cstdint>
#include <span>

#include "acquisition/frame_meta_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    tessera::read_fixed_meta_line(data[0] % 6, std::span(data + 1, size - 1));
    return 0;
}
