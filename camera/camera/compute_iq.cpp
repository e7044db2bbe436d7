#include "camera/compute_iq.h"

#include "camera/two_tap_iq.h"
#include "phasekit.h"

namespace tessera {
namespace {

using components = std::array<const std::uint8_t*, 4>;

bool any_missing(const components& planes, const std::int16_t* i, const std::int16_t* q) {
  return planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr || planes[3] == nullptr || i == nullptr ||
         q == nullptr;
}

bool two_tap_samples_to_iq(const components& planes, std::int16_t* i, std::int16_t* q, std::uint64_t pixels) {
  if (any_missing(planes, i, q)) return false;
  // The form is asked for on every call, not fixed when the callback is made.
  two_taps_to_iq(planes.data(), i, q, pixels, chosen_two_tap_form());
  return true;
}

bool signed_samples_to_iq(const components& planes, std::int16_t* i, std::int16_t* q, std::uint64_t pixels) {
  // The library reports success as 0, which becomes true here.
  return phasekit_orla_1_1_16bits_quads_to_i_and_q_simd(planes.data(), i, q, pixels) == 0;
}

}  // namespace

compute_iq_callback make_compute_iq_callback(const configuration_data_t& configuration) {
  // Any size other than 4 falls through to the signed form.
  if (configuration.bytes_per_pixel == 4) return two_tap_samples_to_iq;
  return signed_samples_to_iq;
}

}  // namespace tessera
