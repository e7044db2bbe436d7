#pragma once

// The TQ_SIM variable: comma-separated tokens naming what a whole program
// starts with. A module token is <family>[@<image>] ("tq720a",
// "tq280@tq280_rc"); a board token starts with the name of a simulated board
// ("vkr210", "vkr610:tq720a@tq720a_dual", "kite", "kite3", "lynx100",
// "lynx301"); a board that
// carries no module may take its option after ':' ("vkr210:lines"). The rack plugs the modules, the
// simulated-board library the boards; each reports its own bad tokens.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct module_request {
  std::string family;
  std::string image;  // always set: the family's default when the token has none
};

struct board_request {
  std::string board;                     // a name of the board table
  std::optional<module_request> module;  // the module the board carries
  std::string option;                    // the board's option; empty without one
};

enum class board_token_fault : std::uint8_t {
  unknown_board,   // no such board or option, or a module where the board takes none or none where it needs one
  unknown_module,  // the board's module names an unknown family or image
};

struct bad_board_token {
  std::string token;
  board_token_fault fault = board_token_fault::unknown_board;

  bool operator==(const bad_board_token&) const = default;
};

struct tq_sim_plan {
  std::vector<module_request> modules;      // in token order
  std::vector<std::string> unknown;         // module tokens naming an unknown family or image
  std::vector<board_request> boards;        // in token order
  std::vector<bad_board_token> bad_boards;  // in token order
};

// Empty tokens are skipped; blanks around a token are ignored. A token
// whose name (the part before any ':') is no board and that has no ':' is a
// module token; every other token is a board token.
tq_sim_plan parse_tq_sim(std::string_view text);

// The line TQ_SIM prints for a bad token (without the line end).
std::string unknown_module_message(std::string_view token);
std::string bad_board_message(const bad_board_token& bad);

}  // namespace sim
