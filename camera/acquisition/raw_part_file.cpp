#include "acquisition/raw_part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessera {
namespace {

class descriptor {
 public:
  explicit descriptor(int fd) : fd_(fd) {}
  ~descriptor() { close(); }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // True when the descriptor was closed without error (a file system may
  // report a failed write only here).
  bool close() {
    if (fd_ < 0) return true;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Stops at the end of the file or at an error with what was read so far.
std::size_t read_up_to(int fd, std::uint8_t* destination, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t done = ::read(fd, destination + got, size - got);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;
    got += static_cast<std::size_t>(done);
  }
  return got;
}

}  // namespace

part_file_write write_part_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  // A link placed at a recording name must not be replaced, nor the file it
  // names overwritten; a FIFO or device there is left alone as well.
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return part_file_write::not_opened;
  // The part is written under a name playback does not list and renamed
  // when whole, so a kill mid-part leaves no short part under its name.
  const std::string partial = path + ".partial";
  // O_NONBLOCK: a FIFO without a reader at that name fails at once instead
  // of holding the recording thread. O_NOFOLLOW: nor is a link followed there.
  descriptor file(
      ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644));
  if (!file.is_open()) return part_file_write::not_opened;
  const bool written = write_all(file.get(), data, size);
  if (file.close() && written && ::rename(partial.c_str(), path.c_str()) == 0) return part_file_write::written;
  ::unlink(partial.c_str());
  return part_file_write::failed;
}

std::optional<std::size_t> read_part_file(const std::string& path, std::uint8_t* destination, std::size_t size) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!file.is_open() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return read_up_to(file.get(), destination, size);
}

}  // namespace tessera
