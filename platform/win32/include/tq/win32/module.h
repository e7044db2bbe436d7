#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Module loading by name, standing in for LoadLibraryExA / GetProcAddress
// and the version resource (design.md section 4).
//
// Conventions for our libraries:
//  - a library may export `extern "C" bool tq_module_attach(void)`; the
//    loader calls it and, when it returns false, unloads it and fails (like
//    DllMain refusing DLL_PROCESS_ATTACH); it may also export
//    `extern "C" const char* tq_module_refusal(void)`, whose text (why the
//    attach refused) the loader adds to its error;
//  - a library the loader brought in may export
//    `extern "C" void tq_module_detach(void)`; when the last Module of it
//    goes, the loader calls it before unloading (DllMain's process detach);
//  - each library exports `extern "C" const char* tq_file_version(void)`
//    ("a.b.c.d"), made by the CMake function tq_set_file_version.
namespace tq::win32 {

class Module {
 public:
  // A library's own exports by name (see symbol).
  using Symbols = std::function<void*(const char* name)>;
  // Hands a library, before its attach entry runs, what the attach is to
  // use: called with the library's own exports.
  using BeforeAttach = std::function<void(const Symbols& symbols)>;

  // dlopen(RTLD_NOW | RTLD_LOCAL) of native_path(path). Null on failure, with
  // a reason in `*error` when given. `before_attach` is called when the
  // library comes into the process, before its attach entry; a library that
  // is there already is not attached again, and it is not called.
  static std::unique_ptr<Module> load(const std::string& path, std::string* error = nullptr,
                                      const BeforeAttach& before_attach = {});
  ~Module();  // unloads
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  void* symbol(const char* name) const;
  const std::string& path() const { return path_; }

 private:
  Module(std::string path, void* handle);
  std::string path_;
  void* handle_;
};

struct FileVersion {
  std::uint16_t major, minor, build, revision;
};

// Loads the library and reads its `tq_file_version()`; nullopt when the file
// cannot be loaded, has no version or the text is not "a.b.c.d".
std::optional<FileVersion> read_file_version(const std::string& path);

// Parses "a.b.c.d" (each part 0..65535).
std::optional<FileVersion> parse_file_version(const char* text);

}  // namespace tq::win32
