/*
 * Builds the typed values of the macro language, follows names and subscripts to the value they
 * stand for, and writes into nested arrays. Reading and writing take separate paths:
 * ResolveMacroValue and FindArrayElement call each other to handle nested subscripts and report
 * errors as text, while AssignArrayElement checks each index and grows arrays through
 * SetArrayElement, reporting only success or failure. Reads return pointers into existing values
 * instead of copies, so their results last only as long as what they point into.
 */
#include "values/CMacroCommonValue.h"

#include "runtime/CMacroStatementBase.h"

namespace {
const char* const kInvalidValue = "invalied destination value in assign statement.";

std::string UndefinedVariable(const std::string& name) { return "Didn't define valiable name[" + name + "]"; }
}  // namespace

// Meant for a freshly constructed target: fields that the type doesn't use are left alone, not
// cleared. The numeric payloads share a union, so just the member of the current type may be read,
// and a new value type with a payload needs its own case here.
void CMacroCommonValue::CopyFrom(const CMacroCommonValue& other) {
  m_type = other.m_type;
  switch (m_type) {
    case eMacroValueInteger: m_int = other.m_int; break;
    case eMacroValueFloating: m_float = other.m_float; break;
    case eMacroValueString: m_text = other.m_text; break;
    case eMacroValueBool: m_bool = other.m_bool; break;
    case eMacroValueVariable:
    case eMacroValueArray:
    case eMacroValueElement:
      m_text = other.m_text;
      m_elements = other.m_elements;
      break;
    case eMacroValueReference: m_reference = other.m_reference; break;
    default: break;
  }
}

CMacroCommonValue CMacroCommonValue::Integer(int32_t value) {
  CMacroCommonValue v;
  v.m_type = eMacroValueInteger;
  v.m_int = value;
  return v;
}

CMacroCommonValue CMacroCommonValue::Floating(double value) {
  CMacroCommonValue v;
  v.m_type = eMacroValueFloating;
  v.m_float = value;
  return v;
}

CMacroCommonValue CMacroCommonValue::String(std::string text) {
  CMacroCommonValue v;
  v.m_type = eMacroValueString;
  v.m_text = std::move(text);
  return v;
}

CMacroCommonValue CMacroCommonValue::Bool(bool flag) {
  CMacroCommonValue v;
  v.m_type = eMacroValueBool;
  v.m_bool = flag;
  return v;
}

CMacroCommonValue CMacroCommonValue::Variable(std::string name) {
  CMacroCommonValue v;
  v.m_type = eMacroValueVariable;
  v.m_text = std::move(name);
  return v;
}

// The pointer is not owned, so the statement has to outlive this value and its copies. Null is
// accepted here and reported on resolving.
CMacroCommonValue CMacroCommonValue::Reference(CMacroStatementBase* statement) {
  CMacroCommonValue v;
  v.m_type = eMacroValueReference;
  v.m_reference = statement;
  return v;
}

// A plain value resolves to itself, so `value` must live as long as the result is used. On failure
// `resolved` is not touched.
bool ResolveMacroValue(const CMacroCommonValue& value, const CMacroVariableTable& table, const CMacroCommonValue*& resolved, std::string& error) {
  const CMacroCommonValue* current = &value;
  if (value.m_type == eMacroValueVariable) {
    const auto found = table.find(value.m_text);
    if (found == table.end()) return error = UndefinedVariable(value.m_text), false;
    current = &found->second;
  } else if (value.m_type == eMacroValueReference) {
    if (value.m_reference == nullptr) return error = "value is null.", false;
    // Reads the result the statement has stored; it does not run the statement.
    current = &value.m_reference->m_result;
  }
  // Tested after the step above, so a variable or statement result that itself holds an array
  // element is followed too.
  if (current->m_type == eMacroValueElement) {
    current = FindArrayElement(*current, table, error);
    if (current == nullptr) return false;
  }
  switch (current->m_type) {
    case eMacroValueInteger:
    case eMacroValueFloating:
    case eMacroValueString:
    case eMacroValueBool:
    case eMacroValueArray:
      resolved = current;
      return true;
    // What is still a variable or reference after that step is refused, not followed further. A
    // variable holding its own name therefore ends in an error instead of a loop.
    default:
      return error = kInvalidValue, false;
  }
}

const CMacroCommonValue* FindArrayElement(const CMacroCommonValue& element, const CMacroVariableTable& table, std::string& error) {
  const auto found = table.find(element.m_text);
  if (found == table.end()) return error = UndefinedVariable(element.m_text), nullptr;
  const CMacroCommonValue* current = &found->second;
  std::string subscriptText;
  for (const CMacroCommonValue& subscript : element.m_elements) {
    const CMacroCommonValue* index = nullptr;
    if (!ResolveMacroValue(subscript, table, index, error)) return nullptr;
    if (index->m_type != eMacroValueInteger) return error = "Array subscript isn't integer.", nullptr;
    // The cast turns a negative index into a huge one, -1 into 4294967295, so the single size test
    // below covers both ends.
    const auto position = static_cast<uint32_t>(index->m_int);
    // Extended before the checks, so the message includes the subscript that failed, as in n[2].
    subscriptText += "[" + std::to_string(position) + "]";
    // The type comes first because a value that isn't an array may keep subscripts in m_elements,
    // which must not be read as elements.
    if (current->m_type != eMacroValueArray) {
      return error = "Valiable name(" + element.m_text + subscriptText + ") isn't array, or not exist elements.", nullptr;
    }
    if (position >= current->m_elements.size()) {
      return error = "Valiable name(" + element.m_text + subscriptText + ") isn't exist elements.", nullptr;
    }
    current = &current->m_elements[position];
  }
  return current;
}

// Sets no limit on index; AssignArrayElement checks the cap before it calls this.
bool SetArrayElement(CMacroCommonValue& value, uint32_t index, const CMacroCommonValue& element) {
  if (value.m_type == eMacroValueArray && index < value.m_elements.size()) {
    value.m_elements[index] = element;
    return true;
  }
  // Whatever a non-array keeps in m_elements isn't array data, so it goes before the padding
  // starts.
  if (value.m_type != eMacroValueArray) value.m_elements.clear();
  // Pads up to index, not index + 1, because the push_back supplies the last one. With size 2 and
  // index 5, slots 2 to 4 become 0 and the element lands in 5.
  if (value.m_elements.size() < index) value.m_elements.resize(index, CMacroCommonValue::Integer(0));
  value.m_elements.push_back(element);
  value.m_type = eMacroValueArray;
  return true;
}

namespace {

// Stricter than reading: negative indexes and those at or over the cap are refused, and a variable
// that holds an array element is not followed further.
bool ResolveAssignIndex(const CMacroCommonValue& subscript, const CMacroVariableTable& table, uint32_t& index) {
  const CMacroCommonValue* reached = &subscript;
  std::string ignored;
  if (subscript.m_type == eMacroValueVariable) {
    const auto found = table.find(subscript.m_text);
    if (found == table.end()) return false;
    reached = &found->second;
  } else if (subscript.m_type == eMacroValueReference) {
    if (subscript.m_reference == nullptr) return false;
    reached = &subscript.m_reference->m_result;
  } else if (subscript.m_type == eMacroValueElement) {
    reached = FindArrayElement(subscript, table, ignored);
    if (reached == nullptr) return false;
  }
  // The sign is tested before the cast, which would otherwise hide a negative index as a large
  // positive one.
  if (reached->m_type != eMacroValueInteger || reached->m_int < 0) return false;
  index = static_cast<uint32_t>(reached->m_int);
  return index < kMaxAssignedArrayIndex;
}

}  // namespace

// `variable` is the array to change and the name in destination is not looked up; the table serves
// to resolve subscripts. A refused subscript stops the walk but keeps earlier growth: b[1][-1] on
// an empty b leaves b as two zeros.
bool AssignArrayElement(CMacroCommonValue& variable, const CMacroVariableTable& table, const CMacroCommonValue& destination, const CMacroCommonValue* source) {
  CMacroCommonValue* current = &variable;
  for (const CMacroCommonValue& subscript : destination.m_elements) {
    uint32_t index = 0;
    if (!ResolveAssignIndex(subscript, table, index)) return false;
    // An element already in range is kept, so its siblings survive. For b[1][2] on an empty b, the
    // first pass makes b two zeros and the second replaces b[1] with three.
    if (current->m_type != eMacroValueArray || index >= current->m_elements.size()) SetArrayElement(*current, index, CMacroCommonValue::Integer(0));
    // Taken after the growth, since growing can move the elements. `current` then points at the
    // slot the next subscript applies to.
    current = &current->m_elements[index];
  }
  // With a null source the slot keeps its old value, or the integer 0 it was just created with.
  if (source != nullptr) *current = *source;
  return true;
}
