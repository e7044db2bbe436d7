#pragma once

// The TQ_SIM variable: comma-separated tokens <family>[@<image>] naming the
// modules a whole program starts with, for example "tq720a,tq280@tq280_rc".

#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct module_request {
  std::string family;
  std::string image;  // always set: the family's default when the token has none
};

struct tq_sim_plan {
  std::vector<module_request> modules;  // in token order
  std::vector<std::string> unknown;     // tokens naming an unknown family or image
};

// Tokens with ':' belong to simulated boards and are skipped here, as are
// empty tokens; blanks around a token are ignored.
tq_sim_plan parse_tq_sim(std::string_view text);

}  // namespace sim
