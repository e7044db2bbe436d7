/*
 * Gathers the SSE kernel functions into one constant table that callers reach by reference.
 */
#include "sse_forms.h"

namespace tessera::phasekit {

const kernel_set& sse_kernels() {
  // The initialisers are positional, so their order must follow the member order of kernel_set.
  static constexpr kernel_set set{sse::quads16_to_iq,         sse::quads24_to_iq,       sse::iq_to_phase,
                                  sse::add_phase_offset,      sse::gradient_correction, sse::parallax_correction,
                                  sse::depth_int16,           sse::vertices_int16,      sse::depth_float,
                                  sse::vertices_float,        sse::direct_cyclic_table, sse::indirect_cyclic_table};
  return set;
}

}  // namespace tessera::phasekit
