#pragma once

// What the engine tests share: an engine of a small size and the reading of
// a document given as JSON.

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "filter_presets_json.h"
#include "ts_filter.h"

namespace tessera::engine_test {

inline ts::camera_geometry::camera_parameters small_camera(std::int32_t width = 16, std::int32_t height = 8) {
  return {width, height, 20.0f, 20.0f, width / 2.0f - 0.5f, height / 2.0f - 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, {}};
}

inline void read_document(const std::string& text, ts_filter& engine) {
  std::istringstream stream(text);
  read_filter_presets_json(stream, engine);
}

inline void read_document(const nlohmann::json& document, ts_filter& engine) { read_document(document.dump(), engine); }

// The text of what `call` throws, or "" when it throws nothing.
template <typename F>
std::string thrown_text(F&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

}  // namespace tessera::engine_test
