#pragma once

// Auto exposure: from the raw samples of a frame, the exposure of the next
// frames. A depth processor owns one object, made by create_auto_exposure
// from the mode's algo_id, configures it before every frame with the
// camera's exposure range and asks it for a decision.

#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/frame_meta_data.h"
#include "config/records/configuration_data.h"

namespace tessera {

struct exposure_decision {
  bool changed = false;
  std::int32_t exposure = 0;

  bool operator==(const exposure_decision&) const = default;
};

struct exposure_range {
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;

  bool operator==(const exposure_range&) const = default;
};

// configure (either form) must answer true before process is called; it
// refuses any mode or parameter set whose reads would leave the payload of
// `payload_size` bytes that process is then handed. Used from one thread at
// a time.
class auto_exposure {
 public:
  auto_exposure() = default;
  auto_exposure(const auto_exposure&) = delete;
  auto_exposure& operator=(const auto_exposure&) = delete;
  virtual ~auto_exposure() = default;

  virtual bool configure(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters,
                         exposure_range range) = 0;
  // exposures: the values the algorithm may choose from, ascending.
  virtual bool configure_with_exposure_list(const configuration_data_t& configuration,
                                            const auto_exposure_parameters_t& parameters,
                                            const std::vector<std::int32_t>& exposures) = 0;
  virtual exposure_decision process(const std::uint8_t* payload, const orla_meta_data& meta) = 0;

  const std::vector<std::int32_t>& exposures() const { return exposures_; }
  exposure_range range() const { return range_; }

 protected:
  // Whether the mode's raw samples can be read as the algorithms read them:
  // 4-byte pixels, every count non-zero, the parameters valid and their
  // region, ratios and focal area inside the image, every component inside
  // the payload. Logs the reason of a refusal.
  static bool readable(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters);
  void keep(const configuration_data_t& configuration, const auto_exposure_parameters_t& parameters);

  configuration_data_t configuration_;
  auto_exposure_parameters_t parameters_;
  std::vector<std::int32_t> exposures_;
  exposure_range range_;
};

// The algorithm of the configuration's algo_id (0, 1 or 2); any other id
// writes "Error: Unknown auto exposure algorithm type." to the standard
// error stream and gives null.
std::unique_ptr<auto_exposure> create_auto_exposure(const configuration_data_t& configuration);

}  // namespace tessera
