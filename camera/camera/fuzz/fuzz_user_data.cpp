// Raw user data as a module's EEPROM or a caller's import holds it, with the
// key to extract: the first two bytes are the key (high, low), the rest the
// raw bytes. Whatever they hold, the split answers blocks that lie one
// behind the other inside the bytes, and a failure answers nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "camera/user_data.h"

namespace {

void check_split(std::span<const std::uint8_t> raw) {
  tq720_error_details_t error{};
  const auto [ok, blocks] = tessera::split_user_data(raw, &error);
  if (ok != (error.code == 0) || error.message == nullptr || (!ok && !blocks.empty())) std::abort();
  const auto* next = raw.data() + 4;
  for (const auto& block : blocks) {
    if (block.bytes.data() != next || block.bytes.size() < 3) std::abort();
    next += block.bytes.size();
  }
  if (ok && (next >= raw.data() + raw.size() || *next != 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::span<const std::uint8_t> raw(data + 2, size - 2);
  check_split(raw);
  tq720_error_details_t error{};
  const auto [ok, entries] = tessera::extract_user_data(raw, data[0], data[1], &error);
  if (ok != (error.code == 0) || error.message == nullptr || (!ok && !entries.empty())) std::abort();
  return 0;
}
