// Stands in for the programs a macro starts: records its arguments (one per
// line in argv.txt of its working folder) and acts on a few of them:
//   exit=N     ends with code N
//   sleep=S    writes its pid to pid.txt, then sleeps S seconds
//   env=NAME   writes the value of NAME to env.txt
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

bool Option(const std::string& argument, const std::string& name, std::string& value) {
  if (argument.rfind(name + "=", 0) != 0) return false;
  value = argument.substr(name.size() + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  {
    std::ofstream arguments("argv.txt", std::ios::binary);
    for (int i = 1; i < argc; ++i) arguments << argv[i] << '\n';
  }
  int code = 0;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (Option(argv[i], "exit", value)) {
      code = std::atoi(value.c_str());
    } else if (Option(argv[i], "env", value)) {
      const char* text = std::getenv(value.c_str());
      std::ofstream("env.txt", std::ios::binary) << (text != nullptr ? text : "");
    } else if (Option(argv[i], "sleep", value)) {
      std::ofstream("pid.txt", std::ios::binary) << ::getpid();
      std::this_thread::sleep_for(std::chrono::seconds(std::atoi(value.c_str())));
    }
  }
  return code;
}
