/*
 * Expands the escapes of a macro text and puts bytes into a file. WriteTextFile either hands the
 * whole content to replace_file or opens the file, seeks to its end and writes there. Failures
 * leave the small helpers as error numbers and WriteTextFile as message texts, where an empty one
 * means success.
 */
#include "FileWriting.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "tq/win32/code_page.h"
#include "tq/win32/path_text.h"
#include "tq/win32/regular_file.h"

int WriteWholeBuffer(int fd, const void* bytes, std::size_t length) {
  if (fd < 0 || bytes == nullptr) return EINVAL;
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    const ssize_t written = ::write(fd, next, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno != 0 ? errno : EIO;
    }
    // No progress and no error could repeat forever, so it counts as a failure.
    if (written == 0) return EIO;
    next += written;
    length -= static_cast<std::size_t>(written);
  }
  return 0;
}

int SeekToEnd(int fd) {
  if (fd < 0) return EINVAL;
  return ::lseek(fd, 0, SEEK_END) < 0 ? (errno != 0 ? errno : EIO) : 0;
}

std::string ExpandWriteEscapes(std::string_view text) {
  std::string out;
  // One reservation is enough: the longest replacement, CR LF, is as long as its two-character
  // escape.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (tq::win32::IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
      out += c;  // its trail byte may be 0x5C and is not an escape
      out += text[++i];
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    // Pairs are used up from left to right: two backslashes and an n give one backslash and an n,
    // not a line end.
    const char next = text[i + 1];
    if (next == '\\') {
      out += '\\';
      ++i;
    } else if (next == 'n') {
      out += "\r\n";
      ++i;
    } else {
      // Only the backslash is copied; the next round examines the following character, which may
      // be a lead byte.
      out += c;
    }
  }
  return out;
}

std::string WriteTextFile(const std::string& path, EFileWriteMode mode, std::string_view bytes) {
  // Overwriting replaces the whole file at once, so a failed write keeps the
  // old one; appending adds to the file in place.
  if (mode == EFileWriteMode::Overwrite) {
    switch (tq::win32::replace_file(tq::win32::native_path(path), bytes)) {
      case tq::win32::file_save::saved:
        return {};
      case tq::win32::file_save::write_failed:
        return "File write error. ( " + path + ")";
      default:
        return "File open error. ( " + path + ")";
    }
  }
  const int fd = tq::win32::open_for_writing(tq::win32::native_path(path), O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return "File open error. ( " + path + ")";
  std::string message;
  // Appending nothing still creates a missing file; the empty test below avoids passing
  // WriteWholeBuffer a null buffer, which it refuses.
  if (SeekToEnd(fd) != 0) {
    message = "File seek error. ( " + path + ")";
  } else if (!bytes.empty() && WriteWholeBuffer(fd, bytes.data(), bytes.size()) != 0) {
    message = "File write error. ( " + path + ")";
  }
  ::close(fd);
  return message;
}
