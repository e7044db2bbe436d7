#pragma once

#include <utility>
#include <vector>

#include "values/CMacroCommonValue.h"

// An array value holding `elements`, as the engine builds one.
inline CMacroCommonValue Array(std::vector<CMacroCommonValue> elements) {
  CMacroCommonValue value;
  value.m_type = eMacroValueArray;
  value.m_elements = std::move(elements);
  return value;
}
