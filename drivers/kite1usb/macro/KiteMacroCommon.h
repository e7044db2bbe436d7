#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "sextant/CMacroCategoryBase.h"
#include "sextant/CMacroPropertyIF.h"

// What every KITE macro command shares: the namespaces, the hardware error
// texts and the reading of arguments. Failing argument reads leave their
// message on the call (the engine records it), so a command only returns
// false after them.
namespace kite_macro {

inline constexpr const char* kKiteNamespace = "kite";
inline constexpr const char* kGsBoardNamespace = "GSBrd";

inline constexpr const char* kHwAccessError = "HW Access Error";
inline constexpr const char* kHwAccessErrorDot = "HW Access Error.";
inline constexpr const char* kHwAccessErrorRead = "HW Access Error(Read).";
inline constexpr const char* kHwAccessErrorWrite = "HW Access Error(Write).";
inline constexpr const char* kHwAccessErrorDviSend = "HW Access Error(dvi.send).";
inline constexpr const char* kHwAccessErrorGsBoard = "HW Access Error(G/S board).";

// An integer argument's accepted range; min >= max accepts any value (the
// engine then checks nothing).
struct ArgRange
{
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};
inline constexpr ArgRange kAnyValue{};

// The call's argument count when it lies in [min, max]; empty after the
// engine recorded its count error.
std::optional<std::uint32_t> ArgCount(CMacroPropertyIF& call, std::uint32_t min, std::uint32_t max);

// Whether the call has an argument at `index` (0-based); records nothing.
bool HasArg(CMacroPropertyIF& call, std::uint32_t index);

// Reads the argument at `index` as an integer within `range`.
bool ReadIntArg(CMacroPropertyIF& call, std::uint32_t index, ArgRange range, std::int32_t& value);

// Reads arguments 0, 1, ... as integers, one range per argument, into
// `values` (which has room for them); false at the first refused one.
bool ReadIntArgs(CMacroPropertyIF& call, std::initializer_list<ArgRange> ranges, std::int32_t* values);

// The same for the first `count` of them only (the optional ones absent
// from the call keep their values).
bool ReadPresentIntArgs(CMacroPropertyIF& call, std::uint32_t count, std::initializer_list<ArgRange> ranges,
                        std::int32_t* values);

// True when a value is assigned to the statement (the write form of a
// command that may stand as an assignment's destination).
bool IsAssigned(CMacroPropertyIF& call);

// The text made absolute against the folder of the calling macro file;
// empty when the engine could not resolve it.
std::string ResolvedPath(CMacroPropertyIF& call, const char* path);

// Records `text` as the statement's error; false.
bool Fail(CMacroPropertyIF& call, const std::string& text);
// The same, with the statement's boolean result false.
bool FailResult(CMacroPropertyIF& call, const std::string& text);
// The statement's boolean result true; true.
bool SucceedResult(CMacroPropertyIF& call);
// SucceedResult when `ok`, else FailResult with `failText`.
bool FinishResult(CMacroPropertyIF& call, bool ok, const char* failText);

// printf-style formatting into a text, for the messages that carry numbers.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Base of the KITE commands: category and property texts are constants of
// this module, as the engine requires.
class KiteCommand : public CMacroCategoryBase
{
public:
    KiteCommand(const char* category, const char* property, bool canAssignSource, bool canAssignDestination,
                const char* nameSpace = kKiteNamespace)
        : CMacroCategoryBase(category, property, canAssignSource, canAssignDestination, nameSpace)
    {
    }
};

// What com.control and com.config record of the control step: the sensor
// interface (1 I2C, 0 three-wire SPI, 255 not set). system.load_info reads
// it from the registered command objects.
class ControlTypeSource
{
public:
    virtual std::uint32_t GetControlType() const = 0;

protected:
    ~ControlTypeSource() = default;
};

}  // namespace kite_macro
