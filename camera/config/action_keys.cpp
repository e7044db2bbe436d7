/*
 * Range checks that hand an accepted number back and map the rest to -1, which no accepted range
 * contains.
 */
#include "config/action_keys.h"

namespace tessera {

std::int32_t to_action_key(std::int32_t key) noexcept {
  // The gaps count as unlisted: 38, 49, 53 and 104 give -1.
  const bool listed = (key >= 0 && key <= 37) || (key >= 50 && key <= 52) || (key >= 99 && key <= 103) ||
                      key == 105 || key == 106;
  return listed ? key : -1;
}

std::int32_t to_action_target(std::int32_t target) noexcept { return target >= 0 && target <= 9 ? target : -1; }

std::int32_t to_action_type(std::int32_t type) noexcept {
  return (type >= 0 && type <= 8) || (type >= 11 && type <= 15) ? type : -1;
}

}  // namespace tessera
