// A filter-presets document as a caller's bundle may hold it: whatever the
// bytes, the reader answers with presets or an exception and the loading
// step with an engine or null and an error record; neither crashes, hangs
// or reads past its input.
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "filter_presets_json.h"
#include "preset_selection.h"

namespace {

const ts::camera_geometry::camera_parameters camera{16, 8, 20.0f, 20.0f, 7.5f, 3.5f, 0.0f, 0.0f, 0.0f, 0.0f, {}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tessera::ts_filter engine(camera, 32001);
  try {
    std::istringstream stream(text);
    tessera::read_filter_presets_json(stream, engine);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A refused document: the presets read before the failure stay.
  }
  for (const auto& preset : engine.presets()) tessera::check_filter_preset(preset);

  tessera::configuration_data_t configuration;
  configuration.tsfilter_preset_post = engine.presets().empty() ? 1 : engine.presets().front().id;
  configuration.unambiguous_ranges = {2.4492847f};
  tq720_error_details_t error{};
  const auto loaded = tessera::load_post_filter_engine(camera, text, configuration, &error);
  if ((loaded == nullptr) != (error.code == -1)) std::abort();
  return 0;
}
