// Defines three functions with default visibility, two of them with C linkage, and one without.
#define EXPORT __attribute__((visibility("default")))

extern "C" EXPORT int tq_probe_answer() { return 42; }
extern "C" EXPORT int tq_probe_left_out_by_script() { return 1; }

namespace tessera {
EXPORT int probe_twice(int x) { return 2 * x; }
}  // namespace tessera

int probe_internal(int x) { return x + 1; }
