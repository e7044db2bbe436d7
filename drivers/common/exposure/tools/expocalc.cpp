// expocalc: runs one exposure calculation the way the drivers do and prints
// everything the result holds.
//   expocalc <profile file> <algorithm> <value> [unit]

#include "exposure/exposure_factory.h"
#include "exposure/profile_file.h"
#include "exposure/table_profile.h"

#include <tq/cli/tool.h>
#include <tq/win32/numbers.h>
#include <tq/win32/path_text.h>
#include <tq/win32/regular_file.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr tq::cli::tool kTool{"expocalc",
                              "usage: expocalc <profile file> <algorithm> <value> [unit]\n"
                              "  unit: 0 time (ms; gains: dB), 1 lines, 2 dB; default 0\n"};

// Accepts the text only if it is a number to its very end and names a known unit: "1" passes,
// while "1x" and an empty text fail. `unit` is overwritten even on failure, so the caller must not
// use it then.
bool ParseUnit(const char* text, int& unit)
{
    char* end = nullptr;
    unit = tq::win32::strtol32(text, &end, 10);
    return end != text && *end == '\0' && IsExposureUnit(unit);
}

bool ParseDouble(const char* text, double& value)
{
    char* end = nullptr;
    // `strtod` sets errno on a range error but does not clear it on success, so a value left from
    // an earlier call would make a good number fail.
    errno = 0;
    value = std::strtod(text, &end);
    // "1e999" is refused here through errno, but "inf" and "nan" are valid input to `strtod` and
    // get through; `main` tests for them separately.
    return end != text && *end == '\0' && errno == 0;
}

void Print(const ExposureResult& r)
{
    std::printf("row: %u\n", r.row);
    std::printf("detail:");
    for (const double d : r.detail) {
        std::printf(" %.6f", d);
    }
    std::printf("\n");
    // Indexed by unit number, so the order must match the units and there must be a name for each
    // of the `kExposureUnitCount` units.
    const char* const names[] = {"time", "lines", "dB"};
    for (int unit = 0; unit < kExposureUnitCount; ++unit) {
        const UnitLimits& l = r.limits[unit];
        std::printf("unit %d (%s): minimum %.6f nominal %.6f maximum %.6f achieved %.6f\n", unit, names[unit],
                    l.minimum, l.nominal, l.maximum, l.achieved);
    }
    std::printf("message: %s\n", r.message.c_str());
    std::printf("registers: %u\n", r.registerCount);
    // The line above prints the full count, but the loop also stops at `kMaxRegisterEntries`, so
    // it cannot read past that many entries.
    for (std::uint32_t k = 0; k < r.registerCount && k < kMaxRegisterEntries; ++k) {
        const RegisterField& f = r.registers[k];
        std::printf("  %2u: address 0x%08X lsb %u length %u value 0x%08X enabled %u\n", k, f.address, f.lsb,
                    f.length, f.value, f.enabled);
    }
}

// Why a calculation found no row: a table that was named but not read is
// named, as the system path that was tried, with the reason.
std::string FailureText(const ExposureSpec& profile)
{
    // Only a table profile can say which file it failed to read. For other profiles the cast gives
    // null and the general message is used.
    const auto* table = dynamic_cast<const exposure::TableProfile*>(&profile);
    if (table == nullptr || table->UnreadTable().path.empty()) {
        return "Calculate failed: the table is empty.\n";
    }
    const std::string path = tq::win32::native_path(table->UnreadTable().path);
    if (table->UnreadTable().reason == exposure::TableRead::too_large) {
        // Shifting right by 20 turns bytes into whole MiB: 1048576 becomes 1.
        return "Calculate failed: the table is larger than " + std::to_string(tq::win32::max_source_file_bytes >> 20) +
               " MiB. (" + path + ")\n";
    }
    return "Calculate failed: the table cannot be read. (" + path + ")\n";
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the count check, since a lone help or version option would otherwise end as
    // a usage error.
    if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) {
        return *answered;
    }
    // `argc` includes the program name, so 4 means three arguments and 5 means that a unit was
    // given as well.
    if (argc < 4 || argc > 5) {
        return tq::cli::usage_error(kTool);
    }
    double value = 0.0;
    if (!ParseDouble(argv[3], value)) {
        return tq::cli::usage_error(kTool, std::string("bad value: ") + argv[3]);
    }
    if (!std::isfinite(value)) {
        return tq::cli::usage_error(kTool, std::string("bad value: ") + argv[3] + " (not a finite number)");
    }
    int unit = UNIT_TIME;
    if (argc == 5 && !ParseUnit(argv[4], unit)) {
        return tq::cli::usage_error(kTool, std::string("bad unit: ") + argv[4]);
    }

    // As the drivers do: a profile must be a file that can be read.
    if (!exposure::IsReadableProfile(argv[1])) {
        std::fprintf(stderr, "The file is not a valid file. (%s)\n", argv[1]);
        return 1;
    }
    const int type = SelectExposureType(argv[2]);
    const auto profile = CreateExposureSpec(type, argv[1]);
    if (profile == nullptr) {
        std::fputs("Unknown algorithm.\n", stderr);
        return 1;
    }
    std::printf("type: %d\n", type);
    ExposureResult result;
    if (!profile->Calculate(value, unit, &result)) {
        // The type line may still be buffered; flushing it first keeps it ahead of the error text
        // when both streams go to the same place.
        std::fflush(stdout);
        std::fputs(FailureText(*profile).c_str(), stderr);
        return 1;
    }
    Print(result);
    return tq::cli::finish_standard_output(kTool, 0);
}
