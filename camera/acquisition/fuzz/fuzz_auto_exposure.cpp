// A small mode, auto-exposure parameters (the check switched off included),
// an exposure list and a payload from the input, through the factory and
// both configure forms and process of the algorithm the parameters name.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "acquisition/auto_exposure.h"
#include "auto_exposure_fuzz_case.h"
#include "tessera/log_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessera;
  static const bool quiet = [] {
    log_manager::instance().set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;
  fuzzing::auto_exposure_case input;
  fuzzing::case_reader reader({data, size});
  fuzzing::visit_fields(input, reader);
  const auto payload = reader.rest();
  // The payload in a block of its own size, so that any read past it is
  // caught.
  const std::vector<std::uint8_t> frame(payload.begin(), payload.end());
  const configuration_data_t mode = fuzzing::case_configuration(input, frame.size());
  auto control = create_auto_exposure(mode);
  if (!control) return 0;
  orla_meta_data meta;
  meta.extra_data.exposure = input.frame_exposure;
  const auto& exposures = input.exposures;
  if (!exposures.empty() && control->configure(mode, input.parameters, {exposures.front(), exposures.back()})) {
    control->process(frame.data(), meta);
    control->process(frame.data(), meta);
  }
  if (control->configure_with_exposure_list(mode, input.parameters, exposures)) control->process(frame.data(), meta);
  return 0;
}
