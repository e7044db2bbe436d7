#include "tq/win32/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>

#include "tq/win32/path_text.h"
#include "tq/win32/pending_saves.h"

namespace tq::win32 {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The first failure's errno survives the clean-up after it.
file_save fail(file_save result, int reason) {
  errno = reason;
  return result;
}

// Beside the target, so the rename stays within one file system; a name
// near the length limit of a folder entry gets a short one of its own.
// A name longer than an entry may be keeps the long tail, so making the
// temporary file fails as opening the name would.
std::string temporary_name(const std::string& native, unsigned number) {
  const std::string tail = ".tq-tmp." + std::to_string(::getpid()) + "." + std::to_string(number);
  const std::size_t name_length = native.size() - (native.rfind('/') + 1);  // all of it without a folder
  if (name_length + tail.size() <= NAME_MAX || name_length > NAME_MAX) return native + tail;
  return native.substr(0, native.size() - name_length) + tail;
}

// Where the links at the name lead, also to a file not there yet, which the
// save then makes as opening the name would; a link still standing at the
// end (a loop) is left to the caller.
std::filesystem::path link_destination(std::filesystem::path native) {
  std::error_code error;
  for (int hop = 0; hop < 40 && std::filesystem::is_symlink(std::filesystem::symlink_status(native, error)); ++hop) {
    const std::filesystem::path target = std::filesystem::read_symlink(native, error);
    if (error) break;
    native = native.parent_path() / target;  // an absolute target stands alone
  }
  return native;
}

}  // namespace

regular_file_reader::regular_file_reader(const std::string& path)
    : fd_(::open(native_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
  if (fd_ < 0) {
    opened_ = errno == ENOENT ? file_read::missing : file_read::refused;
    return;
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return;
  opened_ = file_read::ok;
  constexpr std::int64_t kNanoseconds = 1000000000;
  stamp_ = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec * kNanoseconds + info.st_mtim.tv_nsec,
            info.st_ctim.tv_sec * kNanoseconds + info.st_ctim.tv_nsec};
}

regular_file_reader::~regular_file_reader() {
  if (fd_ >= 0) ::close(fd_);
}

file_read regular_file_reader::read(std::string& bytes, std::size_t limit) {
  if (opened_ != file_read::ok) return file_read::refused;
  if (stamp_.size > limit) return file_read::too_large;
  // Room for the whole file at once: growing by appends would copy the
  // text and touch its memory once per doubling.
  bytes.reserve(bytes.size() + static_cast<std::size_t>(stamp_.size));
  std::size_t taken = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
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

file_read read_regular_file(const std::string& path, std::string& bytes, std::size_t limit) {
  regular_file_reader file(path);
  return file.opened() == file_read::ok ? file.read(bytes, limit) : file.opened();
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

bool is_same_file(const std::string& first, const std::string& second) {
  std::error_code error;
  return std::filesystem::equivalent(native_path(first), native_path(second), error) && !error;
}

file_save replace_file(std::string native, std::string_view bytes, link_at_name links) {
  static std::atomic<unsigned> counter{0};
  if (native.empty()) return fail(file_save::not_opened, ENOENT);
  struct stat st {};
  if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (links == link_at_name::refuse) return fail(file_save::link_refused, ELOOP);
    native = link_destination(native).string();
    if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(file_save::not_opened, ELOOP);
  }
  const bool had_file = ::stat(native.c_str(), &st) == 0;
  if (had_file && !S_ISREG(st.st_mode)) return fail(file_save::not_opened, S_ISDIR(st.st_mode) ? EISDIR : ENXIO);
  // A file the caller may not write stays refused, as opening it would be,
  // although the rename alone would replace it.
  if (had_file && ::access(native.c_str(), W_OK) != 0) return fail(file_save::not_opened, errno);
  const std::string temp = temporary_name(native, counter++);
  // Listed before it is made and until it is renamed or removed, so that a
  // console tool ended by a signal meanwhile leaves no temporary file.
  const pending_save listed(temp);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return file_save::not_opened;
  bool written =
      write_all(fd, bytes) && (!had_file || ::fchmod(fd, st.st_mode & 07777) == 0) && ::fsync(fd) == 0;
  int reason = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (written && ::rename(temp.c_str(), native.c_str()) == 0) return file_save::saved;
  if (written) reason = errno;
  ::unlink(temp.c_str());
  return fail(file_save::write_failed, reason);
}

}  // namespace tq::win32
