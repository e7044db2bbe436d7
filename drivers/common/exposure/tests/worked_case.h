#pragma once

#include "exposure/exposure_spec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace exposure_test {

using Codes = std::vector<std::int64_t>;
using Entries = std::vector<std::uint32_t>;

// `count` bytes of a code, byte 0 first or highest first, as 8-bit entries.
Entries Bytes(std::int64_t code, int count, bool highFirst);
Entries Join(std::initializer_list<Entries> parts);

// The register entries (default 8-bit fields) a class writes for its codes,
// laid out as its register list says.
Entries ExpectedEntries(int type, const Codes& codes);

// Writes `body` as the section of `type` into a profile file.
std::string SectionText(int type, const std::string& body);

}  // namespace exposure_test
