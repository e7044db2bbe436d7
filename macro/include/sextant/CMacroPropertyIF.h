#pragma once

#include <cstdint>

#include "sextant/SextantApi.h"

// Type codes of macro values. Arguments and assigned values reach a command
// resolved: integer, floating, string, bool or array.
enum EMacroValueType : int32_t {
  eMacroValueInteger = 0,
  eMacroValueFloating = 1,
  eMacroValueString = 2,
  eMacroValueBool = 3,
  eMacroValueVariable = 4,
  eMacroValueReference = 5,
  eMacroValueArray = 6,
  eMacroValueElement = 7,
  eMacroValueNone = 8,
};

// One command call, handed to CMacroCategoryBase::vfRun. The engine owns it;
// it lives for that call only, so a command must not keep pointers into it.
// Texts returned stay valid until the call returns (a path result only until
// the same path operation is called again).
//
// Integer range checks compare unsigned 32-bit numbers; min >= max turns the
// check off. Failing getters record their message on the call and return
// false, null or 0xFFFFFFFF; the messages reach the macro's error list only
// when vfRun returns false. The order of the operations is fixed: separately
// built commands call them by slot.
class SEXTANT_API CMacroPropertyIF {
 public:
  CMacroPropertyIF();
  CMacroPropertyIF(const CMacroPropertyIF& other);
  virtual ~CMacroPropertyIF();
  CMacroPropertyIF& operator=(const CMacroPropertyIF& other);

  virtual uint32_t vfCheckArgCount(uint32_t min, uint32_t max) = 0;
  virtual bool vfGetArgInt(uint32_t position, uint32_t min, uint32_t max, int32_t* value) = 0;
  virtual const char* vfGetArgString(uint32_t position) = 0;
  virtual bool vfGetAssignedInt(uint32_t min, uint32_t max, int32_t* value) = 0;
  virtual bool vfGetAssignedFloat(double min, double max, double* value) = 0;
  virtual bool vfCheckNoAssignedValue(bool quiet) = 0;
  virtual const char* vfGetMacroFolder() = 0;
  virtual const char* vfGetMacroFileName() = 0;
  virtual uint32_t vfGetLineNumber() = 0;
  virtual bool vfSetResultStringArray(uint32_t count, const char* const* texts) = 0;
  virtual bool vfSetResultFloatArray(uint32_t count, const double* values) = 0;
  virtual bool vfSetResultIntArray(uint32_t count, const int32_t* values) = 0;
  virtual bool vfSetResultString(const char* text) = 0;
  virtual bool vfSetResultFloat(double value) = 0;
  virtual bool vfSetResultInt(int32_t value) = 0;
  virtual bool vfSetResultBool(bool value) = 0;
  virtual bool vfAddError(const char* message) = 0;
  virtual const char* vfGetWorkPath() = 0;
  virtual const char* vfResolveWorkPath(const char* path) = 0;
  virtual const char* vfEscapeBackslashes(const char* text) = 0;
  virtual const char* vfResolveMacroPath(const char* path) = 0;
  virtual const char* vfNormalizePath(const char* path) = 0;
  virtual bool vfGetArgFloat(uint32_t position, double min, double max, double* value) = 0;
  virtual uint32_t vfGetArgArraySize(uint32_t position) = 0;
  virtual bool vfGetArgIntArray(uint32_t position, uint32_t element, int32_t* value) = 0;
  virtual bool vfGetArgFloatArray(uint32_t position, uint32_t element, double* value) = 0;
  virtual const char* vfGetArgStringArray(uint32_t position, uint32_t element) = 0;
  virtual uint32_t vfGetAssignedArraySize() = 0;
  virtual bool vfGetAssignedIntArray(uint32_t element, int32_t* value) = 0;
  virtual bool vfGetAssignedFloatArray(uint32_t element, double* value) = 0;
  virtual const char* vfGetAssignedStringArray(uint32_t element) = 0;
  virtual EMacroValueType vfGetArgType(uint32_t position) = 0;
};
