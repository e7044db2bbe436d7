// The camera operations whose camera side is not built yet. Each answers
// false with -1 "not yet built" and touches nothing; each moves out of this
// file when its operation is built.
#include "export_boundary.h"
#include "library_state.h"

using namespace tessera;

namespace {

bool not_yet_built(tq720_error_details_t* error) { return fixed_answer(error, -1, "not yet built"); }

}  // namespace

extern "C" {

bool tq720_move_configuration_uid(tq720_handle*, uint32_t, tq720_error_details_t* error) {
  return not_yet_built(error);
}

}  // extern "C"
