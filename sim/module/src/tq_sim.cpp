/*
 * Turns the comma-separated TQ_SIM text into a plan of boards and modules to plug. Each token is
 * trimmed and then treated as a board, a bare module or an unknown name; board tokens are checked
 * further for what follows their colon. Faulty tokens are collected in the plan instead of ending
 * the parse, and the message functions word them for the user.
 */
#include "sim/tq_sim.h"

#include <algorithm>
#include <array>

#include "sim/families.h"
#include "sim/images.h"

namespace sim {

namespace {

// The simulated boards TQ_SIM can plug, whether each carries a module, and
// the option a board that carries none may take after ':' (empty: none).
struct board_name {
  std::string_view name;
  bool carries_module;
  std::string_view option;
};
constexpr std::array<board_name, 6> board_names{{
    {"vkr210", false, "lines"},
    {"vkr610", true, ""},
    {"kite", false, ""},
    {"kite3", false, ""},
    {"lynx100", false, ""},
    {"lynx301", false, ""},
}};

// The match is exact, and the pointer stays valid because it points into the static table.
const board_name* find_board(std::string_view name) {
  const auto found =
      std::find_if(board_names.begin(), board_names.end(), [&](const board_name& b) { return b.name == name; });
  return found == board_names.end() ? nullptr : &*found;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// <family>[@<image>] with the family's default image, or nothing when the
// family or the image is unknown.
std::optional<module_request> module_of(std::string_view token) {
  const auto at = token.find('@');
  // Without an '@' the position is npos, so substr returns the whole token as the family.
  const auto* family = find_family(token.substr(0, at));
  const auto image = at == std::string_view::npos ? std::string_view{} : token.substr(at + 1);
  // The image is checked only when an '@' is present; otherwise the family's default is taken
  // unchecked.
  if (family == nullptr || (at != std::string_view::npos && !find_image(image))) return std::nullopt;
  return module_request{std::string(family->name), std::string(image.empty() ? family->default_image : image)};
}

// Adds exactly one entry to the plan, either to boards or to bad_boards. The fault tells whether
// the board part or the module part was refused.
void add_board_token(std::string_view token, tq_sim_plan& plan) {
  const auto colon = token.find(':');
  const auto* board = find_board(token.substr(0, colon));
  const bool has_colon = colon != std::string_view::npos;
  // "vkr610:" has a colon but nothing behind it, so it names no module.
  const bool names_module = has_colon && colon + 1 < token.size();
  // The check for a non-empty option keeps "kite:" from matching a board that has no option.
  const bool names_option = board != nullptr && !board->carries_module && has_colon && !board->option.empty() &&
                            token.substr(colon + 1) == board->option;
  // A board that carries a module needs text after the colon, so "vkr610" alone is refused. The
  // others take no colon or exactly their option: "vkr210" and "vkr210:lines" pass, "kite:x" does
  // not.
  if (board == nullptr || (board->carries_module ? !names_module : has_colon && !names_option)) {
    plan.bad_boards.push_back({std::string(token), board_token_fault::unknown_board});
    return;
  }
  board_request request{std::string(board->name), std::nullopt, {}};
  // Tested before names_module, which is also true for "vkr210:lines" and would look up "lines" as
  // a module family.
  if (names_option) {
    request.option = std::string(board->option);
  } else if (names_module) {
    request.module = module_of(token.substr(colon + 1));
    if (!request.module) {
      plan.bad_boards.push_back({std::string(token), board_token_fault::unknown_module});
      return;
    }
  }
  plan.boards.push_back(std::move(request));
}

}  // namespace

tq_sim_plan parse_tq_sim(std::string_view text) {
  tq_sim_plan plan;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto token = trimmed(text.substr(0, comma));
    // Without a further comma the rest becomes empty, which ends the loop after this token.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (token.empty()) continue;
    // A colon alone makes this a board token, so "foo:bar" is reported as an unknown board rather
    // than an unknown module.
    if (token.find(':') != std::string_view::npos || find_board(token) != nullptr) {
      add_board_token(token, plan);
    } else if (auto module = module_of(token)) {
      plan.modules.push_back(std::move(*module));
    } else {
      plan.unknown.emplace_back(token);
    }
  }
  return plan;
}

std::string unknown_module_message(std::string_view token) {
  return "TQ_SIM: unknown module '" + std::string(token) + "'";
}

// The token is stored whole, so an unknown module on a board is quoted together with its board
// name.
std::string bad_board_message(const bad_board_token& bad) {
  if (bad.fault == board_token_fault::unknown_module) return unknown_module_message(bad.token);
  return "TQ_SIM: unknown board '" + bad.token + "'";
}

}  // namespace sim
