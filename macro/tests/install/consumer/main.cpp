/*
 * Runs a one-line macro through the library's public header and turns the result into the exit
 * code. The command counts its calls and its deleter counts deletions, so main can check both
 * after the file object is gone.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sextant/Sextant.h>

namespace {

int g_calls = 0;
int g_deleted = 0;

class CGreet : public CMacroCategoryBase {
 public:
  CGreet() : CMacroCategoryBase("greet", "say", false, false, "consumer") {}
  bool vfRun(CMacroPropertyIF* call) override {
    const char* text = call->vfGetArgString(0);
    if (text == nullptr) return false;
    ++g_calls;
    std::printf("greet.say(%s)\n", text);
    return true;
  }
};

void DeleteGreet(CMacroCategoryBase* command) {
  ++g_deleted;
  delete command;
}

}  // namespace

int main() {
  const std::string path = (std::filesystem::temp_directory_path() / ("sextant_consumer_" + std::to_string(getpid()) + ".mac")).string();
  // The temporary stream closes at the end of this statement, so the text is written out before
  // vfLoad opens the file.
  std::ofstream(path) << "greet.say(\"hello\")\n";
  CMacroFileIF* file = CreateMacroFile("consumer", false);
  if (file == nullptr || !file->vfRegisterCategory(DeleteGreet, new CGreet, false)) return 1;
  const bool ran = file->vfLoad(path.c_str()) && file->vfRun();
  for (uint32_t i = 0; i < file->vfGetErrorCount(); ++i) std::fprintf(stderr, "%s\n", file->vfGetErrorMessage(i));
  // Has to come before the exit code is worked out, since g_deleted must be 1 by then.
  DeleteMacroFile(file);
  std::filesystem::remove(path);
  return ran && g_calls == 1 && g_deleted == 1 ? 0 : 1;
}
