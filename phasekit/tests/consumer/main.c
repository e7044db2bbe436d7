/*
 * Calls one conversion from plain C: phase 16384 is half of 32768, so a field of 1000 must give
 * 500.
 */
#include <phasekit.h>
#include <stdio.h>

int main(void) {
  const uint16_t phase = 16384;
  const int16_t field = 1000;
  int16_t depth = 0;
  if (phasekit_phase_to_depth_int16_simd(&phase, &field, &depth, 1) != 0 || depth != 500) {
    fprintf(stderr, "unexpected depth %d\n", depth);
    return 1;
  }
  return 0;
}
