#pragma once

// The process-wide rack of simulated modules: tests (and TQ_SIM) plug and
// unplug modules here; the simulated-module OpenNI2 plug-in listens. Board
// state lives here, keyed by URI, outside any driver object: a module stays
// alive while anyone holds its shared reference.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/module.h"

namespace sim {

struct rack_event {
  enum class kind : std::uint8_t { plugged, unplugged };
  rack_event::kind what;
  std::shared_ptr<module> subject;
};

using rack_listener = std::function<void(const rack_event&)>;

class rack {
 public:
  // The rack of this process; TQ_SIM is read on the first call.
  static rack& instance();

  // Plugs a module of `family` (tq720a, tq280, tq590a) carrying a generated
  // image (empty: the family's default) or a test's own image set. Returns
  // the module's unique URI. Throws std::invalid_argument for an unknown
  // family or image.
  std::string plug(std::string_view family, std::string_view image = {}, plug_options options = {});
  std::string plug(std::string_view family, eeprom_image image, plug_options options = {});
  // False when no such module is plugged.
  bool unplug(const std::string& uri);
  std::shared_ptr<module> find(const std::string& uri) const;
  // The plugged modules in plug order.
  std::vector<std::shared_ptr<module>> modules() const;

  // Every listener hears every plug and unplug, in order, on the thread that
  // made it. It must not plug or unplug itself. `subscribe` returns the
  // listener's id and the modules plugged at that moment, with no event
  // lost or repeated between the two.
  struct subscription {
    std::uint64_t id;
    std::vector<std::shared_ptr<module>> plugged;
  };
  subscription subscribe(rack_listener listener);
  void unsubscribe(std::uint64_t id);

  // Unplugs every module (listeners hear it). For tests.
  void reset();

  rack(const rack&) = delete;
  rack& operator=(const rack&) = delete;

 private:
  rack();
  std::string add(std::shared_ptr<module> plugged);
  void announce(const rack_event& event);

  // Serialises plugs, unplugs and subscriptions with their announcements.
  mutable std::mutex order_mutex_;
  // Guards the module list and the listeners; never held during an event.
  mutable std::mutex state_mutex_;
  std::vector<std::shared_ptr<module>> modules_;
  std::vector<std::pair<std::uint64_t, rack_listener>> listeners_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace sim
