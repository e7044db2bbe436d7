/*
 * Hashes a list of software ids so that it can serve as a map key.
 */
#include "config/records/software_id_list.h"

namespace tessera {
namespace {

constexpr std::uint64_t fnv_offset_basis = 0xCBF29CE484222325ull;
constexpr std::uint64_t fnv_prime = 0x100000001B3ull;

std::uint64_t fnv1a(std::uint32_t id) noexcept {
  std::uint64_t hash = fnv_offset_basis;
  // Shifting takes the low byte first on any host byte order.
  for (int byte = 0; byte < 4; ++byte) {
    hash ^= (id >> (8 * byte)) & 0xFFu;
    hash *= fnv_prime;
  }
  return hash;
}

}  // namespace

std::size_t software_id_list_hash::operator()(const software_id_list& ids) const noexcept {
  std::uint64_t result = 0;
  for (const auto id : ids) {
    // An id present twice cancels out, so {5, 5} hashes to 0 like an empty list; key equality
    // still separates them.
    result ^= fnv1a(id);
  }
  return static_cast<std::size_t>(result);
}

}  // namespace tessera
