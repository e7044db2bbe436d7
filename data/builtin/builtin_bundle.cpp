#include "builtin_bundle.h"

#include "config/bundle/open_bundle.h"

extern "C" {
extern const std::uint8_t tq_builtin_bundle_begin[];
extern const std::uint8_t tq_builtin_bundle_end[];
}

namespace tessera::bundle {
namespace {

[[maybe_unused]] const bool registered = (register_builtin_bundle(&builtin_bundle), true);

}  // namespace

std::span<const std::uint8_t> builtin_bundle() noexcept {
  return {tq_builtin_bundle_begin, static_cast<std::size_t>(tq_builtin_bundle_end - tq_builtin_bundle_begin)};
}

}  // namespace tessera::bundle
