#pragma once

// A timing scope of one chain step, opened only while its monitoring bit is
// active (a performance_scope without the optional around it, which gcc
// cannot see through).

#include <cstdint>
#include <string_view>

#include "tessera/performance_monitoring.h"
#include "tessera/performance_registry.h"

namespace tessera {

class step_timer {
 public:
  step_timer(std::uint32_t bit, std::string_view label) {
    if (!performance_monitoring::instance().is_active(bit)) return;
    registry_ = &performance_registry::instance();
    registry_->begin_scope(label, 0);
  }
  ~step_timer() {
    if (registry_ != nullptr) registry_->end_scope();
  }
  step_timer(const step_timer&) = delete;
  step_timer& operator=(const step_timer&) = delete;

 private:
  performance_registry* registry_ = nullptr;
};

}  // namespace tessera
