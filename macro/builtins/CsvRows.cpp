#include "CsvRows.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <locale.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "tq/win32/numbers.h"
#include "tq/win32/path_text.h"

namespace {

class CFileDescriptor {
 public:
  explicit CFileDescriptor(int fd) : fd_(fd) {}
  ~CFileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  CFileDescriptor(const CFileDescriptor&) = delete;
  CFileDescriptor& operator=(const CFileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ReadRegularFile(const std::string& native, std::string& content) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  CFileDescriptor file(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

bool OnlyOf(std::string_view text, std::string_view set) {
  return text.find_first_not_of(set) == std::string_view::npos;
}

bool MinusOnlyFirst(std::string_view text) { return text.find('-', 1) == std::string_view::npos; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsDecimalCell(std::string_view cell) {
  return !cell.empty() && OnlyOf(cell, "-0123456789") && MinusOnlyFirst(cell);
}

bool IsHexCell(std::string_view cell) {
  return cell.size() >= 2 && cell[0] == '0' && (cell[1] == 'x' || cell[1] == 'X') &&
         OnlyOf(cell.substr(2), "0123456789abcdefABCDEF");
}

bool IsFloatingCell(std::string_view cell) {
  if (cell.size() < 3 || !OnlyOf(cell, "-0123456789.") || !MinusOnlyFirst(cell)) return false;
  const bool digitFirst = IsDigit(cell[0]) || (cell[0] == '-' && IsDigit(cell[1]));
  return digitFirst && cell.find('.') == cell.rfind('.') && cell.find('.') != std::string_view::npos;
}

// Numbers in cells always use a full stop, whatever the process locale says.
locale_t ClassicLocale() {
  static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

}  // namespace

CsvRow SplitCsvLine(const std::string& line) {
  CsvRow cells;
  std::string_view rest(line);
  while (rest.find(',') != std::string_view::npos) {
    if (rest.front() != '"') {
      const std::size_t comma = rest.find(',');
      cells.emplace_back(rest.substr(0, comma));
      rest.remove_prefix(comma + 1);
      continue;
    }
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) break;  // the whole rest is the last cell
    cells.emplace_back(rest.substr(1, close - 1));
    const std::size_t comma = rest.find(',', close + 1);
    if (comma == std::string_view::npos) return cells;  // the quoted text was the last cell
    rest.remove_prefix(comma + 1);
  }
  cells.emplace_back(rest);
  return cells;
}

bool ReadCsvRows(const std::string& path, std::vector<CsvRow>& rows) {
  std::string content;
  if (!ReadRegularFile(tq::win32::native_path(path), content)) return false;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    const std::size_t next = end == std::string::npos ? content.size() : end + 1;
    if (end == std::string::npos) end = content.size();
    else if (end > start && content[end - 1] == '\r') --end;
    rows.push_back(SplitCsvLine(content.substr(start, end - start)));
    start = next;
  }
  return true;
}

std::optional<CsvCellValue> ConvertCsvCell(const std::string& cell) {
  if (IsDecimalCell(cell)) return tq::win32::strtol32(cell.c_str(), nullptr, 10);
  if (IsHexCell(cell)) {
    errno = 0;
    const std::uint32_t value = tq::win32::strtoul32(cell.c_str(), nullptr, 16);
    if (errno == ERANGE) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  if (IsFloatingCell(cell)) {
    errno = 0;
    const double value = ::strtod_l(cell.c_str(), nullptr, ClassicLocale());
    if (errno == ERANGE && std::isinf(value)) return std::nullopt;
    return value;
  }
  return cell;
}
