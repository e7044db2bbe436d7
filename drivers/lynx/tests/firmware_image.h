#pragma once

// The firmware image the build writes for the simulated boards, and the
// load memory a board holds after taking it.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "lynx_fwimage/fwimage.h"
#include "source_paths.h"

namespace lynx_testing {

inline lynx_fwimage::description Firmware()
{
    std::ifstream in(LYNX_FIRMWARE_TEXT, std::ios::binary);
    return lynx_fwimage::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// The image's records as the load memory should hold them.
inline std::map<std::uint32_t, std::vector<std::uint8_t>> LoadMemoryOf(const lynx_fwimage::description& image)
{
    std::map<std::uint32_t, std::vector<std::uint8_t>> memory;
    for (const auto& r : image.records) {
        auto& bytes = memory[r.address];
        for (const auto word : r.words) {
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    return memory;
}

}  // namespace lynx_testing
