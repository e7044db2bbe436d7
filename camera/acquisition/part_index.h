#pragma once

// Where a frame part belongs in its frame, told by its meta data. The data
// collector reduces the index modulo the mode's number of parts.

#include <cstdint>
#include <functional>

#include "acquisition/frame_meta_data.h"
#include "config/records/configuration_data.h"

namespace tessera {

using part_index_function = std::function<std::uint32_t(const orla_meta_data&)>;

// Parts of stream type 0 carry a whole microframe each; parts of any other
// stream type carry one component of a microframe. The mode's counts are
// copied, so the callable outlives the configuration it was made from.
part_index_function make_part_index_function(const configuration_data_t& configuration);

}  // namespace tessera
