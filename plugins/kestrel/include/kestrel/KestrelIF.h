#pragma once

#include <string>

// The record the calculate operations fill; installed with this header.
#include "exposure/exposure_spec.h"

class CMacroFileIF;

#define KESTREL_API __attribute__((visibility("default")))

// Loads an exposure table file into the exposure table of the macro run in
// progress: target 0 gain, 1 exposure; index 1..4; the algorithm text picks
// the gain, shutter or ism profile. The message tells why it failed.
using LoadInfoFunction = bool (*)(int target, int index, const char* algorithm, const char* file, std::string& message);

// The exposure plug-in: registers exposure.load_info into a macro file and
// keeps what that command loads, two targets (0 gain, 1 exposure) of four
// rows (index - 1) by four columns (channels). Rows and columns are 0..3.
// The order of the virtual operations is fixed: hosts built apart call them
// by slot.
class KESTREL_API CKestrelIF {
 public:
  CKestrelIF();
  CKestrelIF(const CKestrelIF& other);
  CKestrelIF& operator=(const CKestrelIF& other);
  virtual ~CKestrelIF();

  // Empties the table and registers exposure.load_info into `file`; this
  // object becomes the one LoadInfoFunction serves. False for a null file.
  virtual bool RegisterMacroCategory(CMacroFileIF* file) = 0;
  virtual LoadInfoFunction GetLoadInfoFunction() = 0;
  // The stored value calculated into register fields.
  virtual bool CalculateTarget0(unsigned row, unsigned column, ExposureResult* result) = 0;
  virtual bool CalculateTarget1(unsigned row, unsigned column, ExposureResult* result) = 0;
  virtual bool IsLoadedTarget0(unsigned row, unsigned column) = 0;
  virtual bool IsLoadedTarget1(unsigned row, unsigned column) = 0;
  virtual bool GetValueTarget0(unsigned row, unsigned column, double* value) = 0;
  virtual bool GetValueTarget1(unsigned row, unsigned column, double* value) = 0;
  // Stores the value the profile reaches for `value`.
  virtual bool SetValueTarget0(unsigned row, unsigned column, double value) = 0;
  virtual bool SetValueTarget1(unsigned row, unsigned column, double value) = 0;
};

// A new plug-in object; null when it cannot be made. Like a registration, it
// becomes the object LoadInfoFunction serves: a host running macros on
// several threads creates it under the lock that serialises its runs.
KESTREL_API CKestrelIF* CreateKestrelFile();
// Destroys the object in the plug-in's module and sets the pointer to null;
// a null object is left alone.
KESTREL_API void DeleteKestrelFile(CKestrelIF** kestrel);
