// tq_lynx_fwimage <description.txt> <image>: writes the controller firmware
// image a text description names (see lynx_fwimage/fwimage.h).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "lynx_fwimage/fwimage.h"
#include "tq/cli/tool.h"
#include "tq/win32/regular_file.h"

namespace {

constexpr tq::cli::tool kTool{"tq_lynx_fwimage",
                              "usage: tq_lynx_fwimage <description.txt> <image>\n"
                              "  Writes the LYNX controller firmware image the text description names.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) return *answered;
  if (argc != 3) return tq::cli::usage_error(kTool);
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tq_lynx_fwimage: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  try {
    const auto image = lynx_fwimage::write(lynx_fwimage::parse(text));
    const std::filesystem::path out_path(argv[2]);
    // A folder that cannot be made (a file in its place) fails the save below.
    std::error_code no_folder;
    if (out_path.has_parent_path()) std::filesystem::create_directories(out_path.parent_path(), no_folder);
    // A failed or interrupted save keeps the earlier image whole.
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    if (tq::win32::replace_file(out_path.string(), bytes) != tq::win32::file_save::saved) {
      std::fprintf(stderr, "tq_lynx_fwimage: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const lynx_fwimage::text_error& e) {
    std::fprintf(stderr, "%s:%s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
