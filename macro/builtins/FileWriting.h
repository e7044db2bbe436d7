#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The writing side of `system.file_write`.

// Writes every byte (short writes continue, EINTR is retried); 0 on success,
// nonzero on failure or for a missing buffer or descriptor.
int WriteWholeBuffer(int fd, const void* bytes, std::size_t length);

// Moves the file offset to the end; 0 on success, nonzero on failure or for a
// missing descriptor.
int SeekToEnd(int fd);

// The macro text with its escapes applied: "\\" gives one backslash, "\n"
// gives CR LF; every other backslash stays with the character after it, and a
// backslash that is the second byte of a double-byte character is plain text.
std::string ExpandWriteEscapes(std::string_view text);

enum class EFileWriteMode { Overwrite = 0, Append = 1 };

// Overwrite mode replaces the file with `bytes` at once (a failed write
// leaves the old file whole); append mode opens it (creating it when
// missing), moves to the end and writes `bytes`. Empty on success, else the
// message naming the path text as given: "File open error. ( <path>)" and
// its seek and write twins.
std::string WriteTextFile(const std::string& path, EFileWriteMode mode, std::string_view bytes);
