// sextant_run [--board NAME] [--host LIB.so]... [--work-path P]
//             [--no-register-request] FILE...
// Loads each host library, lets it register its commands, loads the files in
// order and runs them. Errors go to stderr, one per line.
// Exit codes: 0 success, 1 a load failed or a host library cannot be used,
// 2 bad usage, 3 the run failed.
#include <dlfcn.h>

#include <iostream>
#include <string>
#include <vector>

#include <sextant/Sextant.h>

#include "tq/cli/tool.h"

namespace {

constexpr int kLoadFailed = 1;
constexpr int kRunFailed = 3;

constexpr tq::cli::tool kTool{
    "sextant_run",
    "usage: sextant_run [--board NAME] [--host LIB.so]... [--work-path P] [--no-register-request] FILE...\n"
    "  Loads the macro FILEs in order, with the commands the host libraries register, and runs them.\n"};

struct SOptions {
  std::string board = "simboard";
  std::vector<std::string> hosts;
  std::vector<std::string> files;
  std::string workPath;
  // Kept apart from workPath so that an empty path given on purpose still reaches the macro file.
  bool hasWorkPath = false;
  bool registerRequest = true;
};

// Options and files may be mixed in any order. An option's value is taken as it stands, so
// "--board --host" sets the board to "--host".
bool ParseOptions(int argc, char** argv, SOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--board" && hasValue) {
      options.board = argv[++i];
    } else if (argument == "--host" && hasValue) {
      options.hosts.push_back(argv[++i]);
    } else if (argument == "--work-path" && hasValue) {
      options.workPath = argv[++i];
      options.hasWorkPath = true;
    } else if (argument == "--no-register-request") {
      options.registerRequest = false;
    } else if (argument.rfind("--", 0) == 0) {
      // This also catches an option whose value is missing: a trailing "--board" fails the
      // hasValue test above and ends here as bad usage.
      return false;
    } else {
      options.files.push_back(argument);
    }
  }
  return !options.files.empty();
}

void PrintErrors(CMacroFileIF& file) {
  for (uint32_t i = 0; i < file.vfGetErrorCount(); ++i) std::cerr << file.vfGetErrorMessage(i) << "\n";
}

using RegisterFunction = bool (*)(CMacroFileIF*);

// Adds each opened library to modules, also when it returns an error, and leaves closing them to
// the caller. Once the macro file exists, failures set result instead of returning, so the errors
// are still printed and the file is still deleted.
int Run(const SOptions& options, std::vector<void*>& modules) {
  CMacroFileIF* file = options.registerRequest ? CreateMacroFile(options.board, false) : CreateMacroFileNoRegisterRequest(options.board, false);
  if (file == nullptr) {
    std::cerr << "sextant_run: cannot create a macro file\n";
    return kLoadFailed;
  }
  int result = 0;
  for (const std::string& host : options.hosts) {
    // RTLD_NOW makes a library with an unresolved symbol fail here rather than in the middle of a
    // run; RTLD_LOCAL keeps one host's symbols from satisfying another's.
    void* module = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::cerr << "sextant_run: " << dlerror() << "\n";
      result = kLoadFailed;
      break;
    }
    // Recorded before registration is tried, so a host that fails to register is closed as well.
    modules.push_back(module);
    auto registerCommands = reinterpret_cast<RegisterFunction>(dlsym(module, "SextantRegisterCommands"));
    if (registerCommands == nullptr || !registerCommands(file)) {
      std::cerr << "sextant_run: " << host << " did not register its commands\n";
      result = kLoadFailed;
      break;
    }
  }
  if (result == 0 && options.hasWorkPath) file->vfSetWorkPath(options.workPath.c_str());
  for (const std::string& path : options.files) {
    // The first file that fails to load stops the rest, and a host failure means none is loaded.
    if (result != 0) break;
    if (!file->vfLoad(path.c_str())) result = kLoadFailed;
  }
  // A failed load keeps its exit code 1, because the run is then not even tried.
  if (result == 0 && !file->vfRun()) result = kRunFailed;
  // Messages are printed after a successful run too, and must be read before the file that holds
  // them is deleted.
  PrintErrors(*file);
  // The commands live in the host modules: destroy them before unloading.
  DeleteMacroFile(file);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) return *answered;
  SOptions options;
  if (!ParseOptions(argc, argv, options)) return tq::cli::usage_error(kTool);
  std::vector<void*> modules;
  const int result = Run(options, modules);
  // Run has deleted the macro file by now, so no command code is needed any more. Closing in
  // reverse order lets a later library go before an earlier one it may use.
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) dlclose(*it);
  return tq::cli::finish_standard_output(kTool, result);
}
