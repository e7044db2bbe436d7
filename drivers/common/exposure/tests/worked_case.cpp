/*
 * Builds the register entries that a calculation is expected to write, straight from its codes.
 * `Bytes` cuts one code into 8-bit entries, `Join` strings such pieces together in register order,
 * and `ExpectedEntries` chooses the widths and byte order for each type. `SectionText` stands
 * apart and only wraps profile text in its section header.
 */
#include "worked_case.h"

#include <stdexcept>

namespace exposure_test {

Entries Bytes(std::int64_t code, int count, bool highFirst)
{
    Entries bytes;
    for (int n = 0; n < count; ++n) {
        // For 0x1234 and a count of 2, highest first visits bytes 1 and 0 and gives 0x12, 0x34;
        // otherwise the result is 0x34, 0x12.
        const int byte = highFirst ? count - 1 - n : n;
        // The mask leaves one byte per entry, so a negative code comes out as its two's complement
        // bytes. `count` must not exceed 8, or the shift would reach the width of the code.
        bytes.push_back(static_cast<std::uint32_t>(code >> (8 * byte)) & 0xFFu);
    }
    return bytes;
}

Entries Join(std::initializer_list<Entries> parts)
{
    Entries all;
    for (const Entries& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Entries ExpectedEntries(int type, const Codes& c)
{
    const auto lo = [](std::int64_t code, int count) { return Bytes(code, count, false); };
    const auto hi = [](std::int64_t code, int count) { return Bytes(code, count, true); };
    switch (type) {
    case EXPOSURE_TYPE_G01: {  // a, d
        // The second code is repeated six times after the first, which makes 14 entries in all.
        const Entries d = hi(c[1], 2);
        return Join({hi(c[0], 2), d, d, d, d, d, d});
    }
    case EXPOSURE_TYPE_G02: return lo(c[0], 1);
    case EXPOSURE_TYPE_G03:  // a, d, e1
        // The third field is the sum of the first two codes, two bytes wide so that a carry is
        // kept: 200 + 100 = 300 gives 0x2C, 0x01. Four zero bytes end the list.
        return Join({lo(c[0], 1), lo(c[1], 1), lo(c[0] + c[1], 2), lo(c[2], 2), lo(0, 4)});
    case EXPOSURE_TYPE_G04: return lo(c[0], 2);
    case EXPOSURE_TYPE_G05: return Join({lo(c[0], 2), lo(c[1], 1)});                          // a, d
    case EXPOSURE_TYPE_G06: return Join({lo(c[0], 4), lo(c[1], 4), lo(0, 8)});                // a, shift
    case EXPOSURE_TYPE_G07: return Join({lo(c[0], 4), lo(c[1], 4)});                          // a, d
    case EXPOSURE_TYPE_S01: return Join({hi(c[0], 2), hi(c[1], 2)});                          // e, f
    case EXPOSURE_TYPE_S02: return Join({lo(c[1], 2), lo(c[2], 2)});                          // e, f, shutter
    // Codes and registers are ordered differently here: c[0] is written third, after c[1] and
    // c[2].
    case EXPOSURE_TYPE_S03: return Join({hi(c[1], 4), hi(c[2], 4), hi(c[0], 4), hi(0, 4)});  // S, V, svs
    case EXPOSURE_TYPE_S03F: return Join({hi(c[0], 2), hi(0, 2), hi(c[2], 2), hi(c[3], 2)});  // svs, F, S, vmax
    case EXPOSURE_TYPE_S04: return Join({hi(c[1], 3), hi(c[0], 3)});                          // S, V
    case EXPOSURE_TYPE_S05: return Join({lo(c[0], 4), lo(c[1], 4)});                          // t, f
    default: throw std::invalid_argument("no register layout for this type");
    }
}

std::string SectionText(int type, const std::string& body)
{
    static const char* const kSections[] = {"",          "gain00",    "gain01",    "gain02",    "gain03",
                                            "gain04",    "gain05",    "gain06",    "gain07",    "shutter00",
                                            "shutter01", "shutter02", "shutter03", "shutter03F", "shutter04",
                                            "shutter05"};
    // `type` is the index itself, so the names must stay in the order of the type numbers, and
    // only 0 to 15 may be passed.
    return "[" + std::string(kSections[type]) + "]\n" + body + "\n";
}

}  // namespace exposure_test
