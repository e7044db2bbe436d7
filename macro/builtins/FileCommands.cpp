/*
 * Carries out four file commands of the system category: writing text, making a folder, reading
 * CSV and stepping through a file search. Each checks its argument count, fetches its arguments
 * and asks vfCheckNoAssignedValue before it reads or changes a file or folder. The search alone
 * keeps state between calls; the others start afresh each time.
 */
#include <sys/stat.h>

#include "BuiltInCommands.h"
#include "BuiltInSupport.h"
#include "CsvResult.h"
#include "CsvRows.h"
#include "FileWriting.h"
#include "commands/CMacroProperty.h"
#include "runtime/PathText.h"
#include "tq/win32/path_text.h"

CMacroCategoryCmdSystem_FileWrite::CMacroCategoryCmdSystem_FileWrite()
    : CMacroCategoryBase("system", "file_write", false, false, "") {}

bool CMacroCategoryCmdSystem_FileWrite::vfRun(CMacroPropertyIF* call) {
  int32_t mode = 0;
  const char* name = nullptr;
  const char* text = nullptr;
  // The chain stops at the first failure, so later arguments are not fetched and the single exit
  // below reports the outcome. The range 0 to 1 matches the two values of EFileWriteMode, which
  // the cast below relies on.
  bool written = call->vfCheckArgCount(3, 3) != kBadCount && call->vfGetArgInt(0, 0, 1, &mode) &&
                 (name = call->vfGetArgString(1)) != nullptr;
  if (written && *name == '\0') written = Fail(call, "filename is null string.");
  written = written && (text = call->vfGetArgString(2)) != nullptr && call->vfCheckNoAssignedValue(false);
  if (written) {
    const std::string message =
        WriteTextFile(call->vfResolveWorkPath(name), static_cast<EFileWriteMode>(mode), ExpandWriteEscapes(text));
    if (!message.empty()) written = Fail(call, message);
  }
  call->vfSetResultBool(written);
  return written;
}

CMacroCategorySystem_MkDir::CMacroCategorySystem_MkDir() : CMacroCategoryBase("system", "mkdir", false, false, "") {}

bool CMacroCategorySystem_MkDir::vfRun(CMacroPropertyIF* call) {
  if (call->vfCheckArgCount(1, 1) == kBadCount) return false;
  const char* folder = call->vfGetArgString(0);
  if (folder == nullptr) return false;
  if (*folder == '\0') return Fail(call, "Error: target directory is null string");
  if (!call->vfCheckNoAssignedValue(false)) return false;
  // Always one backslash after the work path, as the command has always joined.
  const std::string path = IsAbsoluteMacroPath(folder) ? std::string(folder)
                                                       : std::string(call->vfGetWorkPath()) + "\\" + folder;
  const std::string native = tq::win32::native_path(path);
  struct stat info {};
  // An existing folder counts as success, so a macro can repeat the command; any other entry of
  // that name is an error.
  if (::stat(native.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? true : Fail(call, "Failed to create directory, because same filename is exist.");
  }
  // Creates one level only: a missing parent folder makes it fail.
  return ::mkdir(native.c_str(), 0777) == 0 ? true : Fail(call, "Failed to create directory.");
}

namespace {

CMacroCommonValue ArrayOf(std::vector<CMacroCommonValue> elements) {
  CMacroCommonValue array;
  array.m_type = eMacroValueArray;
  array.m_elements = std::move(elements);
  return array;
}

std::string MemoryMessage(const std::string& path) { return "Memory allocation error. (" + path + ")"; }

}  // namespace

CMacroCategorySystem_CsvfileRead::CMacroCategorySystem_CsvfileRead()
    : CMacroCategoryBase("system", "csvfile_read", true, false, "") {}

bool CMacroCategorySystem_CsvfileRead::vfRun(CMacroPropertyIF* call) {
  const uint32_t count = call->vfCheckArgCount(1, 2);
  if (count == kBadCount) return false;
  const char* name = call->vfGetArgString(0);
  if (name == nullptr) return false;
  if (*name == '\0') return Fail(call, "Error: target file is null string");
  int32_t convert = 0;
  // Without a second argument `convert` stays 0 and the cells remain strings.
  if ((count == 2 && !call->vfGetArgInt(1, 0, 1, &convert)) || !call->vfCheckNoAssignedValue(false)) return false;
  const char* resolved = call->vfResolveWorkPath(name);
  if (resolved == nullptr || *resolved == '\0') {
    call->vfSetResultString("");
    return false;
  }

  const std::string path(resolved);
  // SetResult takes a whole array value and is reached through the concrete class, so `call` must
  // be a CMacroProperty here.
  auto& result = static_cast<CMacroProperty&>(*call);
  try {
    std::string text;
    const tq::win32::file_read read = ReadCsvText(path, text);
    if (read == tq::win32::file_read::too_large) {
      return Fail(call, "File is larger than " + std::to_string(tq::win32::max_source_file_bytes >> 20) + " MiB. (" +
                            path + ")");
    }
    if (read != tq::win32::file_read::ok) {
      // A file that cannot be read is not a failed command: the macro gets [1], against [0, row 1,
      // ...] after a read, and can tell them apart by the first element.
      result.SetResult(ArrayOf({CMacroCommonValue::Integer(1)}));
      return true;
    }
    // Refused before anything is built: a text of short lines or cells makes
    // a value many times its own size.
    if (CsvResultBytes(text) > kMaxCsvResultBytes) return Fail(call, MemoryMessage(path));
    CMacroCommonValue rows;
    std::string outOfRange;
    if (!MakeCsvResult(text, convert == 1, rows, outOfRange)) return Fail(call, "Error: " + outOfRange + " is out of range");
    result.SetResult(std::move(rows));
    return true;
  } catch (const std::bad_alloc&) {
    // Reading and building both allocate; running out becomes a macro error instead of an
    // exception leaving vfRun.
    return Fail(call, MemoryMessage(path));
  }
}

CMacroCategorySystemFindFile::CMacroCategorySystemFindFile()
    : CMacroCategoryBase("system", "find_file", true, false, "") {}

bool CMacroCategorySystemFindFile::vfRun(CMacroPropertyIF* call) {
  if (call->vfCheckArgCount(2, 2) == kBadCount) return call->vfSetResultString(""), false;
  const char* pattern = call->vfGetArgString(0);
  if (pattern == nullptr) return false;
  if (*pattern == '\0') {
    call->vfSetResultString("");
    return Fail(call, "filename is null string.");
  }
  int32_t continueSearch = 0;
  if (!call->vfGetArgInt(1, 0, 1, &continueSearch) || !call->vfCheckNoAssignedValue(false)) {
    return call->vfSetResultString(""), false;
  }
  // With 1 the earlier search goes on, and the pattern must still be non-empty but is not used. If
  // no search was started, m_moreEntries is false and the result is an empty text.
  if (continueSearch == 0) {
    const std::string workPath = call->vfGetWorkPath();
    const std::string joined = IsAbsoluteMacroPath(pattern) || workPath.empty() ? std::string(pattern)
                                                                                : JoinMacroPath(workPath, pattern);
    m_moreEntries = m_finder.FindFirst(joined);
  }
  // Folders (and the entries before a first file) are passed over.
  while (m_moreEntries) {
    // The entry is tested even when FindNext returns false, so the last one is not lost. The
    // answer stays in m_moreEntries for the next call.
    m_moreEntries = m_finder.FindNext();
    if (!m_finder.IsFolder()) return call->vfSetResultString(m_finder.GetFilePath().c_str());
  }
  // An empty text without an error message tells the macro that the search is over.
  return call->vfSetResultString("");
}
