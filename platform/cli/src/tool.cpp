#include "tq/cli/tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace tq::cli {
namespace {

// Standard output into a file or pipe is block-buffered, standard error is
// not: where both go to the same file (`> log 2>&1`, `2>&1 | tee`), a
// failure line would stand before the reports written ahead of it. There
// standard output goes line by line, as to a terminal. Elsewhere it keeps
// its block buffer, which writes a long report twice as fast or more; a
// terminal is line-buffered already, and /dev/null keeps no order. Set
// before main, so before the tool's first write.
struct streams_in_order {
  streams_in_order() {
    struct stat out {};
    struct stat err {};
    if (fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
        out.st_ino == err.st_ino && !S_ISCHR(out.st_mode)) {
      std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    }
  }
} const keep_streams_in_order;

bool standard_output_failed() {
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  return !flushed || std::ferror(stdout) != 0 || !std::cout;
}

int print_answer(const tool& tool, const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return finish_standard_output(tool, 0);
}

}  // namespace

const char* project_version() { return TQ_PROJECT_VERSION; }

std::optional<int> answer_help_or_version(const tool& tool, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      return print_answer(tool, tool.usage);
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      return print_answer(tool, std::string(tool.name) + " " + project_version() + "\n");
    }
  }
  return std::nullopt;
}

int usage_error(const tool& tool, std::string_view reason) {
  std::cout.flush();
  std::fflush(stdout);
  std::string text;
  if (!reason.empty()) text.append(tool.name).append(": ").append(reason).append("\n");
  text += tool.usage;
  std::fputs(text.c_str(), stderr);
  return usage_status;
}

int unexpected_argument(const tool& tool, std::string_view argument) {
  return usage_error(tool, "unexpected argument '" + std::string(argument) + "'");
}

int bad_value(const tool& tool, std::string_view option, std::string_view value) {
  return usage_error(tool, "bad value '" + std::string(value) + "' for " + std::string(option));
}

std::optional<long long> whole_number(const char* text, long long minimum, long long maximum) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < minimum || value > maximum) return std::nullopt;
  return value;
}

int finish_standard_output(const tool& tool, int status) {
  if (!standard_output_failed()) return status;
  std::fprintf(stderr, "%s: cannot write standard output\n", tool.name);
  return status == 0 ? 1 : status;
}

}  // namespace tq::cli
