#pragma once

// What a fuzz input finds where a reader expects a file: the file, or a
// folder or a FIFO of that name, which the reader must refuse at once. The
// input asks for one by its first byte; text never begins with those bytes,
// so text seeds stay files. Nothing here opens a FIFO, so no run can wait
// for a writer.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tq::testing {

enum class path_kind { file, folder, fifo };

// A first byte 1 asks for a folder, 2 for a FIFO; anything else for the file.
inline path_kind asked_kind(std::string_view bytes) {
  if (bytes.empty()) return path_kind::file;
  switch (bytes.front()) {
    case '\x01':
      return path_kind::folder;
    case '\x02':
      return path_kind::fifo;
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
