/*
 * Holds the plugged modules and tells listeners about each change. Plugging and unplugging change
 * the list under the state lock and then announce the event, with the order lock held across both
 * steps, so events arrive in the order of the changes. Lookups take the state lock alone and so
 * still work from inside a listener.
 */
#include "sim/rack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sim/make_module.h"
#include "sim/tq_sim.h"

namespace sim {

rack& rack::instance() {
  static rack the_rack;
  return the_rack;
}

rack::rack() {
  const char* text = std::getenv("TQ_SIM");
  // Without the variable the rack starts empty. Unknown tokens are reported on stderr and the
  // remaining modules are still plugged.
  if (text == nullptr) return;
  const auto plan = parse_tq_sim(text);
  for (const auto& token : plan.unknown) std::fprintf(stderr, "%s\n", unknown_module_message(token).c_str());
  for (const auto& request : plan.modules) plug(request.family, request.image);
}

std::string rack::plug(std::string_view family, std::string_view image, plug_options options) {
  return add(make_module(family, image, options));
}

std::string rack::plug(std::string_view family, eeprom_image image, plug_options options) {
  return add(make_module(family, std::move(image), options));
}

std::string rack::add(std::shared_ptr<module> plugged) {
  std::lock_guard order(order_mutex_);
  {
    std::lock_guard state(state_mutex_);
    modules_.push_back(plugged);
  }
  announce({rack_event::kind::plugged, plugged});
  return plugged->uri();
}

bool rack::unplug(const std::string& uri) {
  std::lock_guard order(order_mutex_);
  std::shared_ptr<module> removed;
  {
    std::lock_guard state(state_mutex_);
    const auto found = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m->uri() == uri; });
    if (found == modules_.end()) return false;
    removed = *found;
    modules_.erase(found);
  }
  // Marked before the announcement, so listeners already find the module unplugged and its stream
  // state published as stopped.
  removed->mark_unplugged();
  announce({rack_event::kind::unplugged, removed});
  return true;
}

std::shared_ptr<module> rack::find(const std::string& uri) const {
  std::lock_guard state(state_mutex_);
  const auto found = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m->uri() == uri; });
  return found == modules_.end() ? nullptr : *found;
}

std::vector<std::shared_ptr<module>> rack::modules() const {
  std::lock_guard state(state_mutex_);
  return modules_;
}

// Registration and snapshot happen under both locks, so a module is either in the returned list or
// announced later, neither missed nor reported twice.
rack::subscription rack::subscribe(rack_listener listener) {
  std::lock_guard order(order_mutex_);
  std::lock_guard state(state_mutex_);
  const auto id = next_listener_++;
  listeners_.emplace_back(id, std::move(listener));
  return {id, modules_};
}

void rack::unsubscribe(std::uint64_t id) {
  // The order lock makes this wait for an announcement running in another thread, which might
  // still be calling the listener.
  std::lock_guard order(order_mutex_);
  std::lock_guard state(state_mutex_);
  std::erase_if(listeners_, [&](const auto& entry) { return entry.first == id; });
}

void rack::announce(const rack_event& event) {
  std::vector<std::pair<std::uint64_t, rack_listener>> listeners;
  {
    std::lock_guard state(state_mutex_);
    // Listeners are called from a copy, so the state lock is free while they run.
    listeners = listeners_;
  }
  for (const auto& [id, listener] : listeners) listener(event);
}

void rack::reset() {
  // Walks a copy of the list, since unplug erases from the original; a module already gone is
  // passed over.
  for (const auto& m : modules()) unplug(m->uri());
}

}  // namespace sim
