// Entries these modules do not support: they check nothing and always
// answer -1 "not supported".
#include "export_boundary.h"
#include "library_state.h"

using namespace tessera;

namespace {

bool not_supported(tq720_error_details_t* error) { return fixed_answer(error, -1, "not supported"); }

}  // namespace

extern "C" {

bool tq720_read_i2c(tq720_handle*, uint8_t, uint32_t, uint8_t*, uint64_t, tq720_error_details_t* error) {
  return not_supported(error);
}

bool tq720_write_i2c(tq720_handle*, uint8_t, uint32_t, uint8_t*, uint64_t, tq720_error_details_t* error) {
  return not_supported(error);
}

bool tq720_set_backend_gpio(tq720_handle*, uint32_t, tq720_error_details_t* error) { return not_supported(error); }

}  // extern "C"
