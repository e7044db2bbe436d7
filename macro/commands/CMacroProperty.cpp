/*
 * Serves one command call: it checks the arguments and the assigned value, hands them out as plain
 * C++ values, collects error messages and holds the result. Reads start at Argument or Assigned,
 * with ArgumentElement and AssignedElement on top for arrays; these return null once they have
 * added a message, so the getters built on them only pass the failure on. Failed checks end in
 * Error, which files the text under the macro file and line of the call. The setters write
 * m_result, which stays here until it is read or taken. Returned text pointers are borrowed and
 * must not outlive the strings behind them.
 */
#include "commands/CMacroProperty.h"

#include "lexer/MultiByte.h"
#include "runtime/PathText.h"
#include "values/TextOrEmpty.h"

namespace {

// Marks a failed count or size query. An empty array answers 0, so callers can tell "empty" from
// "failed".
const uint32_t kInvalidSize = 0xFFFFFFFFu;

// A range with min >= max switches the test off, so 0 and 0 accept any value. Otherwise the
// comparison is unsigned: with 0 to 10, -1 becomes 4294967295 and is refused. A max below
// 2147483648 therefore also keeps out negative numbers.
bool InUnsignedRange(int32_t value, uint32_t min, uint32_t max) {
  const auto unsignedValue = static_cast<uint32_t>(value);
  return min >= max || (unsignedValue >= min && unsignedValue <= max);
}

// The test is off unless max is greater than min, which also covers a NaN limit. With a live
// range, a NaN value fails both comparisons and is refused.
bool InFloatingRange(double value, double min, double max) { return !(max > min) || (value >= min && value <= max); }

bool IsNumber(const CMacroCommonValue& value) { return value.m_type == eMacroValueInteger || value.m_type == eMacroValueFloating; }

// Callers test IsNumber first: any type other than integer falls through to m_float, which would
// be meaningless for a string or an array.
double PropertyAsFloating(const CMacroCommonValue& value) {
  return value.m_type == eMacroValueInteger ? static_cast<double>(value.m_int) : value.m_float;
}

}  // namespace

// The names are moved in and owned, but arguments and workPath are kept by reference and assigned
// as a bare pointer, so these three must outlive the object. A null assigned means that the call
// has no assigned value.
CMacroProperty::CMacroProperty(std::string category, std::string property, std::string file, std::string folder, uint32_t line,
                               const std::vector<CMacroCommonValue>& arguments, const CMacroCommonValue* assigned, const std::string& workPath)
    : m_category(std::move(category)),
      m_property(std::move(property)),
      m_file(std::move(file)),
      m_folder(std::move(folder)),
      m_line(line),
      m_arguments(arguments),
      m_assigned(assigned),
      m_workPath(workPath) {}

// The constant false lets a check report and fail in a single return statement.
bool CMacroProperty::Error(const std::string& message) {
  m_errors.AddError(m_file, static_cast<int32_t>(m_line), message);
  return false;
}

// The ending brings the closing bracket and the rest of the text. For category A, property B and
// position 1, "] is not array)" gives "A.B() argument error. (argument[1] is not array)".
// Positions count from 0.
bool CMacroProperty::ArgumentError(uint32_t position, const char* ending) {
  return Error(Name() + "() argument error. (argument[" + std::to_string(position) + ending);
}

bool CMacroProperty::AssignedError(const char* detail) { return Error(Name() + "() assigned value error. (" + detail + ")"); }

// The bounds test must come first, since operator[] does not check. The pointer leads into the
// caller's vector and is good only while that vector stays unchanged.
const CMacroCommonValue* CMacroProperty::Argument(uint32_t position) {
  if (position >= m_arguments.size()) {
    Error("system error: parameter position is invalid.");
    return nullptr;
  }
  return &m_arguments[position];
}

// Checks run in order: position, array type, element index. The first failure ends the call, so
// one bad access adds one message. In the returns, the comma operator reports the error and then
// yields nullptr.
const CMacroCommonValue* CMacroProperty::ArgumentElement(uint32_t position, uint32_t element) {
  const CMacroCommonValue* argument = Argument(position);
  if (argument == nullptr) return nullptr;
  if (argument->m_type != eMacroValueArray) return ArgumentError(position, "] is not array)"), nullptr;
  if (element >= argument->m_elements.size()) return ArgumentError(position, "] is array, but elements is not exist)"), nullptr;
  return &argument->m_elements[element];
}

const CMacroCommonValue* CMacroProperty::Assigned() {
  if (m_assigned == nullptr) Error("assigned value is needed at " + Name() + "()");
  return m_assigned;
}

const CMacroCommonValue* CMacroProperty::AssignedElement(uint32_t element) {
  const CMacroCommonValue* assigned = Assigned();
  if (assigned == nullptr) return nullptr;
  if (assigned->m_type != eMacroValueArray) return AssignedError("assigned value is not array"), nullptr;
  if (element >= assigned->m_elements.size()) return AssignedError("assigned value is array, but elements is not exist"), nullptr;
  return &assigned->m_elements[element];
}

// Both limits are inclusive: 1 and 3 accept one, two or three arguments. With min 0 a count of 0
// is a success, so failure must be tested against kInvalidSize and not against zero.
uint32_t CMacroProperty::vfCheckArgCount(uint32_t min, uint32_t max) {
  const auto count = static_cast<uint32_t>(m_arguments.size());
  if (count >= min && count <= max) return count;
  Error(Name() + "() argument error. (argument count is invalid)");
  return kInvalidSize;
}

// The number is stored before the range test, so an out-of-range argument returns false yet leaves
// its value in *value. A bad position or type leaves *value untouched. A null value asks for the
// checks alone.
bool CMacroProperty::vfGetArgInt(uint32_t position, uint32_t min, uint32_t max, int32_t* value) {
  const CMacroCommonValue* argument = Argument(position);
  if (argument == nullptr) return false;
  if (argument->m_type != eMacroValueInteger) return ArgumentError(position, "] type isn't interger)");
  if (value != nullptr) *value = argument->m_int;
  if (!InUnsignedRange(argument->m_int, min, max)) return ArgumentError(position, "] is out of range.)");
  return true;
}

// Integer arguments are accepted and widened, so 3 arrives as 3.0; a double holds every int32_t
// exactly. As in vfGetArgInt, the store precedes the range test.
bool CMacroProperty::vfGetArgFloat(uint32_t position, double min, double max, double* value) {
  const CMacroCommonValue* argument = Argument(position);
  if (argument == nullptr) return false;
  if (!IsNumber(*argument)) return ArgumentError(position, "] type isn't interger)");
  const double number = PropertyAsFloating(*argument);
  if (value != nullptr) *value = number;
  if (!InFloatingRange(number, min, max)) return ArgumentError(position, "] is out of range.)");
  return true;
}

// The text still belongs to the argument. Null means failure, while an empty string argument gives
// a valid pointer to "".
const char* CMacroProperty::vfGetArgString(uint32_t position) {
  const CMacroCommonValue* argument = Argument(position);
  if (argument == nullptr) return nullptr;
  if (argument->m_type != eMacroValueString) return ArgumentError(position, "] type isn't string)"), nullptr;
  return argument->m_text.c_str();
}

// Same order as vfGetArgInt: presence, type, store, range. A call without an assigned value fails
// here with a message.
bool CMacroProperty::vfGetAssignedInt(uint32_t min, uint32_t max, int32_t* value) {
  const CMacroCommonValue* assigned = Assigned();
  if (assigned == nullptr) return false;
  if (assigned->m_type != eMacroValueInteger) return AssignedError("type isn't interger");
  if (value != nullptr) *value = assigned->m_int;
  if (!InUnsignedRange(assigned->m_int, min, max)) return AssignedError("out of range.");
  return true;
}

bool CMacroProperty::vfGetAssignedFloat(double min, double max, double* value) {
  const CMacroCommonValue* assigned = Assigned();
  if (assigned == nullptr) return false;
  if (!IsNumber(*assigned)) return AssignedError("type isn't floating");
  const double number = PropertyAsFloating(*assigned);
  if (value != nullptr) *value = number;
  if (!InFloatingRange(number, min, max)) return AssignedError("out of range.");
  return true;
}

// Counterpart of Assigned: here the presence of a value is the failure. The answer does not depend
// on quiet, which only drops the message, so a command can probe for an assigned value without
// adding an error.
bool CMacroProperty::vfCheckNoAssignedValue(bool quiet) {
  if (m_assigned == nullptr) return true;
  if (!quiet) Error("assigned value isn't needed at " + Name() + "()");
  return false;
}

const char* CMacroProperty::vfGetMacroFolder() { return m_folder.c_str(); }

const char* CMacroProperty::vfGetMacroFileName() { return m_file.c_str(); }

uint32_t CMacroProperty::vfGetLineNumber() { return m_line; }

// Writes elements from index 0 upwards. With a zero count or a null array the loop does not run:
// m_result stays as it was, and the answer is still true.
bool CMacroProperty::vfSetResultStringArray(uint32_t count, const char* const* texts) {
  for (uint32_t i = 0; i < count && texts != nullptr; ++i) SetArrayElement(m_result, i, CMacroCommonValue::String(Text(texts[i])));
  return true;
}

bool CMacroProperty::vfSetResultFloatArray(uint32_t count, const double* values) {
  for (uint32_t i = 0; i < count && values != nullptr; ++i) SetArrayElement(m_result, i, CMacroCommonValue::Floating(values[i]));
  return true;
}

bool CMacroProperty::vfSetResultIntArray(uint32_t count, const int32_t* values) {
  for (uint32_t i = 0; i < count && values != nullptr; ++i) SetArrayElement(m_result, i, CMacroCommonValue::Integer(values[i]));
  return true;
}

// Sets the type tag and the one field that goes with it. Other fields keep what an earlier setter
// left, so readers must go by m_type.
bool CMacroProperty::vfSetResultString(const char* text) {
  m_result.m_type = eMacroValueString;
  m_result.m_text = Text(text);
  return true;
}

bool CMacroProperty::vfSetResultFloat(double value) {
  m_result.m_type = eMacroValueFloating;
  m_result.m_float = value;
  return true;
}

bool CMacroProperty::vfSetResultInt(int32_t value) {
  m_result.m_type = eMacroValueInteger;
  m_result.m_int = value;
  return true;
}

bool CMacroProperty::vfSetResultBool(bool value) {
  m_result.m_type = eMacroValueBool;
  m_result.m_bool = value;
  return true;
}

// Returns true, unlike Error: adding the message is the whole operation here, not the outcome of a
// failed check.
bool CMacroProperty::vfAddError(const char* message) {
  m_errors.AddError(m_file, static_cast<int32_t>(m_line), Text(message));
  return true;
}

// An empty work path falls back to the macro's folder. The test runs on each call because
// m_workPath refers to a string owned elsewhere.
const char* CMacroProperty::vfGetWorkPath() { return m_workPath.empty() ? m_folder.c_str() : m_workPath.c_str(); }

// An absolute path ignores base; any other is joined to it. The buffer owns the returned text,
// which lasts until the next call that uses the same buffer. Each path method passes its own, so a
// work path and a macro path can be held together.
const char* CMacroProperty::ResolvePath(const std::string& base, const char* path, std::string& buffer) {
  const std::string text = Text(path);
  buffer = NormalizeBackslashes(IsAbsoluteMacroPath(text) ? text : JoinMacroPath(base, text));
  return buffer.c_str();
}

const char* CMacroProperty::vfResolveWorkPath(const char* path) { return ResolvePath(vfGetWorkPath(), path, m_workPathBuffer); }

const char* CMacroProperty::vfResolveMacroPath(const char* path) { return ResolvePath(m_folder, path, m_macroPathBuffer); }

const char* CMacroProperty::vfNormalizePath(const char* path) {
  m_normalizeBuffer = NormalizeBackslashes(Text(path));
  return m_normalizeBuffer.c_str();
}

const char* CMacroProperty::vfEscapeBackslashes(const char* text) {
  std::string& escaped = m_escapeBuffer;
  escaped = Text(text);
  // A text that already holds a doubled backslash is taken as escaped up to
  // that pair: only single backslashes after the last pair are doubled.
  for (std::size_t i = escaped.find('\\'); i != std::string::npos; i = escaped.find('\\', i + 2)) {
    // The pair search starts at i, so a lone backslash before a later pair stays single: a\b\\c is
    // unchanged, while a\\b\c becomes a\\b\\c. Stepping on by 2 passes both the inserted and the
    // original backslash; a step of 1 would find the original again and double it without end.
    // IsMidCharacter spares a backslash byte that is part of a multi-byte character.
    if (escaped.find("\\\\", i) == std::string::npos && !IsMidCharacter(escaped, i)) escaped.insert(i, 1, '\\');
  }
  return escaped.c_str();
}

uint32_t CMacroProperty::vfGetArgArraySize(uint32_t position) {
  const CMacroCommonValue* argument = Argument(position);
  if (argument == nullptr) return kInvalidSize;
  if (argument->m_type != eMacroValueArray) return ArgumentError(position, "] is not array)"), kInvalidSize;
  return static_cast<uint32_t>(argument->m_elements.size());
}

// Unlike vfGetArgInt there is no range test, so *value is written only on success.
bool CMacroProperty::vfGetArgIntArray(uint32_t position, uint32_t element, int32_t* value) {
  const CMacroCommonValue* item = ArgumentElement(position, element);
  if (item == nullptr) return false;
  if (item->m_type != eMacroValueInteger) return ArgumentError(position, "] is array, but elements is not integer)");
  if (value != nullptr) *value = item->m_int;
  return true;
}

bool CMacroProperty::vfGetArgFloatArray(uint32_t position, uint32_t element, double* value) {
  const CMacroCommonValue* item = ArgumentElement(position, element);
  if (item == nullptr) return false;
  if (!IsNumber(*item)) return ArgumentError(position, "] is array, but elements is not floating)");
  if (value != nullptr) *value = PropertyAsFloating(*item);
  return true;
}

const char* CMacroProperty::vfGetArgStringArray(uint32_t position, uint32_t element) {
  const CMacroCommonValue* item = ArgumentElement(position, element);
  if (item == nullptr) return nullptr;
  if (item->m_type != eMacroValueString) return ArgumentError(position, "] is array, but elements is not string)"), nullptr;
  return item->m_text.c_str();
}

uint32_t CMacroProperty::vfGetAssignedArraySize() {
  const CMacroCommonValue* assigned = Assigned();
  if (assigned == nullptr) return kInvalidSize;
  if (assigned->m_type != eMacroValueArray) return AssignedError("assigned variable is not array"), kInvalidSize;
  return static_cast<uint32_t>(assigned->m_elements.size());
}

bool CMacroProperty::vfGetAssignedIntArray(uint32_t element, int32_t* value) {
  const CMacroCommonValue* item = AssignedElement(element);
  if (item == nullptr) return false;
  if (item->m_type != eMacroValueInteger) return AssignedError("assigned value is array, but elements is not integer");
  if (value != nullptr) *value = item->m_int;
  return true;
}

bool CMacroProperty::vfGetAssignedFloatArray(uint32_t element, double* value) {
  const CMacroCommonValue* item = AssignedElement(element);
  if (item == nullptr) return false;
  if (item->m_type != eMacroValueFloating) return AssignedError("assigned value is array, but elements is not floating");
  if (value != nullptr) *value = item->m_float;
  return true;
}

const char* CMacroProperty::vfGetAssignedStringArray(uint32_t element) {
  const CMacroCommonValue* item = AssignedElement(element);
  if (item == nullptr) return nullptr;
  if (item->m_type != eMacroValueString) return AssignedError("assigned value is array, but elements is not string"), nullptr;
  return item->m_text.c_str();
}

// A position past the end gives eMacroValueNone and adds no message, so optional arguments can be
// probed before one of the reporting getters is used.
EMacroValueType CMacroProperty::vfGetArgType(uint32_t position) {
  return position < m_arguments.size() ? m_arguments[position].m_type : eMacroValueNone;
}
