#pragma once
// The habits every console tool shares: --help and --version answered on
// standard output with status 0, usage errors on standard error with
// status 2, a standard output that could not be written reported with
// status 1, and, in a tool that links this library, standard output written
// line by line when standard error goes to the same file, so that a log of
// both holds every line where it was written.
#include <optional>
#include <string_view>

namespace tq::cli {

inline constexpr int usage_status = 2;

// A console tool as it introduces itself: its name and its usage text, one
// or more lines, the first starting with "usage: <name>", each ending in a
// line feed.
struct tool {
  const char* name;
  const char* usage;
};

// The project's version, as the build set it (e.g. "1.5.2").
const char* project_version();

// When any argument is --help or --version: the usage, or "<name> <version>",
// on standard output, and the status to exit with (0, or 1 when standard
// output could not be written). Nothing otherwise.
std::optional<int> answer_help_or_version(const tool& tool, int argc, char** argv);

// "<name>: <reason>" (when there is one) and the usage on standard error;
// returns usage_status.
int usage_error(const tool& tool, std::string_view reason = {});

// usage_error naming the argument the tool did not expect.
int unexpected_argument(const tool& tool, std::string_view argument);

// usage_error naming an option's value the tool cannot take.
int bad_value(const tool& tool, std::string_view option, std::string_view value);

// The whole of `text` as a decimal number from `minimum` to `maximum`;
// nothing when it is not one.
std::optional<long long> whole_number(const char* text, long long minimum, long long maximum);

// `status` once standard output is flushed; when a write to it failed,
// "<name>: cannot write standard output" on standard error and 1 in place
// of a 0 status.
int finish_standard_output(const tool& tool, int status);

}  // namespace tq::cli
