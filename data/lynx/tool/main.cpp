// tq_lynx_fwimage <description.txt> <image>: writes the controller firmware
// image a text description names (see lynx_fwimage/fwimage.h).

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "lynx/FirmwareImageRecords.h"
#include "lynx_fwimage/fwimage.h"
#include "tq/cli/tool.h"
#include "tq/win32/regular_file.h"

namespace {

constexpr tq::cli::tool kTool{"tq_lynx_fwimage",
                              "usage: tq_lynx_fwimage <description.txt> <image>\n"
                              "  Writes the LYNX controller firmware image the text description names.\n"};

// A description of the largest image the LYNX driver loads takes less: each
// data word written out in hexadecimal ("0xFFFFFFFF ") takes 11 characters
// for its 4 bytes, and comments and layout get as much again.
constexpr std::size_t kMaxDescriptionBytes = kMaxFirmwareImageBytes * 8;

// Whether the image's name, as the save takes it, leads to the open
// description (links followed): the save would replace the description.
bool is_the_description(const char* image, const tq::win32::file_stamp& description) {
  struct stat at {};
  return ::stat(image, &at) == 0 && at.st_dev == description.device && at.st_ino == description.inode;
}

// The description's text, read from a regular file only (a folder, a device
// or a FIFO is refused at once) and of a bounded size; false when it was not
// read, and why was said.
bool read_description(const char* path, const char* image, std::string& text) {
  tq::win32::regular_file_reader file(path);
  if (file.opened() == tq::win32::file_read::ok && is_the_description(image, file.stamp())) {
    std::fprintf(stderr, "tq_lynx_fwimage: cannot write %s (it is the description %s)\n", image, path);
    return false;
  }
  const auto read = file.opened() == tq::win32::file_read::ok ? file.read(text, kMaxDescriptionBytes) : file.opened();
  switch (read) {
    case tq::win32::file_read::ok:
      return true;
    case tq::win32::file_read::missing:
      std::fprintf(stderr, "tq_lynx_fwimage: cannot read %s\n", path);
      return false;
    case tq::win32::file_read::too_large:
      std::fprintf(stderr, "tq_lynx_fwimage: cannot read %s (larger than %zu MiB)\n", path, kMaxDescriptionBytes >> 20);
      return false;
    case tq::win32::file_read::refused:
      break;
  }
  std::fprintf(stderr, "tq_lynx_fwimage: cannot read %s (not a readable regular file)\n", path);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) return *answered;
  if (argc != 3) return tq::cli::usage_error(kTool);
  std::string text;
  if (!read_description(argv[1], argv[2], text)) return 1;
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
