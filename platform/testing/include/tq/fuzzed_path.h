#pragma once

// What a fuzz input finds where a reader expects a file: the file, or a
// folder or a FIFO of that name, which the reader must refuse at once; for
// readers that walk folders, also a link to the folder that holds it (a
// loop) or a link to itself. The input asks for one by its first byte; text
// never begins with those bytes, so text seeds stay files. Nothing here opens
// a FIFO, so no run can wait for a writer.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tq::testing {

enum class path_kind { file, folder, fifo, link_to_folder, link_to_itself };

// A first byte 1 asks for a folder, 2 for a FIFO; with `links`, 3 for a link
// to the folder that holds the name and 4 for a link to itself; anything
// else for the file.
inline path_kind asked_kind(std::string_view bytes, bool links = false) {
  if (bytes.empty()) return path_kind::file;
  switch (bytes.front()) {
    case '\x01':
      return path_kind::folder;
    case '\x02':
      return path_kind::fifo;
    case '\x03':
      return links ? path_kind::link_to_folder : path_kind::file;
    case '\x04':
      return links ? path_kind::link_to_itself : path_kind::file;
    default:
      return path_kind::file;
  }
}

// Puts `kind` at `path` (a file holding `bytes`) in place of the file, link,
// FIFO or empty folder there, making the folders on its way. Never throws;
// false when something else stands there or the name cannot be made.
inline bool place(const std::filesystem::path& path, path_kind kind, std::string_view bytes = {}) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::filesystem::create_directories(path.parent_path(), ignored);
  switch (kind) {
    case path_kind::folder:
      return ::mkdir(path.c_str(), 0700) == 0;
    case path_kind::fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case path_kind::link_to_folder:
      return ::symlink(".", path.c_str()) == 0;
    case path_kind::link_to_itself:
      return ::symlink(path.filename().c_str(), path.c_str()) == 0;
    case path_kind::file:
      break;
  }
  // O_EXCL: only a new regular file is written, never what stands there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace tq::testing
