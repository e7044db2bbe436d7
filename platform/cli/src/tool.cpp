/*
 * Answers the standard options, reports usage errors and checks that standard output was really
 * written. Help and version text goes through the same final check as a tool's normal output, so a
 * full disk turns their status 0 into 1. The error helpers all end in usage_error, which returns
 * the status for the caller to exit with.
 */
#include "tq/cli/tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace tq::cli {
namespace {

// The C++ stream is flushed first, as its text may still have to pass through stdout. ferror also
// catches an earlier write that failed although the last flush succeeded.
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
  // The first match wins, so "--version --help" prints the version.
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
  // Earlier output goes out before the error text, which keeps their order in a shared log.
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
  // strtoll sets errno on overflow but does not clear it, so an old error would reject a good
  // number.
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
