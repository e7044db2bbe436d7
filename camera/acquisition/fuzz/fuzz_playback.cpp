// Recordings of any shape played back. The first byte picks the part size;
// the rest is cut into up to four "./testdata" files, each a length byte and
// that many bytes (empty and short ones included), where the first byte of a
// file's bytes may ask for a folder or a FIFO of that name instead. Each run
// has a scratch working directory of its own. A part the playback fills
// holds the start of one of the files; any other part keeps its bytes.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/raw_playback.h"
#include "tessera/testing/scoped_log_level.h"
#include "tq/fuzzed_path.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace {

constexpr std::size_t kMaxFiles = 4;
constexpr std::size_t kMaxPartSize = 64;

// The regular files written whose size holds a whole part.
std::vector<std::string> place_files(std::string_view input, std::size_t part_size) {
  std::vector<std::string> whole_parts;
  for (std::size_t index = 0; index < kMaxFiles && !input.empty(); ++index) {
    const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(input.front()), input.size() - 1);
    const std::string_view bytes = input.substr(1, length);
    input.remove_prefix(1 + length);
    const auto kind = tq::testing::asked_kind(bytes);
    tq::testing::place(fmt::format("testdata/{}.bin", index), kind, bytes);
    if (kind == tq::testing::path_kind::file && bytes.size() >= part_size) {
      whole_parts.emplace_back(bytes.substr(0, part_size));
    }
  }
  return whole_parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t part_size = 1 + data[0] % kMaxPartSize;
  const tessera::testing::scoped_log_level quiet(spdlog::level::off);
  const tq::testing::temp_folder folder("fuzz_playback");
  const tq::testing::scoped_working_directory inside(folder.path());
  const auto whole_parts = place_files(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), part_size);

  tessera::raw_playback playback(part_size);
  playback.set_test_data_playback(true);
  const std::string live(part_size, '\xA5');
  for (std::size_t n = 0; n < 2 * kMaxFiles + 1; ++n) {
    std::string part = live;
    const bool played =
        playback.play_back_part(reinterpret_cast<std::uint8_t*>(part.data())) == tessera::playback_part::played;
    const bool expected =
        played ? std::find(whole_parts.begin(), whole_parts.end(), part) != whole_parts.end() : part == live;
    if (!expected) __builtin_trap();
  }
  return 0;
}
