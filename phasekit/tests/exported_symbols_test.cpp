// libphasekit.so exports the twenty phasekit functions and its file version,
// nothing else of the project's own.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "source_paths.h"

namespace {

// Runs nm on the library's dynamic symbol table and collects the names that belong to the project.
// If the pipe cannot be opened the set comes back empty, which fails the comparison in the test
// instead of passing it.
std::set<std::string> own_exports(const std::string& library) {
  std::set<std::string> names;
  FILE* pipe = popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string name(line);
    // The name is the last field of an nm line, so the text after the last space is taken. Without
    // a space find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole line.
    name = name.substr(name.find_last_of(' ') + 1);
    // fgets leaves the newline on the line; with it still there no name would equal an expected
    // one.
    name.erase(name.find_last_not_of("\r\n") + 1);
    // Only the project's own prefixes and namespaces count; sanitizer and
    // runtime symbols of special builds do not.
    if (name.rfind("phasekit", 0) == 0 || name.rfind("tq_", 0) == 0 || name.find("tessera") != std::string::npos)
      names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(ExportedSymbols, OnlyTheInterface) {
  // The sets must be equal, so a function that is no longer exported fails the test just as an
  // extra one does.
  const std::set<std::string> expected = {
      "phasekit_orla_1_1_16bits_quads_to_i_and_q_simd",
      "phasekit_orla_1_1_24bits_quads_to_i_and_q_simd",
      "phasekit_i_and_q_to_phase_and_confidence_simd",
      "phasekit_cyclic_error_correction_lut",
      "phasekit_add_phase_offset_simd",
      "phasekit_gradient_distortion_correction_simd",
      "phasekit_parallax_correction_with_int16_vectors_simd",
      "phasekit_phase_to_depth_int16_simd",
      "phasekit_phase_to_planar_vertices_int16_simd",
      "phasekit_phase_to_depth_float_simd",
      "phasekit_phase_to_planar_vertices_float_simd",
      "phasekit_gradient_distortion_correction_map_scalar",
      "phasekit_radial_to_cartesian_projection_estimate_scalar",
      "phasekit_radial_to_cartesian_projection_estimate_fisheye_scalar",
      "phasekit_radial_to_cartesian_projection_fisheye_scalar",
      "phasekit_radial_to_cartesian_vector_field_int16_scalar",
      "phasekit_radial_to_cartesian_vector_field_float_scalar",
      "phasekit_generate_direct_cyclic_error_12_harmonics_lut_simd",
      "phasekit_generate_indirect_cyclic_error_12_harmonics_lut_simd",
      "phasekit_generate_parallax_data_for_int16_vectors_scalar",
      "tq_file_version",
  };
  EXPECT_EQ(own_exports(PHASEKIT_LIBRARY), expected);
}

}  // namespace
