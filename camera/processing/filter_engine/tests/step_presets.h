/*
 * Builds lists of presets under readable names by copying a base preset and switching on flags in
 * the copy. The single-step list starts each entry from the conversion-only preset, the combined
 * preset from a default-constructed one. all_test_presets() joins both with the built-ins, in that
 * order, and hands everything back by value, so a caller may change its list freely.
 */
#pragma once

// Presets that each switch on one step of the chain (on top of the
// conversion and the confidence scaling), one with every step on, and the
// built-ins: the sets the form, memory-safety and allocation tests run.

#include <string>
#include <vector>

#include "chain_fixture.h"

namespace tessera::engine_test {

struct named_preset {
  std::string name;
  filter_preset_t preset;
};

inline std::vector<named_preset> single_step_presets() {
  std::vector<named_preset> out;
  // Takes a fresh base for each entry, so settings made by one callback cannot leak into the next.
  // The parameter is auto because each lambda has a type of its own.
  const auto add = [&out](const char* name, auto enable) {
    filter_preset_t p = conversion_only_preset();
    enable(p);
    out.push_back({name, p});
  };
  add("sharpening before filtering", [](filter_preset_t& p) {
    p.confidence.enabled = p.confidence_sharpening.enabled = true;
    // Only this sharpening entry lowers the threshold; the one after filtering keeps the base
    // preset's value.
    p.confidence.min_confidence = 0.0f;
  });
  add("sharpening after filtering", [](filter_preset_t& p) {
    p.confidence.enabled = p.confidence_sharpening.enabled = p.confidence_sharpening.use_as_post_process = true;
  });
  add("body", [](filter_preset_t& p) { p.body.enabled = true; });
  add("anisotropic", [](filter_preset_t& p) { p.anisotropic.enabled = true; });
  add("epsilon",
      [](filter_preset_t& p) { p.epsilon.enabled = p.epsilon.spatial_process = p.epsilon.temporal_process = true; });
  add("median", [](filter_preset_t& p) { p.median.enabled = true; });
  add("binning", [](filter_preset_t& p) {
    p.binning.enabled = true;
    // Sets the window explicitly, while the temporal entry below runs with the base preset's num_h
    // and num_v.
    p.binning.num_h = p.binning.num_v = 1;
  });
  add("binning temporal", [](filter_preset_t& p) { p.binning.enabled = p.binning.temporal_filter_enabled = true; });
  add("recursive gaussian", [](filter_preset_t& p) { p.recursive_gaussian.enabled = true; });
  add("bilateral", [](filter_preset_t& p) { p.bilateral.enabled = true; });
  add("confidence filter", [](filter_preset_t& p) { p.confidence.enabled = true; });
  add("kill flying", [](filter_preset_t& p) { p.kill_flyings.enabled = true; });
  add("normal based kill flying", [](filter_preset_t& p) { p.normal_based_kill_flyings.enabled = true; });
  add("background noise", [](filter_preset_t& p) { p.bg_noise_removal.enabled = true; });
  add("saturation filling", [](filter_preset_t& p) {
    p.saturation_filling.enabled = p.saturation_filling.enabled_on_confidence = true;
    // Two steps run in this entry, so a failure here may also come from the normal based kill
    // flying, which has an entry of its own for comparison.
    p.normal_based_kill_flyings.enabled = true;
  });
  add("pixel density", [](filter_preset_t& p) { p.pixel_density.enabled = true; });
  add("hole filling",
      [](filter_preset_t& p) { p.holes_filling.enabled = p.holes_filling.enabled_on_confidence = true; });
  add("post median", [](filter_preset_t& p) { p.post_median.enabled = true; });
  add("match invalid depth", [](filter_preset_t& p) {
    p.match_invalid_depth_with_null_confidence.enabled = true;
    // Both fillings run without enabled_on_confidence being set here, unlike in their own entries.
    p.saturation_filling.enabled = p.holes_filling.enabled = p.post_median.enabled = true;
  });
  return out;
}

// Every step at once (the body filter stands for the I/Q filters).
inline named_preset every_step_preset() {
  // Fields not assigned below keep the defaults of the type, not the values of the conversion-only
  // preset.
  filter_preset_t p;
  p.confidence_sharpening.enabled = true;
  p.body.enabled = true;
  p.binning.enabled = p.binning.temporal_filter_enabled = true;
  p.recursive_gaussian.enabled = true;
  p.bilateral.enabled = true;
  p.normal_based_kill_flyings.enabled = true;
  p.saturation_filling.enabled = p.saturation_filling.enabled_on_confidence = true;
  p.pixel_density.enabled = true;
  p.holes_filling.enabled = p.holes_filling.enabled_on_confidence = true;
  p.post_median.enabled = true;
  p.match_invalid_depth_with_null_confidence.enabled = true;
  // No single-step entry sets this flag, so among the hand-made presets only this one exercises
  // it.
  p.invalid_pixel_categorization.enabled = true;
  return {"every step", p};
}

inline std::vector<named_preset> all_test_presets() {
  std::vector<named_preset> out = single_step_presets();
  out.push_back(every_step_preset());
  // The prefix keeps these names apart from the step names: mode1 becomes "built-in mode1".
  for (const auto& p : load_builtin_filter_presets()) out.push_back({"built-in " + p.name, p});
  return out;
}

}  // namespace tessera::engine_test
