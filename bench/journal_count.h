#pragma once

// Counts what the simulated bus's journal sees while some work runs, the
// journal being off around it so the timed loops record nothing.

#include <cstddef>

#include "tq/usb/sim_bus.h"

template <class Work, class Count>
std::size_t counted(Work work, Count count) {
  auto& journal = tq::usb::sim_bus::instance().journal();
  journal.clear();
  journal.set_enabled(true);
  work();
  const std::size_t n = count();
  journal.set_enabled(false);
  journal.clear();
  return n;
}
