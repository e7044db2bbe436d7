#pragma once

#include <cstdint>

// The key, target and type checks of register actions. Sequence meta maps
// share the action key numbering, so the sequence readers use them too.
namespace tessera {

// 0–37, 50–52, 99–103, 105 and 106 pass unchanged; anything else -1.
std::int32_t to_action_key(std::int32_t key) noexcept;

// Callable-set index 0–9; anything else -1.
std::int32_t to_action_target(std::int32_t target) noexcept;

// Action types 0–8 and 11–15; anything else -1.
std::int32_t to_action_type(std::int32_t type) noexcept;

}  // namespace tessera
