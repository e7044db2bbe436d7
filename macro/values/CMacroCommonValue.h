#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sextant/CMacroPropertyIF.h>

class CMacroStatementBase;

// The typed value of the macro language. Only the payload of the current type
// is meaningful; copies copy that payload (arrays deeply).
class CMacroCommonValue {
 public:
  CMacroCommonValue() = default;
  CMacroCommonValue(const CMacroCommonValue& other) { CopyFrom(other); }
  CMacroCommonValue& operator=(const CMacroCommonValue& other) {
    if (this != &other) {
      CMacroCommonValue copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  CMacroCommonValue(CMacroCommonValue&&) = default;
  CMacroCommonValue& operator=(CMacroCommonValue&&) = default;
  ~CMacroCommonValue() = default;

  static CMacroCommonValue Integer(int32_t value);
  static CMacroCommonValue Floating(double value);
  static CMacroCommonValue String(std::string text);
  static CMacroCommonValue Bool(bool flag);
  static CMacroCommonValue Variable(std::string name);
  static CMacroCommonValue Reference(CMacroStatementBase* statement);

  EMacroValueType m_type = eMacroValueNone;
  // A loaded program holds several values per statement, so the payloads
  // share their storage: only the field of the current type is ever read.
  union {
    int32_t m_int = 0;
    double m_float;
    bool m_bool;
    CMacroStatementBase* m_reference;
  };
  std::string m_text;
  // The elements of an array (type 6), or the subscripts of an array element
  // (type 7), outermost first.
  std::vector<CMacroCommonValue> m_elements;

 private:
  void CopyFrom(const CMacroCommonValue& other);
};

using CMacroVariableTable = std::map<std::string, CMacroCommonValue>;

// Resolves a value for reading: variables, statement results and array
// elements are followed one step. On success `resolved` points at a value of
// type integer, floating, string, bool or array that stays valid until the
// variable table changes.
bool ResolveMacroValue(const CMacroCommonValue& value, const CMacroVariableTable& table, const CMacroCommonValue*& resolved, std::string& error);

// The element that an array-element value names, or null with error.
const CMacroCommonValue* FindArrayElement(const CMacroCommonValue& element, const CMacroVariableTable& table, std::string& error);

// Writes one element, turning the value into an array (padded with integer 0).
bool SetArrayElement(CMacroCommonValue& value, uint32_t index, const CMacroCommonValue& element);

// Largest index + 1 that an assignment may create; larger ones are refused so
// that a macro cannot exhaust memory with one subscript.
inline constexpr uint32_t kMaxAssignedArrayIndex = 1u << 20;

// Writes source (or nothing when null) into the element named by destination,
// growing arrays on the way.
bool AssignArrayElement(CMacroCommonValue& variable, const CMacroVariableTable& table, const CMacroCommonValue& destination, const CMacroCommonValue* source);
