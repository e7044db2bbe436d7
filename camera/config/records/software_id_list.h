#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tessera {

// The software ids a group of the configuration list applies to.
using software_id_list = std::vector<std::uint32_t>;

// XOR of the 64-bit FNV-1a hashes of every id's little-endian bytes; order
// does not change the hash, but equality still compares in order.
struct software_id_list_hash {
  std::size_t operator()(const software_id_list& ids) const noexcept;
};

template <typename Value>
using software_id_map = std::unordered_map<software_id_list, Value, software_id_list_hash>;

}  // namespace tessera
