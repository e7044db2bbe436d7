#include "sim/tq_sim.h"

#include "sim/families.h"
#include "sim/images.h"

namespace sim {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

tq_sim_plan parse_tq_sim(std::string_view text) {
  tq_sim_plan plan;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto token = trimmed(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (token.empty() || token.find(':') != std::string_view::npos) continue;

    const auto at = token.find('@');
    const auto* family = find_family(token.substr(0, at));
    const auto image = at == std::string_view::npos ? std::string_view{} : token.substr(at + 1);
    if (family == nullptr || (at != std::string_view::npos && !find_image(image))) {
      plan.unknown.emplace_back(token);
      continue;
    }
    plan.modules.push_back({std::string(family->name), std::string(image.empty() ? family->default_image : image)});
  }
  return plan;
}

}  // namespace sim
