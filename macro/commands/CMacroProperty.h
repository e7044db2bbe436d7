/*
 * Declares the object through which a command sees its call: arguments and assigned value come in,
 * a result and error messages go out. The command works through the overridden interface methods,
 * while the engine uses the constructor, Result, SetResult, TakeResult and Errors. Inputs are
 * borrowed from the caller, whereas the result, the messages and the path buffers are owned here.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sextant/CMacroPropertyIF.h>

#include "source/CErrorMessageTable.h"
#include "values/CMacroCommonValue.h"

// The engine's call object: one per command call, made by the registry.
class CMacroProperty : public CMacroPropertyIF {
 public:
  CMacroProperty(std::string category, std::string property, std::string file, std::string folder, uint32_t line,
                 const std::vector<CMacroCommonValue>& arguments, const CMacroCommonValue* assigned, const std::string& workPath);

  // Refers to the stored value itself, so a later setter or TakeResult changes what the reference
  // shows.
  const CMacroCommonValue& Result() const { return m_result; }
  // For built-ins whose result the call interface cannot express (nested arrays).
  void SetResult(CMacroCommonValue value) { m_result = std::move(value); }
  // Hands the result on without copying it: a result may be large (a whole
  // CSV file as arrays).
  CMacroCommonValue TakeResult() { return std::exchange(m_result, {}); }
  const CErrorMessageTable& Errors() const { return m_errors; }

  // Failure of the size and count queries is 0xFFFFFFFF, of the text getters null, and of the bool
  // getters false.
  uint32_t vfCheckArgCount(uint32_t min, uint32_t max) override;
  bool vfGetArgInt(uint32_t position, uint32_t min, uint32_t max, int32_t* value) override;
  const char* vfGetArgString(uint32_t position) override;
  bool vfGetAssignedInt(uint32_t min, uint32_t max, int32_t* value) override;
  bool vfGetAssignedFloat(double min, double max, double* value) override;
  bool vfCheckNoAssignedValue(bool quiet) override;
  const char* vfGetMacroFolder() override;
  const char* vfGetMacroFileName() override;
  uint32_t vfGetLineNumber() override;
  bool vfSetResultStringArray(uint32_t count, const char* const* texts) override;
  bool vfSetResultFloatArray(uint32_t count, const double* values) override;
  bool vfSetResultIntArray(uint32_t count, const int32_t* values) override;
  bool vfSetResultString(const char* text) override;
  bool vfSetResultFloat(double value) override;
  bool vfSetResultInt(int32_t value) override;
  bool vfSetResultBool(bool value) override;
  bool vfAddError(const char* message) override;
  const char* vfGetWorkPath() override;
  const char* vfResolveWorkPath(const char* path) override;
  const char* vfEscapeBackslashes(const char* text) override;
  const char* vfResolveMacroPath(const char* path) override;
  const char* vfNormalizePath(const char* path) override;
  bool vfGetArgFloat(uint32_t position, double min, double max, double* value) override;
  uint32_t vfGetArgArraySize(uint32_t position) override;
  bool vfGetArgIntArray(uint32_t position, uint32_t element, int32_t* value) override;
  bool vfGetArgFloatArray(uint32_t position, uint32_t element, double* value) override;
  const char* vfGetArgStringArray(uint32_t position, uint32_t element) override;
  uint32_t vfGetAssignedArraySize() override;
  bool vfGetAssignedIntArray(uint32_t element, int32_t* value) override;
  bool vfGetAssignedFloatArray(uint32_t element, double* value) override;
  const char* vfGetAssignedStringArray(uint32_t element) override;
  EMacroValueType vfGetArgType(uint32_t position) override;

 private:
  // Builds the "category.property" form that most messages start from or contain.
  std::string Name() const { return m_category + "." + m_property; }
  // Adds a message at the call's file and line; the result is false in every case, as it is for
  // the two helpers below.
  bool Error(const std::string& message);
  bool ArgumentError(uint32_t position, const char* ending);
  bool AssignedError(const char* detail);
  // The argument at position, or null after the position message.
  const CMacroCommonValue* Argument(uint32_t position);
  // The array element of an argument, or null after its message.
  const CMacroCommonValue* ArgumentElement(uint32_t position, uint32_t element);
  // The assigned value, or null after the "is needed" message.
  const CMacroCommonValue* Assigned();
  // The element of the assigned array, or null after a message about a missing value, a wrong type
  // or an index past the end.
  const CMacroCommonValue* AssignedElement(uint32_t element);
  // Leaves the resolved path in buffer and returns a pointer into it.
  const char* ResolvePath(const std::string& base, const char* path, std::string& buffer);

  CMacroCommonValue m_result;
  CErrorMessageTable m_errors;
  std::string m_category;
  std::string m_property;
  std::string m_file;
  std::string m_folder;
  uint32_t m_line;
  // Borrowed, like m_assigned and m_workPath: the caller must keep them alive and in place for as
  // long as this object is used.
  const std::vector<CMacroCommonValue>& m_arguments;
  const CMacroCommonValue* m_assigned;
  const std::string& m_workPath;
  // One buffer per path or escape method keeps its last returned pointer valid until that same
  // method is called again.
  std::string m_workPathBuffer;
  std::string m_macroPathBuffer;
  std::string m_escapeBuffer;
  std::string m_normalizeBuffer;
};
