/*
 * Checks that each allowed move between two modes stays within the limits on executed actions and
 * register writes. The start actions of each eligible mode are recorded once, and then every
 * ordered pair of the same family and part size is compared. The first pair that breaks a limit
 * throws, which ends the check.
 */
#include "move_check.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "sequence_record.h"
#include "sequence_recording.h"
#include "sim_mode_table.h"
#include "source_error.h"

namespace bundlegen {
namespace {

constexpr std::int32_t move_feature = 4;
constexpr std::size_t move_action_limit = 30;

// `mode` points into the configuration source, which must outlive this entry.
struct movable_mode {
  const mode_source* mode;
  std::uint64_t part_bytes;
  std::vector<recorded_action> actions;
};

std::vector<movable_mode> movable_modes(const configuration_source& source) {
  std::vector<movable_mode> modes;
  for (const auto& mode : source.modes) {
    const bool listed = std::find(mode.features.begin(), mode.features.end(), move_feature) != mode.features.end();
    if (listed && !mode.take_as_stored && !mode.meta().empty()) {
      modes.push_back({&mode, sim_facts_of(mode).part_bytes(),
                       record_actions(mode.file, sequence_record(mode.file, mode.file.document))});
    }
  }
  return modes;
}

// The target's actions a move executes: each one no current action equals
// (each current action matching one target action at most), and every
// custom function call.
std::vector<const recorded_action*> executed_in_move(const std::vector<recorded_action>& current,
                                                     const std::vector<recorded_action>& target) {
  std::vector<bool> matched(current.size(), false);
  std::vector<const recorded_action*> executed;
  for (const auto& action : target) {
    std::size_t index = 0;
    // Position does not matter, only equality with a current action that is still unmatched. If
    // the current list holds A once and the target holds it twice, the first A is matched and the
    // second is executed.
    while (index < current.size() && (matched[index] || !(current[index] == action))) {
      ++index;
    }
    if (index < current.size()) {
      matched[index] = true;
    }
    // A custom function call is executed even when matched, and it still uses up its match. The
    // stored pointers refer to `target`, so that list must stay unchanged while they are in use.
    if (index == current.size() || action.type == "custom_function") {
      executed.push_back(&action);
    }
  }
  return executed;
}

void check_move(const movable_mode& from, const movable_mode& to) {
  const auto& file = to.mode->file;
  const auto executed = executed_in_move(from.actions, to.actions);
  // 29 executed actions pass and 30 are refused.
  if (executed.size() >= move_action_limit) {
    throw source_error(file.name, "actions",
                       fmt::format("a move from 0x{:04X} executes {} of them; a move needs fewer than {}",
                                   from.mode->uid, executed.size(), move_action_limit));
  }
  std::set<std::array<std::uint64_t, 3>> fields;
  for (const auto* action : executed) {
    // insert comes last in the condition, so only sensor register writes enter the set. The key is
    // the exact triple of register and two bit bounds; the same register with other bounds is a
    // different field.
    if (action->type == "set_register" && action->target == sensor_target &&
        !fields.insert({action->operands[0], action->operands[1], action->operands[2]}).second) {
      throw source_error(file.name, "actions",
                         fmt::format("a move from 0x{:04X} writes sensor register 0x{:04X} bits {}..{} twice",
                                     from.mode->uid, action->operands[0], action->operands[2], action->operands[1]));
    }
  }
}

}  // namespace

void check_move_pairs(const configuration_source& source) {
  const auto modes = movable_modes(source);
  for (const auto& from : modes) {
    for (const auto& to : modes) {
      // Both loops walk the same vector, so comparing addresses excludes a mode paired with
      // itself. Each pair comes up in both directions because the executed actions depend on which
      // mode is the target; three matching modes give six checks.
      if (&from != &to && from.mode->family == to.mode->family && from.part_bytes == to.part_bytes) {
        check_move(from, to);
      }
    }
  }
}

}  // namespace bundlegen
