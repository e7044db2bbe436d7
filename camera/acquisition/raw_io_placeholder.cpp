// Stand-ins for the raw recorder and playback until their implementation
// joins: nothing is recorded and nothing played back.
#include "acquisition/raw_playback.h"
#include "acquisition/raw_recorder.h"

namespace tessera {

raw_recorder::raw_recorder(std::size_t) {}
raw_recorder::~raw_recorder() = default;
void raw_recorder::set_raw_data_writing(bool, bool, std::uint32_t) {}
void raw_recorder::record_part(const std::uint8_t*) {}
bool raw_recorder::is_writing_raw_data() const { return false; }
void raw_recorder::stop() {}

raw_playback::raw_playback(std::size_t) {}
bool raw_playback::play_back_part(std::uint8_t*) { return false; }

}  // namespace tessera
