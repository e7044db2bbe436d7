// Writes the seeds of fuzz_auto_exposure into the folder given: a wall
// rendered by the payload builder for each algorithm, from a dark and a
// saturated exposure.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "auto_exposure_fuzz_case.h"
#include "payload_builder.h"

// Writes six files, three algorithms at two exposures each. Every file holds the case fields
// followed by the payload, the order in which the fuzz target reads them.
int main(int argc, char** argv) {
  using namespace tessera;
  if (argc != 2) {
    std::cerr << "usage: write_auto_exposure_seeds <folder>\n";
    return 2;
  }
  testing::mode_shape shape;
  shape.width = 32;
  shape.height = 24;
  shape.bytes_per_pixel = 4;
  const configuration_data_t mode = testing::hand_made_configuration(shape);
  for (const std::int32_t algorithm : {0, 1, 2}) {
    for (const double exposure : {20.0, 900.0}) {
      fuzzing::auto_exposure_case seed;
      // Stored minus 1, so 31 and 23 describe the 32 by 24 shape the payload is built for.
      seed.width = 31;
      seed.height = 23;
      seed.frequencies = 1;
      seed.microframes_per_frequency = 1;
      seed.accumulation = 1;
      seed.components = 4;
      seed.bytes_per_pixel = 4;
      seed.phase_steps = {0, 1, 2, 3};
      seed.parameters.algo_id = algorithm;
      // Ends at column 30 and row 22, leaving a margin of 2 pixels on every side.
      seed.parameters.roi = {2, 2, 28, 20};
      // The exposure 20 lies below this list, while 900 is its last entry.
      seed.exposures = {100, 200, 300, 400, 500, 600, 700, 800, 900};
      seed.frame_exposure = static_cast<std::int32_t>(exposure);
      std::vector<std::uint8_t> bytes;
      fuzzing::visit_fields(seed, fuzzing::case_writer{bytes});
      testing::payload_request request;
      request.scene.planes.push_back({{0.0, 0.0, 0.6}, {0.0, 0.0, -1.0}, 1.0});
      request.exposures_us = {exposure};
      const auto payload = testing::build_payload(mode, request);
      // Must follow the fields, since the reader takes whatever is left after them as the payload.
      bytes.insert(bytes.end(), payload.begin(), payload.end());
      // Gives names such as algo0_20us. The folder must already exist, as ofstream creates none.
      const std::string name = std::string(argv[1]) + "/algo" + std::to_string(algorithm) + "_" +
                               std::to_string(static_cast<int>(exposure)) + "us";
      std::ofstream(name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  return 0;
}
