// The cable pull of the install test's streaming program: one C entry over
// the simulated rack. The program loads it at run time, so that what it
// links is the installed library alone; the rack it reaches is the one the
// simulated-module plug-in already loaded.
#include "sim/rack.h"

// 1 when a module with that control path was plugged and is now unplugged.
extern "C" __attribute__((visibility("default"))) int tq_sim_unplug(const char* control_path) {
  return control_path != nullptr && sim::rack::instance().unplug(control_path) ? 1 : 0;
}
