#include "tq/win32/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "tq/win32/path_text.h"

namespace tq::win32 {
namespace {

class descriptor {
 public:
  explicit descriptor(int fd) : fd_(fd) {}
  ~descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

file_read read_regular_file(const std::string& path, std::string& bytes, std::size_t limit) {
  const descriptor file(::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return errno == ENOENT ? file_read::missing : file_read::refused;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return file_read::refused;
  if (static_cast<std::uintmax_t>(info.st_size) > limit) return file_read::too_large;
  // Room for the whole file at once: growing by appends would copy the
  // text and touch its memory once per doubling.
  bytes.reserve(bytes.size() + static_cast<std::size_t>(info.st_size));
  std::size_t taken = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) return file_read::ok;
    if (got < 0) {
      if (errno == EINTR) continue;
      return file_read::refused;
    }
    // The file may grow while it is read.
    taken += static_cast<std::size_t>(got);
    if (taken > limit) return file_read::too_large;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

int open_for_writing(const std::string& native, int flags, unsigned mode) {
  const int fd = ::open(native.c_str(), flags | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int reason = errno;
    ::close(fd);
    errno = reason;
    return -1;
  }
  return fd;
}

}  // namespace tq::win32
