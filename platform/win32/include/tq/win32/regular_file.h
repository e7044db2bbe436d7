#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Reading and writing a file named by outside input (profiles, ini files,
// macro sources, register definition files, files a tool or a macro
// writes) without ever blocking on what it names.
namespace tq::win32 {

enum class file_read { ok, missing, refused, too_large };

// Bounds of the files read whole, by what they hold; each lies far above
// any real file of its kind, so a larger one is refused from its size
// before anything is allocated for it.
// Macro sources (icf files among them), register definition and register
// list files, scripts and the tables and CSV files they load: 16 MiB.
inline constexpr std::size_t max_source_file_bytes = std::size_t{16} << 20;
// Settings: profile (ini) files and the register translator's settings.
inline constexpr std::size_t max_settings_file_bytes = std::size_t{1} << 20;

// Appends the bytes of the regular file that the path text (either
// separator) names. `missing` when nothing is there; `refused` at once for a
// folder, a FIFO, a device or a read error. The file is opened without
// blocking (a FIFO would otherwise wait for a writer) and its type checked
// on the open descriptor, so nothing can swap it in between. A file of more
// than `limit` bytes is `too_large`, from its size before anything is read
// (or once it has grown past the limit while being read). Room for the
// bytes may run out: std::bad_alloc is the caller's load to fail.
file_read read_regular_file(const std::string& path, std::string& bytes, std::size_t limit);

// Which file a name led to, with its size and times of change when it was
// opened: what a reader that keeps what it made of a file tells it by. The
// times move at the clock's tick, so bytes rewritten within one tick may
// keep them.
struct file_stamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // last change of the bytes
  std::int64_t changed_ns = 0;   // last change of the file, bytes, name or times
  auto operator<=>(const file_stamp&) const = default;
};

// read_regular_file in two steps, for a reader that looks at the file it
// opened before it reads it (or instead of reading it).
class regular_file_reader {
 public:
  // Opens the file as read_regular_file does.
  explicit regular_file_reader(const std::string& path);
  ~regular_file_reader();
  regular_file_reader(const regular_file_reader&) = delete;
  regular_file_reader& operator=(const regular_file_reader&) = delete;

  // `ok` when a regular file is open; else `missing` or `refused` as
  // read_regular_file gives them.
  file_read opened() const { return opened_; }
  // The open file's stamp, taken when it was opened.
  const file_stamp& stamp() const { return stamp_; }
  // Appends the open file's bytes: `ok`, `too_large` as read_regular_file
  // gives it, or `refused` for a file not open or a read error (errno then
  // tells the error).
  file_read read(std::string& bytes, std::size_t limit);

 private:
  int fd_ = -1;
  file_read opened_ = file_read::refused;
  file_stamp stamp_;
};

// open(2) of a native path for writing (`flags` hold O_WRONLY or O_RDWR
// and any others): a FIFO at the name with no reader fails at once (ENXIO)
// instead of holding the caller; once open, writes wait as usual. The
// descriptor, or -1 with errno.
int open_for_writing(const std::string& native, int flags, unsigned mode);

enum class file_save { saved, not_opened, link_refused, write_failed };
// What a symbolic link at the name means: a name the user chose may name
// a link on purpose (the file it points to is replaced, or made when not
// there yet, and the link kept; a loop of links is not opened, ELOOP);
// at a name a program always writes, a link is someone else's file.
enum class link_at_name { follow, refuse };

// True when both names lead to one existing file (links followed, either
// separator): a tool that writes the one while it reads the other would
// destroy its own input.
bool is_same_file(const std::string& first, const std::string& second);

// Replaces the file at the native path with `bytes`, as every writer that
// saves a whole file does: a temporary file beside it is written, flushed
// to disk and renamed over it, so the name holds the old file or the new
// one whole, never a mix, whatever happens (a full disk, a killed process,
// a second writer: the last rename wins). The temporary file is listed
// while it exists (tq/win32/pending_saves.h), so a console tool ended by a
// signal removes it; a process killed otherwise may leave it behind.
// `not_opened` when the name holds something other than a regular file (a
// folder, a FIFO, a device) or a file the caller may not write, or when the
// temporary file cannot be made; `link_refused` for a link at the name with
// `refuse`; `write_failed` when writing, flushing or renaming fails, the old
// file then unchanged. errno tells the reason of any failure. An existing
// file keeps its permissions.
file_save replace_file(std::string native, std::string_view bytes, link_at_name links = link_at_name::follow);

}  // namespace tq::win32
